// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>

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

    // Sets the row count to the list's. A grown list keeps the selection; a shrunk one starts afresh,
    // because rows were taken out from anywhere.
    void setCount(int rows);

private:
    const SourceList& list;
    const QWidget* view;
    int count = 0;
};
