#include "FormResizeCfg.h"

TfrmResizeCfg::TfrmResizeCfg(QWidget* parent) : QDialog(parent) { setObjectName("frmResizeCfg"); }
