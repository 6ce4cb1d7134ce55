#pragma once

#include "gui/common/edittarget.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QUndoStack;
class QWidget;

namespace tarnwick::gui {

// A window's Edit menu: Undo and Redo of the window's undo stack, naming the
// step they take back or do again, and Cut, Copy, Paste, Delete and Select
// All for whatever holds the focus in that window. While the menu is open
// these five are enabled only where they would do something; closed, they
// stay enabled so their shortcuts reach the focus as the keys always did.
class EditCommands : public QObject
{
    Q_OBJECT
public:
    EditCommands(QUndoStack &undoStack, QWidget &window, QObject *parent = nullptr);

    // Fills `menu`.
    void addTo(QMenu *menu);

    // Sends the command to the focused widget of the window: to the nearest
    // EditTarget at or above it, else as the command's standard key.
    void perform(EditCommand command);
    // Whether the command would do something for the focused widget: what
    // the nearest EditTarget says, else what a text field allows, else
    // whether something claims the command's key.
    bool applies(EditCommand command) const;

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    QAction *action(EditCommand command) const;

private:
    QWidget *focusWidget() const;
    void showApplicable();
    void enableAll();

    QUndoStack &m_undoStack;
    QWidget &m_window;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_selectAll = nullptr;
    QPointer<QWidget> m_lastFocus;
};

} // namespace tarnwick::gui
