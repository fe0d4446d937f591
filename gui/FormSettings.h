// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

#include "settings/Settings.h"
#include "support/Places.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTabWidget;

// The settings dialog: edits a working copy of *settings; Apply copies it back.
// Cancel, Escape and the close box leave *settings as it was.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    // `defaultFolders` holds the folders the directory choices show when they resolve to the default.
    explicit TfrmSettings(QWidget* parent = nullptr, Places defaultFolders = places());

    // The record the dialog edits; set by the main window before exec().
    Settings* settings = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One control and the settings key it edits: `load` shows the key's field of the record,
    // `store` puts the control's value back into it.
    struct FieldBinding {
        QWidget* control;
        std::function<void(Settings&)> load;
        std::function<void(Settings&)> store;
    };

    QWidget* buildGeneralTab();
    QWidget* buildPdfImportTab();
    QWidget* buildDirectoriesTab();
    QWidget* buildLoggingTab();
    QWidget* buildAdvancedTab();
    void bindFields();

    void FormShow();
    void UpdateDirectoryControls();
    void btnApplyClick();
    void btnSelectTmpDirectoryClick(QObject* sender);
    void btnGsLocationClick();

    // The Quality box and the format list show what the expert texts say, and write into them.
    void showQualityOfText();
    void qualityChosen(int quality);
    void showFormatOfExtension();
    void formatChosen(int item);

    // The default-resizing editor: rows are added and deleted by the user, keys stay unique.
    void addResizingRow(const QString& key, const QString& value);
    void vledResizingAddRow();
    void vledResizingDeleteRow();
    // Add while the table has room, Remove while a row is selected: the buttons and the menu's.
    void updateResizingButtons();
    void vledResizingItemChanged(QTableWidgetItem* item);
    void loadResizing(const Settings& from);
    void storeResizing(Settings& into) const;

    const Places where;
    bool sizedOnce = false;
    Settings workingCopy;
    std::vector<FieldBinding> bindings;

    QTabWidget* pcGeneral = nullptr;
    QCheckBox* chbAlwaysOnTop = nullptr;
    QComboBox* cbWorkerProcPriority = nullptr;
    QCheckBox* chbPlaySoundWhenDone = nullptr;
    QSpinBox* edToolProcesses = nullptr;
    QCheckBox* chbKeepSmallerOriginal = nullptr;
    QCheckBox* chbStripMetadata = nullptr;
    QComboBox* cbOutputFormat = nullptr;
    QLabel* lblOutputFormatNote = nullptr;
    QSpinBox* edQuality = nullptr;
    QLabel* lblQualityNote = nullptr;
    QTableWidget* vledResizing = nullptr;
    QPushButton* btnAddResizingRow = nullptr;
    QPushButton* btnRemoveResizingRow = nullptr;
    std::array<QAction*, 2> resizingActions{};  // the right-click menu's Add row, Delete row
    static constexpr int resizingRowsMax = static_cast<int>(
        std::tuple_size_v<decltype(Settings::_Conversion::defaultResize)>);

    QLineEdit* edOutputExtension = nullptr;
    QLineEdit* edImExtraParametersBeforeResize = nullptr;
    QLineEdit* edImExtraParameters = nullptr;
    QComboBox* cbEncoder = nullptr;

    QLineEdit* edGsLocation = nullptr;
    QPushButton* btnGsLocation = nullptr;
    QLineEdit* edGsParams = nullptr;
    QLineEdit* edGsFilePattern = nullptr;
    QCheckBox* chbExtractPictures = nullptr;
    QFileDialog* openDialog = nullptr;

    QLabel* lblOutDirectoryLocation = nullptr;
    QComboBox* cbTmpDirectoryType = nullptr;
    QLineEdit* edTmpDirectory = nullptr;
    QPushButton* btnSelectTmpDirectory = nullptr;
    QLineEdit* edTmpDirectoryInUse = nullptr;
    QComboBox* cbOutDirectoryType = nullptr;
    QLineEdit* edOutDirectory = nullptr;
    QPushButton* btnSelectOutDirectory = nullptr;
    QLineEdit* edOutDirectoryInUse = nullptr;
    QCheckBox* chbUseSourceDirectoryForOutput = nullptr;
    QCheckBox* chbUseNumericTmpFileDirectory = nullptr;
    QSpinBox* edTmpBudget = nullptr;
    QCheckBox* chbKeepUnfinishedTmp = nullptr;

    QCheckBox* chbLogToFile = nullptr;
    QComboBox* cmbMaxUiLogLines = nullptr;
};
