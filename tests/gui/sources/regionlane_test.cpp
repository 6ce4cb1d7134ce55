/*
 * Checks how a lane of named regions lays out, draws and reports them. The packing rules are tried
 * on plain lists through the static rows() and laneHeight(), with no widget. The other tests build
 * a lane on a WaveformViewport, which turns frames into points, so its width and total are set
 * before bar positions are read. Mouse and help events are sent straight to the widget, and the
 * answers are read back from bars(), shownName(), the pick signal and the tooltip text.
 */
#include "gui/sources/regionlane.h"
#include "support/desktoplook.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tarnwick::gui::sources;

namespace {

// Each call makes a new id, so a mark that is looked up or compared later has to be kept in a
// variable, not made again from the same arguments.
RegionMark mark(const char *name, qint64 start, qint64 end)
{
    return RegionMark{QUuid::createUuid(), QString::fromUtf8(name), start, end};
}

std::vector<int> rowsOf(const std::vector<RegionMark> &regions)
{
    std::vector<int> result;
    for (const RegionLane::Row &row : RegionLane::rows(regions))
        result.push_back(row.row);
    return result;
}

void click(QWidget *widget, QPointF at)
{
    // The release event reports no buttons held, as Qt does for a real one: the button being let
    // go is in button() but no longer in buttons().
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

} // namespace

TEST(RegionLane, PacksRowsFirstFitAndStable)
{
    struct Case
    {
        const char *name;
        std::vector<RegionMark> regions;
        std::vector<int> rows;
        int height;
    };
    // Height is 18 a row plus 4, and an empty lane keeps the height of one row: 3 rows give 3 * 18
    // + 4 = 58. In "overlaps", d goes back to row 0, since a ends at 100, before d starts at 120.
    const Case cases[] = {
        {"none", {}, {}, 22},
        {"one", {mark("a", 0, 100)}, {0}, 22},
        {"touching share a row", {mark("a", 0, 100), mark("b", 100, 200)}, {0, 0}, 22},
        {"overlaps", {mark("a", 0, 100), mark("b", 50, 150), mark("c", 60, 70), mark("d", 120, 130)}, {0, 1, 2, 0}, 58},
        {"sorted by start first", {mark("d", 120, 130), mark("a", 0, 100), mark("b", 50, 150)}, {0, 1, 0}, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(c.regions), c.rows);
        EXPECT_EQ(RegionLane::laneHeight(RegionLane::rows(c.regions)), c.height);
    }
    // Equal starts keep the host's order: the first listed takes the upper row.
    const RegionMark first = mark("first", 10, 20);
    const RegionMark second = mark("second", 10, 30);
    const auto rows = RegionLane::rows({second, first});
    EXPECT_EQ(rows[0].mark, second);
    EXPECT_EQ(rows[0].row, 0);
    EXPECT_EQ(rows[1].mark, first);
    EXPECT_EQ(rows[1].row, 1);
}

TEST(RegionLane, BarsFollowTheViewport)
{
    WaveformViewport viewport;
    viewport.setWidth(1000);
    viewport.reset(100'000); // 100 frames a point
    viewport.zoom(2, 0);     // frames 0 to 50,000, 50 a point
    RegionLane lane(&viewport);
    const RegionMark tiny = mark("tiny", 1000, 1200);        // 4 points
    const RegionMark left = mark("left", 0, 5000);
    const RegionMark across = mark("across", 40'000, 60'000); // past the right edge
    const RegionMark outside = mark("outside", 70'000, 80'000);
    const RegionMark overlap = mark("overlap", 500, 900);
    // Sorted by start, left takes row 0 and overlap row 1; tiny starts at 1000, after overlap ends
    // at 900, so it joins row 1 and two rows are enough.
    lane.setRegions({tiny, left, across, outside, overlap});
    lane.setEditingID(across.id);
    EXPECT_EQ(lane.height(), 2 * 18 + 4); // the window-less region still counts
    const auto bars = lane.bars();
    ASSERT_EQ(bars.size(), 4u);
    auto bar = [&](const RegionMark &m) {
        for (const auto &b : bars)
            if (b.id == m.id)
                return b;
        ADD_FAILURE() << "no bar for " << m.name.toStdString();
        return RegionLane::Bar{};
    };
    // At 50 frames a point, the 5000 frames of left are 100 points. The y is 2 plus 18 for each
    // row above.
    EXPECT_EQ(bar(left).rect, QRectF(0, 2, 100, 15));
    EXPECT_EQ(bar(overlap).rect, QRectF(10, 20, 8, 15));
    EXPECT_EQ(bar(tiny).rect, QRectF(20, 20, 6, 15)); // at least 6 points
    EXPECT_EQ(bar(across).rect, QRectF(800, 2, 200, 15)); // stops at the view's width
    EXPECT_TRUE(bar(across).editing);
    EXPECT_FALSE(bar(left).editing);
}

TEST(RegionLane, ClickPicksAndTooltipNamesTheRegion)
{
    WaveformViewport viewport;
    RegionLane lane(&viewport);
    lane.resize(1000, 40);
    lane.show();
    viewport.setWidth(1000);
    viewport.reset(100'000);
    const RegionMark a = mark("Kick", 10'000, 20'000);
    lane.setRegions({a});
    lane.setEditingID(a.id);
    QSignalSpy picks(&lane, &RegionLane::pick);
    // At 100 frames a point the region covers points 100 to 200, so 150 hits its bar and 500,
    // further down, falls on the empty lane.
    click(&lane, QPointF(150, 10));
    ASSERT_EQ(picks.count(), 1);
    EXPECT_EQ(picks.at(0).at(0).toUuid(), a.id); // again for the one being adjusted
    click(&lane, QPointF(500, 10));
    EXPECT_EQ(picks.count(), 1);

    QHelpEvent help(QEvent::ToolTip, QPoint(150, 10), lane.mapToGlobal(QPoint(150, 10)));
    QApplication::sendEvent(&lane, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Kick \u2014 click to adjust"));
    QToolTip::hideText();
}

// A bar too short for its name draws it cut in its middle with an ellipsis,
// keeping the number that tells the recording's cuts apart; a bar of room
// draws it whole; a bar shorter than an ellipsis draws nothing.
TEST(RegionLane, ANameTooLongForItsBarGivesWayInItsMiddle)
{
    const tarnwick::testing::WearingLook look({14, tarnwick::testing::palettes().front()});
    WaveformViewport viewport;
    viewport.setWidth(1000);
    viewport.reset(100'000); // 100 frames a point
    RegionLane lane(&viewport);
    struct Case
    {
        RegionMark region;
        bool whole;
    };
    // The bars are 500, 80 and 9 points wide at this scale. Less the 8 points kept free of text,
    // 492, 72 and 1 are left for the name.
    const std::vector<Case> cases{{mark("Rehearsal Take Cut 17", 0, 50'000), true},
                                  {mark("Rehearsal Take Cut 18", 50'000, 58'000), false},
                                  {mark("Rehearsal Take Cut 19", 60'000, 60'900), false}};
    std::vector<RegionMark> regions;
    for (const Case &c : cases)
        regions.push_back(c.region);
    lane.setRegions(regions);
    const QFontMetricsF metrics(lane.font());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region.name.toStdString());
        std::optional<RegionLane::Bar> bar;
        for (const RegionLane::Bar &each : lane.bars())
            if (each.id == c.region.id)
                bar = each;
        ASSERT_TRUE(bar);
        const QString shown = lane.shownName(*bar);
        EXPECT_LE(metrics.horizontalAdvance(shown), bar->rect.width() - 8) << shown.toStdString();
        if (c.whole) {
            EXPECT_EQ(shown, c.region.name);
        } else if (!shown.isEmpty()) {
            EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.endsWith(c.region.name.right(2)))
                << shown.toStdString();
        }
    }
}
