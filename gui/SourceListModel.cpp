// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SourceListModel.h"

#include <QColor>
#include <QPoint>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>
#include <QWidget>

#include <unistd.h>

#include <algorithm>

#include "gui/StatusDelegate.h"
#include "list/SourceList.h"

namespace {

const QString rowsMimeType = QStringLiteral("application/x-inkfold-rows");

QString fromNative(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// A colour of the given hue as light or dark as the palette's text, held inside a band where
// the hue still shows: a dark red on a light theme, a light red on a dark one.
QColor textLike(const QPalette& palette, int hue)
{
    const int lightness = std::clamp(palette.color(QPalette::Text).lightness(), 90, 170);
    return QColor::fromHsl(hue, 200, lightness);
}

}  // namespace

SourceListModel::SourceListModel(const SourceList& sourceList, const QWidget* tableView, QObject* parent)
    : QAbstractTableModel(parent), list(sourceList), view(tableView)
{
}

int SourceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count; }

int SourceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= list.sourceFileRows.size())
        return {};
    const SourceFile& r = *list.sourceFileRows[row];
    const bool failed = shownStatus(r) == SourceFile::Failed;
    if (role == Qt::DisplayRole)
        return fromNative(cellText(r, index.column()));
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
        return failed ? fromNative(r.failureReason()) : QVariant();
    if (role == StatusDelegate::ProgressRole) {
        if (index.column() != ColumnStatus)
            return {};
        const int32_t status = r.status.load(std::memory_order_acquire);
        const uint32_t total = r.progressTotal.load();
        if ((status == SourceFile::Converting || status == SourceFile::RenderingPdf) && total > 0)
            return QPoint(static_cast<int>(std::min(r.progressDone.load(), total)), static_cast<int>(total));
        if (status == SourceFile::Packing)
            return QPoint(1, 1);
        return {};
    }
    if (role != Qt::ForegroundRole)
        return {};
    // A failed book is an error; a book with no picture, or one that came out no smaller, a warning.
    const bool noPictures = r.contentChecked.load(std::memory_order_acquire) && r.imageCount == 0;
    const bool nothingSaved = r.outputSizeKnown.load(std::memory_order_acquire) && r.outputSize >= r.fileSize;
    const QPalette palette = view->palette();
    if (failed)
        return textLike(palette, 0);
    if (noPictures || nothingSaved)
        return textLike(palette, 32);
    return {};
}

QVariant SourceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromUtf8(listColumns[static_cast<std::size_t>(section)].caption);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const
{
    // Rows are dropped between rows, never onto one.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
}

QStringList SourceListModel::mimeTypes() const { return {rowsMimeType}; }

QMimeData* SourceListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && static_cast<std::size_t>(index.row()) < list.sourceFileRows.size())
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The records, not their row numbers: rows may be taken out while the drag goes on.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(::getpid()) << quintptr(this) << qint64(rows.size());
    for (int row : rows)
        out << quintptr(list.sourceFileRows[static_cast<std::size_t>(row)]);
    auto* data = new QMimeData;
    data->setData(rowsMimeType, bytes);
    return data;
}

Qt::DropActions SourceListModel::supportedDropActions() const { return Qt::MoveAction; }

std::vector<std::size_t> SourceListModel::draggedRows(const QMimeData* data) const
{
    if (data == nullptr || !data->hasFormat(rowsMimeType))
        return {};
    QDataStream in(data->data(rowsMimeType));
    qint64 pid = 0;
    quintptr model = 0;
    qint64 dragged = 0;
    in >> pid >> model >> dragged;
    if (in.status() != QDataStream::Ok || pid != ::getpid() || model != quintptr(this) || dragged < 0)
        return {};
    std::vector<std::size_t> rows;
    for (qint64 i = 0; i < dragged && in.status() == QDataStream::Ok; ++i) {
        quintptr record = 0;
        in >> record;
        // Compared as numbers only: a record taken out since is no longer found.
        const auto at = std::find_if(list.sourceFileRows.begin(), list.sourceFileRows.end(),
                                     [record](const SourceFile* r) { return quintptr(r) == record; });
        if (at != list.sourceFileRows.end())
            rows.push_back(static_cast<std::size_t>(at - list.sourceFileRows.begin()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool SourceListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex& parent) const
{
    return action == Qt::MoveAction && !parent.isValid() && !draggedRows(data).empty();
}

bool SourceListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !rowsDropped)
        return false;
    // Dropped below the last row, on the empty part of the view: to the end.
    const std::size_t before = row < 0 || row > count ? static_cast<std::size_t>(count) : static_cast<std::size_t>(row);
    rowsDropped(draggedRows(data), before);
    return true;
}

void SourceListModel::setCount(int rows)
{
    if (rows > count) {
        beginInsertRows(QModelIndex(), count, rows - 1);
        count = rows;
        endInsertRows();
    } else if (rows < count) {
        beginResetModel();
        count = rows;
        endResetModel();
    }
}
