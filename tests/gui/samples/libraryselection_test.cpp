#include "samplestest.h"

#include "gui/common/dragpayload.h"
#include "gui/common/folderpicker.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/samplecontextmenu.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/sidebar/sidebarview.h"
#include "support/widgettesting.h"

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui::samples;
using tarnwick::testing::buttonNamed;
using tarnwick::testing::dropFiles;

namespace {

class LibrarySelectionTest : public tarnwick::testing::SamplesTest
{
protected:
    // A sidebar beside the screen, as the main window has it.
    gui::sidebar::SidebarView &sidebar()
    {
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
        view.expandAll();
        const QModelIndex index = view.indexFor(item);
        EXPECT_TRUE(index.isValid());
        view.scrollTo(index);
        const QPoint at = view.visualRect(index).center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(QPointF(at), actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        delete mime;
        return drop.isAccepted();
    }

    std::unique_ptr<gui::sidebar::SidebarView> m_sidebar;
};

QString deleteQuestion(LibraryView &screen)
{
    return screen.deleteDialog() ? screen.deleteDialog()->text() : QStringLiteral("(no question)");
}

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
        return QStringLiteral("Selected ") + inspector.summary()->rowValue(QStringLiteral("Selected"));
    }
    return {};
}

// What the inspector, the Delete key and the toolbar's Delete act on is
// what the table shows selected: these samples.
void expectActedOn(LibraryView &screen, const std::vector<library::Sample> &samples)
{
    const QString shows = samples.empty()       ? QStringLiteral("No Selection")
                          : samples.size() == 1 ? QStringLiteral("the sample ") + samples.front().name
                                                : QStringLiteral("Selected %1 samples").arg(samples.size());
    EXPECT_EQ(inspectorShows(*screen.inspector()), shows);
    EXPECT_EQ(screen.table()->selectionModel()->selectedRows().size(), qsizetype(samples.size()));
    EXPECT_EQ(screen.deleteButton()->isEnabled(), !samples.empty());
    const QString question = samples.empty()       ? QStringLiteral("(no question)")
                             : samples.size() == 1 ? QStringLiteral("Delete this sample?")
                                                   : QStringLiteral("Delete %1 samples?").arg(samples.size());
    screen.table()->setFocus();
    QTest::keyClick(screen.table(), Qt::Key_Delete);
    EXPECT_EQ(deleteQuestion(screen), question) << "the Delete key";
    cancelDelete(screen);
    screen.deleteButton()->click();
    EXPECT_EQ(deleteQuestion(screen), question) << "the toolbar's Delete";
    cancelDelete(screen);
}

} // namespace

// Selected samples that leave the table's scope, by any road, or that the
// search hides, are no longer acted on: the inspector, the Delete key and
// the toolbar's Delete reach only what the table shows selected, also once
// new samples arrive, and Delete removes only those.
TEST_F(LibrarySelectionTest, OnlyTheSelectedRowsTheTableShowsAreActedOn)
{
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
    const auto chooseInPicker = [](LibraryView &screen, const QSet<QUuid> &) {
        auto *picker = screen.inspector()->findChild<QWidget *>(QStringLiteral("severalSamples"))
                           ->findChild<gui::FolderPicker *>();
        ASSERT_NE(picker, nullptr);
        picker->choose(picker->findText(QStringLiteral("None (top level)")));
    };
    const auto dragRowsOntoKeys = [this, &keys](LibraryView &screen, const QSet<QUuid> &) {
        QMimeData *mime = screen.model()->mimeData(screen.table()->selectionModel()->selectedIndexes());
        EXPECT_TRUE(dropOnSidebar(gui::SidebarItem::folder(keys.id), mime));
    };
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
    const auto dragKicksOntoKeys = [this, &kicks, &keys](LibraryView &, const QSet<QUuid> &) {
        EXPECT_TRUE(dropOnSidebar(gui::SidebarItem::folder(keys.id),
                                  gui::DragPayload::make({gui::DragPayload::folder(kicks.id)})));
    };
    const std::vector<Case> cases = {
        {"the inspector's folder picker", false, false, chooseInPicker, 0},
        {"a drag onto a folder in the sidebar", false, false, dragRowsOntoKeys, 0},
        {"the context menu's Move to Folder", false, false, menuMove, 0},
        {"their subfolder dragged out in the sidebar, rows made on a worker", false, true, dragKicksOntoKeys, 1},
        {"the scope's tag removed from two",
         true,
         false,
         [&](LibraryView &, const QSet<QUuid> &) {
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
    const std::size_t limit = SampleTableModel::buildAtOnceLimit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store().setFolders({drums, kicks, keys});
        const library::Sample a = sample(QStringLiteral("Kick"), 1.0, {kick}, kicks.id);
        const library::Sample b = sample(QStringLiteral("Kick 2"), 1.0, {kick}, kicks.id);
        const library::Sample snare = sample(QStringLiteral("Snare"), 1.0, {kick}, drums.id);
        const library::Sample pad = sample(QStringLiteral("Pad"), 1.0, {}, keys.id);
        store().setSamples({a, b, snare, pad});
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
        ASSERT_EQ(screen.selection(), selected);
        expectActedOn(screen, {a, b, snare});

        c.act(screen, selected);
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
            const std::size_t held = store().samples().size();
            screen.deleteButton()->click();
            ASSERT_NE(screen.deleteDialog(), nullptr);
            buttonNamed(screen.deleteDialog(), QStringLiteral("Delete"))->click();
            EXPECT_FALSE(store().sample(snare.id).has_value());
            EXPECT_EQ(store().samples().size(), held - 1);
        }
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
        ASSERT_EQ(screen.selection().size(), 3);

        c.out();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        c.back();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 5000));
        ASSERT_EQ(screen.model()->rowCount(), 3);
        expectActedOn(screen, {snare});
        EXPECT_EQ(screen.selection(), QSet<QUuid>{snare.id});
    }
    SampleTableModel::setBuildAtOnceLimit(limit);
}
