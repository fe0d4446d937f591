#pragma once

#include <QDialog>

#include "settings/Settings.h"

// The settings dialog: edits a working copy of *settings; Apply copies it back.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // The record the dialog edits; set by the main window before exec().
    Settings* settings = nullptr;
};
