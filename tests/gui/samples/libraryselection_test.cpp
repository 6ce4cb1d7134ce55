/*
 * Drives the library screen with clicks, keys and drops, and checks that the inspector and both
 * ways to delete act on exactly the rows the table shows selected. Each case fills the store anew,
 * builds a screen on it, selects rows, changes something and compares again. Rows and searches may
 * come from a worker, so the tests wait until the screen is done loading or searching before they
 * compare. The comparison is shared: expectActedOn opens the delete question by key and by button
 * and cancels it each time, which leaves the library as it was. The limit that sends row building
 * to a worker is shared by all models, so the tests that lower it put it back.
 */
#include "samplestest.h"

#include "gui/common/dragpayload.h"
#include "gui/common/folderpicker.h"
#include "gui/common/tagchip.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/samplecontextmenu.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/samples/tageditor.h"
#include "gui/sidebar/sidebarview.h"
#include "support/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>

#include <functional>
#include <string>

using namespace tarnwick;
using namespace tarnwick::gui::samples;
using tarnwick::testing::buttonNamed;
using tarnwick::testing::dropFiles;

namespace {

// Adds a sidebar to drop things on. The screens themselves are made by the tests, one for each
// case.
class LibrarySelectionTest : public tarnwick::testing::SamplesTest
{
protected:
    // A sidebar beside the screen, as the main window has it.
    gui::sidebar::SidebarView &sidebar()
    {
        // Made at the first drop, so cases without one show no second window. Its selection
        // binding reads as empty and ignores what is set: the sidebar is only a target here and
        // can't change the screen's scope.
        if (!m_sidebar) {
            m_sidebar = std::make_unique<gui::sidebar::SidebarView>(
                store(), gui::sidebar::SidebarView::SelectionBinding{.get = [] { return std::optional<gui::SidebarItem>(); },
                                                                     .set = [](std::optional<gui::SidebarItem>) {}});
            m_sidebar->resize(320, 700);
            m_sidebar->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sidebar.get()));
        }
        return *m_sidebar;
    }

    // Drops the data on the sidebar's row of the item as a drag from the
    // table does: it enters, moves over the row and drops.
    bool dropOnSidebar(const gui::SidebarItem &item, QMimeData *mime)
    {
        gui::sidebar::SidebarView &view = sidebar();
        // A row inside a collapsed parent has no rectangle to aim at, so everything is opened
        // first. The scrolling comes before the rectangle is read, since that is in the viewport's
        // coordinates and moves with it.
        view.expandAll();
        const QModelIndex index = view.indexFor(item);
        EXPECT_TRUE(index.isValid());
        view.scrollTo(index);
        const QPoint at = view.visualRect(index).center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        // An item view takes its drag events through the viewport, so all three go there and not
        // to the view. Copy and move are both offered, and the sidebar picks the one it wants.
        QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(QPointF(at), actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        // The events only borrow the data, so it is freed here once the drop is handled. Callers
        // hand over a new object and mustn't use it afterwards.
        delete mime;
        return drop.isAccepted();
    }

    // Null until sidebar() is first called. A test that runs several cases resets it after each,
    // so that the next drop meets a view made on that case's folders.
    std::unique_ptr<gui::sidebar::SidebarView> m_sidebar;
};

// A closed dialog gives fixed words in place of a text, so "nothing was asked" can be compared
// like any question.
QString deleteQuestion(LibraryView &screen)
{
    return screen.deleteDialog() ? screen.deleteDialog()->text() : QStringLiteral("(no question)");
}

// Does nothing when no question is open. Otherwise it waits until the screen has let go of the
// dialog: expectActedOn asks again right away, and a dialog still there would pass for the second
// answer.
void cancelDelete(LibraryView &screen)
{
    if (!screen.deleteDialog())
        return;
    screen.deleteDialog()->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.deleteDialog() == nullptr; }));
}

// What the inspector shows, in words.
QString inspectorShows(const SampleInspector &inspector)
{
    switch (inspector.form()) {
    case SampleInspector::Form::none:
        return QStringLiteral("No Selection");
    case SampleInspector::Form::single:
        return QStringLiteral("the sample ") + inspector.single()->sample().name;
    case SampleInspector::Form::several:
        // The row's value carries the unit, so two samples read "Selected 2 samples", the form
        // expectActedOn builds.
        return QStringLiteral("Selected ") + inspector.summary()->rowValue(QStringLiteral("Selected"));
    }
    return {};
}

// What the inspector, the Delete key and the toolbar's Delete act on is
// what the table shows selected: these samples.
void expectActedOn(LibraryView &screen, const std::vector<library::Sample> &samples)
{
    // One sample is told by its name and several by their number, so callers pass the records with
    // their current names, not the ones from before an edit.
    const QString shows = samples.empty()       ? QStringLiteral("No Selection")
                          : samples.size() == 1 ? QStringLiteral("the sample ") + samples.front().name
                                                : QStringLiteral("Selected %1 samples").arg(samples.size());
    EXPECT_EQ(inspectorShows(*screen.inspector()), shows);
    EXPECT_EQ(screen.table()->selectionModel()->selectedRows().size(), qsizetype(samples.size()));
    // With nothing selected the button has to be disabled. A click() on it further down then does
    // nothing, and "(no question)" is what's expected for it too.
    EXPECT_EQ(screen.deleteButton()->isEnabled(), !samples.empty());
    const QString question = samples.empty()       ? QStringLiteral("(no question)")
                             : samples.size() == 1 ? QStringLiteral("Delete this sample?")
                                                   : QStringLiteral("Delete %1 samples?").arg(samples.size());
    // Takes the focus away from wherever it was, such as a field of the inspector. What is checked
    // afterwards therefore holds without that focus.
    screen.table()->setFocus();
    QTest::keyClick(screen.table(), Qt::Key_Delete);
    EXPECT_EQ(deleteQuestion(screen), question) << "the Delete key";
    cancelDelete(screen);
    screen.deleteButton()->click();
    EXPECT_EQ(deleteQuestion(screen), question) << "the toolbar's Delete";
    cancelDelete(screen);
}

// Clicks the sample's row as the user does, with these keys held.
void clickRow(LibraryView &screen, const QUuid &id, Qt::KeyboardModifiers modifiers = {})
{
    // A row that isn't listed gives -1. The assertion then leaves this helper only, and the caller
    // goes on with its selection unchanged.
    const int row = screen.model()->rowOf(id);
    ASSERT_GE(row, 0);
    const QRect cell = screen.table()->visualRect(screen.model()->index(row, SampleTableModel::nameColumn));
    QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// A key as the keyboard sends it: to the widget with the focus.
void typeKey(QWidget &window, char key, Qt::KeyboardModifiers modifiers = {})
{
    // The receiver is looked up for each key, so if a field loses the focus midway, the rest of
    // the text goes elsewhere and the caller sees it missing. The window stands in when no widget
    // has the focus.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

// The sample's record as the library's document on disk holds it.
QJsonObject savedRecord(const QString &documentPath, const QUuid &id)
{
    // A file that can't be opened, isn't valid JSON or lacks the sample gives an empty object, and
    // the caller's comparison of the name then fails.
    QFile file(documentPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray samples = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("samples")).toArray();
    // Compared as ids and not as text, so the way the document writes them, with braces or
    // without, makes no difference.
    for (const QJsonValue &each : samples)
        if (QUuid(each.toObject().value(QStringLiteral("id")).toString()) == id)
            return each.toObject();
    return {};
}

} // namespace

// Selected samples that leave the table's scope, by any road, or that the
// search hides, are no longer acted on: the inspector, the Delete key and
// the toolbar's Delete reach only what the table shows selected, also once
// new samples arrive, and Delete removes only those.
TEST_F(LibrarySelectionTest, OnlyTheSelectedRowsTheTableShowsAreActedOn)
{
    // Kicks lies inside Drums, so the scope of Drums shows the samples of both. Keys lies outside
    // and is where the drags lead.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    const QString kick = QStringLiteral("kick");
    struct Case
    {
        const char *what;
        // The scope shows the three samples in Drums, all tagged "kick".
        bool tagScope;
        // The rows are made on a worker, as in a large library.
        bool worker;
        std::function<void(LibraryView &, const QSet<QUuid> &)> act;
        // Of the three, those still acted on: 0 none, 1 the snare only.
        int left;
    };
    // Picks the top level for all three samples, which takes them out of Drums. The picker is
    // looked for within the form for several samples, the one shown while three are selected.
    const auto chooseInPicker = [](LibraryView &screen, const QSet<QUuid> &) {
        auto *picker = screen.inspector()->findChild<QWidget *>(QStringLiteral("severalSamples"))
                           ->findChild<gui::FolderPicker *>();
        ASSERT_NE(picker, nullptr);
        picker->choose(picker->findText(QStringLiteral("None (top level)")));
    };
    // The data comes from the model for the selected cells, as in a drag the table starts itself.
    // dropOnSidebar frees it.
    const auto dragRowsOntoKeys = [this, &keys](LibraryView &screen, const QSet<QUuid> &) {
        QMimeData *mime = screen.model()->mimeData(screen.table()->selectionModel()->selectedIndexes());
        EXPECT_TRUE(dropOnSidebar(gui::SidebarItem::folder(keys.id), mime));
    };
    // Opened on one selected row, the menu has to act on the whole selection, which the assertion
    // makes sure of first. The menu is never shown: its item is found by text and triggered. If
    // neither text matched, nothing would move and the check after the change would fail.
    const auto menuMove = [](LibraryView &screen, const QSet<QUuid> &selected) {
        const QSet<QUuid> targets = screen.table()->menuTargets(screen.model()->rowOf(*selected.begin()));
        ASSERT_EQ(targets, selected);
        std::unique_ptr<SampleContextMenu> menu(screen.makeContextMenu(targets));
        for (QAction *action : menu->actions())
            if (action->menu() && action->text() == QStringLiteral("Move to Folder"))
                for (QAction *item : action->menu()->actions())
                    if (item->text() == QStringLiteral("None (top level)"))
                        item->trigger();
    };
    // Drags the folder and not the samples. The two kicks leave Drums with their folder, while the
    // snare lies in Drums itself and stays, hence the 1 in this case.
    const auto dragKicksOntoKeys = [this, &kicks, &keys](LibraryView &, const QSet<QUuid> &) {
        EXPECT_TRUE(dropOnSidebar(gui::SidebarItem::folder(keys.id),
                                  gui::DragPayload::make({gui::DragPayload::folder(kicks.id)})));
    };
    // The first three roads move all three selected samples and leave none to act on. The others
    // touch the two kicks only, so the snare has to stay selected by itself.
    const std::vector<Case> cases = {
        {"the inspector's folder picker", false, false, chooseInPicker, 0},
        {"a drag onto a folder in the sidebar", false, false, dragRowsOntoKeys, 0},
        {"the context menu's Move to Folder", false, false, menuMove, 0},
        {"their subfolder dragged out in the sidebar, rows made on a worker", false, true, dragKicksOntoKeys, 1},
        {"the scope's tag removed from two",
         true,
         false,
         [&](LibraryView &, const QSet<QUuid> &) {
             // The first two samples in the store are the kicks, in the order they are set for
             // each case below.
             store().removeTag(kick, {store().samples()[0].id, store().samples()[1].id});
         },
         1},
        {"two deleted elsewhere",
         false,
         false,
         [this](LibraryView &, const QSet<QUuid> &) {
             store().remove({store().samples()[0].id, store().samples()[1].id});
         },
         1},
        {"the search hiding two", false, false,
         [](LibraryView &screen, const QSet<QUuid> &) { screen.setQuery(QStringLiteral("snare")); },
         1},
    };
    // Kept to be put back after the last case. A limit of 0 sends the building of rows to a worker
    // even for these few samples.
    const std::size_t limit = SampleTableModel::buildAtOnceLimit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store().setFolders({drums, kicks, keys});
        // New samples for each case, so nothing moved, untagged or deleted before is carried over.
        // The pad has neither the tag nor a folder under Drums, so both kinds of scope show the
        // same three rows.
        const library::Sample a = sample(QStringLiteral("Kick"), 1.0, {kick}, kicks.id);
        const library::Sample b = sample(QStringLiteral("Kick 2"), 1.0, {kick}, kicks.id);
        const library::Sample snare = sample(QStringLiteral("Snare"), 1.0, {kick}, drums.id);
        const library::Sample pad = sample(QStringLiteral("Pad"), 1.0, {}, keys.id);
        store().setSamples({a, b, snare, pad});
        // Set before the screen is made, as the screen builds its first rows from then on.
        SampleTableModel::setBuildAtOnceLimit(c.worker ? 0 : limit);
        LibraryView screen(store(), m_player,
                           c.tagScope ? library::LibraryScope::tag(kick) : library::LibraryScope::folder(drums.id));
        screen.resize(1100, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));

        // Every row selected, as Ctrl+A does.
        SampleTableView *table = screen.table();
        table->setFocus();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        const QSet<QUuid> selected{a.id, b.id, snare.id};
        // Ctrl+A has to take the three rows of the scope and leave out the pad, which is in the
        // library but not in the table.
        ASSERT_EQ(screen.selection(), selected);
        expectActedOn(screen, {a, b, snare});

        c.act(screen, selected);
        // With a worker the old rows may still be listed when the change returns, so comparing
        // sooner could see the selection from before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        const std::vector<library::Sample> left =
            c.left == 0 ? std::vector<library::Sample>{} : std::vector<library::Sample>{snare};
        {
            SCOPED_TRACE("after the change");
            expectActedOn(screen, left);
        }

        // A file imported into the scope brings back none of them.
        const std::size_t before = store().samples().size();
        dropFiles(&screen, {userFile(QStringLiteral("Added %1.wav").arg(before))});
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().samples().size() == before + 1 && !store().isImporting(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        {
            SCOPED_TRACE("after an import into the scope");
            expectActedOn(screen, left);
        }

        // Delete removes only what it said.
        if (!left.empty()) {
            // Of the 5 samples held in the search case, for example, 4 have to remain: the kicks
            // are only hidden and must outlive the snare.
            const std::size_t held = store().samples().size();
            screen.deleteButton()->click();
            ASSERT_NE(screen.deleteDialog(), nullptr);
            buttonNamed(screen.deleteDialog(), QStringLiteral("Delete"))->click();
            EXPECT_FALSE(store().sample(snare.id).has_value());
            EXPECT_EQ(store().samples().size(), held - 1);
        }
        // The next case sets the folders again, so it gets a sidebar of its own at its first drop.
        m_sidebar.reset();
    }
    SampleTableModel::setBuildAtOnceLimit(limit);
}

// A selected sample that left the scope is selected no more: brought back,
// it shows unselected, however its rows were made.
TEST_F(LibrarySelectionTest, ASampleThatLeftTheScopeComesBackUnselected)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    struct Case
    {
        const char *what;
        bool worker;
        std::function<void()> out;
        std::function<void()> back;
    };
    // Filled anew in each case, after the lambdas below are made. They hold it by reference and so
    // read the ids of the case that runs.
    std::vector<QUuid> moved;
    const std::vector<Case> cases = {
        {"the samples moved out and back", false,
         [&] { store().moveSamples({moved.begin(), moved.end()}, keys.id); },
         [&] { store().moveSamples({moved.begin(), moved.end()}, kicks.id); }},
        {"their subfolder moved out and back, rows made on a worker", true,
         [&] { store().moveFolder(kicks.id, keys.id); }, [&] { store().moveFolder(kicks.id, drums.id); }},
    };
    const std::size_t limit = SampleTableModel::buildAtOnceLimit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Also puts Kicks back under Drums, wherever the case before left it.
        store().setFolders({drums, kicks, keys});
        const library::Sample a = sample(QStringLiteral("Kick"), 1.0, {}, kicks.id);
        const library::Sample b = sample(QStringLiteral("Kick 2"), 1.0, {}, kicks.id);
        const library::Sample snare = sample(QStringLiteral("Snare"), 1.0, {}, drums.id);
        store().setSamples({a, b, snare});
        moved = {a.id, b.id};
        SampleTableModel::setBuildAtOnceLimit(c.worker ? 0 : limit);
        LibraryView screen(store(), m_player, library::LibraryScope::folder(drums.id));
        screen.resize(1100, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        screen.table()->setFocus();
        QTest::keyClick(screen.table(), Qt::Key_A, Qt::ControlModifier);
        // All three are selected at the start, so a kick that is unselected at the end lost its
        // selection on the way.
        ASSERT_EQ(screen.selection().size(), 3);

        c.out();
        // The move out has to be complete before the way back starts, so that the table has really
        // been without the two rows and hasn't just seen one unchanged result.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        c.back();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        // The kicks are listed again, which shows that they are missing from the selection below
        // because they were dropped and not because their rows are absent.
        ASSERT_EQ(screen.model()->rowCount(), 3);
        expectActedOn(screen, {snare});
        // Compared by id as well, since expectActedOn knows a single sample by its name only.
        EXPECT_EQ(screen.selection(), QSet<QUuid>{snare.id});
    }
    SampleTableModel::setBuildAtOnceLimit(limit);
}

// An edit made in the inspector keeps its samples under a search that finds
// them no more: every key typed reaches the sample and its field keeps the
// focus, and the rows stay listed and selected, so the inspector, the Delete
// key and the toolbar's Delete agree on them. Selecting something else, a
// new search or another scope ends it, and then what the search hides is no
// longer acted on.
TEST_F(LibrarySelectionTest, AnEditInTheInspectorKeepsItsSamplesUnderASearch)
{
    const QString drum = QStringLiteral("drum");
    // What the user does to end the edit. Each way has its own idea of what is selected
    // afterwards: the row clicked, or nothing for a new search and another scope.
    enum class End { selectingAnother, searchingAgain, anotherScope };
    struct Case
    {
        const char *what;
        const char *query;
        // The tag removed in the inspector before the name is typed.
        bool removesTag;
        // Both kicks selected, in the several samples' form, which has no
        // name to type.
        bool several;
        End end;
        // Searches go to a worker, as in a large library, and the table is
        // sorted by name.
        bool workerByName = false;
    };
    const std::vector<Case> cases = {
        {"a name search, another row selected", "kick", false, false, End::selectingAnother},
        {"a tag search with that tag removed, searched again", "drum", true, false, End::searchingAgain},
        {"a name search, another scope shown", "kick", false, false, End::anotherScope},
        {"a tag search with that tag removed from several, another row selected", "drum", true, true,
         End::selectingAnother},
        {"a name search on a worker, sorted by name, another row selected", "kick", false, false,
         End::selectingAnother, true},
    };
    // Each case runs to its first fatal failure.
    const auto run = [&](const Case &c) {
        // The searches find different rows here: "kick" finds the three named so, "drum" finds the
        // two kicks and the snare that carry the tag. "Kick 00" has no tag and serves the sorted
        // case, where its name lies just before the edited one.
        const library::Sample kick = sample(QStringLiteral("Kick 01"), 1.0, {drum});
        const library::Sample kick2 = sample(QStringLiteral("Kick 02"), 1.0, {drum});
        const library::Sample snare = sample(QStringLiteral("Snare"), 1.0, {drum});
        const library::Sample pad = sample(QStringLiteral("Pad"));
        const library::Sample kick0 = sample(QStringLiteral("Kick 00"));
        store().setSamples({kick, kick2, snare, pad, kick0});
        LibraryView screen(store(), m_player, library::LibraryScope::all());
        screen.resize(1100, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        // Keys are typed to the application's focus widget, and there is none until one of its
        // windows is active.
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        SampleTableModel *model = screen.model();
        // Checks the model each time it reports a change and aborts on the first inconsistency,
        // such as rows announced wrongly while an edited one is held in place or moved.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        SampleInspector *inspector = screen.inspector();
        if (c.workerByName) {
            // This limit belongs to the one model, unlike the limit for building rows, so it goes
            // with the screen and needs no putting back. At 0 each search runs on the worker.
            model->setSearchAtOnceLimit(0);
            model->sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
        }
        const auto searched = [&] { return QTest::qWaitFor([&] { return !model->isSearching(); }, 5000); };

        QTest::keyClicks(screen.searchField(), QLatin1String(c.query));
        ASSERT_TRUE(searched());
        // The plain click leaves this row alone selected, and the one with Ctrl adds the second
        // kick to it.
        clickRow(screen, kick.id);
        if (c.several)
            clickRow(screen, kick2.id, Qt::ControlModifier);
        const std::vector<library::Sample> edited =
            c.several ? std::vector<library::Sample>{kick, kick2} : std::vector<library::Sample>{kick};
        ASSERT_EQ(inspector->form(), c.several ? SampleInspector::Form::several : SampleInspector::Form::single);

        if (c.removesTag) {
            // The two forms have separate tag editors, so the chip is taken from the form that is
            // shown.
            TagEditor *editor = c.several ? inspector->severalTagEditor() : inspector->single()->tagEditor();
            gui::TagChip *chip = nullptr;
            // A hidden chip can't be clicked, so one with the right tag counts only while it
            // shows.
            for (auto *each : editor->chipArea()->findChildren<gui::TagChip *>())
                if (each->tag() == drum && !each->isHidden())
                    chip = each;
            ASSERT_NE(chip, nullptr);
            QTest::mouseClick(chip->removeButton(), Qt::LeftButton);
            // "drum" was the only tag, so none is left and the search for it no longer finds these
            // samples. From here on the edit alone keeps their rows.
            for (const library::Sample &each : edited)
                EXPECT_TRUE(store().sample(each.id)->tags.empty());
            SCOPED_TRACE("the tag removed");
            for (const library::Sample &each : edited)
                EXPECT_GE(model->rowOf(each.id), 0) << "the row stays listed";
            EXPECT_EQ(inspector->form(), c.several ? SampleInspector::Form::several : SampleInspector::Form::single);
        }

        if (!c.several) {
            // Typed key by key over the old name.
            QLineEdit *name = inspector->single()->nameField();
            QTest::mouseClick(name, Qt::LeftButton);
            ASSERT_TRUE(name->hasFocus());
            // Selects the old name, so the first key replaces it and the stored name grows from
            // "B" to "Bass 01".
            typeKey(screen, 'a', Qt::ControlModifier);
            QString typed;
            for (const char key : std::string("Bass 01")) {
                typeKey(screen, key);
                typed += QLatin1Char(key);
                SCOPED_TRACE(typed.toStdString());
                // Checked after each key without waiting for a search. Already at "B" the name no
                // longer matches "kick", so a row or form given up at once would show on the first
                // letter, and the remaining keys would miss the field.
                ASSERT_EQ(store().sample(kick.id)->name, typed);
                ASSERT_TRUE(name->hasFocus()) << "the name field keeps the focus";
                ASSERT_EQ(inspector->form(), SampleInspector::Form::single);
                ASSERT_EQ(inspector->single()->sample().id, kick.id);
                ASSERT_EQ(name->text(), typed);
                ASSERT_GE(model->rowOf(kick.id), 0) << "the row stays listed";
            }
            if (c.workerByName) {
                SCOPED_TRACE("its place by name");
                // The edited row keeps its place in the sort and not its old position: as "Kick
                // 01" it stood between "Kick 00" and "Kick 02", as "Bass 01" it comes first.
                ASSERT_EQ(model->rowCount(), 3);
                EXPECT_EQ(model->idAt(0), kick.id);
                EXPECT_EQ(model->idAt(1), kick0.id);
                EXPECT_EQ(model->idAt(2), kick2.id);
            }
            // Saving goes on in the background, so the file is read only once what is pending has
            // been written.
            store().waitForSaves();
            const QJsonObject saved = savedRecord(store().documentPath(), kick.id);
            EXPECT_EQ(saved.value(QStringLiteral("name")).toString(), QStringLiteral("Bass 01"));
            // The samples start with one tag, so the saved list holds 1 unless the case removed
            // it.
            EXPECT_EQ(saved.value(QStringLiteral("tags")).toArray().size(), c.removesTag ? 0 : 1);
        }
        // The table shows them selected: that is what the Delete key and the
        // toolbar's Delete act on.
        {
            SCOPED_TRACE("while the edit lasts");
            // Read from the store again, as the copies made at the start still say "Kick 01" and
            // the inspector now shows "Bass 01".
            std::vector<library::Sample> now;
            for (const library::Sample &each : edited)
                now.push_back(*store().sample(each.id));
            expectActedOn(screen, now);
        }

        std::vector<library::Sample> after;
        switch (c.end) {
        case End::selectingAnother: {
            // It has to be a row the search still finds and the edit doesn't hold. With both kicks
            // edited under "drum" that is the snare, otherwise "Kick 02", found by "kick".
            const library::Sample other = c.several ? snare : kick2;
            clickRow(screen, other.id);
            after = {other};
            ASSERT_TRUE(searched());
            break;
        }
        case End::searchingAgain:
            // Replaces "drum" in the field. The sample is called "Bass 01" by now, so the new
            // search for "kick" doesn't find it either, and nothing is selected afterwards.
            screen.searchField()->selectAll();
            QTest::keyClicks(screen.searchField(), QStringLiteral("kick"));
            ASSERT_TRUE(searched());
            break;
        case End::anotherScope:
            // Away and back again, so the screen ends on the scope it began with. The same search
            // is then typed once more, and what has changed in between is only that the edit is
            // over.
            screen.showScope(library::LibraryScope::tag(drum));
            screen.showScope(library::LibraryScope::all());
            QTest::keyClicks(screen.searchField(), QLatin1String(c.query));
            ASSERT_TRUE(searched());
            break;
        }
        SCOPED_TRACE("once the edit is over");
        // Nothing holds the edited rows any longer, so they are judged by the search alone:
        // renamed or without the tag, they have no row.
        for (const library::Sample &each : edited)
            EXPECT_EQ(model->rowOf(each.id), -1) << "the search hides it";
        expectActedOn(screen, after);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fatal failure inside returns from the lambda only, so the cases after it still run.
        run(c);
    }
}
