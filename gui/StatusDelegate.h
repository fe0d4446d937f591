// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// Paints the Status cell of a working row as a progress bar with the stage and its count on it
// ("Converting 23/200"); every other cell as usual.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The model's role for a cell's bar: a QPoint(done, total); none for a cell without a bar.
    static constexpr int ProgressRole = Qt::UserRole + 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width a Status cell needs for `text` on its bar, so that the text is never cut.
    static int widthFor(const QWidget* view, const QString& text);
};
