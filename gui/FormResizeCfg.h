// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include "model/Resizecfg.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QWidget;

// The per-file resize dialog: shows and edits `cfg`; exec() returns Accepted after a valid Apply.
// The caller fills `cfg` before every showing; the controls are refilled from it when the dialog
// appears, so what the user sees always comes from the record handed in.
class TfrmResizeCfg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResizeCfg(QWidget* parent = nullptr);

    ResizeCfg cfg;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillControls();
    void cbResizeModeChange();
    void btnApplyClick();

    QComboBox* cbResizeMode = nullptr;
    QLabel* lblResizeTo = nullptr;
    QComboBox* cbResizePct = nullptr;
    QLabel* lblResizeToPct = nullptr;
    QLabel* lblResizeIf = nullptr;
    QComboBox* cbConditionalResizeMode = nullptr;
    QLabel* lblThan = nullptr;
    QLineEdit* edResizeThreshold = nullptr;
    QLabel* lblResizeIfPxTo = nullptr;
    QLineEdit* edResizeTarget = nullptr;
    QLabel* lblResizeIfPx = nullptr;
};
