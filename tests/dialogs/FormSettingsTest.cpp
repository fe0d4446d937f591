// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QAbstractButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>
#include <vector>

#include "DialogTestSupport.h"
#include "gui/FormSettings.h"
#include "pipeline/OutputFormats.h"
#include "pipeline/PictureHeader.h"
#include "settings/SettingsKeys.h"

namespace {

// The record as a fresh start loads it, with one resize row.
Settings loadedSettings()
{
    Settings s;
    s.appPositionX = 30;
    s.appPositionY = 40;
    s.appHeight = 300;
    s.appWidth = 800;
    s.maximized = true;
    s.alwaysOnTop = false;
    s.logToFile = false;
    s.maxUiLogLines = 1000;
    s.priority = Priority::BelowNormal;
    s.playSoundWhenDone = true;
    s.toolProcesses = 0;
    for (auto& entry : s.conversion.defaultResize)
        entry = {0, 100};
    s.conversion.defaultResize[0] = {1200, 50};
    s.conversion.imExtraParams = "-quality 75";
    s.conversion.outputExtension = "webp";
    s.pdfImport.gsParams = "-sDEVICE=png16m -r300x300";
    s.pdfImport.gsFilePattern = "%03d.png";
    return s;
}

// Every field in one text, so a comparison names the field that differs.
QString describe(const Settings& s)
{
    std::ostringstream out;
    out << "geometry " << s.appPositionX << ',' << s.appPositionY << ' ' << s.appWidth << 'x' << s.appHeight
        << " maximized " << s.maximized << " onTop " << s.alwaysOnTop << " logToFile " << s.logToFile
        << " maxUiLogLines " << s.maxUiLogLines << " priority " << static_cast<int>(s.priority) << " sound "
        << s.playSoundWhenDone << " toolProcesses " << s.toolProcesses << "\nresize";
    for (const auto& entry : s.conversion.defaultResize)
        out << ' ' << entry.width << '/' << entry.pct;
    out << "\nbefore [" << s.conversion.imExtraParamsBeforeResize << "] after [" << s.conversion.imExtraParams
        << "] ext [" << s.conversion.outputExtension << "] keepSmaller " << s.conversion.keepSmallerOriginal << " junk "
        << s.conversion.removeJunkFiles << " pad " << s.conversion.padPageNumbers << "\ngs [" << s.pdfImport.gsLocation
        << "] [" << s.pdfImport.gsParams << "] [" << s.pdfImport.gsFilePattern << "] extract "
        << s.pdfImport.extractPictures << "\ntmp " << s.directories.tmpDirectoryType << " ["
        << s.directories.customTmpDirectory << "] out " << s.directories.outDirectoryType << " ["
        << s.directories.customOutDirectory << "] useSource " << s.directories.useSourceDirectoryForOutput
        << " numeric " << s.directories.useNumericTmpFileDirectory;
    return QString::fromStdString(out.str());
}

using ResizeRows = std::vector<std::pair<QString, QString>>;
}  // namespace
Q_DECLARE_METATYPE(ResizeRows)
Q_DECLARE_METATYPE(Priority)
namespace {

ResizeRows editorRows(const TfrmSettings& dialog)
{
    const auto* table = widget<QTableWidget>(&dialog, "vledResizing");
    ResizeRows rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.emplace_back(table->item(row, 0)->text(), table->item(row, 1)->text());
    return rows;
}

// Adds an editor row the way the user does (the Insert key opens a new row) and fills it in.
void addEditorRow(TfrmSettings& dialog, const QString& key, const QString& value)
{
    auto* table = widget<QTableWidget>(&dialog, "vledResizing");
    table->setFocus();
    const int rows = table->rowCount();
    QTest::keyClick(table, Qt::Key_Insert);
    if (table->rowCount() == rows)
        return;  // full: the settings hold no more rows
    const int row = rows;
    table->item(row, 0)->setText(key);
    table->item(row, 1)->setText(value);
}

void setResizeRows(Settings& s, std::initializer_list<Settings::DefaultResizeEntry> rows)
{
    s.conversion.defaultResize.fill({0, 0});
    std::copy(rows.begin(), rows.end(), s.conversion.defaultResize.begin());
}

// Changes every control to a value other than the one shown.
void editEveryControl(TfrmSettings& dialog)
{
    widget<QCheckBox>(&dialog, "chbAlwaysOnTop")->click();
    widget<QCheckBox>(&dialog, "chbPlaySoundWhenDone")->click();
    widget<QCheckBox>(&dialog, "chbLogToFile")->click();
    widget<QComboBox>(&dialog, "cbWorkerProcPriority")->setCurrentIndex(0);
    widget<QSpinBox>(&dialog, "edToolProcesses")->setValue(6);
    widget<QCheckBox>(&dialog, "chbKeepSmallerOriginal")->click();
    widget<QLineEdit>(&dialog, "edOutputExtension")->setText("jpg");
    widget<QLineEdit>(&dialog, "edImExtraParametersBeforeResize")->setText("-strip");
    widget<QLineEdit>(&dialog, "edImExtraParameters")->setText("-quality 60");
    widget<QTableWidget>(&dialog, "vledResizing")->item(0, 1)->setText("66");
    addEditorRow(dialog, "1600", "80");
    widget<QLineEdit>(&dialog, "edGsLocation")->setText("/usr/bin/gs");
    widget<QLineEdit>(&dialog, "edGsParams")->setText("-sDEVICE=png16m -r150x150");
    widget<QLineEdit>(&dialog, "edGsFilePattern")->setText("p%04d.png");
    widget<QCheckBox>(&dialog, "chbExtractPictures")->click();
    widget<QComboBox>(&dialog, "cbTmpDirectoryType")->setCurrentIndex(1);
    widget<QLineEdit>(&dialog, "edTmpDirectory")->setText("/srv/comics tmp");
    widget<QComboBox>(&dialog, "cbOutDirectoryType")->setCurrentIndex(1);
    widget<QLineEdit>(&dialog, "edOutDirectory")->setText("/srv/out");
    widget<QCheckBox>(&dialog, "chbUseSourceDirectoryForOutput")->click();
    widget<QCheckBox>(&dialog, "chbUseNumericTmpFileDirectory")->click();
    // A pick in the capacity list, as the user makes it: with the keyboard.
    auto* capacity = widget<QComboBox>(&dialog, "cmbMaxUiLogLines");
    capacity->setFocus();
    QTest::keyClick(capacity, Qt::Key_Down);
}

// The record editEveryControl leads to, from loadedSettings().
Settings everyControlEdited()
{
    Settings s = loadedSettings();
    s.alwaysOnTop = true;
    s.playSoundWhenDone = false;
    s.logToFile = true;
    s.priority = Priority::Idle;
    s.toolProcesses = 6;
    s.conversion.keepSmallerOriginal = false;
    s.conversion.outputExtension = "jpg";
    s.conversion.imExtraParamsBeforeResize = "-strip";
    s.conversion.imExtraParams = "-quality 60";
    setResizeRows(s, {{1200, 66}, {1600, 80}});
    s.pdfImport.gsLocation = "/usr/bin/gs";
    s.pdfImport.gsParams = "-sDEVICE=png16m -r150x150";
    s.pdfImport.gsFilePattern = "p%04d.png";
    s.pdfImport.extractPictures = false;
    s.directories = {1, "/srv/comics tmp", 1, "/srv/out", true, true};
    s.maxUiLogLines = 2000;
    return s;
}

// Clicks the entry of that name in the chooser's file list, as the user picks it, once the list
// (which loads in the background) shows it.
void clickListed(QFileDialog* chooser, const QString& name)
{
    auto* view = widget<QListView>(chooser, "listView");
    QModelIndexList found;
    QTRY_VERIFY((found = view->model()->match(view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole, name, 1,
                                              Qt::MatchExactly))
                    .size() == 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found.first()).center());
}

// The record the round trip starts from: both folders custom (so that their edits show), no
// resize rows (Apply stores unused rows as 0 / 0).
Settings roundTripBase()
{
    Settings s = settingsDefaults();
    s.directories.tmpDirectoryType = DirectoryTypeCustom;
    s.directories.customTmpDirectory = "/srv/tmp";
    s.directories.outDirectoryType = DirectoryTypeCustom;
    s.directories.customOutDirectory = "/srv/out";
    s.conversion.defaultResize.fill({0, 0});
    return s;
}

// The lines of the file that `s` writes.
QStringList iniLines(Settings s, const QString& path)
{
    QFile::remove(path);
    if (!s.Write(path.toStdString()))
        return {"not written"};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"not read"};
    return QString::fromUtf8(file.readAll()).split('\n');
}

// What a control shows, in one text.
QString stateOf(QWidget* control)
{
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked() ? "checked" : "unchecked";
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        return spin->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->currentText();
    if (auto* table = qobject_cast<QTableWidget*>(control)) {
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + '=' + table->item(row, 1)->text();
        return rows.join(';');
    }
    return "?";
}

// Brings the tab that holds `control` to the front.
void showTabOf(TfrmSettings& dialog, QWidget* control)
{
    auto* tabs = widget<QTabWidget>(&dialog, "pcGeneral");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(control))
            tabs->setCurrentIndex(i);
}

// Changes a control as the user does: "click" a check box, "up" or "down" in a list, type a
// "key=value" row into the resizing editor, or type a value over what an edit or a spin box held.
void change(TfrmSettings& dialog, QWidget* control, const QString& how)
{
    showTabOf(dialog, control);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        box->click();
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        list->setFocus();
        QTest::keyClick(list, how == "up" ? Qt::Key_Up : Qt::Key_Down);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, how);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        replaceText(edit, how);
    } else if (qobject_cast<QTableWidget*>(control) != nullptr) {
        addEditorRow(dialog, how.section('=', 0, 0), how.section('=', 1));
    }
}

// Every control of the dialog the user edits settings with, and the INI lines a change of it
// leads to from roundTripBase(). A control that writes another key than its own shows here.
struct RoundTripRow {
    const char* control;
    const char* how;
    QStringList lines;
};
const std::vector<RoundTripRow>& roundTripRows()
{
    static const std::vector<RoundTripRow> rows = {
        {"chbAlwaysOnTop", "click", {"AlwaysOnTop=1"}},
        {"chbLogToFile", "click", {"LogToFile=1"}},
        {"cmbMaxUiLogLines", "down", {"MaxUiLogLines=2000"}},
        {"cbWorkerProcPriority", "down", {"Priority=32"}},
        {"chbPlaySoundWhenDone", "click", {"PlaySoundWhenDone=0"}},
        {"edToolProcesses", "6", {"ToolProcesses=6"}},
        {"chbKeepSmallerOriginal", "click", {"KeepSmallerOriginal=0"}},
        {"chbStripMetadata", "click", {"StripMetadata=0"}},
        {"cbOutputFormat", "down", {"OutputExtension=jpg"}},
        {"edQuality", "60", {"ImExtraParams=-quality 60"}},
        {"vledResizing", "1200=50", {"DefaultResizeWidth0=1200", "DefaultResizePct0=50"}},
        {"edOutputExtension", "png", {"OutputExtension=png"}},
        {"edImExtraParametersBeforeResize", "-strip", {"ImExtraParamsBeforeResize=-strip"}},
        {"edImExtraParameters", "-quality 60 -strip", {"ImExtraParams=-quality 60 -strip"}},
        {"cbEncoder", "down", {"Encoder=builtin"}},
        {"edGsLocation", "/usr/bin/gs", {"GsLocation=/usr/bin/gs"}},
        {"edGsParams", "-sDEVICE=png16m -r150x150", {"GsParams=-sDEVICE=png16m -r150x150"}},
        {"edGsFilePattern", "p%04d.png", {"GsFilePattern=p%04d.png"}},
        {"chbExtractPictures", "click", {"ExtractPictures=0"}},
        {"cbTmpDirectoryType", "up", {"TmpDirectoryType=0"}},
        {"edTmpDirectory", "/data/comics tmp", {"CustomTmpDirectory=/data/comics tmp"}},
        {"cbOutDirectoryType", "up", {"OutDirectoryType=0"}},
        {"edOutDirectory", "/data/out", {"CustomOutDirectory=/data/out"}},
        {"chbUseSourceDirectoryForOutput", "click", {"UseSourceDirectoryForOutput=1"}},
        {"chbUseNumericTmpFileDirectory", "click", {"UseNumericTmpFileDirectory=1"}},
        {"edTmpBudget", "2048", {"TmpBudgetMB=2048"}},
        {"chbKeepUnfinishedTmp", "click", {"KeepUnfinishedTmp=1"}},
    };
    return rows;
}

// The controls a user edits settings with (not the parts Qt builds inside them, nor the file
// chooser's, nor the read-only folders in use).
QStringList editingControls(const TfrmSettings& dialog)
{
    QStringList names;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith("qt_") || qobject_cast<QFileDialog*>(w->window()) != nullptr)
            continue;
        auto* edit = qobject_cast<QLineEdit*>(w);
        if ((edit != nullptr && !edit->isReadOnly()) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QSpinBox*>(w) || qobject_cast<QTableWidget*>(w))
            names << name;
    }
    names.sort();
    return names;
}

// The letter after '&' in a caption, lower case; none for a caption without one.
QChar mnemonic(const QString& caption)
{
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

}  // namespace

class TestFormSettings : public QObject {
    Q_OBJECT

private:
    // Shows the dialog on `live` as the main window does and waits until it is up.
    static void open(TfrmSettings& dialog, Settings& live)
    {
        dialog.settings = &live;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }

private slots:
    void applyStoresEveryControl()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        editEveryControl(dialog);
        QCOMPARE(describe(live), describe(loadedSettings()));

        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(describe(live), describe(everyControlEdited()));
    }

    void closingWithoutApplyChangesNothing_data() { addLeavingWays(); }

    void closingWithoutApplyChangesNothing()
    {
        QFETCH(QString, how);
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        editEveryControl(dialog);
        leaveWithoutApply(&dialog, how);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(describe(live), describe(loadedSettings()));

        // The next showing starts from the live record again: nothing of the cancelled edit remains.
        open(dialog, live);
        QCOMPARE(widget<QCheckBox>(&dialog, "chbAlwaysOnTop")->isChecked(), false);
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1200", "50"}}));
        QCOMPARE(widget<QLineEdit>(&dialog, "edOutputExtension")->text(), QString("webp"));
        widget<QPushButton>(&dialog, "btnApply")->click();
        Settings want = loadedSettings();
        setResizeRows(want, {{1200, 50}});  // Apply rebuilds the table: unused rows become 0 / 0
        QCOMPARE(describe(live), describe(want));
    }

    void capacityShownAndKept_data()
    {
        QTest::addColumn<int>("maxUiLogLines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an item") << 500 << "500";
        QTest::newRow("zero") << 0 << "100";
        QTest::newRow("just above an item") << 101 << "200";
        QTest::newRow("between items") << 1500 << "2000";
        QTest::newRow("above every item") << 20000 << "10000";
        QTest::newRow("negative counts as huge") << -1 << "10000";
    }

    void capacityShownAndKept()
    {
        QFETCH(int, maxUiLogLines);
        QFETCH(QString, shown);
        Settings live = loadedSettings();
        live.maxUiLogLines = maxUiLogLines;
        TfrmSettings dialog;
        open(dialog, live);
        QCOMPARE(widget<QComboBox>(&dialog, "cmbMaxUiLogLines")->currentText(), shown);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.maxUiLogLines, maxUiLogLines);
    }

    void priorityShownAndStored_data()
    {
        QTest::addColumn<Priority>("priority");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("pick");  // -1: leave the list as shown
        QTest::addColumn<Priority>("stored");
        QTest::newRow("idle") << Priority::Idle << "idle" << -1 << Priority::Idle;
        QTest::newRow("below normal") << Priority::BelowNormal << "below normal (recommended)" << -1
                                      << Priority::BelowNormal;
        QTest::newRow("normal") << Priority::Normal << "normal" << -1 << Priority::Normal;
        QTest::newRow("above normal") << Priority::AboveNormal << "above normal (not recommended)" << -1
                                      << Priority::AboveNormal;
        QTest::newRow("idle picked") << Priority::AboveNormal << "above normal (not recommended)" << 0
                                     << Priority::Idle;
        QTest::newRow("normal picked") << Priority::Idle << "idle" << 2 << Priority::Normal;
    }

    void priorityShownAndStored()
    {
        QFETCH(Priority, priority);
        QFETCH(QString, shown);
        QFETCH(int, pick);
        QFETCH(Priority, stored);
        Settings live = loadedSettings();
        live.priority = priority;
        TfrmSettings dialog;
        open(dialog, live);
        auto* list = widget<QComboBox>(&dialog, "cbWorkerProcPriority");
        QCOMPARE(list->currentText(), shown);
        if (pick >= 0)
            list->setCurrentIndex(pick);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.priority, stored);
    }

    void resizingEditorShowsUsedRows()
    {
        Settings live = loadedSettings();
        setResizeRows(live, {{1200, 50}, {0, 70}, {1600, 100}, {0, 0}, {800, 0}});
        TfrmSettings dialog;
        open(dialog, live);
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1200", "50"}, {"1600", "100"}, {"800", "0"}}));

        // The editor's rows move to the front; the empty rows become 0 / 0.
        widget<QPushButton>(&dialog, "btnApply")->click();
        Settings want = live;
        setResizeRows(want, {{1200, 50}, {1600, 100}, {800, 0}});
        QCOMPARE(describe(live), describe(want));
    }

    void resizingEditorRowsStored_data()
    {
        QTest::addColumn<ResizeRows>("added");
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters as key") << ResizeRows{{"abc", "50"}} << "1200/50 0/50 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0";
        QTest::newRow("value no number") << ResizeRows{{"1600", "half"}}
                                         << "1200/50 1600/100 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0";
        QTest::newRow("value 1000 kept in memory")
            << ResizeRows{{"1600", "1000"}} << "1200/50 1600/1000 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0";
        QTest::newRow("signed numbers") << ResizeRows{{"+1400", "-5"}}
                                        << "1200/50 1400/-5 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0";
        ResizeRows eleven;
        for (int i = 1; i <= 11; ++i)
            eleven.emplace_back(QString::number(100 * i), QString::number(i));
        QTest::newRow("twelve rows") << eleven << "1200/50 100/1 200/2 300/3 400/4 500/5 600/6 700/7 800/8 900/9";
    }

    void resizingEditorRowsStored()
    {
        QFETCH(ResizeRows, added);
        QFETCH(QString, stored);
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        for (const auto& [key, value] : added)
            addEditorRow(dialog, key, value);
        widget<QPushButton>(&dialog, "btnApply")->click();

        QStringList rows;
        for (const auto& entry : live.conversion.defaultResize)
            rows << QString("%1/%2").arg(entry.width).arg(entry.pct);
        QCOMPARE(rows.join(' '), stored);

        // The next showing has only the rows that were stored with a width.
        open(dialog, live);
        QCOMPARE(widget<QTableWidget>(&dialog, "vledResizing")->rowCount(),
                 int(std::count_if(live.conversion.defaultResize.begin(), live.conversion.defaultResize.end(),
                                   [](const auto& entry) { return entry.width != 0; })));
    }

    void resizingEditorTypedRowAndDeletion()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        auto* table = widget<QTableWidget>(&dialog, "vledResizing");
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Insert);
        QTRY_VERIFY(QApplication::focusWidget() != table);  // the key cell's editor is open
        QTest::keyClicks(QApplication::focusWidget(), "1600");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(table->currentColumn() == 1 && QApplication::focusWidget() != table);
        QTest::keyClicks(QApplication::focusWidget(), "75");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(editorRows(dialog), (ResizeRows{{"1200", "50"}, {"1600", "75"}}));

        // The first row goes with Ctrl+Delete.
        table->setCurrentCell(0, 1);
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1600", "75"}}));
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.conversion.defaultResize[0].width, 1600);
        QCOMPARE(live.conversion.defaultResize[0].pct, 75);
        QCOMPARE(live.conversion.defaultResize[1].width, 0);
    }

    // The buttons under the table, on a first start's empty table: Add opens a row to type in,
    // Remove waits for a selected row, and Apply writes the rows left.
    void resizingButtonsAddAndRemoveRows()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList before = iniLines(roundTripBase(), dir.filePath("before.ini"));
        Settings live = roundTripBase();
        TfrmSettings dialog;
        open(dialog, live);
        auto* table = widget<QTableWidget>(&dialog, "vledResizing");
        auto* add = widget<QPushButton>(&dialog, "btnAddResizingRow");
        auto* remove = widget<QPushButton>(&dialog, "btnRemoveResizingRow");
        QCOMPARE(add->accessibleName(), QString("Add resizing row"));
        QCOMPARE(remove->accessibleName(), QString("Remove resizing row"));
        QVERIFY(add->isVisible() && remove->isVisible());
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(add->isEnabled());
        QVERIFY(!remove->isEnabled());

        for (const auto& [width, pct] : ResizeRows{{"1000", "40"}, {"1600", "75"}, {"2000", "60"}}) {
            QTest::mouseClick(add, Qt::LeftButton);
            QTRY_VERIFY(QApplication::focusWidget() != table && QApplication::focusWidget() != add);
            QTest::keyClicks(QApplication::focusWidget(), width);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY(table->currentColumn() == 1 && QApplication::focusWidget() != table);
            QTest::keyClicks(QApplication::focusWidget(), pct);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_COMPARE(table->item(table->rowCount() - 1, 1)->text(), pct);
        }
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1000", "40"}, {"1600", "75"}, {"2000", "60"}}));

        table->clearSelection();
        QVERIFY(!remove->isEnabled());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 0)).center());
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1000", "40"}, {"2000", "60"}}));

        widget<QPushButton>(&dialog, "btnApply")->click();
        QVERIFY(!dialog.isVisible());
        const QStringList after = iniLines(live, dir.filePath("after.ini"));
        QCOMPARE(after.size(), before.size());
        QStringList changed;
        for (int i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                changed << after[i];
        QCOMPARE(changed,
                 (QStringList{"DefaultResizeWidth0=1000", "DefaultResizePct0=40", "DefaultResizeWidth1=2000",
                              "DefaultResizePct1=60"}));
    }

    // The settings hold 10 rows: once the table has them, Add (and Insert) do nothing more.
    void resizingAddStopsAtTheRowsTheSettingsHold()
    {
        Settings live = roundTripBase();
        for (int row = 0; row < 9; ++row)
            live.conversion.defaultResize[static_cast<std::size_t>(row)] = {1000 + 100 * row, 50};
        TfrmSettings dialog;
        open(dialog, live);
        auto* table = widget<QTableWidget>(&dialog, "vledResizing");
        auto* add = widget<QPushButton>(&dialog, "btnAddResizingRow");
        QVERIFY(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(table->rowCount(), 10);
        QVERIFY(!add->isEnabled());
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Insert);
        QCOMPARE(table->rowCount(), 10);

        // A row removed makes room again.
        table->setCurrentCell(0, 0);
        QTest::mouseClick(widget<QPushButton>(&dialog, "btnRemoveResizingRow"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 9);
        QVERIFY(add->isEnabled());
    }

    void resizingEditorRefusesDuplicateKey()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        QString message;
        closeNextMessageBox(&message);
        addEditorRow(dialog, "1200", "80");
        QTRY_COMPARE(message, QString("Duplicate key: 1200"));
        QCOMPARE(editorRows(dialog), (ResizeRows{{"1200", "50"}, {"", "80"}}));

        // The refused row can still get a key of its own.
        widget<QTableWidget>(&dialog, "vledResizing")->item(1, 0)->setText("1400");
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.conversion.defaultResize[1].width, 1400);
        QCOMPARE(live.conversion.defaultResize[1].pct, 80);
    }

    void directoryControls_data()
    {
        QTest::addColumn<int>("tmpType");
        QTest::addColumn<int>("outType");
        QTest::addColumn<bool>("useSource");
        QTest::addColumn<bool>("tmpLineShown");
        QTest::addColumn<bool>("outLineShown");
        QTest::newRow("both default") << 0 << 0 << false << false << false;
        QTest::newRow("both custom") << 1 << 1 << false << true << true;
        QTest::newRow("custom temp only") << 1 << 0 << false << true << false;
        QTest::newRow("custom output, source directory") << 0 << 1 << true << false << true;
    }

    void directoryControls()
    {
        QFETCH(int, tmpType);
        QFETCH(int, outType);
        QFETCH(bool, useSource);
        QFETCH(bool, tmpLineShown);
        QFETCH(bool, outLineShown);
        Settings live = loadedSettings();
        live.directories = {tmpType, "/data/tmp", outType, "/data/out", useSource, false};
        TfrmSettings dialog;
        open(dialog, live);
        widget<QTabWidget>(&dialog, "pcGeneral")->setCurrentWidget(widget<QWidget>(&dialog, "pcDirectories"));
        QCOMPARE(widget<QLineEdit>(&dialog, "edTmpDirectory")->isVisible(), tmpLineShown);
        QCOMPARE(widget<QPushButton>(&dialog, "btnSelectTmpDirectory")->isVisible(), tmpLineShown);
        QCOMPARE(widget<QLineEdit>(&dialog, "edOutDirectory")->isVisible(), outLineShown);
        QCOMPARE(widget<QPushButton>(&dialog, "btnSelectOutDirectory")->isVisible(), outLineShown);
        for (const char* name :
             {"cbOutDirectoryType", "edOutDirectory", "lblOutDirectoryLocation", "btnSelectOutDirectory"})
            QVERIFY2(widget<QWidget>(&dialog, name)->isEnabled() == !useSource, name);
        QCOMPARE(widget<QLineEdit>(&dialog, "edTmpDirectory")->text(), QString("/data/tmp"));
    }

    void directoryControlsFollowTheUser()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        widget<QTabWidget>(&dialog, "pcGeneral")->setCurrentWidget(widget<QWidget>(&dialog, "pcDirectories"));
        auto* tmpType = widget<QComboBox>(&dialog, "cbTmpDirectoryType");
        auto* tmpEdit = widget<QLineEdit>(&dialog, "edTmpDirectory");
        QCOMPARE(tmpType->currentText(), QString("default (relative subdirectory)"));
        QVERIFY(!tmpEdit->isVisible());

        tmpType->setCurrentIndex(1);
        QCOMPARE(tmpType->currentText(), QString("custom"));
        QVERIFY(tmpEdit->isVisible());
        QVERIFY(widget<QPushButton>(&dialog, "btnSelectTmpDirectory")->isVisible());
        QTest::keyClicks(tmpEdit, "/data/scratch");
        tmpType->setCurrentIndex(0);
        QVERIFY(!tmpEdit->isVisible());
        QVERIFY(!widget<QPushButton>(&dialog, "btnSelectTmpDirectory")->isVisible());

        auto* useSource = widget<QCheckBox>(&dialog, "chbUseSourceDirectoryForOutput");
        useSource->click();
        QVERIFY(!widget<QComboBox>(&dialog, "cbOutDirectoryType")->isEnabled());
        QVERIFY(!widget<QWidget>(&dialog, "lblOutDirectoryLocation")->isEnabled());
        useSource->click();
        QVERIFY(widget<QComboBox>(&dialog, "cbOutDirectoryType")->isEnabled());
        QVERIFY(widget<QWidget>(&dialog, "lblOutDirectoryLocation")->isEnabled());

        // The hidden text is still stored, with the default type.
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.directories.tmpDirectoryType, 0);
        QCOMPARE(live.directories.customTmpDirectory, std::string("/data/scratch"));
    }

    void activeTabKeptBetweenShowings()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        auto* tabs = widget<QTabWidget>(&dialog, "pcGeneral");
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tsGeneral"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i).remove(QLatin1Char('&'));
        QCOMPARE(titles, (QStringList{"General", "PDF import", "Directories", "Logging", "Advanced"}));
        tabs->setCurrentIndex(3);
        widget<QPushButton>(&dialog, "btnCancel")->click();
        open(dialog, live);
        QCOMPARE(tabs->currentWidget()->objectName(), QString("pcLogging"));
    }

    void eachControlWritesItsOwnKeyAndComesBack_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing changed") << QString() << QString() << QStringList();
        for (const RoundTripRow& row : roundTripRows())
            QTest::newRow(row.control) << QString::fromLatin1(row.control) << QString::fromLatin1(row.how) << row.lines;
    }

    // Changed, applied, written, read and shown again: each control changes its own key's line
    // of the file and no other, and comes back as the user left it.
    void eachControlWritesItsOwnKeyAndComesBack()
    {
        QFETCH(QString, control);
        QFETCH(QString, how);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList before = iniLines(roundTripBase(), dir.filePath("before.ini"));

        Settings live = roundTripBase();
        TfrmSettings dialog;
        open(dialog, live);
        QString shown;
        if (!control.isEmpty()) {
            auto* edited = widget<QWidget>(&dialog, qPrintable(control));
            const QString was = stateOf(edited);
            change(dialog, edited, how);
            shown = stateOf(edited);
            QVERIFY2(shown != was, qPrintable(shown));
        }
        widget<QPushButton>(&dialog, "btnApply")->click();
        QVERIFY(!dialog.isVisible());

        const QString written = dir.filePath("after.ini");
        const QStringList after = iniLines(live, written);
        QCOMPARE(after.size(), before.size());
        QStringList changed;
        for (int i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                changed << after[i];
        QCOMPARE(changed, lines);

        if (control.isEmpty())
            return;
        Settings read;
        QVERIFY(read.Read(written.toStdString(), {1920, 1080}));
        TfrmSettings again;
        open(again, read);
        QCOMPARE(stateOf(widget<QWidget>(&again, qPrintable(control))), shown);
    }

    // A word the encoder list does not hold is shown as no item and kept; a pick replaces it.
    void encoderWordNoItemHoldsIsKept()
    {
        Settings live = roundTripBase();
        live.conversion.encoder = "vips";
        TfrmSettings dialog;
        open(dialog, live);
        auto* list = widget<QComboBox>(&dialog, "cbEncoder");
        QCOMPARE(list->currentIndex(), -1);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.conversion.encoder, std::string("vips"));
        open(dialog, live);
        change(dialog, list, "down");
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.conversion.encoder, std::string("auto"));
    }

    // A control added to the dialog without its row in the round trip is caught here.
    void everyEditingControlIsInTheRoundTrip()
    {
        TfrmSettings dialog;
        QStringList tested;
        for (const RoundTripRow& row : roundTripRows())
            tested << QString::fromLatin1(row.control);
        tested.sort();
        QCOMPARE(editingControls(dialog), tested);
    }

    void qualityBoxAndTheText_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("changeable");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("changed in place") << "-strip -quality 75 -sampling-factor 4:2:0"
                                          << ""
                                          << "75" << true << "60"
                                          << "-strip -quality 60 -sampling-factor 4:2:0";
        QTest::newRow("added") << "-strip"
                               << ""
                               << "format default" << true << "85"
                               << "-strip -quality 85";
        QTest::newRow("back to the default") << "-quality 75 -strip"
                                             << ""
                                             << "75" << true << "0"
                                             << "-strip";
        QTest::newRow("a form the box cannot show") << "-quality 90%"
                                                    << ""
                                                    << "-" << false << ""
                                                    << "-quality 90%";
        QTest::newRow("quoted") << "-quality '80'"
                                << ""
                                << "80" << false << ""
                                << "-quality '80'";
        QTest::newRow("set before resize") << "-quality 75"
                                           << "-quality 80"
                                           << "-" << false << ""
                                           << "-quality 75";
    }

    void qualityBoxAndTheText()
    {
        QFETCH(QString, after);
        QFETCH(QString, before);
        QFETCH(QString, shown);
        QFETCH(bool, changeable);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Settings live = loadedSettings();
        live.conversion.imExtraParams = after.toStdString();
        live.conversion.imExtraParamsBeforeResize = before.toStdString();
        TfrmSettings dialog;
        open(dialog, live);
        auto* quality = widget<QSpinBox>(&dialog, "edQuality");
        auto* note = widget<QLabel>(&dialog, "lblQualityNote");
        QCOMPARE(quality->text(), shown);
        QCOMPARE(quality->isEnabled(), changeable);
        // What the box cannot show it says, also to a screen reader.
        QCOMPARE(note->isVisible(), !changeable);
        QCOMPARE(quality->accessibleDescription(), changeable ? QString() : note->text());
        if (!typed.isEmpty())
            change(dialog, quality, typed);
        QCOMPARE(widget<QLineEdit>(&dialog, "edImExtraParameters")->text(), stored);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(QString::fromStdString(live.conversion.imExtraParams), stored);
    }

    // The expert text is what is stored: typed there, it wins over the box, which follows it.
    void expertTextWins()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        auto* quality = widget<QSpinBox>(&dialog, "edQuality");
        auto* text = widget<QLineEdit>(&dialog, "edImExtraParameters");
        change(dialog, quality, "60");
        QCOMPARE(text->text(), QString("-quality 60"));

        change(dialog, text, "-quality 30 -strip");
        QCOMPARE(quality->text(), QString("30"));
        QVERIFY(quality->isEnabled());
        change(dialog, text, "-quality 90%");
        QVERIFY(!quality->isEnabled());
        showTabOf(dialog, quality);
        QVERIFY(widget<QLabel>(&dialog, "lblQualityNote")->isVisible());
        change(dialog, widget<QLineEdit>(&dialog, "edOutputExtension"), "jxl");
        QCOMPARE(widget<QComboBox>(&dialog, "cbOutputFormat")->currentIndex(), -1);

        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(live.conversion.imExtraParams, std::string("-quality 90%"));
        QCOMPARE(live.conversion.outputExtension, std::string("jxl"));
    }

    // One item per row of the table of output formats, named by the format.
    void formatListIsTheTableOfFormats()
    {
        TfrmSettings dialog;
        auto* list = widget<QComboBox>(&dialog, "cbOutputFormat");
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items.size(), int(outputFormats().size()));
        for (const char* item : {"WebP (.webp)", "JPEG (.jpg)", "PNG (.png)", "AVIF (.avif)"})
            QVERIFY2(items.contains(item), item);
        QCOMPARE(items.value(0),
                 QString("%1 (.%2)").arg(formatName(outputFormats()[0].coder), outputFormats()[0].extensions[0]));
    }

    void formatChoice_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");  // the first letters of the item the user picks; "": none
        QTest::addColumn<QString>("stored");
        QTest::newRow("webp to JPEG") << "webp"
                                      << "WebP (.webp)"
                                      << "J"
                                      << "jpg";
        QTest::newRow("another name of the format picked stays") << "jpeg"
                                                                 << "JPEG (.jpg)"
                                                                 << "J"
                                                                 << "jpeg";
        QTest::newRow("capitals") << "AVIF"
                                  << "AVIF (.avif)"
                                  << ""
                                  << "AVIF";
        QTest::newRow("none of the formats") << "jxl"
                                             << ""
                                             << ""
                                             << "jxl";
        QTest::newRow("none set, one picked") << ""
                                              << ""
                                              << "A"
                                              << "avif";
    }

    void formatChoice()
    {
        QFETCH(QString, extension);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Settings live = loadedSettings();
        live.conversion.outputExtension = extension.toStdString();
        TfrmSettings dialog;
        open(dialog, live);
        auto* list = widget<QComboBox>(&dialog, "cbOutputFormat");
        auto* note = widget<QLabel>(&dialog, "lblOutputFormatNote");
        QCOMPARE(list->currentText(), shown);
        QCOMPARE(note->isVisible(), shown.isEmpty());
        if (!extension.isEmpty())
            QCOMPARE(note->text().contains(QString("\"%1\"").arg(extension)), shown.isEmpty());
        if (!typed.isEmpty()) {
            list->setFocus();
            QTest::keyClicks(list, typed);
        }
        QCOMPARE(widget<QLineEdit>(&dialog, "edOutputExtension")->text(), stored);
        QCOMPARE(note->isVisible(), list->currentIndex() < 0);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(QString::fromStdString(live.conversion.outputExtension), stored);
    }

    void foldersInUse_data()
    {
        QTest::addColumn<QString>("defaultTmp");
        QTest::addColumn<QString>("defaultOut");
        QTest::addColumn<int>("tmpType");
        QTest::addColumn<QString>("tmpCustom");
        QTest::addColumn<int>("outType");
        QTest::addColumn<QString>("outCustom");
        QTest::addColumn<bool>("useSource");
        QTest::addColumn<QString>("tmpShown");
        QTest::addColumn<QString>("outShown");
        const QString none = "none: a custom folder has to be chosen";
        QTest::newRow("portable copy") << "/opt/inkfold/tmp/"
                                       << "/opt/inkfold/out/" << 0 << "/srv/t" << 0 << "/srv/o" << false
                                       << "/opt/inkfold/tmp/"
                                       << "/opt/inkfold/out/";
        QTest::newRow("installed copy") << "/home/reader/.cache/inkfold/tmp/"
                                        << "/home/reader/Inkfold/" << 0 << "" << 0 << "" << false
                                        << "/home/reader/.cache/inkfold/tmp/"
                                        << "/home/reader/Inkfold/";
        QTest::newRow("custom") << "/opt/inkfold/tmp/"
                                << "/opt/inkfold/out/" << 1 << "/srv/comics tmp" << 1 << "/srv/out/" << false
                                << "/srv/comics tmp/"
                                << "/srv/out/";
        QTest::newRow("custom without a folder") << "/opt/inkfold/tmp/"
                                                 << "/opt/inkfold/out/" << 1 << "" << 1 << "" << false << none << none;
        QTest::newRow("beside the books")
            << "/opt/inkfold/tmp/"
            << "/opt/inkfold/out/" << 0 << "" << 1 << "/srv/out" << true << "/opt/inkfold/tmp/"
            << "the folder of each book (Book.cbz gives Book.webp.cbz)";
    }

    void foldersInUse()
    {
        QFETCH(QString, defaultTmp);
        QFETCH(QString, defaultOut);
        QFETCH(int, tmpType);
        QFETCH(QString, tmpCustom);
        QFETCH(int, outType);
        QFETCH(QString, outCustom);
        QFETCH(bool, useSource);
        QFETCH(QString, tmpShown);
        QFETCH(QString, outShown);
        Places where;
        where.tmpRoot = defaultTmp.toStdString();
        where.outDir = defaultOut.toStdString();
        Settings live = loadedSettings();
        live.directories = {tmpType, tmpCustom.toStdString(), outType, outCustom.toStdString(), useSource, false};
        TfrmSettings dialog(nullptr, where);
        open(dialog, live);
        auto* tmpInUse = widget<QLineEdit>(&dialog, "edTmpDirectoryInUse");
        auto* outInUse = widget<QLineEdit>(&dialog, "edOutDirectoryInUse");
        QCOMPARE(tmpInUse->text(), tmpShown);
        QCOMPARE(outInUse->text(), outShown);
        QVERIFY(tmpInUse->isReadOnly() && outInUse->isReadOnly());
    }

    // The folders in use follow what the user types and picks, before Apply.
    void foldersInUseFollowTheUser()
    {
        Places where = portablePlaces("/opt/inkfold/");
        Settings live = loadedSettings();
        TfrmSettings dialog(nullptr, where);
        open(dialog, live);
        auto* outInUse = widget<QLineEdit>(&dialog, "edOutDirectoryInUse");
        auto* type = widget<QComboBox>(&dialog, "cbOutDirectoryType");
        QCOMPARE(outInUse->text(), QString("/opt/inkfold/out/"));
        change(dialog, type, "down");
        QCOMPARE(outInUse->text(), QString("none: a custom folder has to be chosen"));
        change(dialog, widget<QLineEdit>(&dialog, "edOutDirectory"), "/srv/books");
        QCOMPARE(outInUse->text(), QString("/srv/books/"));
        change(dialog, widget<QCheckBox>(&dialog, "chbUseSourceDirectoryForOutput"), "click");
        QCOMPARE(outInUse->text(), QString("the folder of each book (Book.cbz gives Book.webp.cbz)"));
        change(dialog, widget<QComboBox>(&dialog, "cbOutputFormat"), "down");
        QCOMPARE(outInUse->text(), QString("the folder of each book (Book.cbz gives Book.jpg.cbz)"));
        change(dialog, widget<QComboBox>(&dialog, "cbTmpDirectoryType"), "down");
        change(dialog, widget<QLineEdit>(&dialog, "edTmpDirectory"), "/scratch");
        QCOMPARE(widget<QLineEdit>(&dialog, "edTmpDirectoryInUse")->text(), QString("/scratch/"));
    }

    // The first showing takes the size the widest and tallest tab needs (the toolkit alone would
    // open at two thirds of the screen and cut lines); a size the user chose then stays.
    void firstShowingHoldsEveryTab()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        const QSize room = dialog.screen()->availableGeometry().size();
        const QSize needed = dialog.sizeHint();
        QVERIFY2(needed.width() > room.width() * 2 / 3 || needed.height() > room.height() * 2 / 3,
                 "the screen is too large to show the fault");
        QCOMPARE(dialog.size(), needed.boundedTo(room));

        const QSize chosen = needed - QSize(40, 40);
        dialog.resize(chosen);
        widget<QPushButton>(&dialog, "btnCancel")->click();
        open(dialog, live);
        QCOMPARE(dialog.size(), chosen);
    }

    // On each tab, every label of a control, check box, button and tab has a key of its own.
    void mnemonicsOnEveryTabAreUnique()
    {
        Settings live = loadedSettings();
        TfrmSettings dialog;
        open(dialog, live);
        auto* tabs = widget<QTabWidget>(&dialog, "pcGeneral");
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QStringList captions;
            for (int i = 0; i < tabs->count(); ++i)
                captions << tabs->tabText(i);
            for (QWidget* w : dialog.findChildren<QWidget*>()) {
                if (!w->isVisibleTo(&dialog) || qobject_cast<QFileDialog*>(w->window()) != nullptr)
                    continue;
                if (auto* caption = qobject_cast<QLabel*>(w); caption != nullptr && caption->buddy() != nullptr)
                    captions << caption->text();
                auto* button = qobject_cast<QAbstractButton*>(w);
                if (button != nullptr && button->text() != "..." &&
                    qobject_cast<QTabBar*>(w->parentWidget()) == nullptr)
                    captions << button->text();
            }
            QString keys;
            for (const QString& caption : captions) {
                const QChar key = mnemonic(caption);
                QVERIFY2(!key.isNull(), qPrintable(tabs->tabText(page) + ": " + caption));
                QVERIFY2(!keys.contains(key), qPrintable(tabs->tabText(page) + ": " + caption));
                keys += key;
            }
        }
    }

    void directoryChooser_data()
    {
        QTest::addColumn<bool>("startExists");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("existing start, chosen") << true << true;
        QTest::newRow("existing start, cancelled") << true << false;
        QTest::newRow("missing start, cancelled") << false << false;
    }

    void directoryChooser()
    {
        QFETCH(bool, startExists);
        QFETCH(bool, confirm);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("comics/new"));
        const QString start = startExists ? root.filePath("comics") : root.filePath("missing");
        const QString chosen = root.filePath("comics/new");

        Settings live = loadedSettings();
        live.directories = {0, "", 1, start.toStdString(), false, false};
        TfrmSettings dialog;
        open(dialog, live);
        widget<QTabWidget>(&dialog, "pcGeneral")->setCurrentWidget(widget<QWidget>(&dialog, "pcDirectories"));

        QString openedAt;
        onNextModal<QFileDialog>([&](QFileDialog* chooser) {
            openedAt = chooser->directory().absolutePath();
            if (confirm) {
                clickListed(chooser, "new");
                QTRY_COMPARE(chooser->selectedFiles(), QStringList{chosen});
                static_cast<QDialog*>(chooser)->accept();  // QFileDialog::accept, as its Open button does
            } else {
                chooser->reject();
            }
        });
        widget<QPushButton>(&dialog, "btnSelectOutDirectory")->click();
        QVERIFY(!openedAt.isEmpty());
        if (startExists)
            QCOMPARE(openedAt, start);
        else
            QVERIFY(openedAt != start);
        QCOMPARE(widget<QLineEdit>(&dialog, "edOutDirectory")->text(), confirm ? chosen : start);
    }

    void ghostscriptChooser()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char* name : {"gs", "gs-10.00", "readme.txt"}) {
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Settings live = loadedSettings();
        live.pdfImport.gsLocation = root.filePath("gs").toStdString();
        TfrmSettings dialog;
        open(dialog, live);
        widget<QTabWidget>(&dialog, "pcGeneral")->setCurrentWidget(widget<QWidget>(&dialog, "pcPdfImport"));
        QCOMPARE(widget<QLabel>(&dialog, "lblPdfImportInfo")->text(),
                 QStringLiteral("PDF import requires Ghostscript (gs)"));
        QCOMPARE(widget<QLabel>(&dialog, "lblGsLocation")->text(), QStringLiteral("g&s location"));

        QStringList filters;
        QString selectedFilter;
        QString openedAt;
        QStringList listed;
        QStringList preset;
        onNextModal<QFileDialog>([&](QFileDialog* chooser) {
            filters = chooser->nameFilters();
            selectedFilter = chooser->selectedNameFilter();
            openedAt = chooser->directory().absolutePath();
            auto* view = chooser->findChild<QListView*>("listView");
            QVERIFY(view);
            const auto names = [view] {
                QStringList shown;
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    shown << view->model()->index(row, 0, view->rootIndex()).data().toString();
                shown.sort();
                return shown;
            };
            // The file list loads in the background, and the preset file is selected once it is there.
            QTRY_COMPARE(names(), (QStringList{"gs", "gs-10.00"}));
            listed = names();
            QTRY_COMPARE(view->selectionModel()->selectedRows().size(), 1);
            preset = chooser->selectedFiles();
            clickListed(chooser, "gs-10.00");
            QTRY_COMPARE(chooser->selectedFiles(), QStringList{root.filePath("gs-10.00")});
            static_cast<QDialog*>(chooser)->accept();  // QFileDialog::accept, as its Open button does
        });
        widget<QPushButton>(&dialog, "btnGsLocation")->click();

        QCOMPARE(filters, (QStringList{"Ghostscript (gs*)", "All files (*)"}));
        QCOMPARE(selectedFilter, filters.value(0));
        QCOMPARE(openedAt, root.path());
        listed.sort();
        QCOMPARE(listed, (QStringList{"gs", "gs-10.00"}));
        QCOMPARE(preset, QStringList{root.filePath("gs")});
        QCOMPARE(widget<QLineEdit>(&dialog, "edGsLocation")->text(), root.filePath("gs-10.00"));
    }
};

QTEST_MAIN(TestFormSettings)
#include "FormSettingsTest.moc"
