// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <memory>
#include <string>
#include <thread>

#include "gui/LogUnit.h"
#include "log/Log.h"

namespace {

QStringList shownLines(QPlainTextEdit* edit)
{
    QStringList lines = edit->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of a shown line, after the 24-character stamp.
QString message(const QString& line) { return line.mid(24); }

void printLines(int from, int to)
{
    for (int i = from; i < to; ++i)
        CSingleton<CLog>::Instance()->Print("line %d", i);
}

}  // namespace

class LogWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A log of the test function's own, as the program's main owns one.
        log = std::make_unique<CLog>();
        installedLog = std::make_unique<LogInstallation>(*log);
        window = std::make_unique<TfrmLog>();
        window->connectToLog();
        edit = window->findChild<QPlainTextEdit*>(QStringLiteral("redMain"));
        QVERIFY(edit != nullptr);
    }
    void cleanup()
    {
        window.reset();
        installedLog.reset();
        log.reset();
    }

    void linesFromWorkerThread()
    {
        window->show();
        std::thread worker([] { printLines(0, 50); });
        worker.join();
        QTRY_COMPARE(shownLines(edit).size(), 50);
        const QStringList lines = shownLines(edit);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(message(lines[i]), QStringLiteral("line %1").arg(i));
        // Every line is drawn in the fixed-pitch face and the window-text colour.
        const QTextCharFormat format = edit->document()->firstBlock().begin().fragment().charFormat();
        QCOMPARE(format.fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));
        QCOMPARE(format.foreground().color(), window->palette().color(QPalette::WindowText));
    }

    void boundedQueueWhileHidden()
    {
        window->setMaxLines(1000);
        printLines(0, 1500);
        {
            ScopedLock<Mutex> guard(window->mutex);
            QCOMPARE(window->pending.size(), std::size_t{1000});
        }
        window->tmrUpdateTimer();  // hidden: the lines stay queued
        QCOMPARE(edit->toPlainText(), QString());

        window->show();
        QTRY_COMPARE(shownLines(edit).size(), 1000);
        const QStringList lines = shownLines(edit);
        QCOMPARE(message(lines.front()), QStringLiteral("line 500"));
        QCOMPARE(message(lines.back()), QStringLiteral("line 1499"));
    }

    void capacityCut()
    {
        window->setMaxLines(100);
        window->show();
        for (int batch = 0; batch < 3; ++batch) {
            printLines(batch * 90, batch * 90 + 90);
            window->tmrUpdateTimer();
            QVERIFY(shownLines(edit).size() <= 100);
        }
        QStringList lines = shownLines(edit);
        QCOMPARE(lines.size(), 100);
        QCOMPARE(message(lines.front()), QStringLiteral("line 170"));
        QCOMPARE(message(lines.back()), QStringLiteral("line 269"));

        // A lower capacity cuts nothing at once: the queue loses one line per new line.
        window->setMaxLines(500);
        printLines(1000, 1300);
        window->setMaxLines(50);
        printLines(2000, 2001);
        {
            ScopedLock<Mutex> guard(window->mutex);
            QCOMPARE(window->pending.size(), std::size_t{300});
        }
        window->tmrUpdateTimer();
        lines = shownLines(edit);
        QCOMPARE(lines.size(), 50);
        QCOMPARE(message(lines.back()), QStringLiteral("line 2000"));
    }

    void autoScroll()
    {
        window->setMaxLines(10000);
        window->resize(400, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* check = window->findChild<QCheckBox*>(QStringLiteral("chbAutoScroll"));
        QVERIFY(check->isChecked());
        QScrollBar* scroll = edit->verticalScrollBar();

        printLines(0, 300);
        window->tmrUpdateTimer();
        QVERIFY(scroll->maximum() > 20);
        QCOMPARE(scroll->value(), scroll->maximum());

        check->setChecked(false);
        scroll->setValue(7);
        printLines(300, 600);
        window->tmrUpdateTimer();
        QCOMPARE(scroll->value(), 7);
        QCOMPARE(shownLines(edit).size(), 600);
    }

    void clearCopyAndEscape()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        printLines(0, 3);
        window->tmrUpdateTimer();
        QCOMPARE(shownLines(edit).size(), 3);

        QAction* copy = window->findChild<QAction*>(QStringLiteral("miCopy"));
        QVERIFY(copy != nullptr);
        QCOMPARE(copy->text(), QStringLiteral("&Copy"));
        QTextCursor cursor(edit->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        copy->trigger();
        QCOMPARE(message(QGuiApplication::clipboard()->text()), QStringLiteral("line 1\n"));
        cursor.clearSelection();
        edit->setTextCursor(cursor);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());

        // Clear empties the display only; what is queued shows at the next tick.
        printLines(3, 4);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnClear")), Qt::LeftButton);
        QCOMPARE(edit->toPlainText(), QString());
        window->tmrUpdateTimer();
        QCOMPARE(shownLines(edit).size(), 1);

        QTest::keyClick(edit, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
        window->show();
        QCOMPARE(shownLines(edit).size(), 1);
    }

private:
    std::unique_ptr<CLog> log;
    std::unique_ptr<LogInstallation> installedLog;
    std::unique_ptr<TfrmLog> window;
    QPlainTextEdit* edit = nullptr;
};

QTEST_MAIN(LogWindowTest)
#include "LogWindowTest.moc"
