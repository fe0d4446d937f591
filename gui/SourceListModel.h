// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <functional>
#include <vector>

class SourceList;
class QWidget;

// The rows as the table sees them: texts come from the list core when a cell is painted;
// nothing is stored here but the row count the window last set.
class SourceListModel : public QAbstractTableModel {
public:
    // `view` lends its palette to the row colours, so they follow a light or a dark theme.
    SourceListModel(const SourceList& sourceList, const QWidget* view, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows dragged within the view: they carry this model's mark, so that only a drop on the
    // list they came from moves them (rows of another window's list are not this list's).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Called for dropped rows (row numbers as they are at the drop, sorted) to stand before row
    // `before` (the row count: at the end); the window moves them as "Move up" does.
    std::function<void(const std::vector<std::size_t>& rows, std::size_t before)> rowsDropped;

    // Sets the row count to the list's. A grown list keeps the selection; a shrunk one starts afresh,
    // because rows were taken out from anywhere.
    void setCount(int rows);

private:
    // The dragged rows, or none when the data is not a drag from this model.
    std::vector<std::size_t> draggedRows(const QMimeData* data) const;

    const SourceList& list;
    const QWidget* view;
    int count = 0;
};
