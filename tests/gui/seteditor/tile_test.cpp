/*
 * Tests the slot tiles of the set editor: their texts, menus, colours, drawing, drag feedback and
 * preview on double click. Each test puts its samples and protection into the store, opens the
 * editor through view() and then looks at the tiles it gets from cell() or the grid. Some drive a
 * tile by calls such as tap or setTargeted, others send Qt events to the tile or the window. Tiles
 * may be filled in over several turns of the event loop, so the tests about drawing wait for the
 * editor's loading property to turn false.
 */
#include "seteditortest.h"

#include "gui/seteditor/slotgrid.h"
#include "gui/seteditor/tilepalette.h"

#include <QSignalSpy>
#include <QWindow>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;
using gui::seteditor::SlotCell;

namespace {

// Lists the tile's menu in order with "-" for a separator, so that a test can compare the whole
// menu at once. The menu belongs to this function and is deleted on return; a test that triggers
// an action makes and keeps a menu of its own.
QStringList menuTexts(SlotCell *cell)
{
    std::unique_ptr<QMenu> menu(cell->makeContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST_F(SetEditorTest, TileTextsAndMenus)
{
    library::Sample cut = record(QStringLiteral("Loop"));
    // A region marks the sample as a piece of a recording, which is why slot 8 below offers
    // "Adjust in Recording…" where slot 7 has "Edit as Source Audio…".
    cut.region = library::SampleRegion{QUuid::createUuid(), 0, 100};
    const auto s = addSamples({record(QStringLiteral("Kick")), cut});
    // Kick sits in both 7 and 9, so the same sample is seen in a free tile and in a protected one.
    fill({{7, s[0].id}, {8, s[1].id}, {9, s[0].id}});
    m_store->setProtected(6, true);
    m_store->setProtected(9, true);
    SetView &editor = view();

    struct Case
    {
        int slot;
        QString accessible;
        QString help;
        QStringList menu;
    };
    // Protection removes the entries that would change the slot and the one that sends it: slot 9
    // has no Cut, Paste, Clear or Send, but keeps Play, Copy and Back Up. An empty slot has no
    // Play, Send or Clear. The accessible name gives the plain number, the tooltip pads it to two
    // digits, as in 5 and 05.
    const std::vector<Case> cases = {
        {5, "Slot 5, empty", "Slot 05: drop a sample here",
         {"Copy", "Cut", "Paste", "-", "Protect Slot", "Back Up This Slot from Volca…"}},
        {6, "Slot 6, empty, protected", "Slot 06: drop a sample here",
         {"Copy", "-", "Unprotect Slot", "Back Up This Slot from Volca…"}},
        {7, "Slot 7, Kick", "Slot 07: Kick. Drag to move, Ctrl+drag to copy.",
         {"Play", "Edit as Source Audio…", "-", "Copy", "Cut", "Paste", "-", "Protect Slot",
          "Back Up This Slot from Volca…", "Send This Slot to Volca…", "-", "Clear"}},
        {8, "Slot 8, Loop", "Slot 08: Loop. Drag to move, Ctrl+drag to copy.",
         {"Play", "Adjust in Recording…", "-", "Copy", "Cut", "Paste", "-", "Protect Slot",
          "Back Up This Slot from Volca…", "Send This Slot to Volca…", "-", "Clear"}},
        {9, "Slot 9, Kick, protected", "Slot 09: Kick. Drag to move, Ctrl+drag to copy.",
         {"Play", "Edit as Source Audio…", "-", "Copy", "-", "Unprotect Slot", "Back Up This Slot from Volca…"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(editor.cell(c.slot)->accessibleName(), c.accessible);
        EXPECT_EQ(editor.cell(c.slot)->toolTip(), c.help);
        EXPECT_EQ(menuTexts(editor.cell(c.slot)), c.menu);
    }
    editor.tap(7, Qt::NoModifier);
    EXPECT_EQ(editor.cell(7)->accessibleName(), QStringLiteral("Slot 7, Kick, selected"));
    EXPECT_EQ(editor.cell(9)->dragPayload(), QStringLiteral("slot:9")) << "a protected filled slot still drags";

    // Protecting from the menu, and back.
    std::unique_ptr<QMenu> menu(editor.cell(5)->makeContextMenu());
    // The index counts the separator: Copy, Cut, Paste and "-" are 0 to 3, so 4 is Protect Slot,
    // as listed for slot 5 above.
    menu->actions()[4]->trigger();
    EXPECT_TRUE(m_store->protectedSlots().contains(5));
    EXPECT_EQ(m_undo.count(), 0) << "protection is not an undoable edit";

    // Copy from a tile outside the selection acts on that tile alone.
    editor.setSelectedSlots({1, 2, 3});
    // Slot 7 was selected by the tap but is not in the new selection. Its Copy therefore gives a
    // single line, the padded slot number, a tab and the sample's name, and leaves the selection
    // of 1 to 3 alone.
    std::unique_ptr<QMenu> kickMenu(editor.cell(7)->makeContextMenu());
    for (QAction *action : kickMenu->actions())
        if (action->text() == QStringLiteral("Copy"))
            action->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("07\tKick"));
    EXPECT_EQ(editor.selectedSlots(), (std::set<int>{1, 2, 3}));
}

TEST_F(SetEditorTest, TileColours)
{
    const auto s = addSamples({record(QStringLiteral("Kick"))});
    fill({{1, s[0].id}});
    m_store->setProtected(2, true);
    SetView &editor = view();
    // Expected colours are worked out from the tile's own palette, so the test does not rest on
    // one desktop theme.
    const QPalette palette = editor.cell(0)->palette();
    const QColor accent = gui::seteditor::tile::accent(palette);
    using gui::seteditor::tile::withOpacity;

    EXPECT_EQ(editor.cell(0)->borderColor(), withOpacity(gui::seteditor::tile::secondary(palette), 0.2));
    EXPECT_EQ(editor.cell(0)->lineWidth(), 1);
    EXPECT_EQ(editor.cell(1)->fillColor(), withOpacity(accent, 0.12));
    EXPECT_EQ(editor.cell(2)->borderColor(), withOpacity(gui::seteditor::tile::orange(), 0.6));
    // Targeted means that a drag is over the tile; on a protected slot the orange border then
    // gives way to a red one of width 2.
    editor.cell(2)->setTargeted(true);
    EXPECT_EQ(editor.cell(2)->borderColor(), gui::seteditor::tile::red());
    EXPECT_EQ(editor.cell(2)->lineWidth(), 2);
    // Selecting the filled tile raises its accent fill from 0.12 to 0.28 opacity and gives it a
    // border in the full accent colour.
    editor.tap(1, Qt::NoModifier);
    EXPECT_EQ(editor.cell(1)->borderColor(), accent);
    EXPECT_EQ(editor.cell(1)->fillColor(), withOpacity(accent, 0.28));
    EXPECT_EQ(editor.cell(1)->lineWidth(), 2);

    // Painting every state of tile works off screen.
    const QImage image = editor.grab().toImage();
    EXPECT_FALSE(image.isNull());
}

// A hundred tiles drawn afresh at once (a set opened, a change to every
// slot) spread over turns of the event loop: a turn draws what its budget
// allows and shows the rest as bare plates, and the screen says it is loading
// until every shown tile is drawn whole.
TEST_F(SetEditorTest, TilesDrawnAfreshFillInOverTurns)
{
    std::vector<library::Sample> records;
    std::vector<std::pair<int, QUuid>> filled;
    for (int slot = 0; slot < 100; ++slot) {
        library::Sample sample = record(QStringLiteral("Sample %1").arg(slot));
        // The peaks rise with the slot, from 0.1 in slot 0 to 0.892 in slot 99, so no two tiles
        // have the same waveform to draw.
        sample.peaks = std::vector<float>(160, 0.1f + 0.008f * float(slot));
        records.push_back(sample);
        filled.emplace_back(slot, sample.id);
    }
    addSamples(records);
    fill(filled);
    SetView &editor = view();
    // The first drawing has to be complete before the budget is cut, or tiles still waiting would
    // mix with those made stale below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.property("loading").toBool(); }, 5000));
    // Looks the tiles up afresh on each call and leaves out those scrolled or clipped out of view,
    // since Qt sends them no paint event and they need not be drawn.
    const auto shown = [&] {
        std::vector<SlotCell *> cells;
        for (int slot = 0; slot < 100; ++slot)
            if (!editor.cell(slot)->visibleRegion().isEmpty())
                cells.push_back(editor.cell(slot));
        return cells;
    };
    // With more than four tiles in view, a turn that draws just one is sure to leave others over.
    ASSERT_GT(shown().size(), 4u);
    for (SlotCell *cell : shown())
        EXPECT_TRUE(cell->isDrawn()) << cell->index();

    // Every tile changed; a budget that lets one tile through per turn.
    editor.grid()->drawBudget().setTurnBudget(0);
    // Events left from the first drawing are handled before the spy starts, so they cannot add to
    // its count. A budget of zero still lets the first tile of a turn through, otherwise loading
    // would never end.
    QCoreApplication::processEvents();
    QSignalSpy loading(&editor, &SetView::loadingChanged);
    // The event goes to each tile directly, which makes its kept drawing stale although the
    // palette itself stays the same.
    for (SlotCell *cell : editor.grid()->cells()) {
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(cell, &change);
    }
    // repaint() paints at once without going back to the event loop, so this is a single turn and
    // exactly one tile gets drawn.
    editor.repaint();
    const auto drawn = [&] {
        const std::vector<SlotCell *> cells = shown();
        return std::count_if(cells.begin(), cells.end(), [](SlotCell *cell) { return cell->isDrawn(); });
    };
    EXPECT_EQ(drawn(), 1);
    EXPECT_TRUE(editor.property("loading").toBool());
    // The remaining tiles come in as the loop turns, about one each time, hence the longer limit
    // than for the first drawing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.property("loading").toBool(); }, 10000));
    for (SlotCell *cell : shown())
        EXPECT_TRUE(cell->isDrawn()) << cell->index();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loading.count() >= 1; }, 1000)) << "the screen says when its tiles are in";
}

// A tile is drawn over the grid's ground: its rounded corners show the
// ground and an empty tile's faint fill sits close to it, when first drawn
// and when drawn again over what it kept.
TEST_F(SetEditorTest, TilesShowTheGroundTheyAreDrawnOn)
{
    SetView &editor = view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.property("loading").toBool(); }, 5000));
    // Takes a picture of the whole editor and not of the tile alone, because the ground beside the
    // tile is what its corner and inside are compared with. Slot 9 is empty here, so no waveform
    // lies under the points read.
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        SlotCell *cell = editor.cell(9);
        const QImage image = editor.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint origin = cell->mapTo(&editor, QPoint(0, 0));
        // Widget positions are in logical pixels and the image is in device pixels: at a ratio of
        // 2 the point (10, 4) is read at (20, 8).
        const auto at = [&](QPoint point) { return image.pixelColor((QPointF(point) * ratio).toPoint()); };
        // Beside the tile, in the spacing between tiles.
        const QColor ground = at(origin + QPoint(-2, cell->height() / 2));
        const QColor corner = at(origin);
        const QColor inside = at(origin + QPoint(cell->width() / 2, cell->height() / 2 - 4));
        EXPECT_EQ(corner.name(), ground.name());
        // The corner has to match the ground exactly, while the inside may differ by up to 40 of
        // 255 in each of red, green and blue.
        for (const auto &[mine, theirs] : {std::pair(inside.red(), ground.red()), std::pair(inside.green(), ground.green()),
                                           std::pair(inside.blue(), ground.blue())})
            EXPECT_LE(std::abs(mine - theirs), 40) << inside.name().toStdString() << " on " << ground.name().toStdString();
    };
    check("first drawn");
    // Makes every tile draw a second time, where paint laid on top of the old drawing would show
    // up at the corner or in the fill.
    for (SlotCell *cell : editor.grid()->cells()) {
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(cell, &change);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.property("loading").toBool(); }, 5000));
    check("drawn again");
}

// A drag passes over a protected tile through the window, as the platform
// delivers it: the tile shows red while the drag is over it, refuses it, and
// is plain again once the drag has moved on and dropped, or gone away.
TEST_F(SetEditorTest, RefusedDragLeavesNoBorderBehind)
{
    const auto s = addSamples({record(QStringLiteral("Kick"))});
    fill({{0, s[0].id}});
    m_store->setProtected(2, true);
    SetView &editor = view();
    // Drag events go to the QWindow, so that Qt finds the widget under the drag and tells the
    // tiles when it comes and goes. Sent straight to a tile, they would skip that step, and with
    // it the leaving that has to clear the border. The handle exists because view() has shown the
    // editor.
    QWindow *window = editor.window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QMimeData data;
    // The same form that dragPayload() gives for a tile, here for a drag that began on slot 0.
    data.setText(QStringLiteral("slot:0"));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // The window expects positions in its own coordinates, so the tile's centre is mapped to it.
    auto at = [&](int slot) { return editor.cell(slot)->mapTo(editor.window(), editor.cell(slot)->rect().center()); };
    // Reports whether the drag is accepted at that slot, read from the event after delivery.
    auto moveTo = [&](int slot) {
        QDragMoveEvent move(at(slot), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        return move.isAccepted();
    };

    struct Case
    {
        const char *name;
        bool dropElsewhere;
    };
    for (const Case &c : {Case{"dropped on another tile", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(c.name);
        // The first round drops Kick on slot 3, so the slots are set afresh for each round.
        fill({{0, s[0].id}});
        QDragEnterEvent enter(at(1), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        EXPECT_TRUE(moveTo(1));
        // Moving from tile 1 to tile 2 has to move the mark as well: tile 2 is targeted even
        // though it refuses the drop, and tile 1 no longer is.
        EXPECT_FALSE(moveTo(2)) << "a protected slot refuses the drop";
        EXPECT_TRUE(editor.cell(2)->isTargeted());
        EXPECT_EQ(editor.cell(2)->borderColor(), gui::seteditor::tile::red());
        EXPECT_FALSE(editor.cell(1)->isTargeted());
        if (c.dropElsewhere) {
            // Slot 3 is empty and not protected, so it accepts, and going there takes the drag off
            // tile 2 before the drop.
            EXPECT_TRUE(moveTo(3));
            QDropEvent drop(QPointF(at(3)), actions, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &drop);
            EXPECT_EQ(slots()[3], s[0].id);
        } else {
            // Nothing is dropped in this round, so the leave event alone has to clear tile 2, and
            // Kick stays in slot 0.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            EXPECT_EQ(slots()[0], s[0].id);
        }
        for (const int slot : {1, 2, 3})
            EXPECT_FALSE(editor.cell(slot)->isTargeted()) << slot;
        EXPECT_NE(editor.cell(2)->borderColor(), gui::seteditor::tile::red());
    }
}

TEST_F(SetEditorTest, DoubleClickPreviews)
{
    // Preview needs an audio file to play, so the folder is made first and a file is written under
    // the name the sample's record carries.
    QDir().mkpath(m_store->samplesFolderPath());
    library::Sample kick = record(QStringLiteral("Kick"));
    writeAudio(QDir(m_store->samplesFolderPath()).filePath(kick.fileName), 400, {}, [](qint64, int) { return 0.2f; });
    addSamples({kick});
    fill({{1, kick.id}});
    SetView &editor = view();
    QTest::mouseDClick(editor.cell(0), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(m_player.playingID(), std::nullopt) << "an empty slot starts nothing";
    QTest::mouseDClick(editor.cell(1), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(m_player.playingID(), kick.id);
    // The tile follows the player's state: its first menu entry turns from Play to Stop, and
    // stopping the player directly, not through the editor, resets the tile too.
    EXPECT_TRUE(editor.cell(1)->state().isPlaying);
    EXPECT_EQ(menuTexts(editor.cell(1)).first(), QStringLiteral("Stop"));
    m_player.stop();
    EXPECT_FALSE(editor.cell(1)->state().isPlaying);
}
