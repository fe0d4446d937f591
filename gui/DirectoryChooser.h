// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>

// The folder chooser of the settings dialog. The user may type a folder that does not exist
// yet: the chooser asks whether to create it, creates it, and returns it.
class DirectoryChooser : public QFileDialog {
public:
    DirectoryChooser(QWidget* parent, const QString& caption, const QString& start);

    void accept() override;

private:
    // The toolkit's chooser disables its button for a folder that does not exist.
    void enableChooseForTypedName();
};
