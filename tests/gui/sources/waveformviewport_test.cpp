/*
 * Checks the visible window over a recording: its total, start and length in frames, and how
 * zooming, panning, showing, revealing and resizing move it. Most behaviour sits in one table,
 * where a case starts from the whole recording, runs its operations and compares the window left
 * behind. The other tests cover the initial state, the conversion between points and frames, and
 * when the changed signal is sent.
 */
#include "gui/sources/waveformviewport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarnwick::gui::sources;

namespace {

// The expected state of a viewport, in frames. These are doubles because a window may start
// between two frames, as the case with 950.5 shows.
struct Window
{
    double total;
    double start;
    double length;
};

void expectWindow(const WaveformViewport &v, const Window &w)
{
    EXPECT_DOUBLE_EQ(v.total(), w.total);
    EXPECT_DOUBLE_EQ(v.start(), w.start);
    EXPECT_DOUBLE_EQ(v.length(), w.length);
}

// A viewport of `total` frames shown whole in `width` points.
void setUp(WaveformViewport &v, qint64 total, qreal width)
{
    // The width goes in first, because the shortest window allowed depends on it.
    v.setWidth(width);
    v.reset(total);
}

} // namespace

TEST(WaveformViewport, StartsAtOneFrameAndResetShowsTheWholeRecording)
{
    WaveformViewport v;
    expectWindow(v, {1, 0, 1});
    EXPECT_DOUBLE_EQ(v.width(), 1);
    EXPECT_FALSE(v.hoverX());
    // A total below one frame is raised to 1, so an empty or negative recording still leaves a
    // window with a length.
    v.reset(0);
    expectWindow(v, {1, 0, 1});
    v.reset(-5);
    expectWindow(v, {1, 0, 1});
    v.reset(44100);
    expectWindow(v, {44100, 0, 44100});
}

TEST(WaveformViewport, Operations)
{
    struct Case
    {
        const char *name;
        qint64 total;
        qreal width;
        // Runs on a viewport already showing the whole recording at the given width.
        std::function<void(WaveformViewport &)> act;
        Window expected;
    };
    const Case cases[] = {
        {"a short recording cannot zoom in", 20, 800, [](auto &v) { v.zoom(2, 400); }, {20, 0, 20}},
        {"zoom in keeps the middle frame in the middle", 1'000'000, 800, [](auto &v) { v.zoom(2, 400); },
         {1'000'000, 250'000, 500'000}},
        {"zoom out returns to the whole", 1'000'000, 800,
         [](auto &v) {
             v.zoom(2, 400);
             v.zoom(0.5, 400);
         },
         {1'000'000, 0, 1'000'000}},
        {"zoom anchors at the left edge", 1'000'000, 800, [](auto &v) { v.zoom(4, 0); }, {1'000'000, 0, 250'000}},
        {"zoom anchors at the right edge", 1'000'000, 800, [](auto &v) { v.zoom(4, 800); },
         {1'000'000, 750'000, 250'000}},
        {"zoom anchors off centre", 1'000'000, 1000,
         [](auto &v) {
             // This leaves 250,000 to 750,000, so point 250 of 1000 is frame 375,000. The next
             // zoom halves the length to 250,000 and keeps a quarter of it, 62,500, left of that
             // frame: the start is 312,500.
             v.zoom(2, 500);
             v.zoom(2, 250); // frame 375,000 stays at 250 points
         },
         {1'000'000, 312'500, 250'000}},
        {"zoom stops at the minimum length of the width", 1'000'000, 800, [](auto &v) { v.zoom(1e9, 400); },
         {1'000'000, 499'950, 100}},
        {"a narrow view's minimum length is 32", 1'000'000, 100, [](auto &v) { v.zoom(1e9, 0); },
         {1'000'000, 0, 32}},
        {"zooming out past the whole stops at the whole", 1'000'000, 800, [](auto &v) { v.zoom(0.01, 100); },
         {1'000'000, 0, 1'000'000}},
        {"a NaN factor is ignored", 1'000'000, 800,
         [](auto &v) {
             v.zoom(2, 400);
             // The earlier zoom makes the check stronger: a bad factor that reset the window to
             // the whole recording would show up as a different start and length.
             v.zoom(std::numeric_limits<double>::quiet_NaN(), 400);
         },
         {1'000'000, 250'000, 500'000}},
        {"an infinite factor is ignored", 1'000'000, 800,
         [](auto &v) { v.zoom(std::numeric_limits<double>::infinity(), 400); }, {1'000'000, 0, 1'000'000}},
        {"a zero factor is ignored", 1'000'000, 800,
         [](auto &v) {
             v.zoom(2, 400);
             v.zoom(0, 400);
         },
         {1'000'000, 250'000, 500'000}},
        {"a negative factor is ignored", 1'000'000, 800,
         [](auto &v) {
             v.zoom(2, 400);
             v.zoom(-2, 400);
         },
         {1'000'000, 250'000, 500'000}},
        {"show of an empty range", 1'000'000, 800, [](auto &v) { v.show({1000, 1000}); }, {1'000'000, 950.5, 100}},
        {"show fits with a 30 % margin", 1'000'000, 800, [](auto &v) { v.show({10'000, 20'000}); },
         {1'000'000, 8'500, 13'000}},
        {"show near the end is cut off at the end", 1'000'000, 800, [](auto &v) { v.show({990'000, 1'000'000}); },
         {1'000'000, 987'000, 13'000}},
        {"reveal of a visible range changes nothing", 1'000'000, 800,
         [](auto &v) {
             // The range is 10,000 long, and 30 % more makes 13,000. Centred on 15,000, the window
             // starts 6,500 earlier, at 8,500.
             v.show({10'000, 20'000});
             v.reveal({12'000, 14'000});
         },
         {1'000'000, 8'500, 13'000}},
        {"reveal of a short range outside recentres", 1'000'000, 800,
         [](auto &v) {
             v.show({10'000, 20'000});
             // The range fits into the current 13,000, so the length stays and only the centre
             // moves, to 101,000: 101,000 - 6,500 = 94,500.
             v.reveal({100'000, 102'000});
         },
         {1'000'000, 94'500, 13'000}},
        {"reveal of a long range zooms out to fit it", 1'000'000, 800,
         [](auto &v) {
             v.show({10'000, 20'000});
             // At 20,000 the range is longer than the window, so the length becomes 26,000, margin
             // included, and the start 110,000 - 13,000.
             v.reveal({100'000, 120'000});
         },
         {1'000'000, 97'000, 26'000}},
        {"pan before the start stops at 0", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             v.pan(-10'000);
         },
         {1'000'000, 0, 250'000}},
        {"pan past the end stops at the end", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             v.pan(10'000);
         },
         {1'000'000, 750'000, 250'000}},
        {"pan by points", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             // 250,000 frames over 800 points are 312.5 a point, so 80 points move the start by
             // 25,000.
             v.pan(80); // a tenth of the window
         },
         {1'000'000, 25'000, 250'000}},
        {"a NaN pan is ignored", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             v.pan(std::numeric_limits<qreal>::quiet_NaN());
         },
         {1'000'000, 0, 250'000}},
        {"center on a frame", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             v.center(500'000);
         },
         {1'000'000, 375'000, 250'000}},
        {"center on the last frame ends at the end", 1'000'000, 800,
         [](auto &v) {
             v.zoom(4, 0);
             // Centring would put the start at 875,000 and the end past the recording, so the
             // start is pulled back to 750,000 and the length is kept.
             v.center(1'000'000);
         },
         {1'000'000, 750'000, 250'000}},
        {"a narrower width keeps the window", 1'000'000, 800,
         [](auto &v) {
             v.zoom(1e9, 400);
             v.setWidth(100); // minimum 32 now, the length stays 100
         },
         {1'000'000, 499'950, 100}},
        {"a wider width lengthens a window below its minimum", 1'000'000, 100,
         [](auto &v) {
             v.zoom(1e9, 0);
             // The window was 32 frames long, the minimum at 100 points. At 800 points the minimum
             // is 100, so the length has to grow with the width.
             v.setWidth(800);
         },
         {1'000'000, 0, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WaveformViewport v;
        setUp(v, c.total, c.width);
        c.act(v);
        expectWindow(v, c.expected);
        // These hold after every case, whatever it did. A recording shorter than the usual minimum
        // lowers the minimum too: with 20 frames it can't exceed 20.
        EXPECT_LE(v.minimumLength(), v.length());
        EXPECT_GE(v.start(), 0);
        EXPECT_LE(v.start(), v.total() - v.length());
    }
}

TEST(WaveformViewport, ConvertsBetweenPointsAndFrames)
{
    WaveformViewport v;
    setUp(v, 1'000'000, 800);
    // The window is now 375,000 to 625,000, at 312.5 frames a point. Frame 400,000 is at point 80,
    // and frame 0 at -1200, left of the view.
    v.zoom(4, 400);
    EXPECT_DOUBLE_EQ(v.minimumLength(), 100);
    EXPECT_DOUBLE_EQ(v.x(v.start()), 0);
    EXPECT_DOUBLE_EQ(v.x(v.start() + v.length()), 800);
    EXPECT_DOUBLE_EQ(v.frame(0), v.start());
    EXPECT_DOUBLE_EQ(v.frame(800), v.start() + v.length());
    EXPECT_DOUBLE_EQ(v.frame(v.x(400'000)), 400'000);
    EXPECT_LT(v.x(0), 0); // outside the view, not clamped
    // A width of 0 is raised to 1, so the scale between points and frames stays finite. NaN has to
    // be caught as well, since it fails every ordinary comparison.
    v.setWidth(0);
    EXPECT_DOUBLE_EQ(v.width(), 1);
    v.setWidth(std::numeric_limits<qreal>::quiet_NaN());
    EXPECT_DOUBLE_EQ(v.width(), 1);
}

TEST(WaveformViewport, AnnouncesChangesButNotHover)
{
    WaveformViewport v;
    QSignalSpy changed(&v, &WaveformViewport::changed);
    v.setWidth(800);
    EXPECT_EQ(changed.count(), 1);
    v.reset(1'000'000);
    EXPECT_EQ(changed.count(), 2);
    // The signal follows a change of state, not a call: a pan that is clamped back to the same
    // start sends nothing, and neither does setting the same width again below.
    v.pan(-10); // already at the start
    EXPECT_EQ(changed.count(), 2);
    v.setHoverX(30);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(v.hoverX(), 30);
    v.zoom(2, 400);
    EXPECT_EQ(changed.count(), 3);
    v.setWidth(800);
    EXPECT_EQ(changed.count(), 3);
}
