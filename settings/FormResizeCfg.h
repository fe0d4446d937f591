#pragma once

#include <QDialog>

#include "app/Resizecfg.h"

// The per-file resize dialog: shows and edits `cfg`; exec() returns Accepted after a valid Apply.
class TfrmResizeCfg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResizeCfg(QWidget* parent = nullptr);

    ResizeCfg cfg;
};
