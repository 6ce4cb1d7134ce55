// The accent stays legible, at least 3:1 against what it is drawn on, under
// light and dark palettes alike, whatever selection colour they bring.
#include "apptest.h"

#include "gui/common/accent.h"
#include "gui/common/waveformview.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/tilepalette.h"
#include "support/samplerecord.h"

#include <QHash>
#include <QImage>
#include <QListView>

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
        {"dark, light alternate rows", makePalette(0x222020, 0x3d3d3d, 0x5c5b5a, 0xffffff, 0x12608a)},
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
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor selected = selectedRowAccentColor(p, group);
            EXPECT_GE(contrastRatio(selected, p.color(group, QPalette::Highlight)), kAccentContrast)
                << "on a selected row";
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

namespace {

// The two commonest colours of a region of the window as it is shown: the
// ground and the bars drawn on it (either way round), the bars' antialiased
// edges being rarer than both.
std::pair<QColor, QColor> groundAndBars(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    std::vector<std::pair<int, QRgb>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ranked.emplace_back(it.value(), it.key());
    std::sort(ranked.rbegin(), ranked.rend());
    if (ranked.size() < 2)
        return {};
    return {QColor::fromRgb(ranked[0].second), QColor::fromRgb(ranked[1].second)};
}

library::Sample sampleNamed(const QString &name)
{
    library::Sample sample = tarnwick::testing::sampleRecord(name);
    sample.peaks = std::vector<float>(160, 0.8f);
    return sample;
}

} // namespace

// As a desktop's dark colours have it: light alternate rows, a deep blue
// selection, a window darker than the lists.
TEST_F(AccentTest, TheAccentStandsOnEveryGroundItIsDrawnOnUnderADarkDesktopPalette)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palettes().back().palette);
    start();
    store().setSamples({sampleNamed(QStringLiteral("Kick")), sampleNamed(QStringLiteral("Snare")),
                        sampleNamed(QStringLiteral("Hat"))});
    MainWindow *window = openWindow();
    window->resize(1400, 900);
    mainwindow::SplashOverlay *splash = window->content()->splash();
    splash->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 2000));
    auto *library = qobject_cast<samples::LibraryView *>(window->content()->detail());
    ASSERT_NE(library, nullptr);
    samples::SampleTableView *table = library->table();
    table->selectRow(2);
    QTest::qWait(20);

    const auto expectStands = [](const QImage &image, const QRect &region, const char *where) {
        const auto [ground, bars] = groundAndBars(image, region);
        ASSERT_TRUE(ground.isValid()) << where;
        EXPECT_GE(contrastRatio(bars, ground), kAccentContrast)
            << where << ": " << bars.name().toStdString() << " on " << ground.name().toStdString();
    };

    {
        const QImage shown = window->grab().toImage();
        const char *rows[] = {"a plain row", "an alternate row", "a selected row"};
        for (int row = 0; row < 3; ++row) {
            const QModelIndex cell = table->model()->index(row, samples::SampleTableModel::waveformColumn);
            const QRect rect = table->visualRect(cell);
            ASSERT_FALSE(rect.isEmpty());
            expectStands(shown, QRect(table->viewport()->mapTo(window, rect.topLeft()), rect.size()), rows[row]);
        }
        auto *inspectorWave = library->findChild<WaveformView *>();
        ASSERT_NE(inspectorWave, nullptr);
        ASSERT_TRUE(inspectorWave->isVisible());
        expectStands(shown, QRect(inspectorWave->mapTo(window, QPoint()), inspectorWave->size()), "the inspector");
    }

    // The set editor's browser lists the samples on its plain ground.
    window->content()->setSelection(SidebarItem::set(store().sets().front().id));
    QTest::qWait(20);
    auto *browser = window->findChild<QListView *>(QStringLiteral("browserList"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->model() && browser->model()->rowCount() == 3; }, 2000));
    browser->clearSelection();
    QTest::qWait(20);
    const QImage shown = window->grab().toImage();
    const QRect row = browser->visualRect(browser->model()->index(0, 0));
    // The row's waveform, 50 by 18 at its right, 6 in, and the row around it.
    const QRect wave(row.right() - 6 - 50 - 4, row.center().y() - 9 - 4, 58, 26);
    expectStands(shown, QRect(browser->viewport()->mapTo(window, wave.topLeft()), wave.size()), "the browser");

    m_app.reset();
    QApplication::setPalette(before);
}
