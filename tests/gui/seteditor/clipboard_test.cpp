/*
 * Checks how slots travel from the set editor to the system clipboard and back, and how cutting,
 * clearing and undo treat them. A test fills the set, drives the editor directly, then reads the
 * result from the store, the undo stack or the clipboard. Comparing slots() with with(...) covers
 * the whole set, so a stray write to another slot fails as well. Those three places keep their
 * state from one step of a test to the next, so the order of fills, copies and undo resets
 * matters.
 */
#include "seteditortest.h"

#include "gui/seteditor/slotclipboard.h"

#include <QClipboard>
#include <QMimeData>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;
namespace SlotClipboard = gui::seteditor::SlotClipboard;

TEST_F(SetEditorTest, PasteTable)
{
    const auto s = addSamples({record(QStringLiteral("S2")), record(QStringLiteral("S3")),
                               record(QStringLiteral("S5")), record(QStringLiteral("S4")),
                               record(QStringLiteral("S90")), record(QStringLiteral("Old"))});
    const QUuid s2 = s[0].id, s3 = s[1].id, s5 = s[2].id, s4 = s[3].id, s90 = s[4].id, old = s[5].id;
    SetView &editor = view();

    struct Case
    {
        const char *what;
        std::set<int> copied;
        std::set<int> targets;
        // Set anew for all 100 slots before each case, so protection from one row does not leak
        // into the next.
        std::set<int> protectedSlots;
        // Slots filled after the paste beside the copied ones.
        std::vector<std::pair<int, QUuid>> pasted;
        std::set<int> selected;
        std::optional<int> anchor;
    };
    // Several clips keep their distances from the lowest copied slot: 2, 3 and 5 pasted at 10 have
    // offsets 0, 1 and 3 and land on 10, 11 and 13, leaving 12 empty although slot 4 was filled.
    // By the same sum 90 and 95 pasted at 98 give 98 and 103, and 103 is dropped. The selection
    // afterwards holds just the slots written, except in the last row, where nothing is written
    // and the selection stays on the target.
    const std::vector<Case> cases = {
        {"a pattern from the lowest target", {2, 3, 5}, {10}, {}, {{10, s2}, {11, s3}, {13, s5}}, {10, 11, 13}, 10},
        {"one clip fills every target", {4}, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {},
         {{20, s4}, {21, s4}, {22, s4}, {23, s4}, {24, s4}, {25, s4}, {26, s4}, {27, s4}, {28, s4}, {29, s4}},
         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, 20},
        {"several clips ignore further targets", {2, 3}, {40, 50}, {}, {{40, s2}, {41, s3}}, {40, 41}, 40},
        {"past slot 99 is dropped", {90, 95}, {98}, {}, {{98, s90}}, {98}, 98},
        {"protected targets are skipped", {2, 3}, {60}, {61}, {{60, s2}}, {60}, 60},
        {"nothing written: no step", {2}, {61}, {61}, {}, {61}, 61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::pair<int, QUuid>> base = {{2, s2}, {3, s3}, {5, s5}, {4, s4}, {90, s90}};
        for (int slot = 0; slot < 100; ++slot)
            m_store->setProtected(slot, c.protectedSlots.contains(slot));
        fill(base);
        // Drops the paste step of the previous case; without this the count below would grow from
        // row to row.
        m_undo.clear();
        editor.copy(c.copied);
        EXPECT_TRUE(SetView::canPaste());
        // The tap puts the anchor on the lowest target; the wider selection is set after it. In
        // the last row the anchor expected after the paste is the one from this tap.
        editor.tap(*c.targets.begin(), Qt::NoModifier);
        editor.setSelectedSlots(c.targets);
        editor.paste(c.targets);
        std::vector<std::pair<int, QUuid>> expected = base;
        expected.insert(expected.end(), c.pasted.begin(), c.pasted.end());
        EXPECT_EQ(slots(), with(expected));
        EXPECT_EQ(editor.selectedSlots(), c.selected);
        EXPECT_EQ(editor.anchorSlot(), c.anchor);
        // A paste that fills ten slots is still one step, and a paste that writes nothing must not
        // leave an empty step to undo.
        EXPECT_EQ(m_undo.count(), c.pasted.empty() ? 0 : 1);
        if (!c.pasted.empty()) {
            EXPECT_EQ(m_undo.undoText(), QStringLiteral("Paste"));
        }
    }

    // An empty slot pasted onto a filled one empties it.
    fill({{30, old}});
    // The fill replaced the whole set, so slot 31 is empty here. An empty slot is copied as a clip
    // of its own, which is why pasting it can remove a sample.
    editor.copy({31});
    editor.paste({30});
    EXPECT_EQ(slots(), with({}));
}

TEST_F(SetEditorTest, ClipboardTextAndForeignCopies)
{
    const auto s = addSamples({record(QStringLiteral("Kick")), record(QStringLiteral("Snare · 2"))});
    // The id in slot 12 belongs to no sample in the library, so the slot is filled but has no name
    // to show.
    fill({{3, s[0].id}, {9, s[1].id}, {12, QUuid::createUuid()}});
    SetView &editor = view();
    editor.copy({3, 5, 9, 12});
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Compared as raw bytes to pin the encoding: the middle dot must arrive as the two UTF-8 bytes
    // C2 B7. The empty slot 5 and the unknown sample in 12 both keep their line, with nothing
    // after the tab, and no newline follows the last one.
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray("03\tKick\n05\t\n09\tSnare \xC2\xB7 2\n12\t"));
    EXPECT_EQ(SlotClipboard::clips().size(), 4u);
    // Offsets count from the lowest copied slot, so slot 12 copied along with slot 3 gives 12 - 3
    // = 9.
    EXPECT_EQ(SlotClipboard::clips()[3].offset, 9);
    EXPECT_TRUE(SetView::canPaste());

    // Copying nothing leaves the clipboard alone.
    editor.copy({});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("03\tKick\n05\t\n09\tSnare · 2\n12\t"));

    // Anything copied afterwards turns slot pasting off, from every road.
    QGuiApplication::clipboard()->setText(QStringLiteral("03\tKick"));
    EXPECT_FALSE(SetView::canPaste());
    editor.setSelectedSlots({40});
    editor.paste({40});
    EXPECT_EQ(slots()[40], std::nullopt);
    EXPECT_FALSE(editor.takesKey(Qt::Key_V, Qt::ControlModifier)) << "Ctrl+V passes on";
    std::unique_ptr<QMenu> menu(editor.cell(40)->makeContextMenu());
    // Without this flag the loop would pass silently if the menu had no Paste entry at all.
    bool pasteShown = false;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Paste")) {
            pasteShown = true;
            EXPECT_FALSE(action->isEnabled());
        }
    EXPECT_TRUE(pasteShown);

    // The next slot copy makes it current again.
    editor.copy({3});
    EXPECT_TRUE(SetView::canPaste());
    EXPECT_TRUE(editor.takesKey(Qt::Key_V, Qt::ControlModifier));
}

TEST_F(SetEditorTest, CutAndClear)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B")), record(QStringLiteral("C"))});
    fill({{1, s[0].id}, {2, s[1].id}, {7, s[2].id}});
    m_store->setProtected(7, true);
    SetView &editor = view();

    int changes = 0;
    QObject::connect(m_store.get(), &library::LibraryStore::setsChanged, [&] { ++changes; });
    // Slot 0 is empty but still counts as the lowest copied slot, so it sets the origin for the
    // paste that follows.
    editor.cut({0, 1, 2, 7});
    EXPECT_EQ(slots(), with({{7, s[2].id}})) << "a protected slot is copied but stays filled";
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Cut"));
    EXPECT_EQ(changes, 1) << "one change, one save";
    // Offsets 0, 1, 2 and 7 land on 20, 21, 22 and 27. Slot 20 receives the empty clip, and 27
    // receives the sample that protection kept in slot 7.
    editor.paste({20});
    EXPECT_EQ(slots(), with({{7, s[2].id}, {21, s[0].id}, {22, s[1].id}, {27, s[2].id}}));

    // Clearing ten slots is one step; clearing what is empty or protected none.
    fill({{10, s[0].id}, {11, s[1].id}, {12, s[0].id}, {13, s[1].id}, {14, s[0].id}, {15, s[1].id}, {16, s[0].id},
          {17, s[1].id}, {18, s[0].id}, {19, s[1].id}, {7, s[2].id}});
    // The cut and paste above left steps and change signals behind; both counters start again so
    // that they measure the clearing alone.
    m_undo.clear();
    changes = 0;
    editor.clear({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, QStringLiteral("Clear Slots"));
    EXPECT_EQ(slots(), with({{7, s[2].id}}));
    EXPECT_EQ(changes, 1);
    editor.clear({7, 10, 11}, QStringLiteral("Clear Slots"));
    EXPECT_EQ(m_undo.count(), 1);
    EXPECT_EQ(changes, 1) << "nothing to clear saves nothing";
    // One undo brings back all ten slots; the last of them, 19, stands for the rest.
    m_undo.undo();
    EXPECT_EQ(slots()[19], s[1].id);
}

TEST_F(SetEditorTest, ClearAllKeepsProtectedSlotsAndUndoesInOneStep)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    fill({{0, s[0].id}, {5, s[1].id}, {9, s[0].id}});
    m_store->setProtected(5, true);
    SetView &editor = view();
    EXPECT_TRUE(editor.clearAllButton()->isEnabled());
    // The call returns while the question is still open, so the test can inspect the box and
    // answer it afterwards.
    editor.requestClearAll();
    QMessageBox *box = editor.clearAllConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Clear all unprotected slots in “Live”?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Protected slots and your library are kept. You can undo this."));
    QAbstractButton *clearButton = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Clear Slots"))
            clearButton = button;
    ASSERT_NE(clearButton, nullptr);
    EXPECT_EQ(box->buttonRole(clearButton), QMessageBox::DestructiveRole);
    clearButton->click();
    EXPECT_EQ(slots(), with({{5, s[1].id}}));
    EXPECT_EQ(m_undo.count(), 1);
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Clear All Slots"));
    EXPECT_FALSE(editor.clearAllButton()->isEnabled()) << "only protected slots are filled";
    m_undo.undo();
    EXPECT_EQ(slots(), with({{0, s[0].id}, {5, s[1].id}, {9, s[0].id}}));

    // Cancelling clears nothing.
    editor.requestClearAll();
    editor.clearAllConfirmation()->reject();
    EXPECT_EQ(slots(), with({{0, s[0].id}, {5, s[1].id}, {9, s[0].id}}));
}

TEST_F(SetEditorTest, UndoOutlivesTheScreenAndNeverBringsBackDeletedSamples)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    fill({{0, s[0].id}, {1, s[1].id}});
    view().clear({0, 1}, QStringLiteral("Clear Slots"));
    // The payload is a bare sample id, which assigns that sample to slot 4. It makes a second step
    // on top of the clearing, and destroying the view next shows that neither step depends on it.
    view().drop({s[1].id.toString(QUuid::WithoutBraces)}, 4, Qt::NoModifier);
    m_view.reset();

    // Another set is edited meanwhile; the first set's steps still restore it.
    const QUuid other = m_store->createSet(QStringLiteral("Other"));
    m_undo.undo();
    EXPECT_EQ(slots(), with({}));
    m_undo.undo();
    EXPECT_EQ(slots(), with({{0, s[0].id}, {1, s[1].id}}));
    EXPECT_EQ(m_store->set(other)->assignedCount(), 0);

    // A sample deleted since comes back as an empty slot, both ways.
    m_undo.redo();
    m_store->remove({s[0].id});
    m_undo.undo();
    EXPECT_EQ(slots(), with({{1, s[1].id}}));
    EXPECT_EQ(m_store->set(m_setID)->assignedCount(), 1) << "no id of a sample that is gone";
    m_undo.redo();
    m_undo.redo();
    EXPECT_EQ(slots(), with({{4, s[1].id}}));

    // A step whose set is gone does nothing, and still offers redo.
    m_store->deleteSet(m_setID);
    // Both steps had been redone, so nothing was left to redo before this call; canRedo() can only
    // turn true because the undo itself was taken.
    m_undo.undo();
    EXPECT_TRUE(m_undo.canRedo());
}
