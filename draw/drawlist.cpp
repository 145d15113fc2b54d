/*
 * Moves the current row with a flag raised, which makes the two change handlers bypass QListWidget
 * for the item view's own versions.
 */
#include "draw/drawlist.h"

#include <QScopedValueRollback>

void DrawList::setCurrentRowQuietly(int row)
{
    // Both handlers run inside setCurrentRow, so the flag must last until this returns; leaving
    // the scope restores its earlier value.
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    setCurrentRow(row);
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
