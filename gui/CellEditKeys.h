// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// A table's cell editor that the keyboard can always leave: Tab and Shift+Tab move to the next
// or previous cell of the same row (a new row is typed key, Tab, value), and from its last or
// first cell leave the table as they leave it outside an editor; Ctrl+Tab goes on to the tabs
// around the table. The edit is kept, as Enter keeps it. Qt's own editor takes every Tab to edit
// the next cell, from the last round to the first, so a table being edited held the keyboard.
class CellEditKeys : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};
