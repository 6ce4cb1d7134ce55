// Importing a one-hour 48 kHz stereo 16-bit recording (copy into "Sources",
// overview build, cache file, format read) against one plain libsndfile float
// read of the same file, and loading that recording's overview from its cache
// file. Prints the ratios at the end.
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

using tarnwick::bench::RatioReporter;

constexpr int kRate = 48000;
// 172,800,000 frames, which as 16-bit stereo takes about 691 MB in the temporary directory.
constexpr qint64 kFrames = qint64(kRate) * 3600;

QString g_file;
QString g_libraryFolder;

// Makes the overview cache reachable from the benchmarks, so that one can empty it between
// iterations.
class BenchStore : public library::LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::overviewCache;
};

void makeFixture(const QString &path)
{
    tarnwick::bench::writeTwoTones(path, kFrames, kRate);
}

void PlainRead(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnwick::bench::readThrough(g_file));
}

void ImportSource(benchmark::State &state)
{
    // Built before the loop, so opening the library isn't part of the measured time.
    BenchStore store(g_libraryFolder);
    for (auto _ : state) {
        // Blocks until the import coroutine has finished; the time therefore covers the whole
        // import, not just its start.
        const std::vector<QUuid> ids = QCoro::waitFor(store.importSources({g_file}));
        // The delete runs off the clock, and the next iteration again imports into a library
        // without this recording.
        state.PauseTiming();
        if (ids.size() != 1) {
            state.SkipWithError("the import failed");
            // SkipWithError only marks the run as failed; leaving the loop is up to this code.
            break;
        }
        store.deleteSource(ids.front(), false);
        state.ResumeTiming();
    }
}

void OverviewFromCacheFile(benchmark::State &state)
{
    BenchStore store(g_libraryFolder);
    // One untimed import supplies the recording whose overview each iteration loads.
    const std::vector<QUuid> ids = QCoro::waitFor(store.importSources({g_file}));
    if (ids.size() != 1) {
        state.SkipWithError("the import failed");
        return;
    }
    const library::SourceAudio recording = *store.source(ids.front());
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, later iterations could be answered from memory and never reach the cache
        // file.
        store.overviewCache().clear();
        state.ResumeTiming();
        auto overview = QCoro::waitFor(store.overview(recording));
        benchmark::DoNotOptimize(overview);
    }
    store.deleteSource(recording.id, false);
}

} // namespace

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImportSource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OverviewFromCacheFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Holds both the recording and the library folder, so it has to outlive the benchmark run; its
    // destructor removes them.
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("one-hour.wav"));
    g_libraryFolder = dir.filePath(QStringLiteral("Quenlo"));
    std::printf("Writing a one-hour 48 kHz stereo recording…\n");
    makeFixture(g_file);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Stays 0 when a filter leaves PlainRead out, and then no ratio is printed. With 400 ms here,
    // an import of 1000 ms prints as 2.500x.
    const double base = reporter.times["PlainRead"];
    if (base > 0) {
        for (const char *name : {"ImportSource", "OverviewFromCacheFile"})
            if (reporter.times.count(name))
                std::printf("%-22s %.3fx the plain read\n", name, reporter.times[name] / base);
    }
    benchmark::Shutdown();
    return 0;
}
