// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "model/Resizecfg.h"

// The widget of that object name and type inside `parent`; a missing one ends the test run, because
// every step after it would only report a null pointer.
template <typename T>
T* widget(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// Runs `action` on the next modal dialog of type T that opens (for example the message box that a
// click brings up and waits in), so a test can read and close it; a dialog the action left open is
// rejected. Gives up after `timeoutMs`.
template <typename T>
void onNextModal(std::function<void(T*)> action, int timeoutMs = 5000)
{
    auto* poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, action, timeoutMs] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(dialog);
            // An action cut short by a failed check must not leave the test waiting on the dialog.
            if (dialog->isVisible())
                dialog->reject();
            return;
        }
        if ((*waited += poll->interval()) > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// Remembers the text of the next message box and closes it.
inline void closeNextMessageBox(QString* text)
{
    onNextModal<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->done(QMessageBox::Ok);
    });
}

// Every field of a resize choice in one text, so a comparison names the field that differs.
inline QString describe(const ResizeCfg& cfg)
{
    return QString("mode %1 condition %2 pct %3 threshold %4 target %5")
        .arg(cfg.resizeMode)
        .arg(cfg.conditionalResizeMode)
        .arg(cfg.resizePct)
        .arg(cfg.resizeThreshold)
        .arg(cfg.resizeTarget);
}

// Types `text` over what the edit held, key by key as the user does.
inline void replaceText(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The ways out of a dialog other than Apply, as rows of a test's `how` column.
inline void addLeavingWays()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("close box") << "close";
}

// Leaves the dialog without applying: by its Cancel button, the Escape key, or its close box.
inline void leaveWithoutApply(QDialog* dialog, const QString& how)
{
    if (how == "cancel")
        widget<QPushButton>(dialog, "btnCancel")->click();
    else if (how == "escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
}
