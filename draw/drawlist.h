#pragma once

#include <QListWidget>

// The draw list. The stepping moves its current entry at every tick; told to a screen reader as a focus
// change each time, that is dozens of events a second, and the reader falls seconds behind, so that it
// speaks the outcome long after the result window has come up. The stepping's moves therefore change the
// highlight without that. The user's own moves are told as in any list.
class DrawList : public QListWidget {
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    void setCurrentRowQuietly(int row);

    // The names to draw from, as a fresh list: nothing current and nothing selected, as after clear() and
    // addItems().
    void setNames(const QStringList &names);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    bool m_quiet = false;
};
