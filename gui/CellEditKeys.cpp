// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CellEditKeys.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

bool CellEditKeys::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor == nullptr || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool forward = key->key() == Qt::Key_Tab;
    if (!forward && key->key() != Qt::Key_Backtab)
        return QStyledItemDelegate::eventFilter(object, event);
    // The editor lives in the view's viewport; the view takes the key once the editor is closed.
    QPointer<QAbstractItemView> view;
    for (QWidget* up = editor->parentWidget(); up != nullptr && view == nullptr; up = up->parentWidget())
        view = qobject_cast<QAbstractItemView*>(up);
    if (view == nullptr || view->model() == nullptr)
        return QStyledItemDelegate::eventFilter(object, event);
    const QModelIndex cell = view->currentIndex();
    const bool withinRow = forward ? cell.column() + 1 < view->model()->columnCount(cell.parent()) : cell.column() > 0;
    if (withinRow && !key->modifiers().testFlag(Qt::ControlModifier))
        return QStyledItemDelegate::eventFilter(object, event);
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    if (view != nullptr)
        QCoreApplication::sendEvent(view, &again);
    return true;
}
