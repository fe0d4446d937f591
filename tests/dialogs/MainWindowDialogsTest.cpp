// SPDX-License-Identifier: GPL-3.0-or-later
// The two dialogs as the main window uses them: the resize choice of the selected rows, and the
// settings that the running program takes over after the settings dialog closed.

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <vector>

#include "../gui/GuiFixture.h"
#include "DialogTestSupport.h"
#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/LogUnit.h"
#include "list/ApplySettings.h"
#include "pipeline/Job.h"

using guitest::native;

namespace {

ResizeCfg regular(int32_t pct)
{
    ResizeCfg cfg;
    cfg.resizePct = pct;
    return cfg;
}

// What the resize dialog showed when it came up.
struct ResizeShown {
    QString mode;
    QString pct;
    QString condition;
    QString threshold;
    QString target;
    bool pctRowVisible = false;
    bool conditionRowVisible = false;
};

ResizeShown readResizeDialog(const TfrmResizeCfg* dialog)
{
    ResizeShown shown;
    shown.mode = widget<QComboBox>(dialog, "cbResizeMode")->currentText();
    shown.pct = widget<QComboBox>(dialog, "cbResizePct")->currentText();
    shown.condition = widget<QComboBox>(dialog, "cbConditionalResizeMode")->currentText();
    shown.threshold = widget<QLineEdit>(dialog, "edResizeThreshold")->text();
    shown.target = widget<QLineEdit>(dialog, "edResizeTarget")->text();
    shown.pctRowVisible = widget<QWidget>(dialog, "cbResizePct")->isVisible();
    shown.conditionRowVisible = widget<QWidget>(dialog, "edResizeThreshold")->isVisible();
    return shown;
}

}  // namespace

class TestMainWindowDialogs : public guitest::MainWindowCase {
    Q_OBJECT
private slots:
    void resizeOfSelectedRows()
    {
        // Each file's own percentage comes from the table by its width, so the rows differ.
        writeIni("[Conversion]\nDefaultResizeWidth0=60\nDefaultResizePct0=50\n"
                 "DefaultResizeWidth1=120\nDefaultResizePct1=33\n");
        const QStringList books{path("a.cbz"), path("b.cbz"), path("c.cbz"), path("d.cbz")};
        const int widths[] = {120, 60, 90, 60};
        for (int i = 0; i < 4; ++i)
            QVERIFY(guitest::makeComic(books[i], 1, widths[i], 40));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), native(path("tmp/")));
        for (const QString& book : books)
            QCOMPARE(frmMain->sourceList().addSourceFile(native(book)), SourceList::AddResult::Added);
        QTRY_COMPARE_WITH_TIMEOUT(resizeColumn(), (QStringList{"33%", "50%", "100%", "50%"}), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->sourceList().workerIdle(), 60000);
        const std::vector<ResizeCfg> before = records();
        QCOMPARE(describe(before[0]), describe(regular(33)));

        // Nothing selected: no dialog.
        bool opened = false;
        QTimer::singleShot(0, frmMain.get(), [&opened] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        trigger("miResize");
        QCoreApplication::processEvents();
        QVERIFY(!opened);
        QCOMPARE(records(), before);

        // Picked out of order, with an unselected row between them: the dialog shows the top one.
        select({3, 1, 0});
        ResizeShown shown;
        onNextModal<TfrmResizeCfg>([&shown](TfrmResizeCfg* dialog) {
            shown = readResizeDialog(dialog);
            widget<QComboBox>(dialog, "cbResizeMode")->setCurrentIndex(ResizeCfg::IfOversized);
            widget<QComboBox>(dialog, "cbConditionalResizeMode")->setCurrentIndex(ResizeCfg::Wider);
            replaceText(widget<QLineEdit>(dialog, "edResizeThreshold"), "1600");
            replaceText(widget<QLineEdit>(dialog, "edResizeTarget"), "1200");
            widget<QPushButton>(dialog, "btnApply")->click();
        });
        trigger("miResize");
        QCOMPARE(shown.mode, QString("regular - same, proportional resizing for all images"));
        QCOMPARE(shown.pct, QString("33"));
        QCOMPARE(shown.condition, QString("wider or higher"));
        QCOMPARE(shown.threshold, QString("1366"));
        QCOMPARE(shown.target, QString("1366"));
        QVERIFY(shown.pctRowVisible);
        QVERIFY(!shown.conditionRowVisible);

        // The whole choice of the top row, its kept percentage included, reaches every selected row.
        ResizeCfg applied;
        applied.resizeMode = ResizeCfg::IfOversized;
        applied.conditionalResizeMode = ResizeCfg::Wider;
        applied.resizePct = 33;
        applied.resizeThreshold = 1600;
        applied.resizeTarget = 1200;
        const std::vector<ResizeCfg> after = records();
        QCOMPARE(describe(after[0]), describe(applied));
        QCOMPARE(describe(after[1]), describe(applied));
        QCOMPARE(describe(after[2]), describe(regular(100)));
        QCOMPARE(describe(after[3]), describe(applied));
        QCOMPARE(resizeColumn(), (QStringList{"if > 1600", "if > 1600", "100%", "if > 1600"}));

        // Leaving the dialog any other way changes no row, also after edits.
        const char* const ways[] = {"cancel", "escape", "close"};
        for (const char* way : ways) {
            select({2, 3});
            ResizeShown again;
            bool closed = false;
            onNextModal<TfrmResizeCfg>([&again, &closed, way](TfrmResizeCfg* dialog) {
                again = readResizeDialog(dialog);
                widget<QComboBox>(dialog, "cbResizeMode")->setCurrentIndex(ResizeCfg::IfOversized);
                replaceText(widget<QLineEdit>(dialog, "edResizeThreshold"), "800");
                leaveWithoutApply(dialog, QString::fromLatin1(way));
                closed = !dialog->isVisible();
            });
            trigger("miResize");
            QVERIFY2(closed, way);
            QVERIFY2(again.pct == "100" && again.pctRowVisible, way);
            QVERIFY2(records() == after, way);
            QCOMPARE(resizeColumn(), (QStringList{"if > 1600", "if > 1600", "100%", "if > 1600"}));
        }
    }

    void settingsReachTheRunningProgram()
    {
        openForms();
        QTRY_COMPARE(frmMain->context().options().outDir, native(path("out/")));
        QVERIFY(!frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const QString custom = path("custom out/books");
        QVERIFY(!QDir(custom).exists());

        onNextModal<TfrmSettings>([&custom](TfrmSettings* dialog) {
            widget<QCheckBox>(dialog, "chbAlwaysOnTop")->click();
            widget<QTabWidget>(dialog, "pcGeneral")->setCurrentIndex(2);
            widget<QComboBox>(dialog, "cbOutDirectoryType")->setCurrentIndex(DirectoryTypeCustom);
            widget<QLineEdit>(dialog, "edOutDirectory")->setText(custom);
            widget<QPushButton>(dialog, "btnApply")->click();
        });
        trigger("actShowSettings");
        QCOMPARE(appSettings.directories.customOutDirectory, native(custom));
        QCOMPARE(frmMain->context().options().outDir, native(custom) + "/");
        QVERIFY(QDir(custom).exists());
        QVERIFY(frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(frmMain->isVisible());
        // The settings file is written when the window closes, not when a dialog is applied.
        QVERIFY(!QFile::exists(path("inkfold.ini")));

        // Cancel and Escape drop the edits, but the settings in force are applied again all the same.
        const char* const ways[] = {"cancel", "escape"};
        for (const char* way : ways) {
            QVERIFY(QDir(path("custom out")).removeRecursively());
            bool closed = false;
            onNextModal<TfrmSettings>([&closed, way](TfrmSettings* dialog) {
                widget<QCheckBox>(dialog, "chbAlwaysOnTop")->click();
                widget<QComboBox>(dialog, "cbOutDirectoryType")->setCurrentIndex(DirectoryTypeDefault);
                leaveWithoutApply(dialog, QString::fromLatin1(way));
                closed = !dialog->isVisible();
            });
            trigger("actShowSettings");
            QVERIFY2(closed, way);
            QVERIFY2(QDir(custom).exists(), way);
            QCOMPARE(frmMain->context().options().outDir, native(custom) + "/");
            QVERIFY2(frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint), way);
            QCOMPARE(appSettings.directories.outDirectoryType, int(DirectoryTypeCustom));
        }

        // And back: the default directory and a normal window.
        QVERIFY(QDir(path("out")).removeRecursively());
        onNextModal<TfrmSettings>([](TfrmSettings* dialog) {
            widget<QCheckBox>(dialog, "chbAlwaysOnTop")->click();
            widget<QComboBox>(dialog, "cbOutDirectoryType")->setCurrentIndex(DirectoryTypeDefault);
            widget<QPushButton>(dialog, "btnApply")->click();
        });
        trigger("actShowSettings");
        QCOMPARE(frmMain->context().options().outDir, native(path("out/")));
        QVERIFY(QDir(path("out")).exists());
        QVERIFY(!frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(frmMain->isVisible());
    }

    // The folders the settings dialog shows are the ones the program then works in.
    void foldersShownAreTheFoldersUsed()
    {
        openForms();
        QTRY_COMPARE(frmMain->context().options().outDir, native(path("out/")));
        const QString custom = path("elsewhere");
        QString tmpShown;
        QString outShown;
        QString customShown;
        onNextModal<TfrmSettings>([&](TfrmSettings* dialog) {
            tmpShown = widget<QLineEdit>(dialog, "edTmpDirectoryInUse")->text();
            outShown = widget<QLineEdit>(dialog, "edOutDirectoryInUse")->text();
            widget<QTabWidget>(dialog, "pcGeneral")->setCurrentWidget(widget<QWidget>(dialog, "pcDirectories"));
            widget<QComboBox>(dialog, "cbOutDirectoryType")->setCurrentIndex(DirectoryTypeCustom);
            replaceText(widget<QLineEdit>(dialog, "edOutDirectory"), custom);
            customShown = widget<QLineEdit>(dialog, "edOutDirectoryInUse")->text();
            widget<QPushButton>(dialog, "btnApply")->click();
        });
        const std::string outBefore = frmMain->context().options().outDir;
        trigger("actShowSettings");
        QCOMPARE(tmpShown, QString::fromStdString(frmMain->context().directories().root()));
        QCOMPARE(outShown, QString::fromStdString(outBefore));
        QCOMPARE(customShown, QString::fromStdString(frmMain->context().options().outDir));
        QCOMPARE(customShown, custom + "/");
    }

private:
    QStringList resizeColumn() const
    {
        QStringList texts;
        for (int r = 0; r < view()->model()->rowCount(); ++r)
            texts << view()->model()->index(r, ColumnResize).data().toString();
        return texts;
    }

    std::vector<ResizeCfg> records() const
    {
        std::vector<ResizeCfg> cfgs;
        for (const SourceFile* record : frmMain->sourceList().sourceFileRows)
            cfgs.push_back(record->resize);
        return cfgs;
    }
};

QTEST_MAIN(TestMainWindowDialogs)
#include "MainWindowDialogsTest.moc"
