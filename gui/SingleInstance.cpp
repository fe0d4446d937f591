// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// What a later start sends: this line, then each path followed by a NUL (a path may hold a
// line feed, never a NUL), and a NUL alone to end. The window answers one byte once it has them.
const QByteArray greeting("inkfold-open 1\n");
constexpr int answerWaitMs = 10000;

bool samePeerUser(const QLocalSocket* socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
}

// The paths of a whole message; none while it is not whole yet or is not a message at all.
bool parse(const QByteArray& data, std::vector<std::string>& paths, bool& whole)
{
    whole = false;
    if (data.size() < greeting.size())
        return greeting.startsWith(data);
    if (!data.startsWith(greeting))
        return false;
    qsizetype at = greeting.size();
    std::vector<std::string> found;
    for (;;) {
        const qsizetype end = data.indexOf('\0', at);
        if (end < 0)
            return true;
        if (end == at) {
            whole = true;
            paths = std::move(found);
            return true;
        }
        found.emplace_back(data.constData() + at, static_cast<std::size_t>(end - at));
        at = end + 1;
    }
}

}  // namespace

SingleInstance::SingleInstance(std::function<void(std::vector<std::string>)> onReceived, QObject* parent)
    : QObject(parent), received(std::move(onReceived))
{
}

SingleInstance::~SingleInstance()
{
    if (server != nullptr)
        server->close();
}

QString SingleInstance::socketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QFile::decodeName(runtime) + QStringLiteral("/inkfold.socket");
    // Without a runtime directory: one of the user's own, which nobody else may enter.
    const QString own = QDir::tempPath() + QStringLiteral("/inkfold-%1").arg(::getuid());
    const QByteArray dir = QFile::encodeName(own);
    ::mkdir(dir.constData(), 0700);
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    return own + QStringLiteral("/inkfold.socket");
}

bool SingleInstance::handOver(const std::vector<std::string>& paths)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return false;
    // The listener must be ours too: another user's socket in our directory is not heard.
    if (!samePeerUser(&socket))
        return false;
    QByteArray message = greeting;
    for (const std::string& p : paths) {
        message.append(p.data(), static_cast<qsizetype>(p.size()));
        message.append('\0');
    }
    message.append('\0');
    socket.write(message);
    if (!socket.waitForBytesWritten(answerWaitMs))
        return false;
    return socket.waitForReadyRead(answerWaitMs) && socket.read(1) == "1";
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    if (server->listen(path))
        return true;
    // Nobody answered there (the caller tried first): a window that has gone left it behind.
    QLocalServer::removeServer(path);
    return server->listen(path);
}

void SingleInstance::takeConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!samePeerUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    QByteArray data = socket->property("received").toByteArray() + socket->readAll();
    std::vector<std::string> paths;
    bool whole = false;
    // Bounded, so that a peer cannot make the window hold without end.
    if (!parse(data, paths, whole) || data.size() > 64 * 1024 * 1024) {
        socket->abort();
        return;
    }
    if (!whole) {
        socket->setProperty("received", data);
        return;
    }
    socket->setProperty("received", QByteArray());
    socket->write("1");
    socket->flush();
    if (received)
        received(std::move(paths));
}
