/*
 * Sends synthetic mouse, wheel and pinch events to a waveform widget and checks the selection,
 * cursor, zoom and signals that result, then renders it and looks at single pixels. The widget and
 * the test share one viewport: the widget reports its width there, and the test sets the visible
 * frames there, so positions in points convert to frames by a known factor. Selections are made
 * through whole press, move and release sequences. Snapping and detail readings go through
 * replaceable callbacks, which let a test count file reads or hold a background reading until it
 * chooses. Tests that depend on background work wait for a signal or a call count before they look
 * at the result.
 */
#include "gui/sources/mainwaveform.h"

#include "support/wavfactory.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

using namespace tarnwick;
using namespace tarnwick::gui::sources;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::writeAudio;

namespace {

using Columns = audio::SourceOverview::Columns;

// A silent overview of `frames` frames: only its length matters to gestures.
std::shared_ptr<const audio::OverviewIndex> silentOverview(qint64 frames)
{
    // One bucket covers 256 frames and the division rounds up, so a partial last bucket still
    // counts: 100,000 frames give 391 buckets, and 0 frames give none.
    audio::SourceOverview overview;
    overview.frameCount = frames;
    const auto buckets = static_cast<size_t>((frames + 255) / 256);
    overview.mins.assign(buckets, 0.0f);
    overview.maxs.assign(buckets, 0.0f);
    return std::make_shared<const audio::OverviewIndex>(std::move(overview));
}

// `buttons` is the state after the event, so a release passes no button while the event itself
// still names the left one. A move names no button of its own, as Qt expects. Delivery is
// synchronous: the widget has handled the event when this returns.
void sendMouse(QWidget *widget, QEvent::Type type, qreal x, Qt::MouseButtons buttons)
{
    // The height is fixed at the middle of the widget, so a gesture is described by x alone.
    const QPointF local(x, widget->height() / 2.0);
    QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A press at `from`, moves through `through`, and a release at `to`.
void drag(QWidget *widget, qreal from, const std::vector<qreal> &through, qreal to)
{
    // An empty `through` sends no move at all, so the release position alone must then carry the
    // travel.
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (qreal x : through)
        sendMouse(widget, QEvent::MouseMove, x, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// 100,000 frames at 44.1 kHz shown whole in 1000 points: 100 frames a point.
class MainWaveformTest : public ::testing::Test
{
protected:
    // The spies are connected before the setters below run, so signals sent during setup are
    // recorded too. Tests that count signals clear their spy first.
    MainWaveformTest()
        : waveform(&viewport)
        , selections(&waveform, &MainWaveform::selectionChanged)
        , cursors(&waveform, &MainWaveform::cursorFrameChanged)
        , clicks(&waveform, &MainWaveform::clickRegion)
        , starts(&waveform, &MainWaveform::newSelection)
    {
        waveform.setOverview(silentOverview(100'000));
        waveform.setFileURL(QStringLiteral("/nonexistent/recording.wav"));
        waveform.setSampleRate(44100);
        // Stands in for reading the file: it returns the frame unchanged and counts the call, so a
        // test can prove that no reading took place. The path set above need not exist for this.
        waveform.setZeroCrossingFinder([this](const QString &, qint64 frame, qint64) {
            ++fileReads;
            return frame;
        });
        waveform.resize(1000, 200);
        waveform.show();
        viewport.reset(100'000);
    }

    // Declared before the waveform, which keeps working with its address, and so destroyed after
    // it. The spies follow the waveform for the same reason.
    WaveformViewport viewport;
    MainWaveform waveform;
    QSignalSpy selections;
    QSignalSpy cursors;
    QSignalSpy clicks;
    QSignalSpy starts;
    int fileReads = 0;
};

} // namespace

TEST_F(MainWaveformTest, ReportsItsWidthAndConvertsPositionsToWholeFrames)
{
    EXPECT_DOUBLE_EQ(viewport.width(), 1000);
    // At 100 frames a point, x 300.004 is frame 30,000.4 and rounds down, while 300.005 is
    // 30,000.5 and rounds up. Positions outside the widget are clamped to 0 and to the frame
    // count.
    EXPECT_EQ(waveform.frame(300), 30'000);
    EXPECT_EQ(waveform.frame(300.004), 30'000);
    EXPECT_EQ(waveform.frame(300.005), 30'001); // halves away from zero
    EXPECT_EQ(waveform.frame(-50), 0);
    EXPECT_EQ(waveform.frame(5000), 100'000);
    EXPECT_EQ(waveform.accessibleName(), QStringLiteral("Waveform"));
}

TEST_F(MainWaveformTest, EdgeHits)
{
    // Without a selection there is no edge to hit, even where one will be a moment later.
    EXPECT_EQ(waveform.edgeHit(400), std::nullopt);
    waveform.setSelection(FrameRange{40'000, 40'500}); // x 400 and 405
    struct Case
    {
        qreal x;
        std::optional<MainWaveform::Edge> edge;
    };
    // An edge reaches 6 points, inclusive: 394 is 6 from the start at 400 and hits, 393.9 misses.
    // Where the reaches overlap the nearer edge wins: 403 is 3 from the start but 2 from the end.
    const Case cases[] = {
        {393.9, std::nullopt}, {394, MainWaveform::Edge::start}, {402, MainWaveform::Edge::start},
        {402.5, MainWaveform::Edge::start}, // equal distances: the start edge
        {403, MainWaveform::Edge::end},      {411, MainWaveform::Edge::end},
        {411.1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(waveform.edgeHit(c.x), c.edge) << c.x;
}

TEST_F(MainWaveformTest, Drags)
{
    // The outer region spans x 200 to 400 and the inner one x 250 to 350, so a click at 300 lies
    // in both and one at 100 in neither.
    const QUuid outer = QUuid::createUuid();
    const QUuid inner = QUuid::createUuid();
    struct Case
    {
        const char *name;
        // The selection in place before the press. It decides the gesture: near an edge resizes,
        // inside moves, elsewhere creates a selection or clicks.
        std::optional<FrameRange> before;
        qreal from;
        std::vector<qreal> through;
        qreal to;
        std::optional<FrameRange> after;
        // How often a new selection must be announced. Only creating one counts; moving and
        // resizing leave it at 0.
        int newSelections;
        // The cursor starts out empty in each case, so no value here means the gesture must not
        // have placed it.
        std::optional<qint64> cursor;
        // Whether a click reached the host, and with which region.
        bool clicked;
        std::optional<QUuid> region;
    };
    // Resizing holds the far edge and keeps 32 frames: the end dragged to x 100 stops at 40,000 +
    // 32. The recording's bounds win over that minimum: from 99,990 the end would need 100,022, so
    // it stops at 100,000, leaving 10 frames. A move shifts both edges by the travel: 450 to 470
    // adds 2,000 frames. It has no 3-point threshold, so the click inside, 2 points long, shifts
    // the selection by 200 frames and also places the cursor at the release.
    const Case cases[] = {
        {"a click places the cursor and picks the last region under it", std::nullopt, 300, {}, 300, std::nullopt, 0,
         30'000, true, inner},
        {"a click on no region picks none", std::nullopt, 100, {}, 100, std::nullopt, 0, 10'000, true, std::nullopt},
        {"2 points of travel is still a click", std::nullopt, 300, {301, 302}, 302, std::nullopt, 0, 30'000, true,
         inner},
        {"3 points creates a selection", std::nullopt, 300, {303}, 303, FrameRange{30'000, 30'300}, 1, std::nullopt,
         false, std::nullopt},
        {"a click outside leaves the selection alone", FrameRange{60'000, 70'000}, 300, {}, 300,
         FrameRange{60'000, 70'000}, 0, 30'000, true, inner},
        {"dragging backwards gives start < end", std::nullopt, 500, {450, 400}, 400, FrameRange{40'000, 50'000}, 1,
         std::nullopt, false, std::nullopt},
        {"a new selection replaces the old", FrameRange{60'000, 70'000}, 100, {150}, 200, FrameRange{10'000, 20'000},
         1, std::nullopt, false, std::nullopt},
        {"the end edge dragged before the start keeps 32 frames", FrameRange{40'000, 50'000}, 500, {300}, 100,
         FrameRange{40'000, 40'032}, 0, std::nullopt, false, std::nullopt},
        {"the start edge dragged past the end keeps 32 frames", FrameRange{40'000, 50'000}, 400, {700}, 900,
         FrameRange{49'968, 50'000}, 0, std::nullopt, false, std::nullopt},
        {"resizing the end", FrameRange{40'000, 50'000}, 498, {}, 600, FrameRange{40'000, 60'000}, 0, std::nullopt,
         false, std::nullopt},
        {"a press inside near the start edge resizes", FrameRange{40'000, 50'000}, 405, {}, 300,
         FrameRange{30'000, 50'000}, 0, std::nullopt, false, std::nullopt},
        {"moving keeps the length", FrameRange{40'000, 50'000}, 450, {460}, 470, FrameRange{42'000, 52'000}, 0,
         std::nullopt, false, std::nullopt},
        {"moving against the start stops at 0", FrameRange{40'000, 50'000}, 450, {100}, -200,
         FrameRange{0, 10'000}, 0, std::nullopt, false, std::nullopt},
        {"moving against the end stops at the frame count", FrameRange{40'000, 50'000}, 450, {900}, 2000,
         FrameRange{90'000, 100'000}, 0, std::nullopt, false, std::nullopt},
        {"a click inside places the cursor at the release and picks nothing", FrameRange{20'000, 50'000}, 300, {},
         302, FrameRange{20'200, 50'200}, 0, 30'200, false, std::nullopt},
        {"resizing the end near the recording's end stays inside it", FrameRange{99'990, 99'995}, 999.95, {}, 999.97,
         FrameRange{99'990, 100'000}, 0, std::nullopt, false, std::nullopt},
        {"resizing the start near the recording's start stays inside it", FrameRange{5, 10}, 0, {}, 0,
         FrameRange{0, 10}, 0, std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outer region comes first in the list, so the inner one is the last under x 300 and
        // must be the one picked.
        waveform.setRegions({RegionMark{outer, QStringLiteral("Outer"), 20'000, 40'000},
                             RegionMark{inner, QStringLiteral("Inner"), 25'000, 35'000}});
        waveform.setSelection(c.before);
        // The same widget serves all cases, so the cursor and the spies are reset. A leftover
        // value from the case before would otherwise pass for this one's.
        waveform.setCursorFrame(std::nullopt);
        clicks.clear();
        starts.clear();
        drag(&waveform, c.from, c.through, c.to);
        EXPECT_EQ(waveform.selection(), c.after);
        EXPECT_EQ(starts.count(), c.newSelections);
        EXPECT_EQ(waveform.cursorFrame(), c.cursor);
        // Must stop the test on a mismatch, because the next check indexes the first recorded
        // click.
        ASSERT_EQ(clicks.count(), c.clicked ? 1 : 0);
        if (c.clicked) {
            EXPECT_EQ(clicks.at(0).at(0).value<std::optional<QUuid>>(), c.region);
        }
    }
    EXPECT_EQ(fileReads, 0); // snapping is off
}

TEST_F(MainWaveformTest, SelectionChangesAreAnnounced)
{
    drag(&waveform, 100, {200}, 300);
    // The selection is announced while it is being dragged, not just on release. The exact number
    // is left open; what matters is that the last one carries the final range.
    ASSERT_GE(selections.count(), 2);
    EXPECT_EQ(selections.last().at(0).value<std::optional<FrameRange>>(), (FrameRange{10'000, 30'000}));
    selections.clear();
    // Setting an equal range must stay silent.
    waveform.setSelection(FrameRange{10'000, 30'000});
    EXPECT_EQ(selections.count(), 0); // unchanged
    // No travel and outside the selection, so this is a click: x 600 places the cursor at frame
    // 60,000.
    drag(&waveform, 600, {}, 600);
    EXPECT_EQ(cursors.last().at(0).value<std::optional<qint64>>(), 60'000);
}

// Square steps of 1000 frames: the sign changes exactly at every multiple of
// 1000, so those are the zero crossings.
TEST(MainWaveformSnapping, SnapsCreatedAndResizedSelectionsToZeroCrossings)
{
    QTemporaryDir dir;
    const QString path = writeAudio(dir.filePath(QStringLiteral("steps.wav")), 100'000, AudioSpec{},
                                    [](qint64 frame, int) { return (frame / 1000) % 2 ? -0.5f : 0.5f; });
    WaveformViewport viewport;
    MainWaveform waveform(&viewport);
    auto overview = audio::SourceOverview::build(path);
    ASSERT_TRUE(overview);
    waveform.setOverview(std::make_shared<const audio::OverviewIndex>(std::move(*overview)));
    waveform.setFileURL(path);
    waveform.setSampleRate(44100); // 220 frames either side
    int reads = 0;
    qint64 expectedRadius = 220;
    // Counts the calls and checks the radius, then does the real search in the file. The expected
    // radius is captured by reference, so the test can change it along with the sample rate. The
    // radius is the rate divided by 200, rounded down: 44,100 gives 220 and 100,000 gives 500.
    waveform.setZeroCrossingFinder([&](const QString &file, qint64 frame, qint64 radius) {
        ++reads;
        EXPECT_EQ(radius, expectedRadius);
        return audio::SourceOverview::nearestZeroCrossing(file, frame, radius);
    });
    waveform.resize(1000, 200);
    waveform.show();
    viewport.reset(100'000);

    drag(&waveform, 9, {15}, 21); // frames 900 to 2100
    EXPECT_EQ(waveform.selection(), (FrameRange{900, 2100})); // off: as dragged
    EXPECT_EQ(reads, 0);

    waveform.setSnap(true);
    // The old selection begins at x 9, where the next drag is pressed. Left in place, it would be
    // resized by its start edge instead of a new one being created.
    waveform.setSelection(std::nullopt);
    drag(&waveform, 9, {15}, 21);
    // Both edges are 100 frames from a crossing, within the 220 allowed: 900 goes to 1000 and 2100
    // to 2000. That costs one read per edge.
    EXPECT_EQ(waveform.selection(), (FrameRange{1000, 2000}));
    EXPECT_EQ(reads, 2);

    drag(&waveform, 20, {}, 32.5); // the end edge to 3250: too far from 3000
    // The nearest crossing to 3250 is 250 frames away, beyond 220, so the edge stays where it was
    // dropped.
    EXPECT_EQ(waveform.selection(), (FrameRange{1000, 3250}));
    drag(&waveform, 32.5, {}, 31); // to 3100, which snaps to 3000
    EXPECT_EQ(waveform.selection(), (FrameRange{1000, 3000}));

    // The selection spans x 10 to 30, so a press at 20 is 10 points from either edge and moves it.
    // Travel of 20 points shifts it by 2,000 frames.
    drag(&waveform, 20, {30}, 40); // moving never snaps
    EXPECT_EQ(waveform.selection(), (FrameRange{3000, 5000}));

    // Both edges would snap to 1000: the selection keeps its own edges.
    waveform.setSampleRate(100'000); // 500 frames either side
    expectedRadius = 500;
    // The selection now lies at x 30 to 50, so this press is outside it, and 3 points of travel
    // are just enough to create a new one. With a radius of 500, 800 and 1100 both reach 1000,
    // which would leave nothing selected.
    drag(&waveform, 8, {}, 11);
    EXPECT_EQ(waveform.selection(), (FrameRange{800, 1100}));

    // A click places the cursor and reads nothing.
    const int before = reads;
    drag(&waveform, 70, {}, 70);
    EXPECT_EQ(reads, before);

    // The waveform's own reading of the recording, kept open between snaps.
    MainWaveform own(&viewport);
    // The overview was moved out of the first result, so a second one is built for this waveform.
    auto again = audio::SourceOverview::build(path);
    own.setOverview(std::make_shared<const audio::OverviewIndex>(std::move(*again)));
    QSignalSpy opened(&own, &MainWaveform::snapFileOpened);
    own.setFileURL(path);
    own.setSampleRate(44100);
    own.setSnap(true);
    own.resize(1000, 200);
    own.show();
    viewport.reset(100'000);
    // The file is opened in the background and can't be used for snapping until then, so the drags
    // must wait for the signal.
    QTRY_COMPARE(opened.count(), 1);
    for (int round = 0; round < 2; ++round) {
        // After the first round the start edge sits at x 10, within reach of the press at 9.
        // Clearing the selection makes the second round create one again.
        own.setSelection(std::nullopt);
        drag(&own, 9, {15}, 21);
        EXPECT_EQ(own.selection(), (FrameRange{1000, 2000}));
    }
}

TEST_F(MainWaveformTest, WheelAndTouchpadScrolling)
{
    viewport.zoom(4, 500); // 25,000 frames from 37,500
    const double length = viewport.length();
    const double start = viewport.start();

    // Not over the waveform: passed on.
    viewport.setHoverX(std::nullopt);
    EXPECT_FALSE(MainWaveform::scroll(&viewport, QPointF(0, -1), false));
    EXPECT_DOUBLE_EQ(viewport.length(), length);

    // A move with no button held records where the pointer hovers. Scrolling needs that position,
    // both to be accepted and as the point to zoom around.
    sendMouse(&waveform, QEvent::MouseMove, 500, Qt::NoButton);
    ASSERT_EQ(viewport.hoverX(), 500);

    // One wheel notch toward the user: dy = -10, zoom out by e^-0.1.
    QWheelEvent notch(QPointF(500, 100), waveform.mapToGlobal(QPointF(500, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&waveform, &notch);
    EXPECT_TRUE(notch.isAccepted());
    // The 25,000 visible frames grow by e^0.1 to about 27,629.
    EXPECT_NEAR(viewport.length(), length / std::exp(-0.1), 1e-6);
    // Frame 50,000 was under the pointer before the zoom and must still be there.
    EXPECT_NEAR(viewport.frame(500), start + length / 2, 1e-6); // around the pointer

    // Touchpad: x 12, y 3 pans 12 points toward earlier frames.
    const double zoomedStart = viewport.start();
    const double zoomedLength = viewport.length();
    // The larger horizontal part makes this a pan; the 3 points of y must not zoom as well.
    QWheelEvent swipe(QPointF(500, 100), waveform.mapToGlobal(QPointF(500, 100)), QPoint(12, 3), QPoint(12, 3),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(&waveform, &swipe);
    // A pan is measured in the current zoom: 12 of 1000 points are 1.2 % of the visible length,
    // about 332 frames.
    EXPECT_NEAR(viewport.start(), zoomedStart - 12.0 / 1000 * zoomedLength, 1e-6);
    EXPECT_DOUBLE_EQ(viewport.length(), zoomedLength);

    // Touchpad y alone zooms in by e^(dy × 0.01); nothing at all is still consumed.
    EXPECT_TRUE(MainWaveform::scroll(&viewport, QPointF(0, 50), true));
    EXPECT_NEAR(viewport.length(), zoomedLength / std::exp(0.5), 1e-6);
    const double settled = viewport.length();
    EXPECT_TRUE(MainWaveform::scroll(&viewport, QPointF(0, 0), true));
    EXPECT_DOUBLE_EQ(viewport.length(), settled);

    // Puts the pointer back over the waveform, so that the leave event has a position to clear.
    sendMouse(&waveform, QEvent::MouseMove, 500, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&waveform, &leave);
    EXPECT_FALSE(viewport.hoverX());
}

TEST_F(MainWaveformTest, PinchZoomsAroundWhereItStarted)
{
    // Builds one step of a two-finger gesture. The value of a zoom step is the change since the
    // step before, not the total.
    auto pinch = [&](Qt::NativeGestureType type, qreal x, qreal value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(x, 100),
                                  QPointF(x, 100), waveform.mapToGlobal(QPointF(x, 100)), value, QPointF());
        QApplication::sendEvent(&waveform, &event);
    };
    pinch(Qt::BeginNativeGesture, 250, 0);
    pinch(Qt::ZoomNativeGesture, 600, 0.1);  // 1.1
    EXPECT_NEAR(viewport.length(), 100'000 / 1.1, 1e-6);
    // The steps add up within a gesture: 1 + 0.1 + 0.11 = 1.21. Multiplying 1.1 by 1.11 would give
    // 1.221 and fail.
    pinch(Qt::ZoomNativeGesture, 700, 0.11); // 1.21
    EXPECT_NEAR(viewport.length(), 100'000 / 1.21, 1e-6);
    // The later steps came at x 600 and 700, yet the zoom stays around x 250, where the gesture
    // began.
    EXPECT_NEAR(viewport.frame(250), 25'000, 1e-6); // the start's anchor held
    pinch(Qt::EndNativeGesture, 700, 0);
    pinch(Qt::BeginNativeGesture, 500, 0);
    pinch(Qt::ZoomNativeGesture, 500, 0.1); // from 1 again
    // The second gesture starts its own sum at 1 and applies it to the length it found, so the two
    // gestures multiply.
    EXPECT_NEAR(viewport.length(), 100'000 / 1.21 / 1.1, 1e-6);
}

TEST_F(MainWaveformTest, ResizePointerNearEdges)
{
    waveform.setSelection(FrameRange{40'000, 50'000});
    // The edges lie at x 400 and 500. The three moves are far outside, 4 points from the start
    // edge, and 50 from both, so the pointer shape must change and change back.
    sendMouse(&waveform, QEvent::MouseMove, 300, Qt::NoButton);
    EXPECT_FALSE(waveform.nearEdge());
    EXPECT_NE(waveform.cursor().shape(), Qt::SplitHCursor);
    sendMouse(&waveform, QEvent::MouseMove, 404, Qt::NoButton);
    EXPECT_TRUE(waveform.nearEdge());
    EXPECT_EQ(waveform.cursor().shape(), Qt::SplitHCursor);
    sendMouse(&waveform, QEvent::MouseMove, 450, Qt::NoButton);
    EXPECT_FALSE(waveform.nearEdge());
    EXPECT_NE(waveform.cursor().shape(), Qt::SplitHCursor);
}

namespace {

// Draws on a white base with black text and a pure blue accent, so that the
// accent's marks can be told from the waveform's greys.
QImage rendered(MainWaveform &waveform)
{
    QPalette palette = waveform.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    waveform.setPalette(palette);
    // One image pixel for each point of the widget, so the tests can use positions in points as
    // pixel coordinates.
    QImage image(waveform.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    waveform.render(&image);
    return image;
}

// Blue must exceed both red and green by more than 20. Greys have three equal channels and fail;
// pure blue and a light blue tint both pass.
bool bluish(QRgb pixel)
{
    return qBlue(pixel) > qRed(pixel) + 20 && qBlue(pixel) > qGreen(pixel) + 20;
}

} // namespace

TEST_F(MainWaveformTest, DrawsTheSelectionTintBarsAndGrips)
{
    // Establishes that nothing is blue without a selection, so later blue pixels must come from
    // it. Every seventh pixel each way is enough.
    QImage none = rendered(waveform);
    for (int x = 0; x < none.width(); x += 7)
        for (int y = 0; y < none.height(); y += 7)
            ASSERT_FALSE(bluish(none.pixel(x, y))) << x << "," << y;

    waveform.setSelection(FrameRange{40'000, 60'000}); // x 400 to 600
    const QImage image = rendered(waveform);
    // A grip is centred on its edge and spans x 396 to 404, so 403 is still inside. Row 6 crosses
    // the grips; row 150 lies below them and shows only the bars.
    EXPECT_EQ(image.pixel(400, 6), qRgb(0, 0, 255));  // grip
    EXPECT_EQ(image.pixel(403, 6), qRgb(0, 0, 255));  // 8 points wide
    EXPECT_EQ(image.pixel(399, 150), qRgb(0, 0, 255)); // edge bar, 2 points wide
    EXPECT_EQ(image.pixel(600, 150), qRgb(0, 0, 255));
    EXPECT_TRUE(bluish(image.pixel(500, 150)));   // tint
    EXPECT_FALSE(bluish(image.pixel(300, 150)));
    EXPECT_FALSE(bluish(image.pixel(700, 150)));

    // An empty selection: a 1-point tint, bars and grips in one place.
    waveform.setSelection(FrameRange{50'000, 50'000});
    const QImage empty = rendered(waveform);
    EXPECT_EQ(empty.pixel(500, 6), qRgb(0, 0, 255));
    EXPECT_EQ(empty.pixel(499, 150), qRgb(0, 0, 255));
    EXPECT_FALSE(bluish(empty.pixel(520, 150)));
}

TEST_F(MainWaveformTest, DrawsRegionsButNotTheOneBeingAdjusted)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    waveform.setRegions({RegionMark{a, QStringLiteral("A"), 10'000, 20'000},
                         RegionMark{b, QStringLiteral("B"), 70'000, 80'000}});
    waveform.setEditingID(b);
    const QImage image = rendered(waveform);
    // x 150 is the middle of region A, 750 the middle of B, and 450 lies in neither. Row 150 stays
    // clear of the silent waveform at mid height.
    const QRgb regionA = image.pixel(150, 150);
    const QRgb regionB = image.pixel(750, 150);
    const QRgb plain = image.pixel(450, 150);
    EXPECT_GT(qRed(regionA), qBlue(regionA)); // orange over white
    EXPECT_EQ(regionB, plain);
}

TEST_F(MainWaveformTest, DrawsColumnsFromTheOverviewHeight)
{
    audio::SourceOverview loud;
    loud.frameCount = 100'000;
    loud.mins.assign(391, -1.5f); // beyond full scale: clamped
    loud.maxs.assign(391, 1.5f);
    waveform.setOverview(std::make_shared<const audio::OverviewIndex>(std::move(loud)));
    // On 200 points, full scale spans y 5 to 195: rows 10 and 189 must be dark, rows 3 and 197
    // must keep the background. Without clamping, levels of 1.5 would be drawn over those two
    // outer rows.
    const QImage image = rendered(waveform);
    // Full scale runs from 2.5 % below the top to 2.5 % above the bottom.
    EXPECT_LT(qGray(image.pixel(300, 10)), 200);
    EXPECT_LT(qGray(image.pixel(300, 189)), 200);
    EXPECT_GT(qGray(image.pixel(300, 3)), 230);
    EXPECT_GT(qGray(image.pixel(300, 197)), 230);
}

namespace {

// A detail reader the test controls: each call waits until released or
// stopped, then returns columns filled with its own call number / 10.
struct ControlledReader
{
    struct Call
    {
        qint64 start;
        qint64 end;
        int count;
    };
    // Guards the list of calls, which readings append to on a worker thread while the test asks
    // for its size.
    std::mutex mutex;
    std::vector<Call> calls;
    // The highest call number allowed to finish. Call n returns its columns once this is at least
    // n, so 1 lets the first go and still holds the second.
    std::atomic<int> released{0};
    // Counts the calls that ended because they were asked to stop, not because they were released.
    std::atomic<int> stopped{0};

    MainWaveform::DetailReader reader()
    {
        // The returned function keeps a pointer to this object, so the object must outlive every
        // reading made through it.
        return [this](const QString &, qint64 start, qint64 end, int count, std::stop_token stop) {
            int number;
            {
                std::lock_guard lock(mutex);
                calls.push_back({start, end, count});
                // Taken under the same lock as the append, so each call gets its own number,
                // counted from 1.
                number = int(calls.size());
            }
            // The release is tested before the stop request, so a call that is already released
            // returns its columns even if it was also told to stop.
            while (released.load() < number) {
                if (stop.stop_requested()) {
                    ++stopped;
                    return audio::AudioResult<Columns>(Columns{});
                }
                QThread::msleep(1);
            }
            const float v = float(number) / 10;
            return audio::AudioResult<Columns>(
                Columns{std::vector<float>(size_t(count), -v), std::vector<float>(size_t(count), v)});
        };
    }
    size_t callCount()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

} // namespace

TEST(MainWaveformDetail, ReadsOnlyBelow256FramesPerPointAndDropsStaleReadings)
{
    WaveformViewport viewport;
    // Held by pointer so that the test can destroy the waveform while a reading is still under
    // way.
    auto waveform = std::make_unique<MainWaveform>(&viewport);
    ControlledReader controlled;
    waveform->setDetailReader(controlled.reader());
    waveform->setOverview(silentOverview(1'000'000));
    waveform->setFileURL(QStringLiteral("/any/recording.wav"));
    waveform->resize(1000, 200);
    viewport.reset(1'000'000);
    waveform->show();
    QSignalSpy stored(waveform.get(), &MainWaveform::detailStored);

    // 1000 frames per point: the overview's 1000 columns, no reading.
    QCoreApplication::processEvents();
    EXPECT_EQ(controlled.callCount(), 0u);
    EXPECT_FALSE(waveform->isShowingDetail());
    EXPECT_EQ(waveform->currentColumns().mins.size(), 1000u);

    // 200 frames per point: a reading of the visible frames, one column a point.
    viewport.zoom(5, 0);
    QTRY_COMPARE(controlled.callCount(), 1u);
    EXPECT_EQ(controlled.calls[0].start, 0);
    EXPECT_EQ(controlled.calls[0].end, 200'000);
    EXPECT_EQ(controlled.calls[0].count, 1000);
    EXPECT_FALSE(waveform->isShowingDetail()); // the overview meanwhile

    // The window moves on before the first reading is done: it stops and is
    // never drawn; the newest one is.
    viewport.pan(100);
    QTRY_COMPARE(controlled.callCount(), 2u);
    // Panning 100 points at 200 frames a point moves the start by 20,000 frames.
    EXPECT_EQ(controlled.calls[1].start, 20'000);
    // Releases only the first call. The second still waits, so anything stored now could only have
    // come from the outdated reading.
    controlled.released = 1;
    QTRY_COMPARE(controlled.stopped.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored.count(), 0);
    EXPECT_FALSE(waveform->isShowingDetail());
    controlled.released = 2;
    QTRY_COMPARE(stored.count(), 1);
    EXPECT_TRUE(waveform->isShowingDetail());
    // Call number 2 fills its columns with 0.2, which proves that these belong to the newest
    // reading.
    EXPECT_EQ(waveform->currentColumns().maxs, std::vector<float>(1000, 0.2f));

    // Back to the overview when zoomed out, without a reading.
    viewport.zoom(0.1, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(waveform->isShowingDetail());
    EXPECT_EQ(controlled.callCount(), 2u);

    // A reading under way when the editor closes finds nothing to write to.
    viewport.reset(1'000'000);
    viewport.zoom(10, 0);
    // The window is now 100 frames a point, and the third call stays blocked until it is released
    // or stopped.
    QTRY_COMPARE(controlled.callCount(), 3u);
    waveform.reset();
    controlled.released = 3;
    // Would deliver a late result if the destroyed waveform had left one behind; the count must
    // stay at 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(stored.count(), 1);
}

TEST(MainWaveformDetail, ReadsTheRecordingItself)
{
    QTemporaryDir dir;
    // Stored as mono float samples, so the values read back are exact enough for the comparison at
    // the end.
    const QString path = writeAudio(dir.filePath(QStringLiteral("ramp.wav")), 20'000,
                                    AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
                                    [](qint64 frame, int) { return float(frame) / 20'000.0f; });
    auto overview = audio::SourceOverview::build(path);
    ASSERT_TRUE(overview);
    WaveformViewport viewport;
    MainWaveform waveform(&viewport);
    waveform.setOverview(std::make_shared<const audio::OverviewIndex>(std::move(*overview)));
    waveform.setFileURL(path);
    waveform.resize(500, 100);
    waveform.show();
    viewport.reset(20'000); // 40 frames per point
    QSignalSpy stored(&waveform, &MainWaveform::detailStored);
    QTRY_COMPARE(stored.count(), 1);
    ASSERT_TRUE(waveform.isShowingDetail());
    const Columns columns = waveform.currentColumns();
    ASSERT_EQ(columns.mins.size(), 500u);
    // At 40 frames a point, column 10 covers frames 400 to 439. The ramp only rises, so its
    // minimum is the first of them and its maximum the last.
    EXPECT_FLOAT_EQ(columns.mins[10], 400.0f / 20'000);
    EXPECT_FLOAT_EQ(columns.maxs[10], 439.0f / 20'000);
}

// Snapping asked for while the recording is still being opened in the
// background. The one worker is held by a detail reading queued before the
// opening, so the opening waits until the reading is released.
TEST(MainWaveformSnapping, WaitsForTheBackgroundOpeningAndSnapsOnlyAnUnchangedSelection)
{
    QTemporaryDir dir;
    const auto steps = [](qint64 frame, int) { return (frame / 1000) % 2 ? -0.5f : 0.5f; };
    const QString path = writeAudio(dir.filePath(QStringLiteral("steps.wav")), 100'000, AudioSpec{}, steps);
    const QString other = writeAudio(dir.filePath(QStringLiteral("other.wav")), 100'000, AudioSpec{}, steps);
    struct Case
    {
        const char *name;
        // Runs after the drag and before the opening can finish, which is when the wish to snap is
        // still pending.
        std::function<void(MainWaveform &)> meanwhile;
        FrameRange after;
    };
    const Case cases[] = {
        {"left as it was: snapped once open", [](MainWaveform &) {}, FrameRange{1000, 2000}},
        {"changed meanwhile: left as changed", [](MainWaveform &w) { w.setSelection(FrameRange{900, 2200}); },
         FrameRange{900, 2200}},
        {"snapping turned off meanwhile", [](MainWaveform &w) { w.setSnap(false); }, FrameRange{900, 2100}},
        {"another recording meanwhile", [&](MainWaveform &w) { w.setFileURL(other); }, FrameRange{900, 2100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the waveform so that it outlives it, because readings use it through a
        // bare pointer.
        ControlledReader controlled;
        WaveformViewport viewport;
        MainWaveform waveform(&viewport);
        QSignalSpy opened(&waveform, &MainWaveform::snapFileOpened);
        waveform.setDetailReader(controlled.reader());
        // The overview is silent, so the crossings found later can only come from the recording
        // itself.
        waveform.setOverview(silentOverview(100'000));
        waveform.setSampleRate(44100); // 220 frames either side
        waveform.setSnap(true);
        waveform.resize(1000, 200);
        waveform.show();
        viewport.reset(100'000); // 100 frames a point: read in detail
        // Set last, when the reader, the overview and the visible frames are in place, so that the
        // detail reading is queued ahead of the opening.
        waveform.setFileURL(path);
        // Once the call is recorded, the worker is inside the reading and held there.
        QTRY_COMPARE(controlled.callCount(), 1u);

        // An opening on this thread would have snapped at once.
        drag(&waveform, 9, {15}, 21);
        QCoreApplication::processEvents();
        EXPECT_EQ(waveform.selection(), (FrameRange{900, 2100}));
        EXPECT_EQ(opened.count(), 0);

        c.meanwhile(waveform);
        // High enough for every reading made in a case, including further ones caused by the
        // change made meanwhile.
        controlled.released = 100;
        QTRY_COMPARE(opened.count(), 1);
        // Only the untouched selection moves to the crossings, 900 to 1000 and 2100 to 2000. In
        // the other cases the edges must stay as they are, though crossings lie within reach of
        // some.
        EXPECT_EQ(waveform.selection(), c.after);
    }
}
