// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <variant>

#include "gui/CellEditKeys.h"
#include "gui/DirectoryChooser.h"
#include "gui/FitToScreen.h"
#include "gui/FormWidgets.h"
#include "gui/IntegerText.h"
#include "gui/Texts.h"
#include "pipeline/Job.h"
#include "pipeline/MagickQuality.h"
#include "pipeline/OutputFormats.h"
#include "pipeline/OutputNames.h"
#include "pipeline/Pack.h"
#include "settings/SettingsKeys.h"

using namespace formwidgets;

namespace {

// The items of cbWorkerProcPriority in list order, with the priority each stands for. An item
// the list does not hold gives the default.
constexpr Priority priorityOfItem[] = {Priority::Idle, Priority::BelowNormal, Priority::Normal, Priority::AboveNormal};

int priorityItem(Priority priority)
{
    for (int item = 0; item < 4; ++item)
        if (priorityOfItem[item] == priority)
            return item;
    return priorityItem(settingsDefaults().priority);
}

Priority priorityFromItem(int item)
{
    return item >= 0 && item < 4 ? priorityOfItem[item] : settingsDefaults().priority;
}

const QStringList maxUiLogLinesItems = {"100", "200", "500", "1000", "2000", "5000", "10000"};

// The first item not smaller than the capacity; a negative capacity counts as larger than any item.
int maxUiLogLinesItem(int maxUiLogLines)
{
    const auto wanted = static_cast<unsigned>(maxUiLogLines);
    for (int item = 0; item < maxUiLogLinesItems.size(); ++item)
        if (maxUiLogLinesItems[item].toUInt() >= wanted)
            return item;
    return static_cast<int>(maxUiLogLinesItems.size()) - 1;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string ss(const QString& text) { return text.toStdString(); }

// Texts the user typed into the editor; a cell never created reads as empty.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

constexpr int acceptedKeyRole = Qt::UserRole;

// The key of the settings table named section/name: reading, writing and this dialog all go
// through that one row.
const SettingsKey& keyNamed(const char* section, const char* name)
{
    for (const SettingsKey& key : settingsKeys())
        if (key.section == section && key.name == name)
            return key;
    qFatal("no settings key %s/%s", section, name);
}

// How a list shows a number: as its item number, or (the log window's capacity) as the first
// item not smaller, storing only an item the user picked.
enum class Shown { ItemNumber, FirstItemNotSmaller };

struct ControlKey {
    QWidget* control;
    const char* section;
    const char* name;
    Shown shown = Shown::ItemNumber;
};

[[noreturn]] void mismatch(const ControlKey& row)
{
    qFatal("%s cannot show the key %s/%s", qPrintable(row.control->objectName()), row.section, row.name);
}

// The load and store of one control, chosen by the kind of control and the type of its key.
template <typename T>
std::pair<std::function<void(Settings&)>, std::function<void(Settings&)>> loadAndStore(const ControlKey& row,
                                                                                       const SettingsKeyOf<T>& key)
{
    const auto field = key.field;
    if constexpr (std::is_same_v<T, bool>) {
        if (auto* box = qobject_cast<QCheckBox*>(row.control))
            return {[box, field](Settings& s) { box->setChecked(field(s)); },
                    [box, field](Settings& s) { field(s) = box->isChecked(); }};
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto* edit = qobject_cast<QLineEdit*>(row.control))
            return {[edit, field](Settings& s) { edit->setText(qs(field(s))); },
                    [edit, field](Settings& s) { field(s) = ss(edit->text()); }};
        // A word no item holds shows no item and stays as it is until the user picks one.
        if (auto* list = qobject_cast<QComboBox*>(row.control))
            return {[list, field](Settings& s) { list->setCurrentIndex(list->findData(qs(field(s)))); },
                    [list, field](Settings& s) {
                        if (list->currentIndex() >= 0)
                            field(s) = ss(list->currentData().toString());
                    }};
    } else if constexpr (std::is_same_v<T, Priority>) {
        if (auto* list = qobject_cast<QComboBox*>(row.control))
            return {[list, field](Settings& s) { list->setCurrentIndex(priorityItem(field(s))); },
                    [list, field](Settings& s) { field(s) = priorityFromItem(list->currentIndex()); }};
    } else if constexpr (std::is_same_v<T, int>) {
        if (auto* spin = qobject_cast<QSpinBox*>(row.control))
            return {[spin, field](Settings& s) { spin->setValue(field(s)); },
                    [spin, field](Settings& s) { field(s) = spin->value(); }};
        auto* list = qobject_cast<QComboBox*>(row.control);
        if (list != nullptr && row.shown == Shown::ItemNumber)
            return {[list, field](Settings& s) { list->setCurrentIndex(field(s)); },
                    [list, field](Settings& s) { field(s) = list->currentIndex(); }};
        if (list != nullptr) {
            // Showing selects an item without changing the value; only a pick by the user does.
            auto picked = std::make_shared<bool>(false);
            QObject::connect(list, &QComboBox::activated, list, [picked] { *picked = true; });
            return {[list, field, picked](Settings& s) {
                        *picked = false;
                        list->setCurrentIndex(-1);
                        list->setCurrentIndex(maxUiLogLinesItem(field(s)));
                    },
                    [list, field, picked](Settings& s) {
                        if (*picked && list->currentIndex() >= 0)
                            field(s) = list->currentText().toInt();
                    }};
        }
    }
    mismatch(row);
}

// What the Quality box shows for no -quality: ImageMagick then takes the format's own.
constexpr const char* qualityUnset = "format default";
// What the temporary disk budget shows for 0.
constexpr const char* tmpBudgetUnbounded = "no bound";

QString nativeFolder(const std::string& dir) { return QDir::toNativeSeparators(qs(dir)); }

}  // namespace

TfrmSettings::TfrmSettings(QWidget* parent, Places defaultFolders) : QDialog(parent), where(std::move(defaultFolders))
{
    setObjectName("frmSettings");
    setWindowTitle("Settings");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    pcGeneral = named(new QTabWidget(this), "pcGeneral");
    pcGeneral->addTab(buildGeneralTab(), "&General");
    pcGeneral->addTab(buildPdfImportTab(), "&PDF import");
    pcGeneral->addTab(buildDirectoriesTab(), "&Directories");
    pcGeneral->addTab(buildLoggingTab(), "&Logging");
    pcGeneral->addTab(buildAdvancedTab(), "Advanc&ed");
    pcGeneral->setCurrentIndex(0);
    pcGeneral->setMinimumSize(494, 300);

    const auto [pnlBottom, btnApply, btnCancel] = applyCancelPanel(this);
    // Enter inside an edit or the resizing editor must not close the dialog.
    btnApply->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(pcGeneral, 1);
    rows->addWidget(pnlBottom);
    rows->setSizeConstraint(QLayout::SetMinimumSize);

    openDialog = named(new QFileDialog(this, "Open"), "openDialog");
    openDialog->setFileMode(QFileDialog::ExistingFile);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);

    bindFields();

    connect(btnApply, &QPushButton::clicked, this, &TfrmSettings::btnApplyClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSettings::bindFields()
{
    // Every control that edits one key, and that key. The default resizing editor holds the
    // twenty keys of its rows and has its own load and store.
    const ControlKey rows[] = {
        {chbAlwaysOnTop, "frmMain", "AlwaysOnTop"},
        {chbLogToFile, "Logging", "LogToFile"},
        {cmbMaxUiLogLines, "Logging", "MaxUiLogLines", Shown::FirstItemNotSmaller},
        {cbWorkerProcPriority, "Worker", "Priority"},
        {chbPlaySoundWhenDone, "Worker", "PlaySoundWhenDone"},
        {edToolProcesses, "Worker", "ToolProcesses"},
        {edImExtraParameters, "Conversion", "ImExtraParams"},
        {edImExtraParametersBeforeResize, "Conversion", "ImExtraParamsBeforeResize"},
        {edOutputExtension, "Conversion", "OutputExtension"},
        {cbEncoder, "Conversion", "Encoder"},
        {chbKeepSmallerOriginal, "Conversion", "KeepSmallerOriginal"},
        {chbStripMetadata, "Conversion", "StripMetadata"},
        {edGsLocation, "PdfImport", "GsLocation"},
        {edGsParams, "PdfImport", "GsParams"},
        {edGsFilePattern, "PdfImport", "GsFilePattern"},
        {chbExtractPictures, "PdfImport", "ExtractPictures"},
        {cbTmpDirectoryType, "Directories", "TmpDirectoryType"},
        {edTmpDirectory, "Directories", "CustomTmpDirectory"},
        {cbOutDirectoryType, "Directories", "OutDirectoryType"},
        {edOutDirectory, "Directories", "CustomOutDirectory"},
        {chbUseSourceDirectoryForOutput, "Directories", "UseSourceDirectoryForOutput"},
        {chbUseNumericTmpFileDirectory, "Directories", "UseNumericTmpFileDirectory"},
        {edTmpBudget, "Directories", "TmpBudgetMB"},
        {chbKeepUnfinishedTmp, "Directories", "KeepUnfinishedTmp"},
    };
    for (const ControlKey& row : rows) {
        auto [load, store] = std::visit([&row](const auto& key) { return loadAndStore(row, key); },
                                        keyNamed(row.section, row.name).value);
        bindings.push_back({row.control, std::move(load), std::move(store)});
    }
}

QWidget* TfrmSettings::buildGeneralTab()
{
    auto* page = named(new QWidget, "tsGeneral");
    chbAlwaysOnTop = named(new QCheckBox("Window always on &top", page), "chbAlwaysOnTop");
    auto* lblProcessPriority = label("lblProcessPriority", "Worker proc. p&riority", page);
    cbWorkerProcPriority = dropDownList(
        "cbWorkerProcPriority", {"idle", "below normal (recommended)", "normal", "above normal (not recommended)"},
        page);
    chbPlaySoundWhenDone = named(new QCheckBox("Play so&und when done", page), "chbPlaySoundWhenDone");
    auto* lblToolProcesses = label("lblToolProcesses", "Parallel &ImageMagick processes (0 = one per core)", page);
    edToolProcesses = named(new QSpinBox(page), "edToolProcesses");
    edToolProcesses->setRange(0, 256);
    chbKeepSmallerOriginal = named(new QCheckBox("&Keep the original picture when its conversion is not smaller", page),
                                   "chbKeepSmallerOriginal");
    chbStripMetadata = named(
        new QCheckBox("Drop private &metadata from the pages (GPS position, camera, names, comments)", page),
        "chbStripMetadata");
    chbStripMetadata->setToolTip("Removes EXIF, XMP, IPTC and comments from every converted page, and converts a "
                                 "page that carries them rather than keeping it as it came; the colour profile stays");

    // The formats the conversion writes, one item per row of its table, in the table's order.
    auto* lblOutputFormat = label("lblOutputFormat", "Output f&ormat", page);
    cbOutputFormat = named(new QComboBox(page), "cbOutputFormat");
    for (const OutputFormat& format : outputFormats())
        cbOutputFormat->addItem(
            QString("%1 (.%2)")
                .arg(QString::fromLatin1(formatName(format.coder)), QString::fromLatin1(format.extensions[0])));
    lblOutputFormatNote = label("lblOutputFormatNote", "", page);
    auto* lblQuality = label("lblQuality", "&Quality", page);
    edQuality = named(new QSpinBox(page), "edQuality");
    edQuality->setRange(0, 100);
    // Set before the box is laid out, so that its width holds the text.
    edQuality->setSpecialValueText(qualityUnset);
    edQuality->setToolTip("What ImageMagick's -quality gives the pages: for WebP, JPEG and AVIF 1 is the smallest "
                          "file and 100 the best picture");
    auto* lblQualityHint = label("lblQualityHint", "1 smallest file, 100 best picture", page);
    lblQualityNote = label("lblQualityNote", "", page);
    for (QLabel* note : {lblOutputFormatNote, lblQualityNote}) {
        note->setWordWrap(true);
        note->hide();
    }
    auto* label1 = label("Label1", "De&fault resizing", page);

    vledResizing = named(new QTableWidget(0, 2, page), "vledResizing");
    vledResizing->setHorizontalHeaderLabels({"Most common width in archive", "Default resizing [%]"});
    vledResizing->verticalHeader()->hide();
    // The designed widths, widened where this desktop's font needs more room for a column title.
    QHeaderView* titles = vledResizing->horizontalHeader();
    vledResizing->setColumnWidth(0, std::max(170, titles->sectionSizeHint(0)));
    vledResizing->setColumnWidth(1, std::max(121, titles->sectionSizeHint(1)));
    vledResizing->setSelectionMode(QAbstractItemView::SingleSelection);
    vledResizing->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* addRow = named(new QAction("Add row", vledResizing), "actAddResizingRow");
    addRow->setShortcut(QKeySequence(Qt::Key_Insert));
    addRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    auto* deleteRow = named(new QAction("Delete row", vledResizing), "actDeleteResizingRow");
    deleteRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    deleteRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    vledResizing->addAction(addRow);
    vledResizing->addAction(deleteRow);
    // The same two, in sight: the right-click menu is found by few.
    btnAddResizingRow = named(new QPushButton("Add ro&w", page), "btnAddResizingRow");
    btnAddResizingRow->setAccessibleName("Add resizing row");
    btnRemoveResizingRow = named(new QPushButton("Remo&ve row", page), "btnRemoveResizingRow");
    btnRemoveResizingRow->setAccessibleName("Remove resizing row");
    for (QPushButton* button : {btnAddResizingRow, btnRemoveResizingRow})
        button->setAutoDefault(false);
    resizingActions = {addRow, deleteRow};

    lblProcessPriority->setBuddy(cbWorkerProcPriority);
    lblToolProcesses->setBuddy(edToolProcesses);
    lblOutputFormat->setBuddy(cbOutputFormat);
    lblQuality->setBuddy(edQuality);
    label1->setBuddy(vledResizing);
    vledResizing->setAccessibleName("Default resizing");
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    vledResizing->setTabKeyNavigation(false);
    vledResizing->setItemDelegate(new CellEditKeys(vledResizing));

    auto* grid = new QGridLayout(page);
    int row = 0;
    grid->addWidget(chbAlwaysOnTop, row++, 0, 1, 3);
    grid->addWidget(lblProcessPriority, row, 0);
    grid->addWidget(cbWorkerProcPriority, row++, 1, 1, 2);
    grid->addWidget(chbPlaySoundWhenDone, row++, 0, 1, 3);
    grid->addWidget(lblToolProcesses, row, 0, 1, 2);
    grid->addWidget(edToolProcesses, row++, 2);
    grid->addWidget(chbKeepSmallerOriginal, row++, 0, 1, 3);
    grid->addWidget(chbStripMetadata, row++, 0, 1, 3);
    grid->addWidget(lblOutputFormat, row, 0);
    grid->addWidget(cbOutputFormat, row++, 1, 1, 2);
    grid->addWidget(lblOutputFormatNote, row++, 1, 1, 2);
    auto* qualityLine = new QHBoxLayout;
    qualityLine->addWidget(edQuality);
    qualityLine->addWidget(lblQualityHint, 1);
    grid->addWidget(lblQuality, row, 0);
    grid->addLayout(qualityLine, row++, 1, 1, 2);
    grid->addWidget(lblQualityNote, row++, 1, 1, 2);
    grid->addWidget(label1, row++, 0, 1, 3);
    grid->addWidget(vledResizing, row, 0, 1, 3);
    grid->setRowStretch(row++, 1);
    auto* resizingButtons = new QHBoxLayout;
    resizingButtons->addWidget(btnAddResizingRow);
    resizingButtons->addWidget(btnRemoveResizingRow);
    resizingButtons->addStretch(1);
    grid->addLayout(resizingButtons, row++, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    connect(cbOutputFormat, &QComboBox::activated, this, &TfrmSettings::formatChosen);
    connect(edQuality, &QSpinBox::valueChanged, this, &TfrmSettings::qualityChosen);
    connect(addRow, &QAction::triggered, this, &TfrmSettings::vledResizingAddRow);
    connect(deleteRow, &QAction::triggered, this, &TfrmSettings::vledResizingDeleteRow);
    connect(vledResizing, &QTableWidget::itemChanged, this, &TfrmSettings::vledResizingItemChanged);
    connect(btnAddResizingRow, &QPushButton::clicked, this, &TfrmSettings::vledResizingAddRow);
    connect(btnRemoveResizingRow, &QPushButton::clicked, this, &TfrmSettings::vledResizingDeleteRow);
    connect(vledResizing->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmSettings::updateResizingButtons);
    updateResizingButtons();
    return page;
}

QWidget* TfrmSettings::buildAdvancedTab()
{
    auto* page = named(new QWidget, "tsAdvanced");
    auto* lblAdvancedInfo = label("lblAdvancedInfo",
                                  "What Inkfold stores and hands to ImageMagick. The output format and the quality on "
                                  "the General tab write into these texts; what is typed here counts.",
                                  page);
    lblAdvancedInfo->setWordWrap(true);
    QStringList extensions;
    for (const OutputFormat& format : outputFormats())
        extensions << QString::fromLatin1(format.extensions[0]);
    auto* label3 = label("Label3", "&Output extension:", page);
    edOutputExtension = fixedPitchEdit("edOutputExtension", page);
    auto* lblOutputExtensionHint = named(
        new QLabel(
            QString("The format of the pages: %1, or another that ImageMagick writes").arg(extensions.join(", ")),
            page),
        "lblOutputExtensionHint");
    lblOutputExtensionHint->setWordWrap(true);
    auto* label2 = label("Label2", "ImageMagick extra parameters", page);
    auto* lblImExtraBeforeResize = label("lblImExtraBeforeResize", "&before resize", page);
    edImExtraParametersBeforeResize = fixedPitchEdit("edImExtraParametersBeforeResize", page);
    auto* lblImExtraAfterResize = label("lblImExtraAfterResize", "af&ter resize", page);
    edImExtraParameters = fixedPitchEdit("edImExtraParameters", page);
    auto* lblEncoder = label("lblEncoder", "Page e&ncoder", page);
    cbEncoder = named(new QComboBox(page), "cbEncoder");
    cbEncoder->addItem("automatic: Inkfold's own where these texts allow it", "auto");
    cbEncoder->addItem("Inkfold's own (inkfold-encode)", "builtin");
    cbEncoder->addItem("ImageMagick", "imagemagick");
    cbEncoder->setToolTip("Which program encodes the pages. Automatic takes Inkfold's own encoder when the texts "
                          "above hold nothing but a -quality, and ImageMagick for any other option; the other two "
                          "always take the one named, for the pages it can (Inkfold's own also writes AVIF).");

    label3->setBuddy(edOutputExtension);
    lblImExtraBeforeResize->setBuddy(edImExtraParametersBeforeResize);
    lblImExtraAfterResize->setBuddy(edImExtraParameters);
    lblEncoder->setBuddy(cbEncoder);
    edImExtraParametersBeforeResize->setAccessibleName("ImageMagick extra parameters before resize");
    edImExtraParameters->setAccessibleName("ImageMagick extra parameters after resize");

    auto* grid = new QGridLayout(page);
    int row = 0;
    grid->addWidget(lblAdvancedInfo, row++, 0, 1, 2);
    grid->addWidget(label3, row, 0);
    grid->addWidget(edOutputExtension, row++, 1);
    grid->addWidget(lblOutputExtensionHint, row++, 1);
    grid->addWidget(label2, row++, 0, 1, 2);
    grid->addWidget(lblImExtraBeforeResize, row, 0);
    grid->addWidget(edImExtraParametersBeforeResize, row++, 1);
    grid->addWidget(lblImExtraAfterResize, row, 0);
    grid->addWidget(edImExtraParameters, row++, 1);
    grid->addWidget(lblEncoder, row, 0);
    grid->addWidget(cbEncoder, row++, 1);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    connect(edOutputExtension, &QLineEdit::textChanged, this, &TfrmSettings::showFormatOfExtension);
    connect(edImExtraParameters, &QLineEdit::textChanged, this, &TfrmSettings::showQualityOfText);
    connect(edImExtraParametersBeforeResize, &QLineEdit::textChanged, this, &TfrmSettings::showQualityOfText);
    return page;
}

QWidget* TfrmSettings::buildPdfImportTab()
{
    auto* page = named(new QWidget, "pcPdfImport");
    auto* lblPdfImportInfo = label("lblPdfImportInfo", "PDF import requires Ghostscript (gs)", page);
    auto* lblGsLocation = label("lblGsLocation", "g&s location", page);
    edGsLocation = fixedPitchEdit("edGsLocation", page);
    btnGsLocation = named(new QPushButton("...", page), "btnGsLocation");
    btnGsLocation->setAutoDefault(false);
    auto* lblGsParameters = label("lblGsParameters", "pa&rameters", page);
    edGsParams = fixedPitchEdit("edGsParams", page);
    auto* lblFilePattern = label("lblFilePattern", "image &files pattern", page);
    edGsFilePattern = fixedPitchEdit("edGsFilePattern", page);
    chbExtractPictures = named(
        new QCheckBox("&Take the pictures of a PDF made only of pictures as they are (needs pdfimages, mutool)", page),
        "chbExtractPictures");

    lblGsLocation->setBuddy(edGsLocation);
    lblGsParameters->setBuddy(edGsParams);
    lblFilePattern->setBuddy(edGsFilePattern);
    btnGsLocation->setAccessibleName("Choose the gs program");

    auto* grid = new QGridLayout(page);
    grid->addWidget(lblPdfImportInfo, 0, 0, 1, 3);
    grid->addWidget(lblGsLocation, 1, 0);
    grid->addWidget(edGsLocation, 1, 1);
    grid->addWidget(btnGsLocation, 1, 2);
    grid->addWidget(lblGsParameters, 2, 0);
    grid->addWidget(edGsParams, 2, 1, 1, 2);
    grid->addWidget(lblFilePattern, 3, 0);
    grid->addWidget(edGsFilePattern, 3, 1, 1, 2);
    grid->addWidget(chbExtractPictures, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);

    connect(btnGsLocation, &QPushButton::clicked, this, &TfrmSettings::btnGsLocationClick);
    return page;
}

QWidget* TfrmSettings::buildDirectoriesTab()
{
    auto* page = named(new QWidget, "pcDirectories");
    const QStringList types = {qs(DirectoryTypeName(DirectoryTypeDefault)), qs(DirectoryTypeName(DirectoryTypeCustom))};
    auto* lblTmpDirectoryType = label("lblTmpDirectoryType", "Te&mp directory location", page);
    cbTmpDirectoryType = dropDownList("cbTmpDirectoryType", types, page);
    edTmpDirectory = fixedPitchEdit("edTmpDirectory", page);
    btnSelectTmpDirectory = named(new QPushButton("...", page), "btnSelectTmpDirectory");
    auto* lblTmpDirectoryInUse = label("lblTmpDirectoryInUse", "Temp folder &in use:", page);
    edTmpDirectoryInUse = named(new QLineEdit(page), "edTmpDirectoryInUse");
    lblOutDirectoryLocation = label("lblOutDirectoryLocation", "O&utput directory location", page);
    cbOutDirectoryType = dropDownList("cbOutDirectoryType", types, page);
    edOutDirectory = fixedPitchEdit("edOutDirectory", page);
    btnSelectOutDirectory = named(new QPushButton("...", page), "btnSelectOutDirectory");
    auto* lblOutDirectoryInUse = label("lblOutDirectoryInUse", "Output f&older in use:", page);
    edOutDirectoryInUse = named(new QLineEdit(page), "edOutDirectoryInUse");
    chbUseSourceDirectoryForOutput = named(
        new QCheckBox(
            "Use &source directory as output directory, adding extra extension to file name (e.g. AAA.webp.cbz)", page),
        "chbUseSourceDirectoryForOutput");
    chbUseNumericTmpFileDirectory = named(
        new QCheckBox("Use &numeric tmp file directory (reducing total path length)", page),
        "chbUseNumericTmpFileDirectory");
    auto* lblTmpBudget = label("lblTmpBudget", "Temp disk for &books unpacked ahead:", page);
    edTmpBudget = named(new QSpinBox(page), "edTmpBudget");
    // Every value the file may hold, so that showing one never changes it.
    edTmpBudget->setRange(0, std::numeric_limits<int>::max());
    edTmpBudget->setSingleStep(256);
    edTmpBudget->setSuffix(" MiB");
    edTmpBudget->setSpecialValueText(tmpBudgetUnbounded);
    edTmpBudget->setToolTip("How much room the unpacked pages of the listed books may take in the temp folder "
                            "before they are converted; a book is unpacked only when it fits, and counts twice its "
                            "pages, for their converted copies. 0 is no bound.");
    auto* lblTmpBudgetHint = label("lblTmpBudgetHint", "each book counts twice its pages", page);
    chbKeepUnfinishedTmp = named(
        new QCheckBox("&Keep the temporary files of a book that did not finish, to look at them", page),
        "chbKeepUnfinishedTmp");
    chbKeepUnfinishedTmp->setToolTip("The unpacked pages of a book that was stopped, failed or never converted stay "
                                     "in the temp folder after Inkfold ends, until it next uses that folder; "
                                     "otherwise they are deleted as the run ends");
    for (QPushButton* button : {btnSelectTmpDirectory, btnSelectOutDirectory})
        button->setAutoDefault(false);
    // The folder a choice resolves to, as the program will use it: read, selected and copied,
    // never typed.
    for (QLineEdit* inUse : {edTmpDirectoryInUse, edOutDirectoryInUse}) {
        inUse->setReadOnly(true);
        inUse->setFrame(false);
        inUse->setBackgroundRole(QPalette::Window);
    }

    lblTmpDirectoryType->setBuddy(cbTmpDirectoryType);
    lblOutDirectoryLocation->setBuddy(cbOutDirectoryType);
    lblTmpDirectoryInUse->setBuddy(edTmpDirectoryInUse);
    lblOutDirectoryInUse->setBuddy(edOutDirectoryInUse);
    lblTmpBudget->setBuddy(edTmpBudget);
    edTmpDirectory->setAccessibleName("Custom temp directory");
    edOutDirectory->setAccessibleName("Custom output directory");
    btnSelectTmpDirectory->setAccessibleName("Choose the temp directory");
    btnSelectOutDirectory->setAccessibleName("Choose the output directory");

    auto* grid = new QGridLayout(page);
    grid->addWidget(lblTmpDirectoryType, 0, 0);
    grid->addWidget(cbTmpDirectoryType, 0, 1, 1, 2);
    grid->addWidget(edTmpDirectory, 1, 0, 1, 2);
    grid->addWidget(btnSelectTmpDirectory, 1, 2);
    grid->addWidget(lblTmpDirectoryInUse, 2, 0);
    grid->addWidget(edTmpDirectoryInUse, 2, 1, 1, 2);
    grid->addWidget(lblOutDirectoryLocation, 3, 0);
    grid->addWidget(cbOutDirectoryType, 3, 1, 1, 2);
    grid->addWidget(edOutDirectory, 4, 0, 1, 2);
    grid->addWidget(btnSelectOutDirectory, 4, 2);
    grid->addWidget(lblOutDirectoryInUse, 5, 0);
    grid->addWidget(edOutDirectoryInUse, 5, 1, 1, 2);
    grid->addWidget(chbUseSourceDirectoryForOutput, 6, 0, 1, 3);
    grid->addWidget(chbUseNumericTmpFileDirectory, 7, 0, 1, 3);
    auto* budgetLine = new QHBoxLayout;
    budgetLine->addWidget(edTmpBudget);
    budgetLine->addWidget(lblTmpBudgetHint, 1);
    grid->addWidget(lblTmpBudget, 8, 0);
    grid->addLayout(budgetLine, 8, 1, 1, 2);
    grid->addWidget(chbKeepUnfinishedTmp, 9, 0, 1, 3);
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(1, 1);
    // A hidden directory line keeps its place, so the lines below do not move when the type changes.
    for (QWidget* w : std::initializer_list<QWidget*>{edTmpDirectory, btnSelectTmpDirectory, edOutDirectory,
                                                      btnSelectOutDirectory}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    connect(cbTmpDirectoryType, &QComboBox::currentIndexChanged, this, &TfrmSettings::UpdateDirectoryControls);
    connect(cbOutDirectoryType, &QComboBox::currentIndexChanged, this, &TfrmSettings::UpdateDirectoryControls);
    connect(chbUseSourceDirectoryForOutput, &QCheckBox::toggled, this, &TfrmSettings::UpdateDirectoryControls);
    connect(edTmpDirectory, &QLineEdit::textChanged, this, &TfrmSettings::UpdateDirectoryControls);
    connect(edOutDirectory, &QLineEdit::textChanged, this, &TfrmSettings::UpdateDirectoryControls);
    connect(btnSelectTmpDirectory, &QPushButton::clicked, this,
            [this] { btnSelectTmpDirectoryClick(btnSelectTmpDirectory); });
    connect(btnSelectOutDirectory, &QPushButton::clicked, this,
            [this] { btnSelectTmpDirectoryClick(btnSelectOutDirectory); });
    return page;
}

QWidget* TfrmSettings::buildLoggingTab()
{
    auto* page = named(new QWidget, "pcLogging");
    chbLogToFile = named(new QCheckBox("Log to &file", page), "chbLogToFile");
    auto* lblUiCapacity = label("lblUiCapacity", "&Visible (buffered) log lines in log window:", page);
    cmbMaxUiLogLines = dropDownList("cmbMaxUiLogLines", maxUiLogLinesItems, page);

    lblUiCapacity->setBuddy(cmbMaxUiLogLines);

    auto* grid = new QGridLayout(page);
    grid->addWidget(chbLogToFile, 0, 0, 1, 2);
    grid->addWidget(lblUiCapacity, 1, 0);
    grid->addWidget(cmbMaxUiLogLines, 1, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

void TfrmSettings::showEvent(QShowEvent* event)
{
    // A spontaneous show is the window coming back from minimized, not a new showing.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
    // The toolkit opens a window at no more than two thirds of the screen, which cuts the longer
    // lines of the tabs on a small or scaled screen: the first showing takes the size every tab
    // needs, fitted to the screen; later showings keep the size the user left.
    if (!sizedOnce) {
        sizedOnce = true;
        resize(sizeHint().expandedTo(size()));
    }
    fitToScreenFramed(this);
}

void TfrmSettings::FormShow()
{
    if (settings == nullptr)
        return;
    workingCopy = *settings;
    for (const FieldBinding& binding : bindings)
        binding.load(workingCopy);
    loadResizing(workingCopy);
    showQualityOfText();
    showFormatOfExtension();
    UpdateDirectoryControls();
}

void TfrmSettings::UpdateDirectoryControls()
{
    const bool customTmp = cbTmpDirectoryType->currentIndex() != DirectoryTypeDefault;
    edTmpDirectory->setVisible(customTmp);
    btnSelectTmpDirectory->setVisible(customTmp);

    const bool customOut = cbOutDirectoryType->currentIndex() != DirectoryTypeDefault;
    edOutDirectory->setVisible(customOut);
    btnSelectOutDirectory->setVisible(customOut);

    const bool outputChoosable = !chbUseSourceDirectoryForOutput->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbOutDirectoryType, edOutDirectory, lblOutDirectoryLocation,
                                                      btnSelectOutDirectory})
        w->setEnabled(outputChoosable);

    // The folders as the program resolves them when the settings are applied.
    const QString noFolder = texts::noCustomFolderChosen();
    const std::string tmp = resolvedDirectory(cbTmpDirectoryType->currentIndex(), ss(edTmpDirectory->text()),
                                              where.tmpRoot);
    edTmpDirectoryInUse->setText(tmp.empty() ? noFolder : nativeFolder(tmp));
    if (outputChoosable) {
        const std::string out = resolvedDirectory(cbOutDirectoryType->currentIndex(), ss(edOutDirectory->text()),
                                                  where.outDir);
        edOutDirectoryInUse->setText(out.empty() ? noFolder : nativeFolder(out));
    } else {
        JobPaths paths;
        paths.useSourceDirectoryForOutput = true;
        const OutputPlace beside = outputPlace("Book.cbz", paths, dottedExtension(ss(edOutputExtension->text())));
        edOutDirectoryInUse->setText(texts::folderOfEachBook(qs(beside.nameFor(1))));
    }
    edOutDirectoryInUse->setCursorPosition(0);
    edTmpDirectoryInUse->setCursorPosition(0);
}

void TfrmSettings::showQualityOfText()
{
    using Kind = QualityOption::Kind;
    const std::string after = ss(edImExtraParameters->text());
    const QualityOption shown = qualityOption(after);
    const bool setBefore = qualityOption(ss(edImExtraParametersBeforeResize->text())).kind != Kind::Unset;
    const bool changeable = !setBefore && withQuality(after, 1).has_value();

    QString note;
    if (setBefore)
        note = texts::qualitySetBeforeResize();
    else if (!changeable)
        note = texts::qualitySetAfterResize();
    const QSignalBlocker blocker(edQuality);
    edQuality->setSpecialValueText(changeable ? QString(qualityUnset) : QString("-"));
    edQuality->setValue(shown.kind == Kind::Number && !setBefore ? shown.value : 0);
    edQuality->setEnabled(changeable);
    edQuality->setAccessibleDescription(note);
    lblQualityNote->setText(note);
    lblQualityNote->setVisible(!note.isEmpty());
}

void TfrmSettings::qualityChosen(int quality)
{
    const std::optional<std::string> text = withQuality(ss(edImExtraParameters->text()), quality);
    if (!text)
        return;
    // The box already shows what the text now says.
    const QSignalBlocker blocker(edImExtraParameters);
    edImExtraParameters->setText(qs(*text));
}

void TfrmSettings::showFormatOfExtension()
{
    const QString extension = edOutputExtension->text();
    const OutputFormat* format = outputFormatOf(ss(extension));
    const auto rows = outputFormats();
    cbOutputFormat->setCurrentIndex(format != nullptr ? static_cast<int>(format - rows.data()) : -1);
    QString note;
    if (format == nullptr)
        note = extension.isEmpty() ? texts::noOutputExtension() : texts::unknownOutputExtension(extension);
    cbOutputFormat->setAccessibleDescription(note);
    lblOutputFormatNote->setText(note);
    lblOutputFormatNote->setVisible(!note.isEmpty());
    UpdateDirectoryControls();
}

void TfrmSettings::formatChosen(int item)
{
    const auto rows = outputFormats();
    if (item < 0 || item >= static_cast<int>(rows.size()))
        return;
    // Another name of the same format ("jpeg" for JPEG) stays as the user wrote it.
    const OutputFormat& chosen = rows[static_cast<std::size_t>(item)];
    if (outputFormatOf(ss(edOutputExtension->text())) != &chosen)
        edOutputExtension->setText(QString::fromLatin1(chosen.extensions[0]));
}

void TfrmSettings::btnApplyClick()
{
    // A custom folder with no name would be no folder at all: said here, with the field named.
    const struct {
        QComboBox* type;
        QLineEdit* edit;
        const char* name;
    } folders[] = {{cbTmpDirectoryType, edTmpDirectory, "Temp directory"},
                   {cbOutDirectoryType, edOutDirectory, "Output directory"}};
    for (const auto& folder : folders) {
        if (folder.type->isEnabled() && folder.type->currentIndex() == DirectoryTypeCustom &&
            folder.edit->text().trimmed().isEmpty()) {
            QMessageBox::warning(this, windowTitle(), texts::customFolderEmpty(QString::fromUtf8(folder.name)));
            pcGeneral->setCurrentWidget(folder.edit->parentWidget());
            folder.edit->setFocus();
            return;
        }
    }
    for (const FieldBinding& binding : bindings)
        binding.store(workingCopy);
    storeResizing(workingCopy);
    if (settings != nullptr)
        *settings = workingCopy;
    accept();
}

void TfrmSettings::loadResizing(const Settings& from)
{
    {
        const QSignalBlocker blocker(vledResizing);
        vledResizing->setRowCount(0);
    }
    for (const Settings::DefaultResizeEntry& entry : from.conversion.defaultResize)
        if (entry.width != 0)
            addResizingRow(QString::number(entry.width), QString::number(entry.pct));
    updateResizingButtons();
}

void TfrmSettings::storeResizing(Settings& into) const
{
    auto& table = into.conversion.defaultResize;
    table.fill({0, 0});
    const int rows = std::min(static_cast<int>(table.size()), vledResizing->rowCount());
    const int defaultPct = settingsDefaults().conversion.defaultResize[0].pct;
    for (int row = 0; row < rows; ++row) {
        Settings::DefaultResizeEntry& entry = table[static_cast<size_t>(row)];
        entry.width = parseDecimalInt(ss(cellText(vledResizing, row, 0))).value_or(0);
        entry.pct = parseDecimalInt(ss(cellText(vledResizing, row, 1))).value_or(defaultPct);
    }
}

void TfrmSettings::btnSelectTmpDirectoryClick(QObject* sender)
{
    QLineEdit* target = sender == btnSelectTmpDirectory ? edTmpDirectory
        : sender == btnSelectOutDirectory               ? edOutDirectory
                                                        : nullptr;
    if (target == nullptr) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), texts::unhandledSender());
        return;
    }

    // An empty start lets the chooser open at its own default place.
    const QString current = target->text();
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString();
    DirectoryChooser chooser(this, "Select Directory", start);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    target->setText(QDir::toNativeSeparators(chooser.selectedFiles().constFirst()));
}

void TfrmSettings::btnGsLocationClick()
{
    // Ghostscript is "gs", or a name that begins with it (a versioned build kept beside another).
    const QStringList filters = {texts::ghostscriptFilter(), texts::allFilesFilter()};
    openDialog->setNameFilters(filters);
    openDialog->selectNameFilter(filters.constFirst());

    const QFileInfo current(edGsLocation->text());
    if (!edGsLocation->text().isEmpty() && current.isFile()) {
        openDialog->setDirectory(current.absolutePath());
        openDialog->selectFile(current.fileName());
    } else {
        openDialog->selectFile(QString());
    }
    if (openDialog->exec() != QDialog::Accepted || openDialog->selectedFiles().isEmpty())
        return;
    edGsLocation->setText(QDir::toNativeSeparators(openDialog->selectedFiles().constFirst()));
}

void TfrmSettings::addResizingRow(const QString& key, const QString& value)
{
    const QSignalBlocker blocker(vledResizing);
    const int row = vledResizing->rowCount();
    vledResizing->insertRow(row);
    auto* keyItem = new QTableWidgetItem(key);
    keyItem->setData(acceptedKeyRole, key);
    vledResizing->setItem(row, 0, keyItem);
    vledResizing->setItem(row, 1, new QTableWidgetItem(value));
}

void TfrmSettings::vledResizingAddRow()
{
    // The settings hold only so many rows; one more would be dropped without a word on Apply.
    if (vledResizing->rowCount() >= resizingRowsMax)
        return;
    addResizingRow(QString(), QString());
    const int row = vledResizing->rowCount() - 1;
    vledResizing->setCurrentCell(row, 0);
    vledResizing->editItem(vledResizing->item(row, 0));
    updateResizingButtons();
}

void TfrmSettings::vledResizingDeleteRow()
{
    const int row = vledResizing->currentRow();
    if (row >= 0 && vledResizing->selectionModel()->hasSelection())
        vledResizing->removeRow(row);
    updateResizingButtons();
}

void TfrmSettings::updateResizingButtons()
{
    const bool canAdd = vledResizing->rowCount() < resizingRowsMax;
    const bool canRemove = vledResizing->currentRow() >= 0 && vledResizing->selectionModel()->hasSelection();
    btnAddResizingRow->setEnabled(canAdd);
    btnRemoveResizingRow->setEnabled(canRemove);
    resizingActions[0]->setEnabled(canAdd);
    resizingActions[1]->setEnabled(canRemove);
}

void TfrmSettings::vledResizingItemChanged(QTableWidgetItem* item)
{
    if (item->column() != 0)
        return;
    const QString key = item->text();
    bool duplicate = false;
    for (int row = 0; row < vledResizing->rowCount() && !key.isEmpty() && !duplicate; ++row)
        duplicate = row != item->row() && cellText(vledResizing, row, 0).compare(key, Qt::CaseInsensitive) == 0;

    const QSignalBlocker blocker(vledResizing);
    if (!duplicate) {
        item->setData(acceptedKeyRole, key);
        return;
    }
    item->setText(item->data(acceptedKeyRole).toString());
    // Shown after the edit has been committed, not from inside the editor's commit.
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), texts::duplicateKey(key));
        },
        Qt::QueuedConnection);
}
