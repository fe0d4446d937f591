// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/StatusDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace {

// The room the style keeps around a bar's text, beside the cell's own margin.
constexpr int textPadding = 16;

}  // namespace

void StatusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's selection still shows behind the bar.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QPoint counts = progress.toPoint();
    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.minimum = 0;
    bar.maximum = std::max(counts.y(), 1);
    bar.progress = std::min(counts.x(), bar.maximum);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

QSize StatusDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(ProgressRole).isValid())
        size.setWidth(std::max(size.width(), widthFor(option.widget, index.data(Qt::DisplayRole).toString())));
    return size;
}

int StatusDelegate::widthFor(const QWidget* view, const QString& text)
{
    const QFontMetrics metrics = view != nullptr ? view->fontMetrics() : QFontMetrics(QApplication::font());
    return metrics.horizontalAdvance(text) + textPadding;
}
