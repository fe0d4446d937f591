// SPDX-License-Identifier: GPL-3.0-or-later
// The window while a conversion runs: the counts it shows, stopping and resuming, closing, and
// the keys that reach its commands.
#include <QColor>
#include <QDialog>
#include <QPalette>
#include <QProgressBar>
#include <QDirIterator>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include <set>

#include "GuiFixture.h"
#include "gui/StatusDelegate.h"
#include "list/ListProgress.h"
#include "list/SourceList.h"
#include "worker/ThreadWorker.h"

using guitest::BoxAnswers;
using guitest::makeComic;
using guitest::native;

namespace {

// Processes whose parent is this test: the tools the worker started and has not reaped.
std::set<pid_t> childProcesses()
{
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return children;
    const QString self = QString::number(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const QString name = QString::fromLatin1(entry->d_name);
        bool number = false;
        const int pid = name.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The parent is the second field after the command, which ends at the last ')'.
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields[1] == self)
            children.insert(pid);
    }
    ::closedir(proc);
    return children;
}

QStringList filesIn(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

}  // namespace

class RunControlTest : public guitest::MainWindowCase {
    Q_OBJECT

    QPushButton* startButton() const { return frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion")); }

    // The worker has run dry and the window has caught up with it (the button starts again).
    void waitUntilStartable()
    {
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->sourceList().workerIdle(), guitest::toolTimeout);
        QTRY_COMPARE(startButton()->text(), QStringLiteral("&Start conversion"));
        QTRY_VERIFY(!frmMain->threadWorker().stopping());
        // Start is offered exactly when there is something to start.
        const SourceList::Totals sum = frmMain->sourceList().totals();
        const bool something = sum.waiting + sum.failed > 0;
        QTRY_COMPARE(startButton()->isEnabled(), something);
        QTRY_COMPARE(frmMain->findChild<QAction*>(QStringLiteral("actStartConversion"))->isEnabled(), something);
    }

private slots:
    void progressCountsAndTotals()
    {
        // One ImageMagick process per page paces the run so that the window shows each book's
        // progress; the built-in encoder can finish the small book between two refreshes.
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QString big = path("src/Big.cbz");
        const QString small = path("src/Small.cbz");
        QVERIFY(makeComic(big, 30, 400, 400));
        QVERIFY(makeComic(small, 12, 300, 300));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // ImageMagick converts three pages of the first book and then waits while the test looks at
        // the run half way through it; later the second book's first page waits the same way.
        const auto convert = holdTool(&JobPaths::magickPath, QStringLiteral("held-convert"));
        convert->letThrough(3);
        drop({big, small});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnImages).data().toString(), QStringLiteral("12"),
                                  guitest::toolTimeout);
        waitUntilStartable();
        auto* totals = frmMain->findChild<QLabel*>(QStringLiteral("lblTotals"));
        // Both rows are what "Start conversion" would work on.
        QCOMPARE(totals->text(), QStringLiteral("2 files, 0 done, 0 failed, 2 waiting, saved 0 kB (0.0%)"));
        QCOMPARE(frmMain->windowTitle(), QStringLiteral("Inkfold"));
        auto* bar = frmMain->findChild<QProgressBar*>(QStringLiteral("pbRun"));
        auto* timeLeft = frmMain->findChild<QLabel*>(QStringLiteral("lblTimeLeft"));
        QVERIFY(bar != nullptr && timeLeft != nullptr);
        QVERIFY(!bar->isVisible());

        auto* button = frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(button->text(), QStringLiteral("S&top conversion"));
        // The count moves while the pictures are converted, and the title names the book of the run.
        QTRY_COMPARE_WITH_TIMEOUT(convert->started(), 4, guitest::toolTimeout);
        const QModelIndex status = model()->index(0, ColumnStatus);
        QTRY_COMPARE_WITH_TIMEOUT(status.data().toString(), QStringLiteral("Converting 3/30"), guitest::toolTimeout);
        // The cell's bar holds the count its text gives, and the Status column is wide enough for the text.
        QCOMPARE(status.data(StatusDelegate::ProgressRole).toPoint(), QPoint(3, 30));
        QVERIFY(view()->columnWidth(ColumnStatus) >= view()->fontMetrics().horizontalAdvance(status.data().toString()));
        // The whole run: 42 pages, the first book's pages done so far, and the time left from the
        // pace once pages are done.
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 42);
        QTRY_COMPARE(bar->value(), 3);
        QCOMPARE(bar->text(), QStringLiteral("3/42 pages"));
        const QRegularExpression left(QStringLiteral("^([0-9]+ s|[0-9]+ min [0-9]{2} s) left$"));
        QTRY_VERIFY2(left.match(timeLeft->text()).hasMatch(), qPrintable(timeLeft->text()));
        QTRY_COMPARE(frmMain->windowTitle(), QStringLiteral("Inkfold \u2014 7% (book 1 of 2)"));
        QTRY_COMPARE(totals->text(), QStringLiteral("2 files, 0 done, 0 failed, 1 waiting, saved 0 kB (0.0%)"));

        // The first book is converted and packed; the second book's first page waits.
        convert->letThrough(30);
        QTRY_COMPARE_WITH_TIMEOUT(convert->started(), 31, guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(frmMain->windowTitle(), QStringLiteral("Inkfold \u2014 71% (book 2 of 2)"),
                                  guitest::toolTimeout);
        QTRY_COMPARE(bar->value(), 30);
        convert->letThrough(42);

        QTRY_VERIFY_WITH_TIMEOUT(frmMain->sourceList().workerIdle(), guitest::toolTimeout);
        QCOMPARE(convert->started(), 42);
        QTRY_COMPARE(button->text(), QStringLiteral("&Start conversion"));
        QCOMPARE(frmMain->windowTitle(), QStringLiteral("Inkfold"));
        QVERIFY(!bar->isVisible());
        const qint64 in = QFileInfo(big).size() + QFileInfo(small).size();
        const qint64 out = QFileInfo(path("out/Big.cbz")).size() + QFileInfo(path("out/Small.cbz")).size();
        QTRY_COMPARE(totals->text(),
                     QStringLiteral("2 files, 2 done, 0 failed, 0 waiting, saved %1 kB (%2%)")
                         .arg((in - out) / 1024)
                         .arg(double(in - out) * 100.0 / double(in), 0, 'f', 1));
        const QStringList lines = pendingLines();
        for (const QString& book : {big, small}) {
            QVERIFY(lines.contains(QStringLiteral("Added ") + book));
            QVERIFY(lines.contains(QStringLiteral("Converting ") + book));
        }
        const QString archive = path("out/Big.cbz");
        const qint64 size = QFileInfo(archive).size();
        QVERIFY(lines.contains(QStringLiteral("Packed %1 \u2192 %2 (%3 kB, %4%)")
                                   .arg(big, archive)
                                   .arg(size / 1024)
                                   .arg(double(size) * 100.0 / double(QFileInfo(big).size()), 0, 'f', 1)));
    }

    void totalsAndColoursAfterOneDoneAndOneFailed()
    {
        const QString good = path("src/Good.cbz");
        const QString broken = path("src/Broken.cbz");
        QVERIFY(makeComic(good, 3, 300, 300));
        QFile damaged(broken);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("PK\x03\x04 this archive ends here");
        damaged.close();
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        drop({good, broken});
        waitUntilStartable();
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Failed"),
                                  guitest::toolTimeout);
        waitUntilStartable();

        const qint64 in = QFileInfo(good).size();
        const qint64 out = QFileInfo(path("out/Good.cbz")).size();
        auto* totals = frmMain->findChild<QLabel*>(QStringLiteral("lblTotals"));
        QTRY_COMPARE(totals->text(),
                     QStringLiteral("2 files, 1 done, 1 failed, 0 waiting, saved %1 kB (%2%)")
                         .arg((in - out) / 1024)
                         .arg(double(in - out) * 100.0 / double(in), 0, 'f', 1));

        // The failed row is red in the palette's own lightness: dark on a light theme, light on a dark one.
        QVERIFY(!model()->index(0, ColumnStatus).data(Qt::ForegroundRole).isValid());
        for (const auto& [text, dark] : {std::pair{QColor(Qt::black), true}, std::pair{QColor(230, 230, 230), false}}) {
            QPalette palette = view()->palette();
            palette.setColor(QPalette::Text, text);
            view()->setPalette(palette);
            const QColor red = model()->index(1, ColumnStatus).data(Qt::ForegroundRole).value<QColor>();
            QCOMPARE(red.hslHue(), 0);
            QVERIFY2(dark ? red.lightness() < 100 : red.lightness() > 150, qPrintable(red.name()));
        }
    }

    void failedRowQueuedAgainWaitsUntilItsNewResult()
    {
        // ImageMagick's process per page keeps the big book at work long enough to see the retry
        // wait behind it; the built-in encoder can finish both books before the first look.
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QString big = path("src/Big.cbz");
        const QString broken = path("src/Broken.cbz");
        QVERIFY(makeComic(big, 30, 400, 400));
        {
            QFile damaged(broken);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("PK\x03\x04 this archive ends here");
        }
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        drop({big, broken});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnImages).data().toString(), QStringLiteral("30"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Failed"), 60000);
        waitUntilStartable();
        auto* totals = frmMain->findChild<QLabel*>(QStringLiteral("lblTotals"));
        auto* details = frmMain->findChild<QLabel*>(QStringLiteral("lblDetails"));
        QTRY_COMPARE(totals->text(), QStringLiteral("2 files, 0 done, 1 failed, 1 waiting, saved 0 kB (0.0%)"));
        QVERIFY(model()->index(1, ColumnStatus).data(Qt::ForegroundRole).isValid());

        // The archive is mended; one tool at a time, so the retry waits behind the big book.
        QVERIFY(QFile::remove(broken));
        QVERIFY(makeComic(broken, 2, 200, 200));
        view()->setCurrentIndex(model()->index(1, ColumnStatus));
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            model()->index(0, ColumnStatus).data().toString().startsWith(QStringLiteral("Converting")), 60000);
        const QModelIndex retry = model()->index(1, ColumnStatus);
        QCOMPARE(retry.data().toString(), QStringLiteral("Waiting..."));
        QVERIFY(!retry.data(Qt::ForegroundRole).isValid());
        QVERIFY(!retry.data(Qt::ToolTipRole).isValid());
        QTRY_COMPARE(totals->text(), QStringLiteral("2 files, 0 done, 0 failed, 1 waiting, saved 0 kB (0.0%)"));
        QTRY_COMPARE(details->text(), QString());
        const ListProgress progress = listProgress(frmMain->sourceList());
        QCOMPARE(progress.failed, 0);
        QVERIFY(progress.workDone < 0.5);
        // All of that was seen before the retry could start: the big book is still at work.
        QVERIFY(model()->index(0, ColumnStatus).data().toString() != QStringLiteral("Done"));

        QTRY_COMPARE_WITH_TIMEOUT(retry.data().toString(), QStringLiteral("Done"), 60000);
        waitUntilStartable();
        QTRY_VERIFY(totals->text().startsWith(QStringLiteral("2 files, 2 done, 0 failed, 0 waiting, saved ")));
    }

    void stopLeavesNoToolAndStartFinishesWithoutRedoingPages()
    {
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QString book = path("src/Book.cbz");
        const QString later = path("src/Later.cbz");
        QVERIFY(makeComic(book, 30, 500, 500));
        QVERIFY(makeComic(later, 2, 60, 80));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // ImageMagick converts three pages and holds the fourth: the stop comes half way through.
        RunContext& context = frmMain->context();
        const std::string magick = context.options().magickPath;
        guitest::HeldTool convert(path("held-convert"), magick);
        context.changeOptions([&](JobPaths& paths) { paths.magickPath = convert.program(); });
        convert.letThrough(3);
        drop({book});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnImages).data().toString(), QStringLiteral("30"),
                                  guitest::toolTimeout);
        waitUntilStartable();

        auto* button = frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"));
        QTest::mouseClick(button, Qt::LeftButton);
        const SourceFile& record = *frmMain->sourceList().sourceFileRows[0];
        QTRY_COMPARE_WITH_TIMEOUT(convert.started(), 4, guitest::toolTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(record.progressDone.load() >= 3, guitest::toolTimeout);
        QTRY_COMPARE(button->text(), QStringLiteral("S&top conversion"));
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntilStartable();
        QVERIFY(childProcesses().empty());
        QVERIFY(!QFile::exists(path("out/Book.cbz")));

        // Part of the book is converted, the rest not yet.
        const QString tmp = QString::fromStdString(frmMain->context().directories().existingDirectoryInEffect()) +
            QStringLiteral("Book.cbz");
        const QStringList converted = filesIn(tmp, QStringLiteral("*.webp"));
        QVERIFY(converted.size() >= 3);
        QVERIFY2(converted.size() < 30, "the stop came after the last picture");
        QCOMPARE(converted.size() + filesIn(tmp, QStringLiteral("*.png")).size(), qsizetype{30});
        // The line counts the pictures done when the stop came; the ones running then finished after it.
        const QStringList lines = pendingLines();
        const QRegularExpression stopped(
            QStringLiteral("^Stopped %1 after the pictures being converted \\(([0-9]+) of 30 done\\)$")
                .arg(QRegularExpression::escape(book)));
        const QStringList stopLines = lines.filter(stopped);
        QCOMPARE(stopLines.size(), qsizetype{1});
        const int doneAtStop = stopped.match(stopLines.front()).captured(1).toInt();
        QVERIFY(doneAtStop >= 3 && doneAtStop <= converted.size());
        // The row says how far the book got.
        QCOMPARE(model()->index(0, ColumnStatus).data().toString(),
                 QStringLiteral("Stopped at %1/30").arg(converted.size()));
        QVERIFY(lines.contains(QStringLiteral("Conversion stopped: 1 job(s) dropped")));

        // Mark the pages done so far: were they converted again, the mark would be gone.
        for (const QString& page : converted)
            QVERIFY(guitest::run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("1x1"), QStringLiteral("xc:blue"),
                                  tmp + QLatin1Char('/') + page}));

        // Added while nothing runs, started with the rest.
        context.changeOptions([&](JobPaths& paths) { paths.magickPath = magick; });
        drop({later});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnImages).data().toString(), QStringLiteral("2"),
                                  guitest::toolTimeout);
        waitUntilStartable();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);

        const QString check = path("check");
        QVERIFY(guitest::run(QStringLiteral("7z"),
                             {QStringLiteral("x"), QStringLiteral("-o") + check, path("out/Book.cbz")}));
        QCOMPARE(filesIn(check, QStringLiteral("*")).size(), qsizetype{30});
        QCOMPARE(filesIn(check, QStringLiteral("*.webp")).size(), qsizetype{30});
        for (const QString& page : converted) {
            QProcess identify;
            identify.start(QStringLiteral("identify"),
                           {QStringLiteral("-format"), QStringLiteral("%w %h"), check + QLatin1Char('/') + page});
            QVERIFY(identify.waitForFinished());
            QCOMPARE(QString::fromUtf8(identify.readAllStandardOutput()), QStringLiteral("1 1"));
        }
        for (const QString& line : pendingLines())
            QVERIFY2(!line.startsWith(QStringLiteral("Error converting")), qPrintable(line));
    }

    // Rows waiting behind the running book are moved (with the key and by dragging) and taken out
    // while it runs, and the run follows: the moved books are converted first, the removed one never.
    void waitingRowsAreMovedAndRemovedDuringARun()
    {
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QStringList books{path("src/A.cbz"), path("src/B.cbz"), path("src/C.cbz"), path("src/D.cbz"),
                                path("src/E.cbz")};
        QVERIFY(makeComic(books[0], 30, 400, 400));
        for (int i = 1; i < books.size(); ++i)
            QVERIFY(makeComic(books[i], 2, 60, 80));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // ImageMagick converts A's first page and holds the next while the rows are edited.
        const auto convert = holdTool(&JobPaths::magickPath, QStringLiteral("held-convert"));
        convert->letThrough(1);
        drop(books);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(4, ColumnImages).data().toString(), QStringLiteral("2"),
                                  guitest::toolTimeout);
        waitUntilStartable();
        trigger("actStartConversion");
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->sourceList().sourceFileRows[0]->progressDone.load() >= 1,
                                 guitest::toolTimeout);

        // C goes up past B with the key, D is taken out; A, being converted, cannot be moved away.
        select({2});
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(model()->index(1, ColumnSourceFile).data().toString(), QStringLiteral("C.cbz"));
        QCOMPARE(view()->selectionModel()->selectedRows().size(), qsizetype{1});
        QCOMPARE(view()->selectionModel()->selectedRows().front().row(), 1);
        select({3});
        QTest::keyClick(view(), Qt::Key_Delete);
        QCOMPARE(model()->rowCount(), 4);
        // E is dragged up to stand above C: A E C B.
        QVERIFY(dragRows({3}, aboveRow(1)));
        QCOMPARE(model()->index(1, ColumnSourceFile).data().toString(), QStringLiteral("E.cbz"));
        QCOMPARE(model()->index(2, ColumnSourceFile).data().toString(), QStringLiteral("C.cbz"));
        QCOMPARE(view()->selectionModel()->selectedRows().front().row(), 1);
        QCOMPARE(row(0).mid(0, 1), QStringList{"A.cbz"});
        QVERIFY(frmMain->sourceList().rowWorking(0));

        convert->letThrough(1 << 30);
        waitUntilStartable();
        QCOMPARE(model()->rowCount(), 4);
        for (int r = 0; r < 4; ++r)
            QCOMPARE(model()->index(r, ColumnStatus).data().toString(), QStringLiteral("Done"));
        QVERIFY(!QFile::exists(path("out/D.cbz")));
        const QStringList lines = pendingLines();
        const auto converting = [&lines](const QString& book) {
            return lines.indexOf(QStringLiteral("Converting ") + book);
        };
        QVERIFY(converting(books[0]) >= 0);
        QVERIFY(converting(books[4]) > converting(books[0]));
        QVERIFY(converting(books[2]) > converting(books[4]));
        QVERIFY(converting(books[1]) > converting(books[2]));
        QCOMPARE(converting(books[3]), -1);
    }

    // "Stop this book" ends the one book; the book behind it is converted all the same.
    void oneBookIsStoppedWhileTheOtherGoesOn()
    {
        // One ImageMagick process per page paces the run so that the window shows each book's
        // progress; the built-in encoder can finish the small book between two refreshes.
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QString big = path("src/Big.cbz");
        const QString small = path("src/Small.cbz");
        QVERIFY(makeComic(big, 30, 500, 500));
        QVERIFY(makeComic(small, 2, 60, 80));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // ImageMagick converts two pages of the big book and holds the third until it is stopped.
        const auto convert = holdTool(&JobPaths::magickPath, QStringLiteral("held-convert"));
        convert->letThrough(2);
        drop({big, small});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnImages).data().toString(), QStringLiteral("2"),
                                  guitest::toolTimeout);
        waitUntilStartable();
        trigger("actStartConversion");
        const SourceFile& record = *frmMain->sourceList().sourceFileRows[0];
        QTRY_COMPARE_WITH_TIMEOUT(convert->started(), 3, guitest::toolTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(record.progressDone.load() >= 2, guitest::toolTimeout);
        select({0});
        trigger("miStopFile");
        convert->letThrough(1 << 30);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        waitUntilStartable();
        QVERIFY(childProcesses().empty());
        const QString stopped = model()->index(0, ColumnStatus).data().toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^Stopped at ([0-9]+)/30$")).match(stopped).hasMatch(),
                 qPrintable(stopped));
        QVERIFY(stopped != QStringLiteral("Stopped at 30/30"));
        QVERIFY(!QFile::exists(path("out/Big.cbz")));
        QVERIFY(QFile::exists(path("out/Small.cbz")));
        QVERIFY(pendingLines().filter(QStringLiteral("Conversion stopped")).isEmpty());
    }

    void stopAndRemoveWhilePacking_data()
    {
        QTest::addColumn<bool>("finishesFirst");
        QTest::newRow("stopped during the archive's test") << false;
        QTest::newRow("finished while the question was open") << true;
    }

    // "Stop and remove" on a book that is being packed: a pack stopped before its archive has
    // taken its name leaves the earlier archive as it was; one that finished while the question
    // was open is kept, and the user and the log are told so.
    void stopAndRemoveWhilePacking()
    {
        QFETCH(bool, finishesFirst);
        const QString big = path("src/Big.cbz");
        QVERIFY(makeComic(big, 2, 60, 60));
        QVERIFY(QDir().mkpath(path("out")));
        const QByteArray earlier("the archive of an earlier conversion");
        {
            QFile file(path("out/Big.cbz"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        RunContext& context = frmMain->context();
        // A 7-Zip whose test of a packed archive waits until the test lets it go on (or, unlet, for
        // a minute), so that the stop comes in the middle of the pack.
        const QString slow = path("slow-7z");
        {
            QFile script(slow);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = t ]; then\n    touch '%1'\n    n=0\n"
                                        "    while [ ! -e '%2' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n"
                                        "fi\nexec '%3' \"$@\"\n")
                             .arg(path("testing"), path("go"),
                                  QFile::decodeName(QByteArray::fromStdString(context.options().sevenZipPath)))
                             .toUtf8());
        }
        QVERIFY(QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = native(slow); });
        drop({big});
        waitUntilStartable();
        trigger("actStartConversion");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("testing")), 60000);
        QCOMPARE(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Packing..."));
        const SourceFile* record = frmMain->sourceList().sourceFileRows[0];

        // The answer comes at once, or once the pack let go on has finished the book.
        QStringList asked;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->property("answered").toBool())
                return;
            const bool question = box->standardButtons().testFlag(QMessageBox::Yes);
            if (question && finishesFirst && record->status.load() != SourceFile::Done) {
                QFile go(path("go"));
                QVERIFY(go.open(QIODevice::WriteOnly));
                return;
            }
            box->setProperty("answered", true);
            asked << box->text();
            box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        answer.start(10);
        select({0});
        trigger("miRemoveFile");
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 0, 20000);
        QTRY_VERIFY(frmMain->sourceList().workerIdle());
        QVERIFY(childProcesses().empty());
        QCOMPARE(asked.size(), finishesFirst ? 2 : 1);
        QCOMPARE(asked[0], QStringLiteral("Big.cbz is being worked on. Stop it and take it out of the list?"));
        // Nothing of a working pack is left beside the archive (the name's lock is this window's while it runs).
        QStringList left = QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".inkfold-lock")); });
        QCOMPARE(left, QStringList{"Big.cbz"});
        QFile kept(path("out/Big.cbz"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QStringList lines = pendingLines();
        if (finishesFirst) {
            QVERIFY(kept.readAll() != earlier);
            QCOMPARE(asked[1],
                     QStringLiteral("Big.cbz was converted before it could be stopped; its archive ") +
                         path("out/Big.cbz") + QStringLiteral(" is kept."));
            QVERIFY(lines.contains(big + QStringLiteral(" was converted before it could be stopped: ") +
                                   path("out/Big.cbz") + QStringLiteral(" is kept")));
        } else {
            QCOMPARE(kept.readAll(), earlier);
            QVERIFY(lines.contains(QStringLiteral("Stopped ") + big + QStringLiteral(" after its running step")));
            QVERIFY(lines.filter(QStringLiteral("not whole")).isEmpty());
            QVERIFY(lines.filter(QStringLiteral("Packed ")).isEmpty());
        }
    }

    void stopBeforeTheUnpackQueuesItAgain()
    {
        const QString first = path("src/First.cbz");
        const QString second = path("src/Second.cbz");
        QVERIFY(makeComic(first, 40, 400, 400));
        QVERIFY(makeComic(second, 2, 60, 80));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // First's 7-Zip is held until the stop ends it: the second book, which starts only once the
        // first has started its last tool, is still queued when the stop comes.
        RunContext& context = frmMain->context();
        const std::string real = context.options().sevenZipPath;
        guitest::HeldTool sevenZip(path("held-7z"), real);
        context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = sevenZip.program(); });
        drop({first, second});
        QTRY_COMPARE_WITH_TIMEOUT(sevenZip.started(), 1, guitest::toolTimeout);
        QTRY_COMPARE(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Unpacking..."));
        {
            // A running unpack would be thrown away: the stop asks first.
            BoxAnswers answers({QMessageBox::Yes});
            trigger("actStopConversion");
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(
                answers.seen[0].text,
                QStringLiteral("Stop all? The step running for First.cbz is thrown away and done again next time."));
            QCOMPARE(answers.seen[0].defaultButton, QMessageBox::No);
        }
        waitUntilStartable();
        QCOMPARE(row(1).mid(ColumnImages, 1), QStringList{"?"});
        QCOMPARE(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Stopped"));
        QVERIFY(
            pendingLines().contains(QStringLiteral("Stopped ") + second + QStringLiteral(" before it was unpacked")));

        QCOMPARE(sevenZip.started(), 1);

        context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = real; });
        trigger("actStartConversion");
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        QCOMPARE(model()->index(1, ColumnImages).data().toString(), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
    }

    void closingDuringAConversionAsksFirst()
    {
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        const QString book = path("src/Book.cbz");
        QVERIFY(makeComic(book, 40, 500, 500));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // ImageMagick converts one page and holds the next while the window is closed.
        const auto convert = holdTool(&JobPaths::magickPath, QStringLiteral("held-convert"));
        convert->letThrough(1);
        drop({book});
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->sourceList().sourceFileRows[0]->contentChecked.load(), guitest::toolTimeout);
        waitUntilStartable();
        trigger("actStartConversion");
        const SourceFile& record = *frmMain->sourceList().sourceFileRows[0];
        QTRY_VERIFY_WITH_TIMEOUT(record.progressDone.load() >= 1, guitest::toolTimeout);

        {
            BoxAnswers answers({QMessageBox::Cancel});
            QVERIFY(!frmMain->close());
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(answers.seen[0].text, QStringLiteral("A conversion is running. Stop it and quit?"));
            QCOMPARE(answers.seen[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
            QCOMPARE(answers.seen[0].defaultButton, QMessageBox::Cancel);
        }
        QVERIFY(frmMain->isVisible());
        // Nothing of the shutdown ran: the settings file is as the test wrote it.
        QCOMPARE(iniLines(), (QStringList{"[Worker]", "ToolProcesses=1", "[Conversion]", "Encoder=imagemagick"}));
        // The run went on: one more page, the next one held.
        const uint32_t before = record.progressDone.load();
        convert->letThrough(2);
        QTRY_VERIFY_WITH_TIMEOUT(record.progressDone.load() > before, guitest::toolTimeout);
        QVERIFY(frmMain->conversionRunning());

        frmMain->resize(700, 280);
        {
            BoxAnswers answers({QMessageBox::Yes});
            QVERIFY(frmMain->close());
            QCOMPARE(answers.seen.size(), std::size_t{1});
        }
        QVERIFY(childProcesses().empty());
        QVERIFY(iniLines().contains(QStringLiteral("AppWidth=700")));
        QVERIFY(!QFile::exists(path("out/Book.cbz")));
        QVERIFY(pendingLines().contains(QStringLiteral("Conversion stopped: 1 job(s) dropped")));
    }

    void keysReachTheirCommands()
    {
        // One ImageMagick process per page, one at a time: its starts follow the pages, so the one
        // let through is the first.
        writeIni("[Worker]\nToolProcesses=1\n[Conversion]\nEncoder=imagemagick\n");
        openForms();
        QVERIFY(QTest::qWaitForWindowActive(frmMain.get()));
        // Files are unpacked into the temporary root only once the settings are applied.
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        QStringList menus;
        for (QAction* menu : frmMain->menuBar()->actions())
            menus << menu->text();
        QCOMPARE(menus, (QStringList{"&File", "&View", "&Configuration", "&Help"}));

        const auto shortcut = [this](const char* name) {
            return frmMain->findChild<QAction*>(QString::fromUtf8(name))->shortcut();
        };
        QCOMPARE(shortcut("miAddSourceFile"), QKeySequence(QKeySequence::Open));
        QCOMPARE(shortcut("miExit"), QKeySequence(QKeySequence::Quit));

        // Ctrl+L shows the log window.
        QVERIFY(!frmLog->isVisible());
        QTest::keyClick(frmMain.get(), Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(frmLog->isVisible());
        frmLog->hide();
        QApplication::setActiveWindow(frmMain.get());
        QVERIFY(QTest::qWaitForWindowActive(frmMain.get()));

        // F1 opens the About box, Ctrl+O the open dialog.
        for (const auto& [key, modifiers, name] : {std::tuple{Qt::Key_F1, Qt::NoModifier, "frmAbout"},
                                                   std::tuple{Qt::Key_O, Qt::ControlModifier, "dlgOpen"}}) {
            QString opened;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&opened] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    opened = dialog->objectName();
                    dialog->reject();
                }
            });
            poll.start(20);
            QApplication::setActiveWindow(frmMain.get());
            QVERIFY(QTest::qWaitForWindowActive(frmMain.get()));
            QTest::keyClick(frmMain.get(), key, modifiers);
            QTRY_COMPARE(opened, QString::fromUtf8(name));
        }

        // In the list: Ctrl+A selects every row, Delete takes them out of the list and off nothing on disk.
        SourceList& list = frmMain->sourceList();
        QStringList files;
        for (const char* name : {"a.cbz", "b.cbz", "c.cbz"}) {
            files << path(QString::fromUtf8(name));
            QFile file(files.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("comic");
            SourceFile& r = list.sourceFiles.emplace_back();
            list.sourceFileRows.push_back(&r);
            r.path = native(files.back());
            r.tmpDirectory = native(path("tmp/")) + name + "/";
        }
        frmMain->refreshListCount();
        QApplication::setActiveWindow(frmMain.get());
        QVERIFY(QTest::qWaitForWindowActive(frmMain.get()));
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_Down);
        QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view()->selectionModel()->selectedRows().size(), qsizetype{3});
        QTest::keyClick(view(), Qt::Key_Delete);
        QCOMPARE(model()->rowCount(), 0);
        for (const QString& file : files)
            QVERIFY(QFile::exists(file));

        // Ctrl+Return starts, Escape stops. ImageMagick converts one page and holds the next, so
        // that the book is still being converted when Escape comes.
        QVERIFY(makeComic(path("Book.cbz"), 40, 400, 400));
        const auto convert = holdTool(&JobPaths::magickPath, QStringLiteral("held-convert"));
        convert->letThrough(1);
        QCOMPARE(list.addSourceFile(native(path("Book.cbz"))), SourceList::AddResult::Added);
        waitUntilStartable();
        QTest::keyClick(frmMain.get(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(list.sourceFileRows[0]->progressDone.load() >= 1, guitest::toolTimeout);
        QTest::keyClick(frmMain.get(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(list.workerIdle(), guitest::toolTimeout);
        QVERIFY(pendingLines().contains(QStringLiteral("Conversion stopped: 1 job(s) dropped")));
        QVERIFY(model()->index(0, ColumnStatus).data().toString().startsWith(QStringLiteral("Stopped at ")));
    }

    void openingAFolderWithoutAFolderProgramSaysSo()
    {
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        BoxAnswers answers({QMessageBox::Ok});
        trigger("miOpenOutputDirectory");
        QCOMPARE(answers.seen.size(), std::size_t{1});
        QCOMPARE(answers.seen[0].text,
                 QStringLiteral("No program to show folders is set up on this desktop.\n\n"
                                "The folder is ") +
                     path("out/"));
    }
};

QTEST_MAIN(RunControlTest)
#include "RunControlTest.moc"
