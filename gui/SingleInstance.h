// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

// One window per user: the first start listens on a socket in the user's runtime directory; a
// later start hands its files to it and ends. Only a peer of the same user is heard.
class SingleInstance : public QObject {
public:
    // `received` is called on the UI thread with the files a later start handed over.
    explicit SingleInstance(std::function<void(std::vector<std::string>)> received, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path: $XDG_RUNTIME_DIR/inkfold.socket, or a directory of the user's own in the
    // temporary directory when there is no runtime directory.
    static QString socketPath();
    // Hands `paths` to the window that listens, and waits until it has taken them. False when
    // no window listens (or it did not answer).
    static bool handOver(const std::vector<std::string>& paths);
    // Starts listening; a socket left by a window that has gone is replaced. False when it cannot.
    bool listen();

private:
    void takeConnection();
    void readFrom(QLocalSocket* socket);

    std::function<void(std::vector<std::string>)> received;
    QLocalServer* server = nullptr;
};
