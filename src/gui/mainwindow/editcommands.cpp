#include "gui/mainwindow/editcommands.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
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

// Lists and tables answer Select All, copy their current item's text and,
// in this application, delete their selected rows on the Delete key.
bool itemViewApplies(const QAbstractItemView &view, EditCommand command)
{
    const QAbstractItemModel *model = view.model();
    if (!model || !view.selectionModel())
        return false;
    switch (command) {
    case EditCommand::copy:
        return view.currentIndex().isValid();
    case EditCommand::deleteSelection:
        return view.selectionModel()->hasSelection();
    case EditCommand::selectAll:
        return model->rowCount(view.rootIndex()) > 0
            && (view.selectionMode() == QAbstractItemView::ExtendedSelection
                || view.selectionMode() == QAbstractItemView::MultiSelection
                || view.selectionMode() == QAbstractItemView::ContiguousSelection);
    case EditCommand::cut:
    case EditCommand::paste:
        return false;
    }
    return false;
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

bool EditCommands::applies(EditCommand command) const
{
    QWidget *focus = focusWidget();
    if (!focus)
        return false;
    for (QWidget *widget = focus; widget; widget = widget->parentWidget())
        if (auto *target = dynamic_cast<EditTarget *>(widget))
            return target->canEdit(command);
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->lineEdit())
        return lineEditApplies(*combo->lineEdit(), command);
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return lineEditApplies(*line, command);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
        if (auto *line = spin->findChild<QLineEdit *>())
            return lineEditApplies(*line, command);
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return textEditApplies(*text, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return textEditApplies(*plain, command);
    // A screen watching keys for itself (the set editor's slot keys) claims
    // the ones it takes before any shortcut sees them.
    const QKeySequence sequence = keyFor(command);
    if (!sequence.isEmpty()) {
        const QKeyCombination combination = sequence[0];
        QKeyEvent claim(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
        claim.ignore();
        QCoreApplication::sendEvent(focus, &claim);
        if (claim.isAccepted())
            return true;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(focus))
        return itemViewApplies(*view, command);
    return false;
}

void EditCommands::perform(EditCommand command)
{
    QWidget *focus = focusWidget();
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
