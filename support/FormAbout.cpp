#include "FormAbout.h"

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) { setObjectName("frmAbout"); }
