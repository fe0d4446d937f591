// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DirectoryChooser.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "gui/Texts.h"

DirectoryChooser::DirectoryChooser(QWidget* parent, const QString& caption, const QString& start)
    : QFileDialog(parent, caption, start)
{
    setObjectName("dlgSelectDirectory");
    setFileMode(QFileDialog::Directory);
    // Our own chooser on every desktop, so a typed new folder is offered the same way everywhere.
    setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
        // Runs after the chooser's own update of its button, which would disable it again.
        connect(name, &QLineEdit::textChanged, this,
                [this] { QTimer::singleShot(0, this, &DirectoryChooser::enableChooseForTypedName); });
    }
}

void DirectoryChooser::enableChooseForTypedName()
{
    const auto* name = findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = findChild<QDialogButtonBox*>("buttonBox");
    if (name == nullptr || buttons == nullptr || name->text().trimmed().isEmpty())
        return;
    if (QPushButton* choose = buttons->button(QDialogButtonBox::Open))
        choose->setEnabled(true);
}

void DirectoryChooser::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
        const QString folder = QDir::toNativeSeparators(chosen.front());
        if (QMessageBox::question(this, windowTitle(), texts::createMissingFolder(folder),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
            return;
        if (!QDir().mkpath(chosen.front())) {
            QMessageBox::warning(this, windowTitle(), texts::folderNotCreated(folder));
            return;
        }
    }
    QFileDialog::accept();
}
