/*
 * Tests how clicks choose slots and how drops change them. Most clicks go through tap, with a
 * running selection and anchor, and two are real mouse clicks on tiles. Drops are tried first on
 * the editor with plain strings, where a table covers which are taken, the undo step they leave
 * and what becomes of the selection. They are then sent as drag events to single tiles, which adds
 * the tile's targeted state and the action reported.
 */
#include "seteditortest.h"

#include "gui/seteditor/slotgrid.h"

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;

namespace {

using Slots = std::set<int>;

struct Click
{
    int slot;
    Qt::KeyboardModifiers modifiers;
    Slots selected;
    std::optional<int> anchor;
};

// The selection and anchor carry over from one click to the next, so each expectation depends on
// the clicks before it, and a failure can have its cause in an earlier step than the one traced.
void runClicks(SetView &view, const std::vector<Click> &clicks)
{
    for (size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(i);
        view.tap(clicks[i].slot, clicks[i].modifiers);
        EXPECT_EQ(view.selectedSlots(), clicks[i].selected);
        EXPECT_EQ(view.anchorSlot(), clicks[i].anchor);
    }
}

} // namespace

TEST_F(SetEditorTest, ClickSelection)
{
    SetView &editor = view();
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Shift before any anchor selects the slot alone and anchors there.
    runClicks(editor, {{40, shift, {40}, 40}});
    // Shift replaces the selection with the range from the anchor, which stays: from 5, a click on
    // 9 gives 5 to 9, then one on 2 gives 2 to 5. Ctrl toggles one slot and anchors there even
    // when it takes the slot out, so after 3 is removed, Shift on 7 gives 3 to 7. With both held
    // Ctrl wins: 12 joins alone, without 8 to 11. Alt counts as a plain click.
    runClicks(editor, {
                          {5, none, {5}, 5},
                          {9, shift, {5, 6, 7, 8, 9}, 5},
                          {2, shift, {2, 3, 4, 5}, 5},
                          {3, ctrl, {2, 4, 5}, 3},
                          {7, shift, {3, 4, 5, 6, 7}, 3},
                          {12, ctrl | shift, {3, 4, 5, 6, 7, 12}, 12},
                          {12, ctrl, {3, 4, 5, 6, 7}, 12},
                          {0, Qt::AltModifier, {0}, 0},
                      });
    EXPECT_TRUE(editor.grid()->hasFocus()) << "a click gives the grid the focus";

    // A real click on a tile.
    QTest::mouseClick(editor.cell(20), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(editor.selectedSlots(), (Slots{20}));
    // Extends from 20, the anchor left by the click before.
    QTest::mouseClick(editor.cell(22), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
    EXPECT_EQ(editor.selectedSlots(), (Slots{20, 21, 22}));
    EXPECT_TRUE(editor.cell(21)->state().isSelected);

    // A tile's menu acts on the selection only when the tile is in it.
    EXPECT_EQ(editor.targetSlots(21), (Slots{20, 21, 22}));
    EXPECT_EQ(editor.targetSlots(9), (Slots{9}));
}

// Runs each drop on the editor directly, then undoes and redoes the ones taken. A refused drop
// must leave the slots, the undo stack and the selection as they were.
TEST_F(SetEditorTest, Drops)
{
    const auto samples = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    const QUuid a = samples[0].id;
    const QUuid b = samples[1].id;
    const QString aText = a.toString(QUuid::WithoutBraces).toUpper();
    SetView &editor = view();

    struct Case
    {
        const char *what;
        std::vector<std::pair<int, QUuid>> before;
        std::set<int> protectedSlots;
        QStringList strings;
        int target;
        Qt::KeyboardModifiers modifiers;
        bool taken;
        std::vector<std::pair<int, QUuid>> after;
        QString step;
    };
    const auto none = Qt::NoModifier;
    // Protection works differently at the two ends: a protected target refuses the drop, while a
    // protected source keeps its sample and is copied, though the step is still called Move Slot.
    // An id is taken in upper or lower case but not in braces; after "slot:" a plus sign is
    // accepted, a space is not.
    const std::vector<Case> cases = {
        {"move onto an empty slot", {{3, a}}, {}, {"slot:3"}, 10, none, true, {{10, a}}, "Move Slot"},
        {"move onto a filled slot swaps", {{3, a}, {10, b}}, {}, {"slot:3"}, 10, none, true, {{3, b}, {10, a}},
         "Move Slot"},
        {"Ctrl copies", {{3, a}}, {}, {"slot:3"}, 10, Qt::ControlModifier, true, {{3, a}, {10, a}}, "Copy Slot"},
        {"Alt copies", {{3, a}}, {}, {"slot:3"}, 10, Qt::AltModifier, true, {{3, a}, {10, a}}, "Copy Slot"},
        {"a protected source copies", {{3, a}}, {3}, {"slot:3"}, 10, none, true, {{3, a}, {10, a}}, "Move Slot"},
        {"a sample's id", {}, {}, {aText}, 0, none, true, {{0, a}}, "Assign Sample"},
        {"a lower-case id", {{0, b}}, {}, {aText.toLower()}, 0, none, true, {{0, a}}, "Assign Sample"},
        {"only the first string", {}, {}, {aText, "slot:1"}, 4, none, true, {{4, a}}, "Assign Sample"},
        {"a signed slot number", {{3, a}}, {}, {"slot:+3"}, 5, none, true, {{5, a}}, "Move Slot"},
        {"onto a protected slot", {{3, a}}, {10}, {"slot:3"}, 10, none, false, {{3, a}}, ""},
        {"a sample onto a protected slot", {}, {10}, {aText}, 10, none, false, {}, ""},
        {"onto itself", {{3, a}}, {}, {"slot:3"}, 3, none, false, {{3, a}}, ""},
        {"an empty source", {}, {}, {"slot:3"}, 10, none, false, {}, ""},
        {"a source out of range", {}, {}, {"slot:100"}, 10, none, false, {}, ""},
        {"slot: alone", {{3, a}}, {}, {"slot:"}, 10, none, false, {{3, a}}, ""},
        {"slot: and letters", {{3, a}}, {}, {"slot:x"}, 10, none, false, {{3, a}}, ""},
        {"slot: and a space", {{3, a}}, {}, {"slot: 3"}, 10, none, false, {{3, a}}, ""},
        {"a number with a space", {{3, a}}, {}, {" 12"}, 10, none, false, {{3, a}}, ""},
        {"a braced id", {}, {}, {"{" + aText + "}"}, 10, none, false, {}, ""},
        {"a folder drag", {}, {}, {"folder:" + aText}, 10, none, false, {}, ""},
        {"a deleted sample", {}, {}, {QUuid::createUuid().toString(QUuid::WithoutBraces)}, 10, none, false, {}, ""},
        {"nothing", {}, {}, {}, 10, none, false, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the flag on all 100 slots, since the cases share the store and protection from an
        // earlier one would otherwise remain.
        for (int slot = 0; slot < 100; ++slot)
            m_store->setProtected(slot, c.protectedSlots.contains(slot));
        fill(c.before);
        // Emptied after the set-up, so that the count below is of the drop's own steps and a
        // refused drop leaves the undo text empty.
        m_undo.clear();
        // Slot 50 is no case's source or target, so it shows whether the drop moved the selection.
        editor.setSelectedSlots({50});
        EXPECT_EQ(editor.drop(c.strings, c.target, c.modifiers), c.taken);
        EXPECT_EQ(slots(), with(c.after));
        EXPECT_EQ(m_undo.count(), c.taken ? 1 : 0);
        EXPECT_EQ(m_undo.undoText(), c.step);
        if (c.taken) {
            EXPECT_EQ(editor.selectedSlots(), std::set<int>{c.target});
            EXPECT_EQ(editor.anchorSlot(), c.target);
            m_undo.undo();
            EXPECT_EQ(slots(), with(c.before)) << "undo puts the slots back";
            EXPECT_EQ(m_undo.redoText(), c.step);
            m_undo.redo();
            EXPECT_EQ(slots(), with(c.after));
            EXPECT_EQ(m_undo.undoText(), c.step) << "redo offers the same step again";
        } else {
            EXPECT_EQ(editor.selectedSlots(), std::set<int>{50}) << "a refused drop keeps the selection";
        }
    }
}

TEST_F(SetEditorTest, DropsThroughTheTile)
{
    const auto samples = addSamples({record(QStringLiteral("A"))});
    fill({{3, samples[0].id}});
    SetView &editor = view();
    EXPECT_EQ(editor.cell(3)->dragPayload(), QStringLiteral("slot:3"));
    EXPECT_EQ(editor.cell(4)->dragPayload(), QString()) << "an empty slot can't be dragged";

    // Plays a whole drag over one tile: entering marks it as targeted, dropping unmarks it. Both
    // events point to the local data, which lives long enough because sendEvent returns only after
    // the event is handled. Gives back whether the drop was accepted and the action it reports.
    auto dropOn = [&](int slot, const QString &text, Qt::KeyboardModifiers modifiers) {
        QMimeData data;
        data.setText(text);
        const QPoint at = editor.cell(slot)->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(editor.cell(slot), &enter);
        EXPECT_TRUE(editor.cell(slot)->isTargeted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(editor.cell(slot), &drop);
        EXPECT_FALSE(editor.cell(slot)->isTargeted());
        return std::pair(drop.isAccepted(), drop.dropAction());
    };
    const auto [moved, moveAction] = dropOn(10, QStringLiteral("slot:3"), Qt::NoModifier);
    EXPECT_TRUE(moved);
    EXPECT_EQ(moveAction, Qt::MoveAction);
    EXPECT_EQ(slots(), with({{10, samples[0].id}}));
    const auto [copied, copyAction] = dropOn(20, QStringLiteral("slot:10"), Qt::ControlModifier);
    EXPECT_TRUE(copied);
    EXPECT_EQ(copyAction, Qt::CopyAction);
    EXPECT_EQ(slots(), with({{10, samples[0].id}, {20, samples[0].id}}));
    // The sample table drags several ids, one per line: the first counts.
    const auto [assigned, assignAction] =
        dropOn(0, samples[0].id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("\nslot:3"), Qt::NoModifier);
    EXPECT_TRUE(assigned);
    // Assigning by id reports a copy even without a modifier, unlike the plain drop from slot to
    // slot above.
    EXPECT_EQ(assignAction, Qt::CopyAction);
    EXPECT_EQ(slots()[0], samples[0].id);
}
