#include "gui/sources/overviewstrip.h"
#include "gui/sources/playheadoverlay.h"

#include "audio/regionplayer.h"
#include "gui/common/accent.h"
#include "support/fakeaudiooutput.h"
#include "support/testpalettes.h"
#include "support/wavfactory.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace tarnwick;
using namespace tarnwick::gui::sources;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::FakeAudioOutput;
using tarnwick::testing::FakeDevice;
using tarnwick::testing::writeAudio;

namespace {

std::shared_ptr<const audio::OverviewIndex> overviewOf(qint64 frames, float level = 0.5f)
{
    audio::SourceOverview overview;
    overview.frameCount = frames;
    const auto buckets = static_cast<size_t>((frames + 255) / 256);
    overview.mins.assign(buckets, -level);
    overview.maxs.assign(buckets, level);
    return std::make_shared<const audio::OverviewIndex>(std::move(overview));
}

void press(QWidget *widget, qreal x)
{
    const QPointF at(x, widget->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

// The commonest colour of a region of the image.
QColor commonest(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return most > 0 ? QColor::fromRgb(best) : QColor();
}

} // namespace

TEST(OverviewStrip, WindowBoxAndDragging)
{
    WaveformViewport viewport;
    OverviewStrip strip(&viewport);
    strip.resize(1000, OverviewStrip::kHeight);
    strip.show();
    EXPECT_EQ(strip.height(), 36);
    EXPECT_EQ(strip.toolTip(), QStringLiteral("The whole recording. Drag to move around."));

    // No frames: drawn against a total of 1.
    strip.setOverview(overviewOf(0));
    viewport.setWidth(800);
    viewport.reset(0);
    EXPECT_EQ(strip.windowBox(), QRectF(0, 0.5, 1000, 35));

    strip.setOverview(overviewOf(10'000'000));
    viewport.reset(10'000'000);
    EXPECT_EQ(strip.windowBox(), QRectF(0, 0.5, 1000, 35)); // the whole strip
    viewport.zoom(1e9, 400);                               // 100 frames of 10 million
    EXPECT_DOUBLE_EQ(strip.windowBox().width(), 3);        // still 3 points wide

    press(&strip, 250);
    EXPECT_DOUBLE_EQ(viewport.start() + viewport.length() / 2, 2'500'000);
    press(&strip, 1000); // the last frames: clamped to end at the end
    EXPECT_DOUBLE_EQ(viewport.start() + viewport.length(), 10'000'000);
}

TEST(OverviewStrip, DrawsRegionsSelectionAndWaveform)
{
    WaveformViewport viewport;
    OverviewStrip strip(&viewport);
    QPalette palette = strip.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    strip.setPalette(palette);
    strip.resize(1000, 36);
    strip.show();
    viewport.setWidth(1000);
    strip.setOverview(overviewOf(100'000, 0.25f));
    viewport.reset(100'000);
    viewport.zoom(100, 0); // a small box at the left
    strip.setRegions({RegionMark{QUuid::createUuid(), QStringLiteral("r"), 20'000, 30'000},
                      RegionMark{QUuid::createUuid(), QStringLiteral("empty"), 80'000, 80'000}});
    strip.setSelection(FrameRange{50'000, 50'000});

    QImage image(strip.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb region = image.pixel(250, 2);
    EXPECT_GT(qRed(region), qBlue(region) + 40); // orange
    const QRgb emptyRegion = image.pixel(800, 2);
    EXPECT_GT(qRed(emptyRegion), qBlue(emptyRegion) + 40); // 1 point even when empty
    const QRgb selection = image.pixel(500, 2);
    EXPECT_GT(qBlue(selection), qRed(selection) + 40); // 1.5 points even when empty
    EXPECT_LT(qGray(image.pixel(600, 18)), 200);        // the waveform at the middle
    EXPECT_GT(qGray(image.pixel(600, 2)), 230);         // a quarter scale leaves the top
}

// Under light and dark desktops alike, as the source editor shows it on the
// window's ground: the selection stands 3:1 against the strip, and the
// waveform 3:1 against whatever lies under it (the strip, a cut sample's
// region, the selection, and the selection over a region), with the box of
// the main waveform's window over them or not.
TEST(OverviewStrip, SelectionAndWaveformStandUnderEveryPalette)
{
    struct KeptPalette
    {
        QPalette before = QApplication::palette();
        ~KeptPalette() { QApplication::setPalette(before); }
    } kept;
    struct View
    {
        const char *what;
        double zoom;
    };
    // Zoomed in, the box is 3 points at the left, clear of every place looked at.
    const View views[] = {{"the whole recording in the box", 1}, {"zoomed in at the start", 1000}};
    // Along the strip of 800 points: the selection from 200 to 500, a region
    // from 300 to 400 under it and one from 600 to 700 outside it. Each
    // ground is looked at above the waveform (which spans y 9 to 27 of 36),
    // clear of the box's outline, and its waveform at the middle.
    struct Ground
    {
        const char *what;
        int left;
        int width;
    };
    const Ground strip{"the strip", 720, 70};
    const Ground grounds[] = {strip, {"a region", 610, 80}, {"the selection", 210, 80},
                              {"the selection over a region", 310, 80}};
    const auto commonestAt = [](const QImage &image, const Ground &ground, int top, int height) {
        return commonest(image, QRect(ground.left, top, ground.width, height));
    };
    for (const tarnwick::testing::NamedPalette &named : tarnwick::testing::palettes()) {
        QApplication::setPalette(named.palette);
        for (const View &view : views) {
            SCOPED_TRACE(std::string(named.name) + ", " + view.what);
            WaveformViewport viewport;
            QWidget editor;
            editor.setAutoFillBackground(true);
            auto *overview = new OverviewStrip(&viewport, &editor);
            overview->setGeometry(0, 0, 800, OverviewStrip::kHeight);
            editor.resize(800, OverviewStrip::kHeight);
            viewport.setWidth(800);
            overview->setOverview(overviewOf(100'000, 0.5f));
            viewport.reset(100'000);
            viewport.zoom(view.zoom, 0);
            overview->setRegions({RegionMark{QUuid::createUuid(), QStringLiteral("in"), 37'500, 50'000},
                                  RegionMark{QUuid::createUuid(), QStringLiteral("out"), 75'000, 87'500}});
            overview->setSelection(FrameRange{25'000, 62'500});
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
            const QImage shown = editor.grab().toImage();

            const auto name = [](const QColor &c) { return c.name().toStdString(); };
            const QColor stripColor = commonestAt(shown, strip, 3, 4);
            const QColor band = commonestAt(shown, grounds[2], 3, 4);
            EXPECT_GE(gui::contrastRatio(band, stripColor), gui::kAccentContrast)
                << "the selection " << name(band) << " on the strip " << name(stripColor);
            for (const Ground &ground : grounds) {
                const QColor under = commonestAt(shown, ground, 3, 4);
                const QColor wave = commonestAt(shown, ground, 14, 8);
                EXPECT_GE(gui::contrastRatio(wave, under), gui::kAccentContrast)
                    << "the waveform " << name(wave) << " on " << ground.what << " " << name(under);
            }
        }
    }
}

TEST(PlayheadOverlay, TicksOnlyWhilePlayingAndDrawsInsideTheView)
{
    QTemporaryDir dir;
    const QString path = writeAudio(dir.filePath(QStringLiteral("rec.wav")), 44'100, AudioSpec{},
                                    [](qint64, int) { return 0.25f; });
    auto device = std::make_shared<FakeDevice>();
    audio::RegionPlayer player(std::make_unique<FakeAudioOutput>(device));
    WaveformViewport viewport;
    QWidget waveform;
    waveform.resize(1000, 100);
    PlayheadOverlay overlay(&player, &viewport, &waveform);
    waveform.show();
    viewport.setWidth(1000);
    viewport.reset(44'100);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay.geometry(), waveform.rect());
    EXPECT_FALSE(overlay.isTicking());
    EXPECT_FALSE(overlay.lineRect());

    player.play(path, 4410, 44'100);
    EXPECT_TRUE(overlay.isTicking());
    device->pull(256);
    QTRY_VERIFY(overlay.lineRect().has_value());
    const QRectF line = *overlay.lineRect();
    EXPECT_DOUBLE_EQ(line.width(), 1.5);
    EXPECT_DOUBLE_EQ(line.height(), 100);
    EXPECT_GE(line.center().x(), 100);

    // A range outside the window draws no line.
    viewport.zoom(100, 0); // frames 0 to 441
    EXPECT_FALSE(overlay.lineRect());

    player.stop();
    EXPECT_FALSE(overlay.isTicking());
    EXPECT_FALSE(overlay.lineRect());

    waveform.resize(600, 80);
    EXPECT_EQ(overlay.geometry(), waveform.rect());
}
