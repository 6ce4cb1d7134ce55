/*
 * Drives the Edit menu of a real main window and checks that its commands reach the widget or
 * screen that has the focus. The fixture opens a set with one filled slot; the tests then move the
 * focus between slot grid, browser list, text field, library tables and sidebar. They cover the
 * commands' effects and undo names, the enabled states while the menu is open, and what each
 * command does when called directly. Focus, selection and clipboard carry over between steps, so
 * many expectations depend on what ran before them.
 */
#include "gui/app/apptest.h"

#include "gui/mainwindow/editcommands.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotgrid.h"
#include "gui/sources/sourcesview.h"
#include "support/samplerecord.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUndoStack>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

library::Sample sampleNamed(const QString &name)
{
    library::Sample sample = tarnwick::testing::sampleRecord(name);
    sample.peaks = std::vector<float>(160, 0.3f);
    return sample;
}

// A window showing the first set, with a sample "Kick" in slot 03.
class EditMenuTest : public AppTest
{
protected:
    // Fills the store before the window opens, then selects the set and takes its screen from the
    // content view. The ASSERT at the end leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would carry on with a null editor.
    void openSetWithKickInSlot3()
    {
        start();
        m_kick = sampleNamed(QStringLiteral("Kick"));
        store().setSamples({m_kick});
        m_setID = store().sets().front().id;
        // The index is the slot number and an empty optional is an empty slot, so the vector
        // describes the whole set, with only slot 3 filled.
        std::vector<std::optional<QUuid>> filled(100);
        filled[3] = m_kick.id;
        store().restoreSlots(filled, m_setID);
        m_window = openWindow();
        activate(m_window);
        m_window->content()->setSelection(gui::SidebarItem::set(m_setID));
        m_editor = qobject_cast<gui::seteditor::SetView *>(m_window->content()->detail());
        ASSERT_NE(m_editor, nullptr);
    }

    library::Sample m_kick;
    QUuid m_setID;
    gui::mainwindow::MainWindow *m_window = nullptr;
    // Points at the set screen as first opened. A test that shows another screen has to fetch
    // detail() again before it uses the editor.
    gui::seteditor::SetView *m_editor = nullptr;
};

} // namespace

TEST_F(EditMenuTest, EditMenuFollowsTheFocusAndNamesTheStep)
{
    ASSERT_NO_FATAL_FAILURE(openSetWithKickInSlot3());
    const library::Sample kick = m_kick;
    const QUuid setID = m_setID;
    gui::mainwindow::MainWindow *window = m_window;
    gui::mainwindow::ContentView *content = window->content();
    auto *editor = m_editor;
    gui::mainwindow::EditCommands *edit = window->editCommands();

    // Filling the slots in the fixture must not count as something the user can undo.
    EXPECT_FALSE(edit->undoAction()->isEnabled());
    // A payload of "slot:3" moves a slot, unlike a bare sample id, which assigns a sample. The
    // undo puts the sample back in 3 and the redo takes it to 10 again.
    editor->drop({QStringLiteral("slot:3")}, 10, Qt::NoModifier);
    EXPECT_EQ(edit->undoAction()->text(), QStringLiteral("&Undo Move Slot"));
    edit->undoAction()->trigger();
    EXPECT_EQ(store().set(setID)->slots[3], kick.id);
    EXPECT_EQ(edit->redoAction()->text(), QStringLiteral("&Redo Move Slot"));
    edit->redoAction()->trigger();
    EXPECT_EQ(store().set(setID)->slots[10], kick.id);

    // With the grid focused the menu's commands act on the slots.
    editor->tap(10, Qt::NoModifier);
    ASSERT_TRUE(editor->grid()->hasFocus());
    edit->action(gui::EditCommand::copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10\tKick"));
    editor->tap(20, Qt::NoModifier);
    edit->action(gui::EditCommand::paste)->trigger();
    EXPECT_EQ(store().set(setID)->slots[20], kick.id);
    EXPECT_EQ(edit->undoAction()->text(), QStringLiteral("&Undo Paste"));
    // The paste left slot 20 selected, so Delete acts on it without another tap.
    edit->action(gui::EditCommand::deleteSelection)->trigger();
    EXPECT_EQ(store().set(setID)->slots[20], std::nullopt);
    EXPECT_EQ(edit->undoAction()->text(), QStringLiteral("&Undo Clear Slots"));
    edit->action(gui::EditCommand::selectAll)->trigger();
    EXPECT_EQ(editor->selectedSlots().size(), 100u);

    // In a text field they edit the text.
    QLineEdit *filter = editor->browser()->filterField();
    filter->setFocus();
    filter->setText(QStringLiteral("snare"));
    edit->action(gui::EditCommand::selectAll)->trigger();
    // All 100 slots are still selected at this point. Had Cut gone to the grid, it would have
    // emptied slot 10, which is checked below, and put slot lines on the clipboard in place of the
    // word.
    edit->action(gui::EditCommand::cut)->trigger();
    EXPECT_EQ(filter->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("snare"));
    EXPECT_EQ(store().set(setID)->slots[10], kick.id);

    // Steps stay in the window's history after the screen is gone.
    content->setSelection(gui::SidebarItem::allSamples());
    QCoreApplication::processEvents();
    // The newest step is still the clearing of slot 20, as cutting text in the filter field added
    // none to this history.
    EXPECT_EQ(edit->undoAction()->text(), QStringLiteral("&Undo Clear Slots"));
    edit->undoAction()->trigger();
    EXPECT_EQ(store().set(setID)->slots[20], kick.id);
}

TEST_F(EditMenuTest, EditMenuEnablesOnlyWhatApplies)
{
    ASSERT_NO_FATAL_FAILURE(openSetWithKickInSlot3());
    const library::Sample kick = m_kick;
    const QUuid setID = m_setID;
    gui::mainwindow::MainWindow *window = m_window;
    gui::mainwindow::ContentView *content = window->content();
    auto *editor = m_editor;
    gui::mainwindow::EditCommands *edit = window->editCommands();
    auto *menu = window->findChild<QMenu *>(QStringLiteral("editMenu"));
    ASSERT_NE(menu, nullptr);
    QLineEdit *filter = editor->browser()->filterField();
    QClipboard *clipboard = QGuiApplication::clipboard();

    // Cut, Copy, Paste, Delete, Select All, as the open menu shows them.
    auto shown = [&] {
        // The signals are emitted by hand, so the menu never pops up and cannot take the focus
        // from the widget under test. The states have to be read before aboutToHide, because
        // closing the menu enables the commands again.
        Q_EMIT menu->aboutToShow();
        QString states;
        for (const auto command : {gui::EditCommand::cut, gui::EditCommand::copy, gui::EditCommand::paste,
                                   gui::EditCommand::deleteSelection, gui::EditCommand::selectAll})
            states += edit->action(command)->isEnabled() ? QLatin1Char('+') : QLatin1Char('-');
        Q_EMIT menu->aboutToHide();
        return states;
    };

    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        QString states;
    };
    // The rows build on each other and cannot be reordered: each starts with the focus, selection
    // and clipboard the previous one left. The signs stand for Cut, Copy, Paste, Delete and Select
    // All in that order, so "++-++" means that everything but Paste applies.
    const std::vector<Case> cases = {
        {"grid, no slot selected",
         [&] {
             // Tapping first gives the grid the focus, and Escape then drops the selection while
             // the focus stays there. Only Select All is left to offer.
             editor->tap(3, Qt::NoModifier);
             QTest::keyClick(editor->grid(), Qt::Key_Escape);
             clipboard->setText(QStringLiteral("foreign"));
         },
         "----+"},
        {"grid, a slot selected, foreign clipboard", [&] { editor->tap(3, Qt::NoModifier); }, "++-++"},
        {"grid, a slot selected, slots copied", [&] { edit->action(gui::EditCommand::copy)->trigger(); }, "+++++"},
        {"browser list, slots selected", [&] { editor->browser()->list()->setFocus(); }, "+++++"},
        {"browser list, no slot selected",
         [&] {
             // With slots still selected this row would repeat the previous one, where they answer
             // although the list has the focus. Paste goes off even though copied slots are still
             // on the clipboard, since no slot is selected to receive them. The empty text field
             // in the next row can paste, because a slot copy also carries plain text.
             editor->setSelectedSlots({});
             editor->browser()->list()->selectionModel()->clear();
             editor->browser()->list()->setCurrentIndex({});
         },
         "----+"},
        {"empty text field, text on the clipboard", [&] { filter->setFocus(); }, "--+--"},
        {"text field without selection",
         [&] {
             filter->setText(QStringLiteral("snare"));
             filter->deselect();
         },
         "--+-+"},
        {"text field with selection", [&] { filter->selectAll(); }, "+++++"},
        {"text field, empty clipboard", [&] { clipboard->clear(); }, "++-++"},
        {"read-only text field",
         [&] {
             // The text stays selected from the rows above, so Copy still applies. Cut, Paste and
             // Delete would change the field and go off, even with text on the clipboard.
             filter->setReadOnly(true);
             clipboard->setText(QStringLiteral("x"));
         },
         "-+--+"},
        {"nothing focused",
         [&] {
             // The field is made editable again because it is used once more after the table. With
             // no focused widget there is nothing to answer, so even Select All goes off.
             filter->setReadOnly(false);
             filter->clearFocus();
         },
         "-----"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(shown(), c.states);
    }

    // Worked from the keyboard, the menu bar holds the focus while the menu
    // is open; the menu answers for the widget that gets it back.
    editor->tap(3, Qt::NoModifier);
    EXPECT_EQ(shown(), QStringLiteral("++-++"));
    window->menuBar()->setFocus(Qt::MenuBarFocusReason);
    EXPECT_EQ(shown(), QStringLiteral("++-++")) << "menu bar focused";
    // Paste stays on because the clipboard still holds "x", and Select All because the field still
    // holds "snare"; the other three need the selection.
    filter->setFocus();
    filter->selectAll();
    window->menuBar()->setFocus(Qt::MenuBarFocusReason);
    // The field drops its selection when the menu bar takes the focus.
    EXPECT_EQ(shown(), QStringLiteral("--+-+")) << "menu bar focused after the text field";

    // Library table: copies its current item, deletes and selects its rows.
    content->setSelection(gui::SidebarItem::allSamples());
    QCoreApplication::processEvents();
    auto *library = qobject_cast<gui::samples::LibraryView *>(content->detail());
    ASSERT_NE(library, nullptr);
    QTableView *table = library->table();
    table->setFocus();
    table->selectionModel()->clear();
    table->setCurrentIndex({});
    EXPECT_EQ(shown(), QStringLiteral("----+")) << "table without a selection";
    // The row can be copied and deleted, but a library table takes neither Cut nor Paste.
    table->selectRow(0);
    EXPECT_EQ(shown(), QStringLiteral("-+-++")) << "table with a selected row";
    content->setSelection(gui::SidebarItem::set(setID));
    QCoreApplication::processEvents();
    // The library screen was shown in between, so the editor pointer from the start of the test is
    // not reused.
    editor = qobject_cast<gui::seteditor::SetView *>(content->detail());
    ASSERT_NE(editor, nullptr);

    // Closed, the menu leaves the shortcuts to work where they apply later.
    for (const auto command : {gui::EditCommand::cut, gui::EditCommand::copy, gui::EditCommand::paste,
                               gui::EditCommand::deleteSelection, gui::EditCommand::selectAll})
        EXPECT_TRUE(edit->action(command)->isEnabled());
    editor->tap(3, Qt::NoModifier);
    QTest::keyClick(editor->grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedSlots().size(), 100u);
}

// Every command answers in every focus through the focused widget's own
// slots or its screen's: Delete asks what Backspace asks, Select All and
// Copy do what the list or table does, and nothing else in the library
// changes.
TEST_F(EditMenuTest, EveryCommandAnswersInEveryFocus)
{
    ASSERT_NO_FATAL_FAILURE(openSetWithKickInSlot3());
    const library::Sample snare = sampleNamed(QStringLiteral("Snare"));
    // The second sample makes the Select All rows of the table meaningful: with one sample,
    // selecting the current row would already look like selecting everything.
    store().setSamples({m_kick, snare});
    // Gives the recordings table a row to select, copy from and ask about.
    library::SourceAudio take;
    take.id = QUuid::createUuid();
    take.name = QStringLiteral("Take");
    store().setSources({take});
    gui::mainwindow::ContentView *content = m_window->content();
    gui::mainwindow::EditCommands *edit = m_window->editCommands();
    QClipboard *clipboard = QGuiApplication::clipboard();

    // Returns the screen now shown, after queued events have run; a later call may replace it, so
    // the result is used only within its own case.
    auto show = [&](const gui::SidebarItem &item) {
        content->setSelection(item);
        QCoreApplication::processEvents();
        return content->detail();
    };
    auto visibleDeleteDialog = [&] {
        // Looks at visible boxes only, so that one already answered but still a child of the
        // content view is not taken for a new question.
        for (auto *box : content->findChildren<QMessageBox *>(QStringLiteral("deleteDialog")))
            if (box->isVisible())
                return box;
        // The cast keeps the lambda's return type the same in both branches; a plain nullptr would
        // have a type of its own and not compile.
        return static_cast<QMessageBox *>(nullptr);
    };
    auto selectedRows = [](QAbstractItemView *view) { return int(view->selectionModel()->selectedRows().size()); };

    struct Case
    {
        const char *what;
        gui::SidebarItem screen;
        // Prepares the selection on the given screen and returns the widget to focus. The same
        // widget is handed to check once the command has run.
        std::function<QWidget *(QWidget *screen)> focus;
        gui::EditCommand command;
        std::function<void(QWidget *focus)> check;
    };
    auto sampleTable = [](QWidget *screen) -> QWidget * {
        auto *table = qobject_cast<gui::samples::LibraryView *>(screen)->table();
        table->selectRow(0);
        return table;
    };
    auto recordings = [](QWidget *screen) -> QWidget * {
        auto *table = qobject_cast<gui::sources::SourcesView *>(screen)->table();
        table->selectRow(0);
        return table;
    };
    auto browserList = [](QWidget *screen) -> QWidget * {
        auto *editor = qobject_cast<gui::seteditor::SetView *>(screen);
        // Selected slots would answer before the list does, so they are cleared to let the command
        // reach the list itself.
        editor->setSelectedSlots({});
        return editor->browser()->list();
    };
    auto sidebar = [&](QWidget *) -> QWidget * { return content->sidebarView(); };
    auto asksToDelete = [&](QWidget *) {
        QMessageBox *box = visibleDeleteDialog();
        ASSERT_NE(box, nullptr);
        // Declining keeps the item, which the counts after each case rely on, and closes the box
        // before the next case looks for one.
        box->reject();
        QCoreApplication::processEvents();
    };
    auto selectsEveryRow = [&](QWidget *focus) {
        auto *view = qobject_cast<QAbstractItemView *>(focus);
        EXPECT_EQ(selectedRows(view), view->model()->rowCount());
    };
    auto copiesCurrentText = [&](QWidget *focus) {
        auto *view = qobject_cast<QAbstractItemView *>(focus);
        EXPECT_EQ(clipboard->text(), view->currentIndex().data().toString());
    };
    // Covers only the missing question; that samples, recordings and slot 3 are untouched is
    // checked after every case in the loop.
    auto changesNothing = [&](QWidget *) { EXPECT_EQ(visibleDeleteDialog(), nullptr); };
    const auto all = gui::SidebarItem::allSamples();
    const auto set = gui::SidebarItem::set(m_setID);
    const auto takes = gui::SidebarItem::sources();
    const std::vector<Case> cases = {
        {"sample table, Delete", all, sampleTable, gui::EditCommand::deleteSelection, asksToDelete},
        {"sample table, Select All", all, sampleTable, gui::EditCommand::selectAll, selectsEveryRow},
        {"sample table, Copy", all, sampleTable, gui::EditCommand::copy, copiesCurrentText},
        {"sample table, Cut", all, sampleTable, gui::EditCommand::cut, changesNothing},
        {"sample table, Paste", all, sampleTable, gui::EditCommand::paste, changesNothing},
        {"recordings, Delete", takes, recordings, gui::EditCommand::deleteSelection, asksToDelete},
        {"recordings, Copy", takes, recordings, gui::EditCommand::copy, copiesCurrentText},
        {"browser list, Select All", set, browserList, gui::EditCommand::selectAll, selectsEveryRow},
        {"browser list, Delete", set, browserList, gui::EditCommand::deleteSelection, changesNothing},
        {"sidebar, Copy", all, sidebar, gui::EditCommand::copy, copiesCurrentText},
        {"sidebar, Delete", all, sidebar, gui::EditCommand::deleteSelection, changesNothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier copy must not satisfy the Copy checks, so each case starts with an empty
        // clipboard.
        clipboard->clear();
        QWidget *focus = c.focus(show(c.screen));
        // A widget reports hasFocus() only in the active window, so activation comes before
        // setFocus().
        activate(m_window);
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        // Called directly instead of through the menu action, so a command also runs where the
        // open menu would disable it. That is how Cut and Paste on the sample table can be shown
        // to do nothing.
        edit->perform(c.command);
        c.check(focus);
        EXPECT_EQ(store().samples().size(), 2u);
        EXPECT_EQ(store().sources().size(), 1u);
        EXPECT_EQ(store().set(m_setID)->slots[3], m_kick.id);
    }

    // The set's selected slots answer wherever the focus is outside text
    // fields, as their keys do.
    auto *editor = qobject_cast<gui::seteditor::SetView *>(show(set));
    editor->tap(3, Qt::NoModifier);
    // The focus is on the list as in the browser rows above, but now slot 3 is selected. Copy
    // therefore yields the slot's line instead of a row's text, and Delete empties the slot where
    // it did nothing before.
    editor->browser()->list()->setFocus();
    edit->perform(gui::EditCommand::copy);
    EXPECT_EQ(clipboard->text(), QStringLiteral("03\tKick"));
    edit->perform(gui::EditCommand::deleteSelection);
    EXPECT_EQ(store().set(m_setID)->slots[3], std::nullopt);
}
