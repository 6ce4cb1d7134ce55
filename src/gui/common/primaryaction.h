#pragma once

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace tarnwick::gui {

// Return and Enter (the keypad's too) without other modifiers: the keys that
// start what a double-click starts.
inline bool isPrimaryActionKey(const QKeyEvent *event)
{
    const auto key = event->key();
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeypadModifier;
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && others == Qt::NoModifier;
}

// The row a key-started primary action acts on: the current row when it is
// selected, else the first selected row; -1 with nothing selected.
inline int primaryActionRow(const QAbstractItemView *view)
{
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection)
        return -1;
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return current.row();
    const QModelIndexList rows = selection->selectedRows();
    int first = -1;
    for (const QModelIndex &index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

} // namespace tarnwick::gui
