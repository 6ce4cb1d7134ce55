// The set editor over a library of 50,000 samples and a full set: redrawing
// the whole grid of 100 tiles, a drag passing over every tile, a 100-slot
// paste and a clear-all (one save each), against one plain save of
// "library.json" measured in the same run. Prints the ratios, and the
// redraws and a drag frame against a 16 ms frame.
#include "audio/previewplayer.h"
#include "gui/common/waveformview.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotcell.h"
#include "gui/seteditor/slotgrid.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QUndoStack>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;
using tarnwick::gui::seteditor::SetView;

namespace {

constexpr int kSamples = 50000;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::replaceSample;
    using LibraryStore::save;
    using LibraryStore::setSamples;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<BenchStore> g_store;
std::unique_ptr<tarnwick::audio::PreviewPlayer> g_player;
std::unique_ptr<QUndoStack> g_undo;
std::unique_ptr<SetView> g_view;
QUuid g_set;
std::vector<std::optional<QUuid>> g_full;
std::vector<std::optional<QUuid>> g_other;

void makeLibrary()
{
    std::mt19937 random(11);
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // Short ones: a full set stays near the device's memory.
        Sample s = tarnwick::bench::madeUpSample(random, 1, 40000);
        s.name = QStringLiteral("Sample %1 take %2").arg(random() % 100000).arg(i % 9);
        s.tags = {QStringLiteral("drums")};
        samples.push_back(std::move(s));
    }
    g_store->setSamples(std::move(samples));
    g_set = g_store->createSet(QStringLiteral("Full"));
    g_full.resize(100);
    g_other.resize(100);
    for (int slot = 0; slot < 100; ++slot) {
        g_full[size_t(slot)] = g_store->samples()[size_t(slot * 487)].id;
        g_other[size_t(slot)] = g_store->samples()[size_t(slot * 487 + 1)].id;
    }
    g_store->restoreSlots(g_full, g_set);
}

// Until the document is on disk: save() itself only hands the change to the
// writer thread.
void PlainSave(benchmark::State &state)
{
    for (auto _ : state) {
        g_store->save();
        g_store->waitForSaves();
    }
}

// The whole grid painted on screen at once, as after the window is exposed.
void RedrawGrid(benchmark::State &state)
{
    auto *grid = g_view->grid();
    for (auto _ : state)
        grid->repaint();
}

// Every tile drawn afresh, as after a change that touches all 100 slots.
void RedrawGridChanged(benchmark::State &state)
{
    auto *grid = g_view->grid();
    for (auto _ : state) {
        for (auto *cell : grid->cells()) {
            QEvent change(QEvent::PaletteChange);
            QCoreApplication::sendEvent(cell, &change);
        }
        grid->repaint();
    }
}

// The same with no waveform drawn before, as after a paste of samples never
// shown: the waveforms kept for redraws are dropped first.
void RedrawGridChangedCold(benchmark::State &state)
{
    auto *grid = g_view->grid();
    for (auto _ : state) {
        QPixmapCache::clear();
        for (auto *cell : grid->cells()) {
            QEvent change(QEvent::PaletteChange);
            QCoreApplication::sendEvent(cell, &change);
        }
        grid->repaint();
    }
}

// The waveforms alone of 100 tiles, drawn as the tiles draw them.
void Waveforms(benchmark::State &state)
{
    const auto &cells = g_view->grid()->cells();
    QImage image(cells.front()->size(), QImage::Format_ARGB32_Premultiplied);
    const QRectF wave(6, 24, image.width() - 12, 18);
    for (auto _ : state) {
        for (auto *cell : cells) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            tarnwick::gui::paintWaveform(&painter, wave, cell->state().sample->peaks, Qt::blue);
        }
    }
}

// One drag passing over every tile: enter, the targeted tile drawn, leave
// and the tile drawn again.
void DragAcross(benchmark::State &state)
{
    const auto &cells = g_view->grid()->cells();
    QMimeData data;
    data.setText(QStringLiteral("slot:0"));
    for (auto _ : state) {
        for (auto *cell : cells) {
            const QPoint at = cell->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(cell, &enter);
            cell->repaint();
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(cell, &leave);
            cell->repaint();
        }
    }
    state.counters["tiles"] = double(cells.size());
}

// Copies one full set and pastes it over the other, 100 slots at once.
void Paste100(benchmark::State &state)
{
    bool flip = false;
    std::set<int> all;
    for (int slot = 0; slot < 100; ++slot)
        all.insert(slot);
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        g_store->restoreSlots(flip ? g_other : g_full, g_set);
        g_view->copy(all);
        g_store->restoreSlots(flip ? g_full : g_other, g_set);
        state.ResumeTiming();
        g_view->paste({0});
    }
}

void ClearAll(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_store->restoreSlots(g_full, g_set);
        state.ResumeTiming();
        g_view->editSlots(QStringLiteral("Clear All Slots"), [] { g_store->clearAllSlots(g_set); });
    }
    g_store->restoreSlots(g_full, g_set);
}

// A rename elsewhere while the set editor is shown, without the store's
// save: the browser pane sorts the library again and filters it.
void BrowserStoreChange(benchmark::State &state)
{
    Sample sample = g_store->samples()[7];
    int round = 0;
    for (auto _ : state) {
        sample.name = QStringLiteral("Renamed %1").arg(round++);
        g_store->replaceSample(sample);
    }
}

// A tag added elsewhere: nothing is renamed, so the order stands.
void BrowserTagChange(benchmark::State &state)
{
    Sample sample = g_store->samples()[7];
    int round = 0;
    for (auto _ : state) {
        sample.tags = {QStringLiteral("tag%1").arg(round++)};
        g_store->replaceSample(sample);
    }
}

} // namespace

BENCHMARK(PlainSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RedrawGrid)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Waveforms)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RedrawGridChanged)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RedrawGridChangedCold)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DragAcross)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Paste100)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ClearAll)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BrowserStoreChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BrowserTagChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    g_store = std::make_unique<BenchStore>(g_dir->path());
    makeLibrary();
    g_player = std::make_unique<tarnwick::audio::PreviewPlayer>();
    g_undo = std::make_unique<QUndoStack>();
    g_view = std::make_unique<SetView>(*g_store, *g_player, g_undo.get(), g_set, [](const QUuid &) {});
    g_view->resize(1100, 760);
    g_view->show();
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    if (t.count("PlainSave")) {
        const double base = t["PlainSave"];
        std::printf("plain save of library.json: %.2f ms\n", base);
        if (t.count("RedrawGrid"))
            std::printf("grid redraw (100 tiles): %.2f ms, %.3fx a save (goal: under a 16 ms frame)\n",
                        t["RedrawGrid"], t["RedrawGrid"] / base);
        if (t.count("Waveforms"))
            std::printf("waveforms of 100 tiles alone: %.2f ms\n", t["Waveforms"]);
        if (t.count("RedrawGridChanged"))
            std::printf("grid redraw with every tile drawn afresh: %.2f ms, %.3fx a save\n", t["RedrawGridChanged"],
                        t["RedrawGridChanged"] / base);
        if (t.count("RedrawGridChangedCold"))
            std::printf("grid redraw with every tile and waveform drawn afresh: %.2f ms, %.3fx a save\n",
                        t["RedrawGridChangedCold"], t["RedrawGridChangedCold"] / base);
        if (t.count("DragAcross"))
            std::printf("drag across 100 tiles: %.2f ms, %.3f ms a tile, %.3fx a save (goal: a tile well "
                        "under a 16 ms frame)\n",
                        t["DragAcross"], t["DragAcross"] / 100.0, t["DragAcross"] / base);
        if (t.count("Paste100"))
            std::printf("paste of 100 slots: %.2f ms, %.2fx a save (one save)\n", t["Paste100"],
                        t["Paste100"] / base);
        if (t.count("ClearAll"))
            std::printf("clear all slots: %.2f ms, %.2fx a save (one save)\n", t["ClearAll"], t["ClearAll"] / base);
        if (t.count("BrowserStoreChange"))
            std::printf("a sample renamed elsewhere: %.2f ms, %.3fx a save\n", t["BrowserStoreChange"],
                        t["BrowserStoreChange"] / base);
        if (t.count("BrowserTagChange"))
            std::printf("a sample tagged elsewhere: %.2f ms, %.3fx a save\n", t["BrowserTagChange"],
                        t["BrowserTagChange"] / base);
    }
    g_view.reset();
    g_undo.reset();
    g_player.reset();
    g_store.reset();
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
