// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include "settings/Settings.h"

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
    explicit TfrmSettings(QWidget* parent = nullptr);

    // The record the dialog edits; set by the main window before exec().
    Settings* settings = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildPdfImportTab();
    QWidget* buildDirectoriesTab();
    QWidget* buildLoggingTab();

    void FormShow();
    void UpdateDirectoryControls();
    void btnApplyClick();
    void chbAlwaysOnTopClick();
    void cmbMaxUiLogLinesChange(int index);
    void btnSelectTmpDirectoryClick(QObject* sender);
    void btnGsLocationClick();

    // The default-resizing editor: rows are added and deleted by the user, keys stay unique.
    void addResizingRow(const QString& key, const QString& value);
    void vledResizingAddRow();
    void vledResizingDeleteRow();
    void vledResizingItemChanged(QTableWidgetItem* item);

    Settings workingCopy;

    QTabWidget* pcGeneral = nullptr;
    QCheckBox* chbAlwaysOnTop = nullptr;
    QComboBox* cbWorkerProcPriority = nullptr;
    QCheckBox* chbPlaySoundWhenDone = nullptr;
    QSpinBox* edToolProcesses = nullptr;
    QCheckBox* chbKeepSmallerOriginal = nullptr;
    QLineEdit* edOutputExtension = nullptr;
    QLineEdit* edImExtraParametersBeforeResize = nullptr;
    QLineEdit* edImExtraParameters = nullptr;
    QTableWidget* vledResizing = nullptr;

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
    QComboBox* cbOutDirectoryType = nullptr;
    QLineEdit* edOutDirectory = nullptr;
    QPushButton* btnSelectOutDirectory = nullptr;
    QCheckBox* chbUseSourceDirectoryForOutput = nullptr;
    QCheckBox* chbUseNumericTmpFileDirectory = nullptr;

    QCheckBox* chbLogToFile = nullptr;
    QComboBox* cmbMaxUiLogLines = nullptr;
};
