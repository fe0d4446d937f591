// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SourceListModel.h"

#include <QColor>
#include <QPoint>
#include <QFile>
#include <QPalette>
#include <QWidget>

#include <algorithm>

#include "app/SourceList.h"
#include "app/StatusDelegate.h"

namespace {

// Answers a table view from the list core on demand: data() looks up the record behind a row on
// each call and turns its fields into text, a tooltip, a bar position or a text colour. The view
// knows only the row count last passed to setCount(), so the list's own size can differ from it in
// between. No dataChanged is emitted here, so repainting after a record changes has to be
// triggered elsewhere.
QString fromNative(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// A colour of the given hue as light or dark as the palette's text, held inside a band where
// the hue still shows: a dark red on a light theme, a light red on a dark one.
QColor textLike(const QPalette& palette, int hue)
{
    // Black text (lightness 0) gives 90, white text (255) gives 170.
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
    // Checked against the list, not against count: the list may have shrunk since the last
    // setCount().
    if (row >= list.sourceFileRows.size())
        return {};
    const SourceFile& r = *list.sourceFileRows[row];
    const bool failed = r.status.load() == SourceFile::Failed;
    if (role == Qt::DisplayRole)
        return fromNative(cellText(r, index.column()));
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
        return failed ? fromNative(r.failureReason()) : QVariant();
    if (role == StatusDelegate::ProgressRole) {
        if (index.column() != ColumnStatus)
            return {};
        const int32_t status = r.status.load(std::memory_order_acquire);
        const uint32_t total = r.progressTotal.load();
        // Until a total is known the cell has no bar. The two counters are loaded separately, so
        // done is capped: 205 of 200 becomes 200.
        if ((status == SourceFile::Converting || status == SourceFile::RenderingPdf) && total > 0)
            return QPoint(static_cast<int>(std::min(r.progressDone.load(), total)), static_cast<int>(total));
        // Packing has no count to show, so its bar is simply full.
        if (status == SourceFile::Packing)
            return QPoint(1, 1);
        return {};
    }
    if (role != Qt::ForegroundRole)
        return {};
    // A failed book is an error; a book with no picture, or one that came out no smaller, a warning.
    const bool noPictures = r.contentChecked.load(std::memory_order_acquire) && r.imageCount == 0;
    // The size is read only after its flag is seen set, and the acquire load keeps that order. An
    // equal size also counts as nothing saved.
    const bool nothingSaved = r.outputSizeKnown.load(std::memory_order_acquire) && r.outputSize >= r.fileSize;
    const QPalette palette = view->palette();
    // Failure is tested first, so a failed row is red even when a warning applies too.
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
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void SourceListModel::setCount(int rows)
{
    if (rows > count) {
        // New rows are announced as appended: going from 3 to 5 inserts rows 3 to 4. count must
        // change between the begin and end calls, as Qt requires; an equal count signals nothing.
        beginInsertRows(QModelIndex(), count, rows - 1);
        count = rows;
        endInsertRows();
    } else if (rows < count) {
        beginResetModel();
        count = rows;
        endResetModel();
    }
}
