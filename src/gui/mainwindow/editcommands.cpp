#include "gui/mainwindow/editcommands.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QUndoStack>
#include <QWidget>

namespace tarnwick::gui::mainwindow {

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

bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

// What a line edit would do with the command; echo modes other than Normal
// never give their text away.
bool lineEditApplies(const QLineEdit &line, EditCommand command)
{
    const bool selected = line.hasSelectedText();
    const bool shown = line.echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::cut:
        return selected && shown && !line.isReadOnly();
    case EditCommand::copy:
        return selected && shown;
    case EditCommand::paste:
        return !line.isReadOnly() && clipboardHasText();
    case EditCommand::deleteSelection:
        return selected && !line.isReadOnly();
    case EditCommand::selectAll:
        return !line.text().isEmpty();
    }
    return false;
}

template<typename Edit>
bool textEditApplies(const Edit &edit, EditCommand command)
{
    const bool selected = edit.textCursor().hasSelection();
    switch (command) {
    case EditCommand::cut:
    case EditCommand::deleteSelection:
        return selected && !edit.isReadOnly();
    case EditCommand::copy:
        return selected;
    case EditCommand::paste:
        return !edit.isReadOnly() && edit.canPaste();
    case EditCommand::selectAll:
        return !edit.document()->isEmpty();
    }
    return false;
}

// Text fields answer the commands through their own slots.
bool lineEditPerform(QLineEdit &line, EditCommand command)
{
    switch (command) {
    case EditCommand::cut:
        if (line.isReadOnly())
            line.copy();
        else
            line.cut();
        return true;
    case EditCommand::copy:
        line.copy();
        return true;
    case EditCommand::paste:
        if (!line.isReadOnly())
            line.paste();
        return true;
    case EditCommand::deleteSelection:
        if (!line.isReadOnly())
            line.del();
        return true;
    case EditCommand::selectAll:
        line.selectAll();
        return true;
    }
    return false;
}

template<typename Edit>
bool textEditPerform(Edit &edit, EditCommand command)
{
    switch (command) {
    case EditCommand::cut:
        if (edit.isReadOnly())
            edit.copy();
        else
            edit.cut();
        return true;
    case EditCommand::copy:
        edit.copy();
        return true;
    case EditCommand::paste:
        if (!edit.isReadOnly())
            edit.paste();
        return true;
    case EditCommand::deleteSelection:
        if (!edit.isReadOnly()) {
            QTextCursor cursor = edit.textCursor();
            cursor.removeSelectedText();
            edit.setTextCursor(cursor);
        }
        return true;
    case EditCommand::selectAll:
        edit.selectAll();
        return true;
    }
    return false;
}

// The text field a focused widget edits through, if any.
QLineEdit *lineEditOf(QWidget *focus)
{
    if (auto *combo = qobject_cast<QComboBox *>(focus))
        return combo->lineEdit();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return line;
    if (qobject_cast<QAbstractSpinBox *>(focus))
        return focus->findChild<QLineEdit *>();
    return nullptr;
}

} // namespace

EditCommands::EditCommands(QUndoStack &undoStack, QWidget &window, QObject *parent)
    : QObject(parent)
    , m_undoStack(undoStack)
    , m_window(window)
{
    // The menu bar takes the focus while it is worked from the keyboard and
    // gives it back afterwards; the menu answers for the widget it will get.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!qobject_cast<QMenuBar *>(now))
            m_lastFocus = now && now->window() == m_window.window() ? now : nullptr;
    });

    m_undo = m_undoStack.createUndoAction(this, QStringLiteral("&Undo"));
    m_undo->setObjectName(QStringLiteral("editUndo"));
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = m_undoStack.createRedoAction(this, QStringLiteral("&Redo"));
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
    m_cut = make(QStringLiteral("Cu&t"), "editCut", EditCommand::cut);
    m_copy = make(QStringLiteral("&Copy"), "editCopy", EditCommand::copy);
    m_paste = make(QStringLiteral("&Paste"), "editPaste", EditCommand::paste);
    m_delete = make(QStringLiteral("&Delete"), "editDelete", EditCommand::deleteSelection);
    m_selectAll = make(QStringLiteral("Select &All"), "editSelectAll", EditCommand::selectAll);
}

void EditCommands::addTo(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, &EditCommands::showApplicable);
    connect(menu, &QMenu::aboutToHide, this, &EditCommands::enableAll);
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

QWidget *EditCommands::focusWidget() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != m_window.window())
        focus = m_window.window()->focusWidget();
    if (qobject_cast<QMenuBar *>(focus))
        return m_lastFocus;
    return focus;
}

void EditCommands::showApplicable()
{
    for (const EditCommand command : {EditCommand::cut, EditCommand::copy, EditCommand::paste,
                                      EditCommand::deleteSelection, EditCommand::selectAll})
        action(command)->setEnabled(applies(command));
}

void EditCommands::enableAll()
{
    // A disabled action's shortcut would not fire, and the state would go
    // stale as soon as the focus, a selection or the clipboard changed.
    for (QAction *each : {m_cut, m_copy, m_paste, m_delete, m_selectAll})
        each->setEnabled(true);
}

QList<EditTarget *> EditCommands::targetsFor(QWidget *focus) const
{
    QList<EditTarget *> targets;
    for (QWidget *widget = focus->parentWidget(); widget; widget = widget->parentWidget())
        if (auto *target = dynamic_cast<EditTarget *>(widget))
            targets.append(target);
    // The screen answers for the slots it keeps selected wherever the focus
    // is in its window, as its keys do.
    if (m_screen)
        if (auto *screen = dynamic_cast<EditTarget *>(m_screen()); screen && !targets.contains(screen))
            targets.append(screen);
    return targets;
}

bool EditCommands::applies(EditCommand command) const
{
    QWidget *focus = focusWidget();
    if (!focus)
        return false;
    // A focused target speaks for itself alone; text fields keep their
    // commands; a target above the focus, or the screen, speaks for what
    // it takes.
    if (auto *own = dynamic_cast<EditTarget *>(focus))
        return own->canEdit(command);
    if (QLineEdit *line = lineEditOf(focus))
        return lineEditApplies(*line, command);
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return textEditApplies(*text, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return textEditApplies(*plain, command);
    for (EditTarget *target : targetsFor(focus))
        if (target->canEdit(command))
            return true;
    if (auto *view = qobject_cast<QAbstractItemView *>(focus))
        return itemview::canEdit(*view, command);
    return false;
}

void EditCommands::perform(EditCommand command)
{
    // Every command goes to a slot of the focused widget or of its screen,
    // never back through the keyboard: a key sent to a widget of the active
    // window passes the shortcut map again and would trigger this very
    // command without end.
    QWidget *focus = focusWidget();
    if (!focus)
        return;
    if (auto *own = dynamic_cast<EditTarget *>(focus); own && own->performEdit(command))
        return;
    if (QLineEdit *line = lineEditOf(focus)) {
        lineEditPerform(*line, command);
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        textEditPerform(*text, command);
        return;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        textEditPerform(*plain, command);
        return;
    }
    for (EditTarget *target : targetsFor(focus))
        if (target->performEdit(command))
            return;
    if (auto *view = qobject_cast<QAbstractItemView *>(focus))
        itemview::performEdit(*view, command);
}

} // namespace tarnwick::gui::mainwindow
