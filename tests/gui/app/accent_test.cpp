// The accent stays legible, at least 3:1 against what it is drawn on, under
// light and dark palettes alike, whatever selection colour they bring.
#include "apptest.h"

#include "gui/common/accent.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/tilepalette.h"

#include <QHash>
#include <QImage>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using AccentTest = tarnwick::testing::AppTest;

struct NamedPalette
{
    const char *name;
    QPalette palette;
};

QPalette makePalette(QRgb windowRgb, QRgb baseRgb, QRgb alternateRgb, QRgb textRgb, QRgb highlightRgb)
{
    const QColor window = QColor::fromRgb(windowRgb), base = QColor::fromRgb(baseRgb),
                 alternate = QColor::fromRgb(alternateRgb), text = QColor::fromRgb(textRgb),
                 highlight = QColor::fromRgb(highlightRgb);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return p;
}

// Light and dark desktops, with the selection colours their themes bring.
std::vector<NamedPalette> palettes()
{
    return {
        {"light", makePalette(0xf6f5f4, 0xffffff, 0xf4f4f4, 0x2e3436, 0x3584e4)},
        {"light, pale selection", makePalette(0xefefef, 0xffffff, 0xf7f7f7, 0x000000, 0xa8d0ff)},
        {"dark, dark selection", makePalette(0x353535, 0x2d2d2d, 0x353535, 0xeeeeec, 0x15539e)},
        {"dark, deep selection", makePalette(0x202020, 0x1a1a1a, 0x242424, 0xffffff, 0x2a2a6a)},
        {"dark, bright selection", makePalette(0x31363b, 0x232629, 0x2a2e32, 0xeff0f1, 0x3daee9)},
    };
}

} // namespace

TEST_F(AccentTest, AccentStandsOnRowsAndTilesUnderEveryPalette)
{
    for (const NamedPalette &named : palettes()) {
        SCOPED_TRACE(named.name);
        const QPalette &p = named.palette;
        const QColor rows = rowAccentColor(p);
        EXPECT_GE(contrastRatio(rows, p.color(QPalette::Base)), kAccentContrast);
        EXPECT_GE(contrastRatio(rows, p.color(QPalette::AlternateBase)), kAccentContrast);

        const QColor tile = seteditor::tile::accent(p);
        const QColor window = p.color(QPalette::Window);
        EXPECT_GE(contrastRatio(tile, window), kAccentContrast) << "a selected tile's border";
        for (const qreal fill : {0.12, seteditor::tile::kSelectedFill}) {
            SCOPED_TRACE(fill);
            EXPECT_GE(contrastRatio(tile, blended(seteditor::tile::withOpacity(tile, fill), window)), kAccentContrast)
                << "a tile's waveform on its own fill";
        }
        // The accent keeps the selection colour's hue.
        const QColor highlight = p.color(QPalette::Highlight);
        EXPECT_NEAR(rows.hslHue(), highlight.hslHue(), 2);
    }
    // A selection colour that stands already is used as it is.
    const QPalette light = palettes().front().palette;
    EXPECT_EQ(rowAccentColor(light), light.color(QPalette::Highlight));
}

TEST_F(AccentTest, SampleWaveformsStandOnTheirRowsUnderADarkPalette)
{
    const QPalette before = QApplication::palette();
    const QPalette dark = palettes()[2].palette;
    QApplication::setPalette(dark);
    start();
    library::Sample kick;
    kick.id = QUuid::createUuid();
    kick.name = QStringLiteral("Kick");
    kick.fileName = kick.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    kick.duration = 1;
    kick.sampleRate = 44100;
    kick.channels = 1;
    kick.frameCount = 44100;
    kick.peaks = std::vector<float>(160, 0.8f);
    store().setSamples({kick});
    MainWindow *window = openWindow();
    auto *library = qobject_cast<samples::LibraryView *>(window->content()->detail());
    ASSERT_NE(library, nullptr);
    samples::SampleTableView *table = library->table();
    table->clearSelection();
    QTest::qWait(10);

    const QModelIndex cell = table->model()->index(0, samples::SampleTableModel::waveformColumn);
    const QRect rect = table->visualRect(cell);
    ASSERT_FALSE(rect.isEmpty());
    const QImage image = table->viewport()->grab(rect).toImage();
    // The row's own colour is its most common one; the bars' the next.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    std::vector<std::pair<int, QRgb>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ranked.emplace_back(it.value(), it.key());
    std::sort(ranked.rbegin(), ranked.rend());
    ASSERT_GE(ranked.size(), 2u);
    const QColor row = QColor::fromRgb(ranked[0].second);
    const QColor bars = QColor::fromRgb(ranked[1].second);
    EXPECT_GE(contrastRatio(bars, row), kAccentContrast) << bars.name().toStdString() << " on " << row.name().toStdString();

    m_app.reset();
    QApplication::setPalette(before);
}
