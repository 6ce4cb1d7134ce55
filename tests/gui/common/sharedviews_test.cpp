/*
 * Checks the small shared GUI pieces: waveform drawing and its cache, the tag chip, the flow
 * layout, the drag payload text and the symbol icons. The geometry and text tests call free or
 * static functions with numbers small enough to work out by hand, while the widget tests build
 * real widgets and read back their geometry, tooltips and clicks. No fixture is used, so each test
 * sets up what it needs itself.
 */
#include "gui/common/dragpayload.h"
#include "gui/common/flowlayout.h"
#include "gui/common/icons.h"
#include "gui/common/tagchip.h"
#include "gui/common/waveformview.h"

#include <QLabel>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

using namespace tarnwick::gui;

TEST(WaveformView, PathHasOneBarPerPeakAtLeastOnePointTall)
{
    EXPECT_TRUE(waveformPath({}, QSizeF(80, 20)).isEmpty());

    // Each bar is a move to its top and a line to its bottom, so four peaks make 8 elements, with
    // bar i at 2i and 2i + 1.
    const QPainterPath silent = waveformPath(std::vector<float>(4, 0.0f), QSizeF(40, 20));
    ASSERT_EQ(silent.elementCount(), 8);
    for (int i = 0; i < 4; ++i) {
        const auto top = silent.elementAt(2 * i);
        const auto bottom = silent.elementAt(2 * i + 1);
        // The step is 40 / 4 = 10 and a bar stands in its middle, at 5, 15, 25 and 35. Silence
        // still gets a height of 1 around the centre line y = 10, hence 9.5 to 10.5.
        EXPECT_DOUBLE_EQ(top.x, i * 10.0 + 5.0);
        EXPECT_DOUBLE_EQ(top.y, 9.5);
        EXPECT_DOUBLE_EQ(bottom.y, 10.5);
    }
    // Bars grow both ways from the centre: a peak of 1.0 fills 0 to 20, and 0.5 is 10 tall and so
    // starts at 5. Element 2 is the top of the second bar.
    const QPainterPath loud = waveformPath({1.0f, 0.5f}, QSizeF(20, 20));
    EXPECT_DOUBLE_EQ(loud.elementAt(0).y, 0.0);
    EXPECT_DOUBLE_EQ(loud.elementAt(1).y, 20.0);
    EXPECT_DOUBLE_EQ(loud.elementAt(2).y, 5.0);

    EXPECT_DOUBLE_EQ(waveformLineWidth(160, 80), 1.0); // step 0.5: the minimum width
    // The bar count comes first, then the width: 100 / 10 is a step of 10, of which the line takes
    // 7 and leaves 3 as a gap.
    EXPECT_DOUBLE_EQ(waveformLineWidth(10, 100), 7.0);
}

TEST(WaveformView, ProminentBarsAreWhite)
{
    WaveformView view;
    view.setColor(Qt::red);
    EXPECT_EQ(view.effectiveColor(), QColor(Qt::red));
    view.setProminent(true);
    EXPECT_EQ(view.effectiveColor(), QColor(Qt::white));
}

// The cached drawing looks like the direct one wherever the rows put it, and
// other peaks (a sample cut again keeps its id) never get an old picture.
TEST(WaveformView, CachedDrawingMatchesTheDirectOneAndFollowsThePeaks)
{
    // Each picture starts on a fresh white image, so two of them can differ only by the way of
    // painting, the rectangle or the peaks.
    const auto render = [](const std::vector<float> &peaks, const QRectF &rect, bool cached) {
        QImage image(QSize(140, 40), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (cached)
            paintCachedWaveform(&painter, rect, peaks, QColor(20, 90, 200));
        else
            paintWaveform(&painter, rect, peaks, QColor(20, 90, 200));
        return image;
    };
    // The largest gap in red, green or blue at any pixel. An average would hide one misplaced bar
    // among many white pixels.
    const auto largestDifference = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    std::vector<float> peaks;
    // A saw-tooth of eighths from 0 to 1. It isn't symmetrical, so the reversed copy further down
    // looks different: it starts at 5/8 where this one starts at 0.
    for (int i = 0; i < 60; ++i)
        peaks.push_back(float(i % 9) / 8.0f);
    // Fractional positions and widths are where a stored picture could drift from a direct
    // drawing; the last rectangle fills the whole image.
    for (const QRectF &rect : {QRectF(4, 10.5, 110, 20), QRectF(7.25, 3, 96.5, 20), QRectF(0, 0, 140, 40)}) {
        SCOPED_TRACE(rect.x());
        const QImage direct = render(peaks, rect, false);
        EXPECT_LE(largestDifference(render(peaks, rect, true), direct), 2);
        // Drawn a second time from the cache: the same picture.
        EXPECT_LE(largestDifference(render(peaks, rect, true), direct), 2);
    }
    std::vector<float> recut = peaks;
    // The same values in another order, at a rectangle already drawn above. A cache that went by
    // the number of peaks, the size and the colour would return the old picture here.
    std::reverse(recut.begin(), recut.end());
    const QRectF rect(4, 10.5, 110, 20);
    EXPECT_LE(largestDifference(render(recut, rect, true), render(recut, rect, false)), 2);
    // Shows that the two sets of peaks really look different; without it the check before could
    // pass even with an old picture.
    EXPECT_GT(largestDifference(render(recut, rect, true), render(peaks, rect, false)), 50);
}

TEST(TagChip, RemoveButtonOnlyWithAction)
{
    int removed = 0;
    TagChip plain(QStringLiteral("kick"), false, {});
    EXPECT_EQ(plain.removeButton(), nullptr);
    EXPECT_TRUE(plain.toolTip().isEmpty());

    // The action captures the counter by reference, so the counter is declared before the chip and
    // outlives it.
    TagChip partial(QStringLiteral("snare"), true, [&] { ++removed; });
    ASSERT_NE(partial.removeButton(), nullptr);
    EXPECT_EQ(partial.removeButton()->accessibleName(), QStringLiteral("Remove tag snare"));
    EXPECT_EQ(partial.removeButton()->toolTip(), QStringLiteral("Remove tag “snare”"));
    EXPECT_EQ(partial.toolTip(), QStringLiteral("Only some of the selected samples have this tag"));
    QTest::mouseClick(partial.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
}

TEST(FlowLayout, ArrangeTable)
{
    using Sizes = std::vector<QSizeF>;
    const qreal inf = std::numeric_limits<qreal>::infinity();
    EXPECT_TRUE(FlowLayout::arrange({}, 100, 4).empty());
    EXPECT_EQ(FlowLayout::sizeThatFits({}, 100, 4), QSizeF(0, 0));

    // Fits exactly: 30 + 4 + 30 + 4 + 32 = 100 is not broken.
    auto one = FlowLayout::arrange(Sizes{{30, 10}, {30, 12}, {32, 8}}, 100, 4);
    ASSERT_EQ(one.size(), 1u);
    // A row holds its children's indices, the width used and the height of its tallest child, here
    // 12.
    EXPECT_EQ(one[0], (FlowLayout::Row{{0, 1, 2}, 100, 12}));

    // One more than fits: 30 + 4 + 30 + 4 + 33 = 101, so the third child moves down and the first
    // row keeps 64.
    auto two = FlowLayout::arrange(Sizes{{30, 10}, {30, 12}, {33, 8}}, 100, 4);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], (FlowLayout::Row{{2}, 33, 8}));
    // The widest row gives the width, 64 against 33. The spacing also goes between rows: 12 + 4 +
    // 8 = 24.
    EXPECT_EQ(FlowLayout::sizeThatFits(Sizes{{30, 10}, {30, 12}, {33, 8}}, 100, 4), QSizeF(64, 24));

    // A child wider than the proposal sits alone, and the width exceeds it.
    auto wide = FlowLayout::arrange(Sizes{{10, 5}, {150, 5}, {10, 5}}, 100, 4);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(FlowLayout::sizeThatFits(Sizes{{10, 5}, {150, 5}, {10, 5}}, 100, 4).width(), 150);

    // No proposed width: one row.
    EXPECT_EQ(FlowLayout::arrange(Sizes{{500, 1}, {500, 1}, {500, 1}}, inf, 4).size(), 1u);
}

TEST(FlowLayout, PlacesWidgetsInRows)
{
    QWidget host;
    auto *layout = new FlowLayout(&host, 4);
    std::vector<QLabel *> labels;
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(&host);
        // Heights of 10, 11 and 12 differ so that the second row's position shows which child set
        // the first row's height.
        label->setFixedSize(40, 10 + i);
        layout->addWidget(label);
        labels.push_back(label);
    }
    // Two labels take 40 + 4 + 40 = 84 of the 90; a third would need 128. It starts a new row at
    // 11 + 4 = 15.
    layout->setGeometry(QRect(0, 0, 90, 100));
    EXPECT_EQ(labels[0]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(labels[1]->geometry().topLeft(), QPoint(44, 0));
    EXPECT_EQ(labels[2]->geometry().topLeft(), QPoint(0, 15));
    EXPECT_EQ(layout->heightForWidth(90), 11 + 4 + 12);
}

TEST(DragPayload, ItemsRoundTripAndParse)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QString sample = DragPayload::sample(id);
    const QString folder = DragPayload::folder(id);
    EXPECT_EQ(sample, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(folder, QStringLiteral("folder:0F8FAD5B-D9CB-469F-A165-70867728950E"));

    // The caller owns what make() returns, so it's held in a unique_ptr.
    std::unique_ptr<QMimeData> made(DragPayload::make({sample, folder}));
    EXPECT_EQ(DragPayload::items(made.get()), QStringList({sample, folder}));
    // Other programs end lines with CR LF and leave empty lines.
    QMimeData foreign;
    foreign.setText(sample + QStringLiteral("\r\n\r\n") + folder + QStringLiteral("\r\n"));
    EXPECT_EQ(DragPayload::items(&foreign), QStringList({sample, folder}));
    EXPECT_TRUE(DragPayload::items(nullptr).isEmpty());

    // The parser takes either letter case but no braces, spaces, missing digits or other
    // separators. QUuid::fromString accepts the braces, as above, so parseUuid has to be the
    // stricter one.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", false},
        {" 0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0F8FAD5B-D9CB-469F-A165-70867728950", false},
        {"0F8FAD5BXD9CB-469F-A165-70867728950E", false},
        {"0G8FAD5B-D9CB-469F-A165-70867728950E", false},
    };
    for (const auto &c : cases) {
        const auto parsed = DragPayload::parseUuid(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(*parsed, id) << c.text;
        }
    }
}

TEST(DragPayload, SlotsRoundTripAndParse)
{
    EXPECT_EQ(DragPayload::slot(7), QStringLiteral("slot:7"));
    // An empty optional means no slot number. A sign and leading zeros are fine, spaces and
    // trailing letters are not. The last number would fit a qint64 and is still refused, so the
    // limit is tighter than the type's range.
    const struct
    {
        const char *text;
        std::optional<qint64> number;
    } cases[] = {
        {"slot:7", 7},       {"slot:+7", 7},    {"slot:-1", -1},     {"slot:0099", 99},
        {"slot:", {}},       {"slot:+", {}},    {"slot:7 ", {}},     {"slot: 7", {}},
        {"slot:7a", {}},     {"Slot:7", {}},    {"folder:7", {}},    {"slot:1234567890123456789", {}},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(DragPayload::parseSlot(text), c.number) << c.text;
        // isSlot looks at the prefix alone: "slot:7a" is a slot item although it has no number,
        // and "Slot:7" is none.
        EXPECT_EQ(DragPayload::isSlot(text), text.startsWith(QStringLiteral("slot:"))) << c.text;
    }
}

TEST(DragPayload, LocalFilesOnly)
{
    QMimeData data;
    // The web address is dropped, the order of the others is kept, and the space comes back as a
    // space and not as %20.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.wav")), QUrl(QStringLiteral("https://example.com/c.wav")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/d.aif"))});
    EXPECT_EQ(DragPayload::localFiles(&data), QStringList({QStringLiteral("/tmp/a b.wav"), QStringLiteral("/tmp/d.aif")}));
    QMimeData text;
    // A path given as plain text is not a file drop, so it yields nothing.
    text.setText(QStringLiteral("/tmp/a.wav"));
    EXPECT_TRUE(DragPayload::localFiles(&text).isEmpty());
    EXPECT_TRUE(DragPayload::localFiles(nullptr).isEmpty());
}

TEST(SymbolIcon, WithoutAThemeNameTheDrawingIsUsed)
{
    const QIcon icon = symbolIcon(QString(), QStringLiteral(":/common/assets/play.svg"), Qt::black);
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(QSize(32, 32)).isNull());
}
