#include "FormSettings.h"

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent) { setObjectName("frmSettings"); }
