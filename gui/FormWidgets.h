// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

// Small builders for the settings forms: each control carries its designed name as object name.
namespace formwidgets {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

inline QLabel* label(const char* name, const char* caption, QWidget* parent)
{
    return named(new QLabel(QString::fromUtf8(caption), parent), name);
}

// Edits use Courier New where the desktop has it, else its own fixed-pitch font.
inline QLineEdit* fixedPitchEdit(const char* name, QWidget* parent)
{
    auto* edit = named(new QLineEdit(parent), name);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontDatabase::hasFamily("Courier New"))
        font.setFamily("Courier New");
    edit->setFont(font);
    return edit;
}

// A drop-down list that offers only its items (no typing).
inline QComboBox* dropDownList(const char* name, const QStringList& items, QWidget* parent)
{
    auto* list = named(new QComboBox(parent), name);
    list->addItems(items);
    return list;
}

// The bottom panel with "Apply" and "Cancel", right-aligned.
struct ApplyCancelPanel {
    QWidget* panel;
    QPushButton* apply;
    QPushButton* cancel;
};

inline ApplyCancelPanel applyCancelPanel(QWidget* parent)
{
    auto* panel = named(new QWidget(parent), "pnlBottom");
    auto* apply = named(new QPushButton("&Apply", panel), "btnApply");
    auto* cancel = named(new QPushButton("&Cancel", panel), "btnCancel");
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    return {panel, apply, cancel};
}

}  // namespace formwidgets
