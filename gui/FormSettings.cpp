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

#include "gui/CellEditKeys.h"
#include "gui/DirectoryChooser.h"
#include "gui/FitToScreen.h"
#include "gui/FormWidgets.h"
#include "gui/IntegerText.h"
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

}  // namespace

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSettings");
    setWindowTitle("Settings");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    pcGeneral = named(new QTabWidget(this), "pcGeneral");
    pcGeneral->addTab(buildGeneralTab(), "&General");
    pcGeneral->addTab(buildPdfImportTab(), "&PDF import");
    pcGeneral->addTab(buildDirectoriesTab(), "&Directories");
    pcGeneral->addTab(buildLoggingTab(), "&Logging");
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

    connect(btnApply, &QPushButton::clicked, this, &TfrmSettings::btnApplyClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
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
    auto* label3 = label("Label3", "&Output extension (format: webp, jpg, png, gif):", page);
    edOutputExtension = fixedPitchEdit("edOutputExtension", page);
    auto* label2 = label("Label2", "ImageMagick extra parameters", page);
    auto* lblImExtraBeforeResize = label("lblImExtraBeforeResize", "&before resize", page);
    edImExtraParametersBeforeResize = fixedPitchEdit("edImExtraParametersBeforeResize", page);
    auto* lblImExtraAfterResize = label("lblImExtraAfterResize", "&after resize", page);
    edImExtraParameters = fixedPitchEdit("edImExtraParameters", page);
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

    lblProcessPriority->setBuddy(cbWorkerProcPriority);
    lblToolProcesses->setBuddy(edToolProcesses);
    label3->setBuddy(edOutputExtension);
    lblImExtraBeforeResize->setBuddy(edImExtraParametersBeforeResize);
    lblImExtraAfterResize->setBuddy(edImExtraParameters);
    label1->setBuddy(vledResizing);
    vledResizing->setAccessibleName("Default resizing");
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    vledResizing->setTabKeyNavigation(false);
    vledResizing->setItemDelegate(new CellEditKeys(vledResizing));
    edImExtraParametersBeforeResize->setAccessibleName("ImageMagick extra parameters before resize");
    edImExtraParameters->setAccessibleName("ImageMagick extra parameters after resize");

    auto* grid = new QGridLayout(page);
    int row = 0;
    grid->addWidget(chbAlwaysOnTop, row++, 0, 1, 3);
    grid->addWidget(lblProcessPriority, row, 0);
    grid->addWidget(cbWorkerProcPriority, row++, 1, 1, 2);
    grid->addWidget(chbPlaySoundWhenDone, row++, 0, 1, 3);
    grid->addWidget(lblToolProcesses, row, 0, 1, 2);
    grid->addWidget(edToolProcesses, row++, 2);
    grid->addWidget(chbKeepSmallerOriginal, row++, 0, 1, 3);
    grid->addWidget(label3, row, 0, 1, 2);
    grid->addWidget(edOutputExtension, row++, 2);
    grid->addWidget(label2, row++, 0, 1, 3);
    grid->addWidget(lblImExtraBeforeResize, row, 0);
    grid->addWidget(edImExtraParametersBeforeResize, row++, 1, 1, 2);
    grid->addWidget(lblImExtraAfterResize, row, 0);
    grid->addWidget(edImExtraParameters, row++, 1, 1, 2);
    grid->addWidget(label1, row++, 0, 1, 3);
    grid->addWidget(vledResizing, row, 0, 1, 3);
    grid->setRowStretch(row, 1);

    connect(chbAlwaysOnTop, &QCheckBox::toggled, this, &TfrmSettings::chbAlwaysOnTopClick);
    connect(chbPlaySoundWhenDone, &QCheckBox::toggled, this, &TfrmSettings::chbAlwaysOnTopClick);
    connect(addRow, &QAction::triggered, this, &TfrmSettings::vledResizingAddRow);
    connect(deleteRow, &QAction::triggered, this, &TfrmSettings::vledResizingDeleteRow);
    connect(vledResizing, &QTableWidget::itemChanged, this, &TfrmSettings::vledResizingItemChanged);
    return page;
}

QWidget* TfrmSettings::buildPdfImportTab()
{
    auto* page = named(new QWidget, "pcPdfImport");
    auto* lblPdfImportInfo = label("lblPdfImportInfo", "PDF import requires Ghostscript (gs)", page);
    auto* lblGsLocation = label("lblGsLocation", "&gs location", page);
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
    lblOutDirectoryLocation = label("lblOutDirectoryLocation", "O&utput directory location", page);
    cbOutDirectoryType = dropDownList("cbOutDirectoryType", types, page);
    edOutDirectory = fixedPitchEdit("edOutDirectory", page);
    btnSelectOutDirectory = named(new QPushButton("...", page), "btnSelectOutDirectory");
    chbUseSourceDirectoryForOutput = named(
        new QCheckBox(
            "Use &source directory as output directory, adding extra extension to file name (e.g. AAA.webp.cbz)", page),
        "chbUseSourceDirectoryForOutput");
    chbUseNumericTmpFileDirectory = named(
        new QCheckBox("Use &numeric tmp file directory (reducing total path length)", page),
        "chbUseNumericTmpFileDirectory");
    for (QPushButton* button : {btnSelectTmpDirectory, btnSelectOutDirectory})
        button->setAutoDefault(false);

    lblTmpDirectoryType->setBuddy(cbTmpDirectoryType);
    lblOutDirectoryLocation->setBuddy(cbOutDirectoryType);
    edTmpDirectory->setAccessibleName("Custom temp directory");
    edOutDirectory->setAccessibleName("Custom output directory");
    btnSelectTmpDirectory->setAccessibleName("Choose the temp directory");
    btnSelectOutDirectory->setAccessibleName("Choose the output directory");

    auto* grid = new QGridLayout(page);
    grid->addWidget(lblTmpDirectoryType, 0, 0);
    grid->addWidget(cbTmpDirectoryType, 0, 1, 1, 2);
    grid->addWidget(edTmpDirectory, 1, 0, 1, 2);
    grid->addWidget(btnSelectTmpDirectory, 1, 2);
    grid->addWidget(lblOutDirectoryLocation, 2, 0);
    grid->addWidget(cbOutDirectoryType, 2, 1, 1, 2);
    grid->addWidget(edOutDirectory, 3, 0, 1, 2);
    grid->addWidget(btnSelectOutDirectory, 3, 2);
    grid->addWidget(chbUseSourceDirectoryForOutput, 4, 0, 1, 3);
    grid->addWidget(chbUseNumericTmpFileDirectory, 5, 0, 1, 3);
    grid->setRowStretch(6, 1);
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
    connect(chbUseNumericTmpFileDirectory, &QCheckBox::toggled, this, &TfrmSettings::UpdateDirectoryControls);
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

    connect(chbLogToFile, &QCheckBox::toggled, this, &TfrmSettings::chbAlwaysOnTopClick);
    // Only a pick by the user changes the capacity; the selection made when showing keeps the exact value.
    connect(cmbMaxUiLogLines, &QComboBox::activated, this, &TfrmSettings::cmbMaxUiLogLinesChange);
    return page;
}

void TfrmSettings::showEvent(QShowEvent* event)
{
    // A spontaneous show is the window coming back from minimized, not a new showing.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
    fitToScreen(this);
}

void TfrmSettings::FormShow()
{
    if (settings == nullptr)
        return;
    workingCopy = *settings;

    chbAlwaysOnTop->setChecked(workingCopy.alwaysOnTop);
    chbLogToFile->setChecked(workingCopy.logToFile);
    chbPlaySoundWhenDone->setChecked(workingCopy.playSoundWhenDone);
    edToolProcesses->setValue(workingCopy.toolProcesses);
    chbKeepSmallerOriginal->setChecked(workingCopy.conversion.keepSmallerOriginal);

    cmbMaxUiLogLines->setCurrentIndex(-1);
    cmbMaxUiLogLines->setCurrentIndex(maxUiLogLinesItem(workingCopy.maxUiLogLines));
    cbWorkerProcPriority->setCurrentIndex(priorityItem(workingCopy.priority));

    {
        const QSignalBlocker blocker(vledResizing);
        vledResizing->setRowCount(0);
    }
    for (const Settings::DefaultResizeEntry& entry : workingCopy.conversion.defaultResize)
        if (entry.width != 0)
            addResizingRow(QString::number(entry.width), QString::number(entry.pct));

    edImExtraParameters->setText(qs(workingCopy.conversion.imExtraParams));
    edImExtraParametersBeforeResize->setText(qs(workingCopy.conversion.imExtraParamsBeforeResize));
    edOutputExtension->setText(qs(workingCopy.conversion.outputExtension));
    edGsLocation->setText(qs(workingCopy.pdfImport.gsLocation));
    edGsParams->setText(qs(workingCopy.pdfImport.gsParams));
    edGsFilePattern->setText(qs(workingCopy.pdfImport.gsFilePattern));
    chbExtractPictures->setChecked(workingCopy.pdfImport.extractPictures);

    const Settings::_Directories& directories = workingCopy.directories;
    cbTmpDirectoryType->setCurrentIndex(directories.tmpDirectoryType);
    edTmpDirectory->setText(qs(directories.customTmpDirectory));
    cbOutDirectoryType->setCurrentIndex(directories.outDirectoryType);
    edOutDirectory->setText(qs(directories.customOutDirectory));
    chbUseSourceDirectoryForOutput->setChecked(directories.useSourceDirectoryForOutput);
    chbUseNumericTmpFileDirectory->setChecked(directories.useNumericTmpFileDirectory);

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
            QMessageBox::warning(
                this, windowTitle(),
                QString("%1: the custom folder is empty. Choose a folder or the default.").arg(folder.name));
            pcGeneral->setCurrentIndex(2);
            folder.edit->setFocus();
            return;
        }
    }
    workingCopy.logToFile = chbLogToFile->isChecked();
    workingCopy.priority = priorityFromItem(cbWorkerProcPriority->currentIndex());
    workingCopy.playSoundWhenDone = chbPlaySoundWhenDone->isChecked();
    workingCopy.toolProcesses = edToolProcesses->value();

    Settings::_Conversion& conversion = workingCopy.conversion;
    conversion.defaultResize.fill({0, 0});
    const int rows = std::min(static_cast<int>(conversion.defaultResize.size()), vledResizing->rowCount());
    const int defaultPct = settingsDefaults().conversion.defaultResize[0].pct;
    for (int row = 0; row < rows; ++row) {
        Settings::DefaultResizeEntry& entry = conversion.defaultResize[static_cast<size_t>(row)];
        entry.width = parseDecimalInt(ss(cellText(vledResizing, row, 0))).value_or(0);
        entry.pct = parseDecimalInt(ss(cellText(vledResizing, row, 1))).value_or(defaultPct);
    }
    conversion.imExtraParams = ss(edImExtraParameters->text());
    conversion.imExtraParamsBeforeResize = ss(edImExtraParametersBeforeResize->text());
    conversion.outputExtension = ss(edOutputExtension->text());
    conversion.keepSmallerOriginal = chbKeepSmallerOriginal->isChecked();

    workingCopy.pdfImport.gsLocation = ss(edGsLocation->text());
    workingCopy.pdfImport.gsParams = ss(edGsParams->text());
    workingCopy.pdfImport.gsFilePattern = ss(edGsFilePattern->text());
    workingCopy.pdfImport.extractPictures = chbExtractPictures->isChecked();

    Settings::_Directories& directories = workingCopy.directories;
    directories.tmpDirectoryType = cbTmpDirectoryType->currentIndex();
    directories.customTmpDirectory = ss(edTmpDirectory->text());
    directories.outDirectoryType = cbOutDirectoryType->currentIndex();
    directories.customOutDirectory = ss(edOutDirectory->text());
    directories.useSourceDirectoryForOutput = chbUseSourceDirectoryForOutput->isChecked();
    directories.useNumericTmpFileDirectory = chbUseNumericTmpFileDirectory->isChecked();

    if (settings != nullptr)
        *settings = workingCopy;
    accept();
}

void TfrmSettings::chbAlwaysOnTopClick() { workingCopy.alwaysOnTop = chbAlwaysOnTop->isChecked(); }

void TfrmSettings::cmbMaxUiLogLinesChange(int index)
{
    if (index >= 0)
        workingCopy.maxUiLogLines = cmbMaxUiLogLines->itemText(index).toInt();
}

void TfrmSettings::btnSelectTmpDirectoryClick(QObject* sender)
{
    QLineEdit* target = sender == btnSelectTmpDirectory ? edTmpDirectory
        : sender == btnSelectOutDirectory               ? edOutDirectory
                                                        : nullptr;
    if (target == nullptr) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), "Unhandled sender!");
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
    const QStringList filters = {"Ghostscript (gs*)", "All files (*)"};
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
    addResizingRow(QString(), QString());
    const int row = vledResizing->rowCount() - 1;
    vledResizing->setCurrentCell(row, 0);
    vledResizing->editItem(vledResizing->item(row, 0));
}

void TfrmSettings::vledResizingDeleteRow()
{
    const int row = vledResizing->currentRow();
    if (row >= 0)
        vledResizing->removeRow(row);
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
            QMessageBox::warning(this, QGuiApplication::applicationDisplayName(),
                                 QString("Duplicate key: %1").arg(key));
        },
        Qt::QueuedConnection);
}
