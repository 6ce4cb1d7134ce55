// Importing a one-hour 48 kHz stereo 16-bit recording (copy into "Sources",
// overview build, cache file, format read) against one plain libsndfile float
// read of the same file, and loading that recording's overview from its cache
// file. Prints the ratios at the end.
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

constexpr int kRate = 48000;
constexpr qint64 kFrames = qint64(kRate) * 3600;

QString g_file;
QString g_libraryFolder;

class BenchStore : public library::LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::overviewCache;
};

void makeFixture(const QString &path)
{
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = kRate;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "Couldn't write the fixture: %s\n", sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<float> chunk(65536 * 2);
    for (qint64 done = 0; done < kFrames;) {
        const qint64 n = std::min<qint64>(65536, kFrames - done);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(done + i) / kRate;
            chunk[size_t(2 * i)] = float(0.5 * std::sin(2 * M_PI * 220 * t));
            chunk[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 330 * t));
        }
        sf_writef_float(file, chunk.data(), n);
        done += n;
    }
    sf_close(file);
}

void PlainRead(benchmark::State &state)
{
    std::vector<float> buffer(65536 * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(g_file).constData(), SFM_READ, &info);
        sf_count_t total = 0;
        while (sf_count_t got = sf_readf_float(file, buffer.data(), 65536))
            total += got;
        sf_close(file);
        benchmark::DoNotOptimize(total);
    }
}

void ImportSource(benchmark::State &state)
{
    BenchStore store(g_libraryFolder);
    for (auto _ : state) {
        const std::vector<QUuid> ids = QCoro::waitFor(store.importSources({g_file}));
        state.PauseTiming();
        if (ids.size() != 1) {
            state.SkipWithError("the import failed");
            break;
        }
        store.deleteSource(ids.front(), false);
        state.ResumeTiming();
    }
}

void OverviewFromCacheFile(benchmark::State &state)
{
    BenchStore store(g_libraryFolder);
    const std::vector<QUuid> ids = QCoro::waitFor(store.importSources({g_file}));
    if (ids.size() != 1) {
        state.SkipWithError("the import failed");
        return;
    }
    const library::SourceAudio recording = *store.source(ids.front());
    for (auto _ : state) {
        state.PauseTiming();
        store.overviewCache().clear();
        state.ResumeTiming();
        auto overview = QCoro::waitFor(store.overview(recording));
        benchmark::DoNotOptimize(overview);
    }
    store.deleteSource(recording.id, false);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImportSource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OverviewFromCacheFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("one-hour.wav"));
    g_libraryFolder = dir.filePath(QStringLiteral("Quenlo"));
    std::printf("Writing a one-hour 48 kHz stereo recording…\n");
    makeFixture(g_file);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.times["PlainRead"];
    if (base > 0) {
        for (const char *name : {"ImportSource", "OverviewFromCacheFile"})
            if (reporter.times.count(name))
                std::printf("%-22s %.3fx the plain read\n", name, reporter.times[name] / base);
    }
    benchmark::Shutdown();
    return 0;
}
