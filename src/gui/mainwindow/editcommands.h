#pragma once

#include "gui/common/edittarget.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QUndoStack;
class QWidget;

namespace tarnwick::gui::mainwindow {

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

    // The screen the window shows; when it is an EditTarget it answers the
    // commands it takes wherever the focus is in the window.
    void setScreen(std::function<QWidget *()> screen) { m_screen = std::move(screen); }

    // Gives the command to the focused widget when it is an EditTarget or a
    // text field, else to the EditTargets above it and the screen, else to
    // the focused list's or table's own slots.
    void perform(EditCommand command);
    // Whether the command would do something for the focused widget, asked
    // in the same order.
    bool applies(EditCommand command) const;

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    QAction *action(EditCommand command) const;

private:
    QWidget *focusWidget() const;
    // The EditTargets above the focus, nearest first, then the screen.
    QList<EditTarget *> targetsFor(QWidget *focus) const;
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
    std::function<QWidget *()> m_screen;
};

} // namespace tarnwick::gui::mainwindow
