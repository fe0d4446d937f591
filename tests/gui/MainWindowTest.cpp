// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "GuiFixture.h"
#include "gui/SourceListModel.h"
#include "gui/FormMain.h"
#include "support/RunDirectory.h"
#include "log/Log.h"
#include "gui/LogUnit.h"
#include "pipeline/Job.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/FormAbout.h"
#include "worker/ThreadWorker.h"

using guitest::BoxAnswers;
using guitest::makeComic;
using guitest::native;

namespace {

QString kib(const QString& path) { return QString::number(QFileInfo(path).size() / 1024); }

}  // namespace

class MainWindowTest : public guitest::MainWindowCase {
    Q_OBJECT
private slots:
    void startupWithoutIniAndClose()
    {
        openForms();
        QCOMPARE(frmMain->size(), QSize(800, 300));
        // The offscreen screen is 800 pixels wide, so the stored 30 is pulled back to keep the window on it.
        const int screenWidth = QGuiApplication::primaryScreen()->size().width();
        QCOMPARE(frmMain->pos(), QPoint(screenWidth >= 830 ? 30 : screenWidth - 800, 30));
        QVERIFY(!frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // All nine columns are in view at the first start, each at least as wide as its caption with
        // the header's margins, in a narrow window and in a wide one.
        QHeaderView* header = view()->horizontalHeader();
        QTRY_VERIFY(header->sectionViewportPosition(ColumnCount - 1) + header->sectionSize(ColumnCount - 1) <=
                    view()->viewport()->width());
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (const int width : {800, 1000, 1400, 800}) {
            frmMain->resize(width, 300);
            QApplication::processEvents();
            for (int c = 0; c < ColumnCount; ++c) {
                const QString caption = model()->headerData(c, Qt::Horizontal).toString();
                QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(caption) + margins,
                         qPrintable(QStringLiteral("%1 at %2").arg(caption).arg(width)));
            }
        }
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        QCOMPARE(frmMain->context().options().outDir, place("out/"));
        QVERIFY(pendingLines().contains(QStringLiteral("Application started")));

        frmMain->resize(820, 310);
        frmMain->move(40, 50);
        QVERIFY(frmMain->close());
        const QStringList ini = iniLines();
        for (const char* line : {"AppWidth=820", "AppHeight=310", "AppPositionX=40", "AppPositionY=50", "Maximized=0"})
            QVERIFY2(ini.contains(QString::fromUtf8(line)), line);
        QVERIFY(!QFile::exists(path("inkfold.log")));
    }

    // A failed row says why where the user looks: its tooltip, in the error colour.
    void failedRowShowsItsReason()
    {
        openForms();
        SourceList& list = frmMain->sourceList();
        SourceFile& idle = list.sourceFiles.emplace_back();
        list.sourceFileRows.push_back(&idle);
        idle.path = native(path("fine.cbz"));
        SourceFile& failed = list.sourceFiles.emplace_back();
        list.sourceFileRows.push_back(&failed);
        failed.path = native(path("cut.cbz"));
        failed.roads = 1;
        failed.fail("Error unpacking " + failed.path + ", exit code 2\nERROR: CRC Failed : 001.png", 1);
        frmMain->refreshListCount();

        for (int column = 0; column < ColumnCount; ++column) {
            QCOMPARE(model()->index(1, column).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("Error unpacking ") + path("cut.cbz") +
                         QStringLiteral(", exit code 2\nERROR: CRC Failed : 001.png"));
            QVERIFY(model()->index(1, column).data(Qt::ForegroundRole).isValid());
            QVERIFY(!model()->index(0, column).data(Qt::ToolTipRole).isValid());
            QVERIFY(!model()->index(0, column).data(Qt::ForegroundRole).isValid());
        }
        QCOMPARE(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Failed"));

        // Below the list it is one line, the same height whichever row is selected; the whole
        // reason is in its tooltip and accessible description.
        auto* details = frmMain->findChild<QLabel*>(QStringLiteral("lblDetails"));
        const QString whole = QStringLiteral("cut.cbz failed: Error unpacking ") + path("cut.cbz") +
            QStringLiteral(", exit code 2\nERROR: CRC Failed : 001.png");
        view()->setCurrentIndex(model()->index(0, 0));
        QApplication::processEvents();
        const int detailsHeight = details->height();
        for (const int width : {1400, 500}) {
            frmMain->resize(width, 400);
            QApplication::processEvents();
            const int listAtWidth = view()->height();
            view()->setCurrentIndex(model()->index(1, 0));
            QApplication::processEvents();
            QCOMPARE(details->toolTip(), whole);
            QCOMPARE(details->accessibleDescription(), whole);
            QVERIFY(!details->text().contains(QLatin1Char('\n')));
            QVERIFY(details->fontMetrics().horizontalAdvance(details->text()) <= details->contentsRect().width());
            QCOMPARE(details->text().endsWith(QStringLiteral("001.png")), width == 1400);
            QCOMPARE(view()->height(), listAtWidth);
            view()->setCurrentIndex(model()->index(0, 0));
            QApplication::processEvents();
            QCOMPARE(details->text(), QString());
            QCOMPARE(view()->height(), listAtWidth);
        }
        QCOMPARE(details->height(), detailsHeight);
    }

    void roadOfTwoFiles()
    {
        writeIni("[Conversion]\nDefaultResizeWidth0=60\nDefaultResizePct0=50\n");
        const QString book = path("src/Book.cbz");
        const QString other = path("src/folder/Other.cbz");
        QVERIFY(makeComic(book, 2, 60, 80));
        QVERIFY(makeComic(other, 1, 120, 90));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));

        drop({book, path("src/folder")});
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(row(1),
                 (QStringList{"Other.cbz", kib(other), "?", "?", "not checked", "100%", "Waiting...", "---", "---"}));
        const QString perPicture = QString::number(QFileInfo(book).size() / 2 / 1024);
        QTRY_COMPARE_WITH_TIMEOUT(
            row(0), (QStringList{"Book.cbz", kib(book), "2", perPicture, "60px", "50%", "Idle", "---", "---"}),
            guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(
            row(1), (QStringList{"Other.cbz", kib(other), "1", kib(other), "120px", "100%", "Idle", "---", "---"}),
            guitest::toolTimeout);
        const QStringList lines = pendingLines();
        QVERIFY(lines.contains(QStringLiteral("Dropped into application: ") + book));
        QVERIFY(lines.contains(QStringLiteral("Add source directory: ") + path("src/folder/*.*")));

        // The button starts once the window has seen the worker run dry; until then it stops.
        auto* start = frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"));
        QTRY_COMPARE(start->text(), QStringLiteral("&Start conversion"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);

        for (const QString& source : {book, other}) {
            const QString archive = path("out/") + QFileInfo(source).fileName();
            QVERIFY2(QFile::exists(archive), qPrintable(archive));
            const int r = source == book ? 0 : 1;
            const double ratio = double(QFileInfo(archive).size()) * 100.0 / double(QFileInfo(source).size());
            QCOMPARE(model()->index(r, ColumnOutSize).data().toString(), kib(archive));
            QCOMPARE(model()->index(r, ColumnOutInRatio).data().toString(), QString::asprintf("%.1f%%", ratio));
        }
        // The table's 50% reached the pictures, re-encoded as WebP.
        const QString check = path("check");
        QVERIFY(guitest::run(QStringLiteral("7z"),
                             {QStringLiteral("x"), QStringLiteral("-o") + check, path("out/Book.cbz")}));
        const QStringList pictures = QDir(check).entryList(QDir::Files, QDir::Name);
        QCOMPARE(pictures, (QStringList{"page00.webp", "page01.webp"}));
        QProcess identify;
        identify.start(QStringLiteral("identify"),
                       {QStringLiteral("-format"), QStringLiteral("%w %h"), check + QStringLiteral("/page00.webp")});
        QVERIFY(identify.waitForFinished());
        QCOMPARE(QString::fromUtf8(identify.readAllStandardOutput()), QStringLiteral("30 40"));
    }

    // A file manager drops a name that is not valid UTF-8 with its bytes percent-encoded; the row
    // names that very file, and so does the archive it becomes.
    void droppedNameThatIsNotUtf8KeepsItsBytes()
    {
        const QByteArray name("Bo\xffk\xe9 100%.cbz");
        const std::string source = native(path("src/")) + name.toStdString();
        QVERIFY(makeComic(path("src/plain.cbz"), 2, 60, 80));
        const QString size = kib(path("src/plain.cbz"));
        const QString perPicture = QString::number(QFileInfo(path("src/plain.cbz")).size() / 2 / 1024);
        QVERIFY(::rename(place("src/plain.cbz").c_str(), source.c_str()) == 0);
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));

        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"),
                     "file://" + QByteArray::fromStdString(source).toPercentEncoding("/") + "\r\n");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain.get(), &dropped);
        QVERIFY(dropped.isAccepted());

        // The bytes that are no text show as replacement characters.
        const QString shown = QString::fromUtf16(u"Bo\uFFFDk\uFFFD 100%.cbz");
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(frmMain->sourceList().sourceFileRows[0]->path, source);
        QTRY_COMPARE_WITH_TIMEOUT(row(0),
                                  (QStringList{shown, size, "2", perPicture, "60px", "100%", "Idle", "---", "---"}),
                                  guitest::toolTimeout);
        QVERIFY(pendingLines().contains(QStringLiteral("Dropped into application: ") + path("src/") + shown));

        auto* start = frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"));
        QTRY_COMPARE(start->text(), QStringLiteral("&Start conversion"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Done"),
                                  guitest::toolTimeout);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(place("out")))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        // While the window runs it keeps the name it packed: its lock file stays beside the archive.
        QCOMPARE(written, (std::vector<std::string>{"." + name.toStdString() + ".inkfold-lock", name.toStdString()}));
        QVERIFY(std::filesystem::copy_file(place("out/") + name.toStdString(), place("check.cbz")));
        QVERIFY(guitest::run(QStringLiteral("7z"),
                             {QStringLiteral("x"), QStringLiteral("-o") + path("check"), path("check.cbz")}));
        QCOMPARE(QDir(path("check")).entryList(QDir::Files, QDir::Name), (QStringList{"page00.webp", "page01.webp"}));
    }

    // The open dialog hands back names as text, as a desktop's own dialog does: a name that
    // came from bytes that are no text is found again among its directory's entries.
    void chosenNameThatIsNotUtf8IsFoundByItsBytes()
    {
        const std::string source = place("src/") + "Bo\xffk.cbz";
        QVERIFY(makeComic(path("src/plain.cbz"), 1, 40, 40));
        QVERIFY(::rename(place("src/plain.cbz").c_str(), source.c_str()) == 0);
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));

        QTimer::singleShot(0, frmMain.get(), [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->selectFile(path("src/") + QString::fromUtf16(u"Bo\uFFFDk.cbz"));
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        trigger("miAddSourceFile");
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(frmMain->sourceList().sourceFileRows[0]->path, source);
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnImages).data().toString(), QStringLiteral("1"),
                                  guitest::toolTimeout);
    }

    // The open dialog's filter reads as its name and still takes every letter case; "Add folder"
    // chooses a folder, walked as a dropped one is (comic books only, at any depth).
    void openDialogsFilterFilesAndChooseAFolder()
    {
        QVERIFY(makeComic(path("lib/Book.cbz"), 1, 40, 40));
        QVERIFY(makeComic(path("lib/deep/Other.CBZ"), 1, 40, 40));
        for (const char* name : {"lib/cover.jpg", "lib/notes.txt", "lib/Upper.PDF"}) {
            QFile file(path(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        QCOMPARE(frmMain->findChild<QAction*>(QStringLiteral("miAddSourceFolder"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

        QStringList shown;
        QString filterText;
        QTimer::singleShot(0, frmMain.get(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->objectName(), QStringLiteral("dlgOpen"));
            dialog->setDirectory(path("lib"));
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types != nullptr);
            filterText = types->currentText();
            auto* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(files != nullptr);
            // The dialog reads the folder on a thread of its own.
            QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 3);
            for (int r = 0; r < files->model()->rowCount(files->rootIndex()); ++r)
                shown << files->model()->index(r, 0, files->rootIndex()).data().toString();
            dialog->reject();
        });
        trigger("miAddSourceFile");
        QCOMPARE(filterText, QStringLiteral("Comic book files (*.cbz, *.cbr, *.cb7, *.cbt, *.pdf)"));
        shown.sort();
        QCOMPARE(shown, (QStringList{"Book.cbz", "Upper.PDF", "deep"}));
        QCOMPARE(model()->rowCount(), 0);

        QTimer::singleShot(0, frmMain.get(), [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->objectName(), QStringLiteral("dlgOpenFolder"));
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            dialog->setDirectory(path(QString()));
            dialog->selectFile(path("lib"));
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        trigger("miAddSourceFolder");
        QStringList names;
        for (int r = 0; r < model()->rowCount(); ++r)
            names << model()->index(r, ColumnSourceFile).data().toString();
        names.sort();
        QCOMPARE(names, (QStringList{"Book.cbz", "Other.CBZ", "Upper.PDF"}));
        QVERIFY(pendingLines().contains(QStringLiteral("Add source directory: ") + path("lib/*.*")));
    }

    // The status bar says plainly that larger outputs grew, and the question after a resize of
    // one converted book speaks of that book alone.
    void totalsAndTheResizeQuestionSpeakPlainly()
    {
        openForms();
        addRecords({"a.cbz", "b.cbz"});
        SourceList& list = frmMain->sourceList();
        SourceFile& grown = *list.sourceFileRows[0];
        grown.fileSize = 100 * 1024;
        grown.outputSize = 104 * 1024;
        grown.outputSizeKnown.store(true);
        grown.status.store(SourceFile::Done);
        frmMain->refreshListCount();
        auto* totals = frmMain->findChild<QLabel*>(QStringLiteral("lblTotals"));
        QCOMPARE(totals->text(), QStringLiteral("2 files, 1 done, 0 failed, 1 waiting, grew 4 kB (4.0%)"));

        const auto askedAfterResize = [this](std::initializer_list<int> rows) {
            select(rows);
            QTimer::singleShot(0, frmMain.get(), [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->accept();
            });
            BoxAnswers answers({QMessageBox::No});
            trigger("miResize");
            return answers.seen.empty() ? QString() : answers.seen[0].text;
        };
        QCOMPARE(askedAfterResize({0}),
                 QStringLiteral("This book is converted already. Convert again with the new resize?"));
        QCOMPARE(askedAfterResize({0, 1}),
                 QStringLiteral("1 of these books is converted already. Convert again with the new resize?"));
    }

    // Rows are put in order by dragging them within the list; a drag that is not this list's
    // rows moves nothing, and files dragged in from outside onto the list are still added.
    void rowsAreDraggedIntoPlaceAndFilesStillDropIn()
    {
        openForms();
        addRecords({"a.cbz", "b.cbz", "c.cbz", "d.cbz"});
        const auto names = [this] {
            QStringList shown;
            for (int r = 0; r < model()->rowCount(); ++r)
                shown << model()->index(r, ColumnSourceFile).data().toString();
            return shown.join(QLatin1Char(' '));
        };
        // Two rows let go on the empty part below the rows go to the end, in their order.
        QVERIFY(dragRows({0, 2}, QPoint(8, view()->viewport()->height() - 4)));
        QCOMPARE(names(), QStringLiteral("b.cbz d.cbz a.cbz c.cbz"));
        QCOMPARE(view()->selectionModel()->selectedRows().size(), qsizetype{2});
        QCOMPARE(view()->currentIndex().row(), 2);
        QVERIFY(dragRows({3}, aboveRow(0)));
        QCOMPARE(names(), QStringLiteral("c.cbz b.cbz d.cbz a.cbz"));
        // Let go on the lower half of a row: below it.
        const QRect second = view()->visualRect(model()->index(1, 0));
        QVERIFY(dragRows({0}, QPoint(8, second.bottom() - 1)));
        QCOMPARE(names(), QStringLiteral("b.cbz c.cbz d.cbz a.cbz"));

        // Rows of another list (another window's) are not taken.
        SourceListModel other(frmMain->sourceList(), view(), nullptr);
        other.setCount(4);
        const std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
        QDragEnterEvent enter(aboveRow(2), Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &enter);
        QDragMoveEvent move(aboveRow(2), Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &move);
        QVERIFY(!move.isAccepted());
        QDropEvent drop(QPointF(aboveRow(2)), Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(names(), QStringLiteral("b.cbz c.cbz d.cbz a.cbz"));

        // A file dragged from outside onto the rows is added.
        QVERIFY(makeComic(path("src/e.cbz"), 1, 60, 80));
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(path("src/e.cbz"))});
        QDragEnterEvent fileEnter(aboveRow(1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &fileEnter);
        QVERIFY(fileEnter.isAccepted());
        QDragMoveEvent fileMove(aboveRow(1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &fileMove);
        QDropEvent fileDrop(QPointF(aboveRow(1)), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &fileDrop);
        QVERIFY(fileDrop.isAccepted());
        QCOMPARE(names(), QStringLiteral("b.cbz c.cbz d.cbz a.cbz e.cbz"));
    }

    void listCommandsOnMixedStates()
    {
        openForms();
        SourceList& list = frmMain->sourceList();
        const QStringList files{path("a.cbz"), path("b.cbz"), path("c.cbz"), path("d.cbz")};
        const int32_t states[] = {SourceFile::Done, SourceFile::Idle, SourceFile::Unpacking, SourceFile::Idle};
        for (int i = 0; i < 4; ++i) {
            QFile file(files[i]);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("comic");
            file.close();
            SourceFile& r = list.sourceFiles.emplace_back();
            list.sourceFileRows.push_back(&r);
            r.path = native(files[i]);
            r.tmpDirectory = native(path("tmp/")) + std::to_string(i) + "/";
            r.status = states[i];
        }
        SourceFile& analysed = *list.sourceFileRows[1];
        // As its unpack would have made it: only such a directory goes with its row.
        QCOMPARE(frmMain->context().directories().makeOwnDirectory(analysed.tmpDirectory),
                 RunDirectories::MakeResult::Made);
        analysed.contentChecked = true;
        QFile::setPermissions(files[3], QFile::ReadOwner);
        frmMain->refreshListCount();
        QCOMPARE(model()->rowCount(), 4);
        const std::vector<const SourceFile*> before(list.sourceFileRows.begin(), list.sourceFileRows.end());

        {
            BoxAnswers answers({QMessageBox::Ok});
            trigger("miDeleteSourceFiles");
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(answers.seen[0].title, QStringLiteral("Inkfold"));
            QCOMPARE(answers.seen[0].text, QStringLiteral("No files selected"));
            QCOMPARE(answers.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        select({1, 2, 3});
        {
            BoxAnswers answers({QMessageBox::No});
            trigger("miDeleteSourceFiles");
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(answers.seen[0].text,
                     QStringLiteral("Move 3 file(s) to the trash?\n\nb.cbz (not converted yet)\n"
                                    "c.cbz (not converted yet)\nd.cbz (not converted yet)"));
            QCOMPARE(answers.seen[0].icon, QMessageBox::Warning);
            QCOMPARE(answers.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(answers.seen[0].defaultButton, QMessageBox::No);
            for (const QString& file : files)
                QVERIFY(QFile::exists(file));
        }
        {
            BoxAnswers answers({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok});
            trigger("miDeleteSourceFiles");
            QCOMPARE(answers.seen.size(), std::size_t{3});
            QCOMPARE(answers.seen[1].text, QStringLiteral("Cannot delete file that is unpacking right now, skipping"));
            QCOMPARE(answers.seen[2].text, QStringLiteral("Moved 2 file(s) to the trash"));
            QCOMPARE(answers.seen[2].icon, QMessageBox::Information);
            QCOMPARE(answers.seen[2].title, QStringLiteral("Inkfold"));
        }
        QVERIFY(QFile::exists(files[0]));
        QVERIFY(!QFile::exists(files[1]));
        QVERIFY(QFile::exists(files[2]));
        QVERIFY(!QFile::exists(files[3]));
        // Both went to the desktop's trash (the test's own), the read-only one too.
        QCOMPARE(QDir(path("xdg-data/Trash/files")).entryList(QDir::Files, QDir::Name),
                 (QStringList{"b.cbz", "d.cbz"}));
        QCOMPARE(model()->rowCount(), 4);

        // The unpacking row stays; the Done row and the analysed Idle row go, with its directory.
        select({0, 1, 2});
        trigger("miRemoveFile");
        QCOMPARE(std::vector<const SourceFile*>(list.sourceFileRows.begin(), list.sourceFileRows.end()),
                 (std::vector<const SourceFile*>{before[2], before[3]}));
        QCOMPARE(model()->rowCount(), 2);
        QVERIFY(!QDir(path("tmp/1")).exists());
        QCOMPARE(row(0).front(), QStringLiteral("c.cbz"));

        list.sourceFileRows[1]->status = SourceFile::Done;
        trigger("miClearConverted");
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(row(0).front(), QStringLiteral("c.cbz"));
        QVERIFY(frmMain->findChild<QTimer*>(QStringLiteral("tmrRefreshStateView"))->isActive());
    }

    // Delete on a row whose unpack runs asks to stop it first; No keeps it, Yes takes it out
    // once its tool has ended. The other commands need no question.
    void removingAWorkingRowAsksToStopItFirst()
    {
        const QString big = path("Big.cbz");
        QVERIFY(makeComic(big, 2, 60, 60));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        // A 7-Zip held until the stop ends it, so that the row is being worked on while the test asks.
        const auto sevenZip = holdTool(&JobPaths::sevenZipPath, QStringLiteral("held-7z"));
        QCOMPARE(frmMain->sourceList().addSourceFile(native(big)), SourceList::AddResult::Added);
        QTRY_COMPARE_WITH_TIMEOUT(sevenZip->started(), 1, guitest::toolTimeout);
        QVERIFY(frmMain->sourceList().rowWorking(0));
        // Nothing was started: the button stops what runs, the book's analysis.
        QTRY_COMPARE(frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"))->text(),
                     QStringLiteral("S&top analysis"));
        QCOMPARE(frmMain->findChild<QAction*>(QStringLiteral("actStopConversion"))->text(),
                 QStringLiteral("S&top analysis"));
        select({0});
        {
            BoxAnswers answers({QMessageBox::No});
            trigger("miClearConverted");
            trigger("miRemoveFile");
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(answers.seen[0].text,
                     QStringLiteral("Big.cbz is being worked on. Stop it and take it out of the list?"));
            QCOMPARE(answers.seen[0].defaultButton, QMessageBox::No);
            QCOMPARE(model()->rowCount(), 1);
        }
        BoxAnswers answers({QMessageBox::Yes});
        trigger("miRemoveFile");
        QCOMPARE(answers.seen.size(), std::size_t{1});
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 0, guitest::toolTimeout);
        QTRY_VERIFY(frmMain->sourceList().workerIdle());
        QVERIFY(pendingLines().contains(QStringLiteral("Stopped ") + big + QStringLiteral(" after its running step")));
    }

    void closeWhileJobRuns()
    {
        QVERIFY(makeComic(path("One.cbz"), 40, 400, 400));
        QVERIFY(makeComic(path("Two.cbz"), 2, 60, 60));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        drop({path("One.cbz"), path("Two.cbz")});
        QTRY_COMPARE(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Unpacking..."));

        // Unpacking only: no conversion is running, so closing asks nothing.
        QVERIFY(frmMain->close());
        // The running unpack ended; the job behind it was dropped, never run, and the log says so.
        QCOMPARE(model()->index(0, ColumnStatus).data().toString(), QStringLiteral("Stopped"));
        QCOMPARE(model()->index(1, ColumnStatus).data().toString(), QStringLiteral("Stopped"));
        QCOMPARE(model()->index(1, ColumnImages).data().toString(), QStringLiteral("?"));
        const QStringList lines = pendingLines();
        QVERIFY(
            lines.contains(QStringLiteral("Stopped ") + path("One.cbz") + QStringLiteral(" after its running step")));
        QVERIFY(
            lines.contains(QStringLiteral("Stopped ") + path("Two.cbz") + QStringLiteral(" before it was unpacked")));
        QVERIFY(lines.contains(QStringLiteral("Conversion stopped: 1 job(s) dropped")));
        QVERIFY(QFile::exists(path("inkfold.ini")));
    }

    void closeSaysWhenTheSettingsCannotBeWritten()
    {
        openForms();
        // A directory where the settings file should be: not even root can replace it.
        QVERIFY(QDir().mkdir(path("inkfold.ini")));
        {
            BoxAnswers answers({QMessageBox::Cancel});
            QVERIFY(!frmMain->close());
            QCOMPARE(answers.seen.size(), std::size_t{1});
            QCOMPARE(answers.seen[0].text,
                     QStringLiteral("The settings could not be written to ") + path("inkfold.ini") +
                         QStringLiteral(".\n\nQuit anyway and lose the changes?"));
            QCOMPARE(answers.seen[0].icon, QMessageBox::Warning);
            QCOMPARE(answers.seen[0].defaultButton, QMessageBox::Cancel);
        }
        QVERIFY(frmMain->isVisible());
        QVERIFY(pendingLines().contains(QStringLiteral("Could not write the settings to ") + path("inkfold.ini")));
        {
            BoxAnswers answers({QMessageBox::Yes});
            QVERIFY(frmMain->close());
            QCOMPARE(answers.seen.size(), std::size_t{1});
        }
        QVERIFY(QDir().rmdir(path("inkfold.ini")));
    }

    void deletionNamesTheFilesAndAsksBeforeDeletingForGood()
    {
        openForms();
        SourceList& list = frmMain->sourceList();
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            files << path(QStringLiteral("book%1.cbz").arg(i));
            QFile file(files.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("comic");
            SourceFile& r = list.sourceFiles.emplace_back();
            list.sourceFileRows.push_back(&r);
            r.path = native(files.back());
            r.tmpDirectory = native(path("tmp/")) + std::to_string(i) + "/";
            r.status = i == 1 || i == 6 ? SourceFile::Idle : SourceFile::Done;
        }
        frmMain->refreshListCount();

        // A trash that cannot be made: its place lies below a plain file.
        QFile blocker(path("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("not-a-folder/data")));

        select({0, 1, 2, 3, 4, 5, 6});
        BoxAnswers answers({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::No, QMessageBox::No, QMessageBox::No,
                            QMessageBox::No, QMessageBox::No, QMessageBox::No, QMessageBox::Ok});
        trigger("miDeleteSourceFiles");
        QCOMPARE(answers.seen.size(), std::size_t{9});
        QCOMPARE(answers.seen[0].text,
                 QStringLiteral("Move 7 file(s) to the trash?\n\nbook0.cbz\n"
                                "book1.cbz (not converted yet)\nbook2.cbz\nbook3.cbz\nbook4.cbz\n"
                                "and 2 more (1 of them not converted yet)"));
        QCOMPARE(answers.seen[1].text,
                 files[0] +
                     QStringLiteral(" cannot be moved to the trash.\n\nDelete it "
                                    "permanently? It cannot be brought back."));
        QCOMPARE(answers.seen[1].defaultButton, QMessageBox::No);
        QCOMPARE(answers.seen[1].icon, QMessageBox::Warning);
        QCOMPARE(answers.seen[2].text.section(QLatin1Char(' '), 0, 0), files[1]);
        QCOMPARE(answers.seen[8].text, QStringLiteral("Moved 0 file(s) to the trash\nDeleted 1 file(s) permanently"));
        QVERIFY(!QFile::exists(files[0]));
        for (int i = 1; i < 8; ++i)
            QVERIFY2(QFile::exists(files[i]), qPrintable(files[i]));
        const QStringList lines = pendingLines();
        QVERIFY(lines.contains(QStringLiteral("Deleted ") + files[0]));
        QVERIFY(
            lines.contains(QStringLiteral("Kept ") + files[1] + QStringLiteral(": it cannot be moved to the trash")));
    }

    void signalClosesTheProgram()
    {
        // The real program, in a directory of its own: its INI, log and work folders land there.
        const QString program = path("inkfold");
        QVERIFY(QFile::copy(QStringLiteral(INKFOLD_EXECUTABLE), program));
        writeIni("[Logging]\nLogToFile=1\n");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        // The log file appears when the settings are applied, 100 ms after the window came up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("inkfold.log")), guitest::toolTimeout);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(guitest::toolTimeout));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList ini = iniLines();
        QVERIFY(ini.contains(QStringLiteral("AppWidth=800")));
        QVERIFY(ini.contains(QStringLiteral("LogToFile=1")));
        // The output directory in effect is made when the settings are applied; the temporary
        // root only when a file needs it.
        QVERIFY(!QDir(path("tmp")).exists());
        QVERIFY(QDir(path("out")).exists());
    }

    void openTmpDirectoryMakesTheRootFirst()
    {
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        QVERIFY(!QDir(path("tmp")).exists());
        BoxAnswers answers({QMessageBox::Ok});
        frmMain->miOpenTmpDirectoryClick();
        // The directory in effect is this process's own one inside the root.
        const QString inEffect = QString::fromStdString(frmMain->context().directories().existingDirectoryInEffect());
        QVERIFY(inEffect.startsWith(path("tmp/inkfold-")));
        QVERIFY(QDir(inEffect).exists());
        // This machine has no folder program: the box names the folder that now exists.
        if (!answers.seen.empty())
            QCOMPARE(answers.seen.front().text,
                     QStringLiteral("No program to show folders is set up on this desktop.\n\nThe folder is ") +
                         inEffect);
    }

    void commandLineIsAddedAfterStartupInOrder()
    {
        const QString book = path("src/Book.cbz");
        const QString other = path("src/folder/Other.cbz");
        QVERIFY(makeComic(book, 2, 60, 80));
        QVERIFY(makeComic(other, 1, 120, 90));
        openForms();
        const auto* startup = frmMain->findChild<QTimer*>(QStringLiteral("tmrStartup"));
        QVERIFY(startup);
        const bool early = startup->isActive();
        frmMain->addAfterStartup({native(path("src/folder")), native(book)});
        // Before start-up has applied the settings there is no temporary root to unpack into. (On a
        // busy machine showing the window may take longer than the start-up timer.)
        if (early)
            QCOMPARE(model()->rowCount(), 0);
        QTRY_COMPARE(model()->rowCount(), 2);
        QCOMPARE(frmMain->context().directories().root(), place("tmp/"));
        QTRY_COMPARE_WITH_TIMEOUT(
            row(0), (QStringList{"Other.cbz", kib(other), "1", kib(other), "120px", "100%", "Idle", "---", "---"}),
            guitest::toolTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(row(1).mid(0, 3), (QStringList{"Book.cbz", kib(book), "2"}), guitest::toolTimeout);

        // Once running, the window adds at once.
        QVERIFY(makeComic(path("src/Third.cbz"), 1, 50, 50));
        frmMain->addAfterStartup({place("src/Third.cbz")});
        QCOMPARE(model()->rowCount(), 3);
        QCOMPARE(row(2).value(0), QStringLiteral("Third.cbz"));
    }

    void programTakesFilesAndFoldersFromItsCommandLine()
    {
        const QString program = path("inkfold");
        QVERIFY(QFile::copy(QStringLiteral(INKFOLD_EXECUTABLE), program));
        writeIni("[Logging]\nLogToFile=1\n");
        QVERIFY(makeComic(path("books/Book.cbz"), 1, 40, 40));
        QVERIFY(makeComic(path("books/folder/Inner.cbz"), 1, 40, 40));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(path("books"));
        // Relative names are taken from the working directory, as a file manager's "Open with" gives them.
        process.start(program, {QStringLiteral("Book.cbz"), QStringLiteral("folder/")});
        QVERIFY(process.waitForStarted());
        const auto logText = [this] {
            QFile file(path("inkfold.log"));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(logText().count(QStringLiteral("Archive content: 1 files")) == 2,
                                 guitest::toolTimeout);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(guitest::toolTimeout));
        QCOMPARE(process.exitCode(), 0);

        QStringList dropped;
        for (const QString& line : logText().split(QLatin1Char('\n')))
            if (line.mid(24).startsWith(QStringLiteral("Dropped into application: ")))
                dropped << line.mid(24);
        QCOMPARE(dropped,
                 (QStringList{QStringLiteral("Dropped into application: ") + path("books/Book.cbz"),
                              QStringLiteral("Dropped into application: ") + path("books/folder/")}));
    }

    void versionAndHelpNeedNoDisplayAndCreateNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");   // a prefix of standard output
        QTest::addColumn<QString>("err");   // a part of standard error
        QTest::addColumn<bool>("display");  // whether a (offscreen) display is offered
        QTest::newRow("Version") << QStringList{"--version"} << 0
                                 << QStringLiteral("inkfold 1.0.0.0\nCopyright (C) 2026 The Inkfold developers\n"
                                                   "License GPLv3+: GNU GPL version 3 or later "
                                                   "<https://gnu.org/licenses/gpl.html>.\n")
                                 << QString() << false;
        QTest::newRow("Help") << QStringList{"book.cbz", "-h"} << 0
                              << QStringLiteral("Usage: inkfold [FILE|FOLDER...]\n") << QString() << false;
        QTest::newRow("UnknownOption") << QStringList{"--frobnicate"} << 2 << QString()
                                       << QStringLiteral("inkfold: unknown option '--frobnicate'\nUsage: inkfold")
                                       << true;
    }

    void versionAndHelpNeedNoDisplayAndCreateNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(bool, display);
        QVERIFY(QDir().mkpath(path("copy")));
        const QString program = path("copy/inkfold");
        QVERIFY(QFile::copy(QStringLiteral(INKFOLD_EXECUTABLE), program));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(path("copy"));
        process.start(program, args);
        QVERIFY(process.waitForFinished(guitest::toolTimeout));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(stdOut.startsWith(out) && (!out.isEmpty() || stdOut.isEmpty()), qPrintable(stdOut));
        // Qt may warn about the environment before the program speaks.
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
        QCOMPARE(QDir(path("copy")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("inkfold")});
    }

    // A book unpacked and never converted: closing the window takes its pages away with the
    // process's temporary directory, unless the settings keep them for a look.
    void closingRemovesTheUnfinishedPages_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("ByDefault") << false;
        QTest::newRow("KeptForALook") << true;
    }

    void closingRemovesTheUnfinishedPages()
    {
        QFETCH(bool, keep);
        QVERIFY(QDir().mkpath(path("copy/policy")));
        QVERIFY(QDir().mkpath(path("tmp")));
        const QString program = path("copy/inkfold");
        QVERIFY(QFile::copy(QStringLiteral(INKFOLD_EXECUTABLE), program));
        const QString policy = QFileInfo(QStringLiteral(INKFOLD_EXECUTABLE)).absolutePath() + "/policy/policy.xml";
        QVERIFY(QFile::copy(policy, path("copy/policy/policy.xml")));
        QVERIFY(makeComic(path("Book.cbz"), 3, 60, 80));
        QFile ini(path("copy/inkfold.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Directories]\nTmpDirectoryType=1\nCustomTmpDirectory=%1\nOutDirectoryType=1\n"
                                 "CustomOutDirectory=%2\nKeepUnfinishedTmp=%3\n")
                      .arg(path("tmp"), path("out"), keep ? "1" : "0")
                      .toUtf8());
        ini.close();

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        window.start(program, {path("Book.cbz")});
        QVERIFY(window.waitForStarted());
        // Unpacked: the pages lie in the book's directory inside the process's own one.
        QStringList pages;
        for (int tries = 0; tries < 600 && pages.size() < 3; ++tries) {
            QTest::qWait(50);
            pages.clear();
            QDirIterator found(path("tmp"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
            while (found.hasNext())
                pages << found.next();
        }
        QCOMPARE(pages.size(), 3);
        // As the end of a session closes it: settings written, worker stopped, the window gone.
        window.terminate();
        QVERIFY(window.waitForFinished(guitest::toolTimeout));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);

        const QStringList left = QDir(path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (keep) {
            for (const QString& page : pages)
                QVERIFY2(QFileInfo::exists(page), qPrintable(page));
        } else {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        }
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
