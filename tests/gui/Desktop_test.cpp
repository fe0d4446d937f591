// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop: one window per user, and the notice when a conversion ends.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "app/SingleInstance.h"
#include "app/SourceList.h"

using guitest::makeComic;
using guitest::native;

namespace {

// Stands in for the desktop's notification service on the session bus and keeps what it is sent.
class NoticeListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app;
        QString summary;
        QString body;
    };
    std::vector<Notice> notices;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        static_cast<void>(replaces);
        static_cast<void>(icon);
        static_cast<void>(actions);
        static_cast<void>(hints);
        static_cast<void>(timeout);
        notices.push_back({app, summary, body});
        return static_cast<uint>(notices.size());
    }
};

}  // namespace

class DesktopTest : public guitest::MainWindowCase {
    Q_OBJECT

    QString sizeText(qint64 bytes) const
    {
        return bytes < 1024 * 1024 ? QStringLiteral("%1 kB").arg(bytes / 1024)
                                   : QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    }

private slots:
    // `inkfold FILE` while a window runs hands FILE to that window and ends; no second window.
    void secondStartHandsItsFilesToTheFirstWindow()
    {
        // The socket lives in the test's own runtime directory (the fixture's), never the user's.
        const QString first = path("src/First Book.cbz");
        const QString second = path("src/Second\nBook.cbz");
        QVERIFY(makeComic(first, 2, 60, 80));
        QVERIFY(makeComic(second, 1, 60, 80));
        openForms();
        QTRY_COMPARE(tmpRootSetting, place("tmp/"));
        auto instance = std::make_unique<SingleInstance>(
            [this](std::vector<std::string> paths) { frmMain->receiveHandedFiles(std::move(paths)); });
        QVERIFY(instance->listen());
        QVERIFY(QFile::exists(path("runtime/inkfold.socket")));

        QProcess later;
        later.setWorkingDirectory(path("src"));
        later.start(QStringLiteral(INKFOLD_EXECUTABLE), {QStringLiteral("First Book.cbz"), second});
        QVERIFY(later.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 2, 20000);
        // It may have ended while the rows came in.
        QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 20000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(frmMain->sourceList().sourceFileRows[0]->path, native(first));
        QCOMPARE(frmMain->sourceList().sourceFileRows[1]->path, native(second));

        // Started without files, a later start only raises the window; once the window has gone,
        // nothing listens and a start is a window of its own.
        QProcess bare;
        bare.start(QStringLiteral(INKFOLD_EXECUTABLE), {});
        QVERIFY(bare.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(bare.state(), QProcess::NotRunning, 20000);
        QCOMPARE(bare.exitCode(), 0);
        QCOMPARE(model()->rowCount(), 2);
        instance.reset();
        QVERIFY(!SingleInstance::handOver({native(first)}));
        QCOMPARE(model()->rowCount(), 2);
    }

    // A conversion's end is told on the session bus with what it did; merely adding a file is not.
    void noticeWhenAConversionEnds()
    {
        QDBusConnection listenerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                    QStringLiteral("notice-listener"));
        if (!listenerBus.isConnected())
            QFAIL("no session bus: run this test under dbus-run-session");
        NoticeListener listener;
        QVERIFY(listenerBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &listener,
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(listenerBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        writeIni("[Worker]\nToolProcesses=1\n");
        const QString book = path("src/Book.cbz");
        QVERIFY(makeComic(book, 3, 300, 300));
        openForms();
        QTRY_COMPARE(tmpRootSetting, place("tmp/"));
        drop({book});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnImages).data().toString(), QStringLiteral("3"), 60000);
        QTRY_VERIFY(frmMain->sourceList().workerIdle());
        trigger("actStartConversion");
        QTRY_COMPARE_WITH_TIMEOUT(listener.notices.size(), std::size_t{1}, 60000);
        const qint64 saved = QFileInfo(book).size() - QFileInfo(path("out/Book.cbz")).size();
        QCOMPARE(listener.notices[0].app, QStringLiteral("Inkfold"));
        QCOMPARE(listener.notices[0].summary, QStringLiteral("Conversion finished"));
        QCOMPARE(listener.notices[0].body, QStringLiteral("1 done, 0 failed, saved %1").arg(sizeText(saved)));

        listenerBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-listener"));
    }
};

QTEST_MAIN(DesktopTest)
#include "Desktop_test.moc"
