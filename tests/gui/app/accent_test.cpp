// The accent stays legible, at least 3:1 against what it is drawn on, under
// light and dark palettes alike, whatever selection colour they bring.
#include "apptest.h"

#include "gui/common/accent.h"
#include "gui/common/tagchip.h"
#include "gui/common/waveformview.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/tilepalette.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/sources/overviewstrip.h"
#include "gui/sources/regionlane.h"
#include "support/samplerecord.h"
#include "support/testpalettes.h"

#include <QHash>
#include <QImage>
#include <QListView>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using AccentTest = tarnwick::testing::AppTest;

using tarnwick::testing::NamedPalette;
using tarnwick::testing::palettes;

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

// Small symbols and translucent marks stand under every palette too: a symbol
// where it covers its pixels only in part, a mark as it blends with its ground.
TEST_F(AccentTest, SymbolsAndTranslucentMarksStandUnderEveryPalette)
{
    for (const NamedPalette &named : palettes()) {
        SCOPED_TRACE(named.name);
        const QPalette &p = named.palette;
        for (const auto role : {QPalette::Window, QPalette::Base}) {
            const QColor ground = p.color(role);
            QColor symbol = symbolAccentColor(p, ground);
            symbol.setAlphaF(float(kSymbolCoverage));
            EXPECT_GE(contrastRatio(blended(symbol, ground), ground), kAccentContrast) << "a symbol's dots";
            for (const qreal opacity : {0.4, 0.5}) {
                SCOPED_TRACE(opacity);
                const QColor mark = markAccentColor(p, ground, opacity);
                EXPECT_GE(mark.alphaF(), opacity - 1e-3) << "never fainter than asked";
                EXPECT_GE(contrastRatio(blended(mark, ground), ground), kAccentContrast);
            }
        }
    }
    // Where a colour of the accent's hue stands at the opacity asked, the
    // mark keeps that opacity: only its colour moves.
    const QPalette light = palettes().front().palette;
    EXPECT_NEAR(markAccentColor(light, light.color(QPalette::Window), 0.5).alphaF(), 0.5, 1e-3);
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

namespace {

// The commonest colour of `around` (the ground a mark is drawn on), and the
// commonest of the pixels of `inside` that stand apart from it (the mark:
// its edges, blended with the ground, are rarer than its body).
std::pair<QColor, QColor> groundAndMark(const QImage &image, const QRect &inside, const QRect &around)
{
    const auto commonest = [&](const QRect &region, const std::function<bool(QRgb)> &counts) {
        QHash<QRgb, int> seen;
        const QRect clipped = region & image.rect();
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            for (int x = clipped.left(); x <= clipped.right(); ++x)
                if (const QRgb pixel = image.pixel(x, y) | 0xff000000u; counts(pixel))
                    ++seen[pixel];
        QRgb best = 0;
        int most = 0;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            if (it.value() > most)
                best = it.key(), most = it.value();
        return most > 0 ? QColor::fromRgb(best) : QColor();
    };
    const QColor ground = commonest(around, [](QRgb) { return true; });
    const QColor mark =
        commonest(inside, [&](QRgb pixel) { return contrastRatio(QColor::fromRgb(pixel), ground) > 1.15; });
    return {ground, mark};
}

} // namespace

// Under a dark desktop palette whose selection colour is a deep blue (qt6ct's
// "darker"), every symbol and accent mark stands 3:1 on what it is drawn on:
// the sidebar's symbols, the bar of the sample being adjusted in the region
// lane, the selection in the overview strip and the border of a tag chip
// that only some of the selected samples carry.
TEST_F(AccentTest, SymbolsAndAccentMarksStandOnTheirGroundsUnderADarkDesktopPalette)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palettes().back().palette);
    start();
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    store().setFolders({drums});
    library::Sample kick = sampleNamed(QStringLiteral("Kick"));
    kick.tags = {QStringLiteral("loud"), QStringLiteral("short")};
    library::Sample snare = sampleNamed(QStringLiteral("Snare"));
    snare.tags = {QStringLiteral("loud")};
    store().setSamples({kick, snare});
    library::ImportRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Kit Import");
    record.date = 700000000;
    record.sourcePath = QStringLiteral("/home/me/Kit");
    record.sampleIDs = {kick.id};
    record.rootFolderID = drums.id;
    store().setImports({record});
    MainWindow *window = openWindow();
    window->resize(1400, 900);
    mainwindow::SplashOverlay *splash = window->content()->splash();
    splash->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 2000));
    QTest::qWait(20);

    const auto expectStands = [](const std::pair<QColor, QColor> &seen, const std::string &where) {
        const auto &[ground, mark] = seen;
        ASSERT_TRUE(ground.isValid()) << where;
        ASSERT_TRUE(mark.isValid()) << where << ": nothing drawn";
        EXPECT_GE(contrastRatio(mark, ground), kAccentContrast)
            << where << ": " << mark.name().toStdString() << " on " << ground.name().toStdString();
    };

    // The sidebar's symbols, on its ground and on the selected row.
    sidebar::SidebarView *sidebar = window->content()->sidebarView();
    ASSERT_NE(sidebar, nullptr);
    sidebar->expandAll();
    QTest::qWait(20);
    struct Row
    {
        const char *name;
        QModelIndex index;
    };
    const std::vector<Row> rows = {
        {"All Samples (selected)", sidebar->indexFor(SidebarItem::allSamples())},
        {"Source Audio", sidebar->indexFor(SidebarItem::sources())},
        {"a folder", sidebar->indexFor(SidebarItem::folder(drums.id))},
        {"a tag", sidebar->indexFor(SidebarItem::tagged(QStringLiteral("loud")))},
        {"a set", sidebar->indexFor(SidebarItem::set(store().sets().front().id))},
        {"an import",
         sidebar->sidebarModel()->index(0, 0, sidebar->sectionIndex(sidebar::SidebarModel::Section::imports))},
    };
    const QImage sidebarShown = sidebar->viewport()->grab().toImage();
    for (const Row &row : rows) {
        ASSERT_TRUE(row.index.isValid()) << row.name;
        const QRect rect = sidebar->visualRect(row.index);
        ASSERT_FALSE(rect.isEmpty()) << row.name;
        // Where the row's delegate draws its 16-point symbol.
        const QRect symbol(rect.left() + 6, rect.center().y() - 8 + 1, 16, 16);
        expectStands(groundAndMark(sidebarShown, symbol, symbol.adjusted(-3, -3, 3, 3)),
                     std::string("the sidebar's symbol of ") + row.name);
    }

    // Tag chips in the inspector: "loud" on both samples, "short" on one.
    auto *library = qobject_cast<samples::LibraryView *>(window->content()->detail());
    ASSERT_NE(library, nullptr);
    library->table()->selectAll();
    TagChip *partial = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (TagChip *chip : library->findChildren<TagChip *>())
                if (chip->isVisible() && chip->isPartial())
                    partial = chip;
            return partial != nullptr;
        },
        2000));
    {
        // As the window shows the chip, on the inspector's ground.
        const QImage shown = window->grab().toImage();
        const QRect chip(partial->mapTo(window, QPoint()), partial->size());
        // The dashed border's top edge, between the rounded ends, on the
        // chip's own fill.
        const int end = chip.height() / 2 + 1;
        expectStands(groundAndMark(shown, QRect(chip.left() + end, chip.top(), chip.width() - 2 * end, 1), chip),
                     "a partial tag chip's border");
    }

    // The region lane and the overview strip, on the window's ground as the
    // source editor shows them.
    sources::WaveformViewport viewport;
    viewport.setWidth(800);
    viewport.reset(1'000'000);
    QWidget editor;
    editor.setAutoFillBackground(true);
    auto *lane = new sources::RegionLane(&viewport, &editor);
    const sources::RegionMark adjusting{QUuid::createUuid(), QStringLiteral("Hit"), 100'000, 600'000};
    lane->setRegions({adjusting});
    lane->setEditingID(adjusting.id);
    lane->setGeometry(0, 0, 800, lane->height());
    auto *strip = new sources::OverviewStrip(&viewport, &editor);
    {
        // A silent recording: its waveform is a hairline at the middle.
        audio::SourceOverview silent;
        silent.frameCount = 1'000'000;
        silent.mins.assign(1'000'000 / 256 + 1, 0.0f);
        silent.maxs.assign(1'000'000 / 256 + 1, 0.0f);
        strip->setOverview(std::make_shared<const audio::OverviewIndex>(std::move(silent)));
    }
    strip->setSelection(sources::FrameRange{100'000, 500'000});
    strip->setGeometry(0, 60, 800, sources::OverviewStrip::kHeight);
    editor.resize(800, 60 + sources::OverviewStrip::kHeight);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QImage editorShown = editor.grab().toImage();
    {
        const QRect laneRect = lane->geometry();
        // The bar spans frames 100,000 to 600,000 of a million: x 80 to 480.
        expectStands(groundAndMark(editorShown, QRect(90, laneRect.top(), 380, laneRect.height()), laneRect),
                     "the region lane's bar being adjusted");
    }
    {
        const QRect stripRect = strip->geometry();
        // The selection spans x 80 to 400; the strip's ground is to its right.
        const QRect ground(420, stripRect.top() + 3, 300, stripRect.height() / 2 - 6);
        const QRect band(90, stripRect.top() + 3, 300, stripRect.height() / 2 - 6);
        const auto [groundColor, unused] = groundAndMark(editorShown, ground, ground);
        const auto [bandColor, alsoUnused] = groundAndMark(editorShown, band, band);
        expectStands({groundColor, bandColor}, "the overview strip's selection");
    }

    m_app.reset();
    QApplication::setPalette(before);
}
