// Scanning and importing a folder of 2,000 short WAV files, in files per
// second, against reading each of them once with libsndfile in the same run.
#include "archive/folderscanner.h"
#include "audio/audiofile.h"
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

using tarnwick::bench::RatioReporter;

constexpr int kFiles = 2000;
constexpr qint64 kFrames = 2205; // 50 ms at 44.1 kHz

// Both are filled by main before the runs: the folder is what the scans walk, the path list is
// what the baseline opens, so both sides cover the same files.
QString g_folder;
std::vector<QString> g_paths;

void ReadOnce(benchmark::State &state)
{
    // Room for two channels per frame, though the fixtures are mono.
    std::vector<float> buffer(size_t(kFrames) * 2);
    for (auto _ : state) {
        for (const QString &path : g_paths) {
            auto file = audio::AudioFile::openRead(path);
            if (!file) {
                state.SkipWithError("unreadable fixture");
                return;
            }
            // A read asks for a whole file's worth of frames; the loop goes on until a read yields
            // zero frames or fails.
            while (true) {
                auto got = file->read(buffer.data(), kFrames);
                if (!got || *got == 0)
                    break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    // Files rather than passes are the items, so the reported rate is in files per second.
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void Scan(benchmark::State &state)
{
    for (auto _ : state) {
        common::ProgressCounter progress;
        auto scan = archive::FolderScanner::scan(g_folder, progress);
        // A scan that finds fewer files would look faster than it is, so a wrong count marks the
        // run as an error.
        if (scan.files.size() != size_t(kFiles))
            state.SkipWithError("the scan missed files");
        benchmark::DoNotOptimize(scan);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void ScanAndImport(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new, empty library for every pass, so no import meets the files of the one before.
        // Creating and removing the directory is kept off the clock.
        QTemporaryDir library;
        state.ResumeTiming();
        common::ProgressCounter progress;
        auto scan = archive::FolderScanner::scan(g_folder, progress);
        library::LibraryStore store(library.path());
        // The import is a coroutine; waitFor runs an event loop until it finishes, which is why
        // main creates a QCoreApplication.
        auto result = QCoro::waitFor(store.importScannedFiles(
            scan.files, scan, archive::ImportDestination::newFolder(), true, true, archive::REXImportMode::both, {},
            {}, {}));
        if (result.imported != kFiles)
            state.SkipWithError("the import missed files");
        state.PauseTiming();
        library.remove();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

BENCHMARK(ReadOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// A fixed count instead of a minimum time, as one pass already imports 2,000 files.
BENCHMARK(ScanAndImport)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.filePath(QStringLiteral("Drums"));
    for (int i = 0; i < kFiles; ++i) {
        // A hundred files to a folder, twenty folders: file 1234 becomes "Kit 12/hit 1234.wav".
        const QString folder = QDir(g_folder).filePath(QStringLiteral("Kit %1").arg(i / 100));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("hit %1.wav").arg(i));
        auto file = audio::AudioFile::create(path, audio::AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100});
        std::vector<float> samples(static_cast<size_t>(kFrames));
        // A ramp from 0 to at most 199/400 = 0.4975, climbing by i + 1 steps a frame: file 1
        // starts 0, 2/400, 4/400. The pattern repeats every 200 files.
        for (qint64 f = 0; f < kFrames; ++f)
            samples[size_t(f)] = float((f * (i + 1)) % 200) / 400.0f;
        // The file is closed before anything reads it, and a failure at any stage ends the program
        // before a benchmark runs.
        if (!file || !file->write(samples.data(), kFrames) || !file->close())
            return 1;
        g_paths.push_back(path);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.times["ReadOnce"];
    if (base > 0) {
        for (const char *name : {"Scan", "ScanAndImport"}) {
            if (!reporter.times.count(name))
                continue;
            // Milliseconds for one pass over the folder: 500 ms gives 2000 / 0.5 = 4,000 files/s.
            const double ms = reporter.times[name];
            std::printf("%-14s %9.0f files/s, %.2fx the time of reading every file once (%.0f files/s)\n", name,
                        kFiles / (ms / 1e3), ms / base, kFiles / (base / 1e3));
        }
    }
    benchmark::Shutdown();
    return 0;
}
