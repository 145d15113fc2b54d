#include "draw/drawlist.h"

#include <QItemSelectionModel>
#include <QScopedValueRollback>

void DrawList::setCurrentRowQuietly(int row)
{
    // Both handlers run inside setCurrentRow, so the flag must last until this returns; leaving
    // the scope restores its earlier value.
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    setCurrentRow(row);
}

void DrawList::setNames(const QStringList &names)
{
    // Most draws are of the list the draw before had: its entries stay, which spares making one for every
    // name and laying them all out again.
    bool same = count() == names.size();
    for (int row = 0; same && row < names.size(); ++row)
        same = item(row)->text() == names.at(row);
    if (!same) {
        clear();
        addItems(names);
        return;
    }
    selectionModel()->clear();
}

// QListView's own versions add the accessibility events to what the item view does.
void DrawList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (m_quiet)
        QAbstractItemView::currentChanged(current, previous);
    else
        QListWidget::currentChanged(current, previous);
}

void DrawList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (m_quiet)
        QAbstractItemView::selectionChanged(selected, deselected);
    else
        QListWidget::selectionChanged(selected, deselected);
}
