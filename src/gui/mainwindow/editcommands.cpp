#include "gui/mainwindow/editcommands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QUndoStack>
#include <QWidget>

namespace tarnwick::gui {

namespace {

QKeySequence keyFor(EditCommand command)
{
    switch (command) {
    case EditCommand::cut:
        return QKeySequence::Cut;
    case EditCommand::copy:
        return QKeySequence::Copy;
    case EditCommand::paste:
        return QKeySequence::Paste;
    case EditCommand::deleteSelection:
        return QKeySequence::Delete;
    case EditCommand::selectAll:
        return QKeySequence::SelectAll;
    }
    return {};
}

} // namespace

EditCommands::EditCommands(QUndoStack &undoStack, QWidget &window, QObject *parent)
    : QObject(parent)
    , m_undoStack(undoStack)
    , m_window(window)
{
    m_undo = m_undoStack.createUndoAction(this, QStringLiteral("Undo"));
    m_undo->setObjectName(QStringLiteral("editUndo"));
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = m_undoStack.createRedoAction(this, QStringLiteral("Redo"));
    m_redo->setObjectName(QStringLiteral("editRedo"));
    m_redo->setShortcut(QKeySequence::Redo);

    auto make = [this](const QString &text, const char *name, EditCommand command) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keyFor(command));
        // Widgets that handle the key themselves (text fields) keep it.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        return action;
    };
    m_cut = make(QStringLiteral("Cut"), "editCut", EditCommand::cut);
    m_copy = make(QStringLiteral("Copy"), "editCopy", EditCommand::copy);
    m_paste = make(QStringLiteral("Paste"), "editPaste", EditCommand::paste);
    m_delete = make(QStringLiteral("Delete"), "editDelete", EditCommand::deleteSelection);
    m_selectAll = make(QStringLiteral("Select All"), "editSelectAll", EditCommand::selectAll);
}

void EditCommands::addTo(QMenu *menu)
{
    menu->addAction(m_undo);
    menu->addAction(m_redo);
    menu->addSeparator();
    menu->addAction(m_cut);
    menu->addAction(m_copy);
    menu->addAction(m_paste);
    menu->addAction(m_delete);
    menu->addSeparator();
    menu->addAction(m_selectAll);
}

QAction *EditCommands::action(EditCommand command) const
{
    switch (command) {
    case EditCommand::cut:
        return m_cut;
    case EditCommand::copy:
        return m_copy;
    case EditCommand::paste:
        return m_paste;
    case EditCommand::deleteSelection:
        return m_delete;
    case EditCommand::selectAll:
        return m_selectAll;
    }
    return nullptr;
}

void EditCommands::perform(EditCommand command)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != m_window.window())
        focus = m_window.window()->focusWidget();
    if (!focus)
        return;
    for (QWidget *widget = focus; widget; widget = widget->parentWidget())
        if (auto *target = dynamic_cast<EditTarget *>(widget); target && target->performEdit(command))
            return;
    // Everything else answers the command as its standard key, directly, so
    // the menu's own shortcut doesn't see it again.
    const QKeySequence sequence = keyFor(command);
    if (sequence.isEmpty())
        return;
    const QKeyCombination combination = sequence[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
}

} // namespace tarnwick::gui
