// The GUI thread's cost of one sample appended to the library while a table
// of the source screens shows, each append with the event-loop turn after
// it:
// - the source recordings list at 50, 500 and 2,000 recordings (each with
//   two cut samples), for an imported sample (cut from nothing) and for a
//   sample cut from one of the recordings (its count changes);
// - the source editor's cut samples table at 20, 200 and 1,000 samples cut
//   from its recording, for an imported sample and for a sample cut from
//   that recording (a row comes).
// The baseline measured in the same run is the same append with no screen
// open. The goal: the cost per append doesn't grow with the rows shown.
#include "audio/previewplayer.h"
#include "gui/sources/cutsamplestable.h"
#include "gui/sources/sourcesview.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

using namespace tarnwick;
using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;

namespace {

// Samples of the library besides the recordings' cuts.
constexpr int kOtherSamples = 5000;
constexpr int kAppends = 300;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::appendSample;
    using LibraryStore::setFolders;
    using LibraryStore::setSamples;
    using LibraryStore::setSets;
    using LibraryStore::setSources;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<BenchStore> g_store;
std::unique_ptr<audio::PreviewPlayer> g_player;
std::mt19937 g_random(11);

SourceAudio madeUpRecording(int index)
{
    SourceAudio source;
    source.id = QUuid::createUuid();
    source.name = QStringLiteral("Rehearsal %1 (%2)").arg(index).arg(g_random() % 1000);
    source.fileName = source.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    source.originalPath = QStringLiteral("/home/user/Recordings/") + source.name + QStringLiteral(".wav");
    source.sampleRate = index % 3 == 0 ? 48000 : 44100;
    source.channels = index % 4 == 0 ? 1 : 2;
    source.duration = 60.0 + double(g_random() % 3600);
    source.frameCount = qint64(source.duration * source.sampleRate);
    source.fileSize = source.frameCount * source.channels * 2 + 44;
    source.peaks.assign(160, 0.5f);
    source.dateAdded = 7.2e8 + double(g_random() % 100000000);
    if (index % 5 == 0)
        source.tags = {QStringLiteral("jam"), QStringLiteral("live")};
    return source;
}

Sample cutFrom(const SourceAudio &source, int index)
{
    Sample sample = tarnwick::bench::madeUpSample(g_random);
    sample.name = tarnwick::bench::madeUpName(g_random, index);
    sample.tags = tarnwick::bench::madeUpTags(index);
    const qint64 start = qint64(index) * 44100;
    sample.region = SampleRegion{source.id, start, start + sample.frameCount};
    return sample;
}

std::vector<Sample> otherSamples()
{
    std::vector<Sample> samples;
    for (int i = 0; i < kOtherSamples; ++i) {
        Sample sample = tarnwick::bench::madeUpSample(g_random);
        sample.name = tarnwick::bench::madeUpName(g_random, i);
        samples.push_back(std::move(sample));
    }
    return samples;
}

// `recordings` recordings with two cuts each, and the other samples.
void makeListLibrary(int recordings)
{
    std::vector<SourceAudio> sources;
    std::vector<Sample> samples = otherSamples();
    for (int i = 0; i < recordings; ++i) {
        sources.push_back(madeUpRecording(i));
        samples.push_back(cutFrom(sources.back(), 0));
        samples.push_back(cutFrom(sources.back(), 1));
    }
    g_store->setSets({});
    g_store->setFolders({});
    g_store->setSources(std::move(sources));
    g_store->setSamples(std::move(samples));
}

// One recording with `cuts` samples cut from it, a third of them in
// folders and a quarter in a set, among 20 other recordings and the other
// samples.
SourceAudio makeCutLibrary(int cuts)
{
    std::vector<SourceAudio> sources;
    for (int i = 0; i < 21; ++i)
        sources.push_back(madeUpRecording(i));
    const SourceAudio open = sources.front();
    const Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    const Folder kicks{QUuid::createUuid(), QStringLiteral("Kicks"), drums.id};
    std::vector<Sample> samples = otherSamples();
    SampleSet set = SampleSet::make(QStringLiteral("Live Set"));
    for (int i = 0; i < cuts; ++i) {
        Sample sample = cutFrom(open, i);
        if (i % 3 == 1)
            sample.folderID = i % 2 ? kicks.id : drums.id;
        if (i % 4 == 0 && i / 4 < 100)
            set.slots[size_t(i / 4)] = sample.id;
        samples.push_back(std::move(sample));
    }
    g_store->setSets({set});
    g_store->setFolders({drums, kicks});
    g_store->setSources(std::move(sources));
    g_store->setSamples(std::move(samples));
    return open;
}

// A sample as an import makes it, or one cut from `from`.
Sample appended(int index, const SourceAudio *from = nullptr)
{
    if (from)
        return cutFrom(*from, 1000 + index);
    Sample sample = tarnwick::bench::madeUpSample(g_random);
    sample.name = tarnwick::bench::madeUpName(g_random, index);
    return sample;
}

void appendEach(benchmark::State &state, const SourceAudio *from = nullptr)
{
    std::vector<Sample> samples;
    for (benchmark::IterationCount i = 0; i < std::max<benchmark::IterationCount>(state.max_iterations, 1); ++i)
        samples.push_back(appended(int(i), from));
    size_t n = 0;
    for (auto _ : state) {
        g_store->appendSample(std::move(samples[n++ % samples.size()]));
        QCoreApplication::processEvents();
    }
}

void AppendAlone(benchmark::State &state)
{
    makeListLibrary(int(state.range(0)));
    appendEach(state);
}

void AppendListShown(benchmark::State &state, bool cut)
{
    makeListLibrary(int(state.range(0)));
    const SourceAudio from = g_store->sources()[g_store->sources().size() / 2];
    gui::sources::SourcesView view(*g_store, [](const QUuid &) {});
    view.resize(1300, 800);
    view.show();
    QCoreApplication::processEvents();
    appendEach(state, cut ? &from : nullptr);
}

void ImportedWhileListShows(benchmark::State &state)
{
    AppendListShown(state, false);
}

void CutWhileListShows(benchmark::State &state)
{
    AppendListShown(state, true);
}

void AppendCutTableShown(benchmark::State &state, bool cut)
{
    const SourceAudio open = makeCutLibrary(int(state.range(0)));
    gui::sources::CutSamplesTable table(*g_store, *g_player, open.id);
    table.resize(1300, 400);
    table.show();
    QCoreApplication::processEvents();
    appendEach(state, cut ? &open : nullptr);
}

void ImportedWhileCutTableShows(benchmark::State &state)
{
    AppendCutTableShown(state, false);
}

void CutWhileCutTableShows(benchmark::State &state)
{
    AppendCutTableShown(state, true);
}

} // namespace

BENCHMARK(ImportedWhileListShows)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(kAppends);
BENCHMARK(CutWhileListShows)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(kAppends);
BENCHMARK(ImportedWhileCutTableShows)
    ->Arg(20)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kAppends);
BENCHMARK(CutWhileCutTableShows)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(kAppends);
// Short, so many appends for a steady figure; last, on a warmed-up process.
BENCHMARK(AppendAlone)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10 * kAppends);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    g_store = std::make_unique<BenchStore>(g_dir->path());
    g_player = std::make_unique<audio::PreviewPlayer>();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    const double base = t.count("AppendAlone/500") ? t["AppendAlone/500"] : 0;
    if (base > 0) {
        std::printf("a sample appended with no screen open: %.4f ms\n", base);
        const auto line = [&](const char *what, const std::string &name, int rows, const char *unit) {
            const std::string key = name + '/' + std::to_string(rows);
            if (t.count(key))
                std::printf("%-52s %5d %-10s %8.4f ms per append, %8.4f ms more, %7.1fx the append alone\n", what,
                            rows, unit, t[key], t[key] - base, t[key] / base);
        };
        for (const int rows : {50, 500, 2000})
            line("recordings list, an imported sample:", "ImportedWhileListShows", rows, "recordings");
        for (const int rows : {50, 500, 2000})
            line("recordings list, a sample cut from one:", "CutWhileListShows", rows, "recordings");
        for (const int rows : {20, 200, 1000})
            line("cut samples table, an imported sample:", "ImportedWhileCutTableShows", rows, "cuts");
        for (const int rows : {20, 200, 1000})
            line("cut samples table, a sample cut from its recording:", "CutWhileCutTableShows", rows, "cuts");
    }
    g_player.reset();
    g_store.reset();
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
