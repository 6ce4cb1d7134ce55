// Library operations against plain baselines measured in the same run:
//   - importing 1,000 short WAV files into an empty library, in files per
//     second, against copying the same files and reading each once;
//   - tag counts and the folder outline of a library of 50,000 samples in
//     2,000 folders, against one plain walk over the same records and
//     against the 16 ms of one frame at 60 Hz.
#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::library;

namespace {

using tarnwick::bench::RatioReporter;

// Times store operations beside plain baselines and prints how they compare. main() writes the WAV
// files and builds one large in-memory library before any benchmark runs; the benchmark functions
// then read that shared state through the globals below. The import pair works on the file list,
// with a temporary folder per iteration, while the tag and folder benchmarks all query the one
// large store. The reporter collects a time per benchmark name, and main() divides each by its
// baseline's once all have run.
constexpr int kFiles = 1000;
constexpr qint64 kFileFrames = 4410; // 0.1 s at 44.1 kHz
constexpr int kSamples = 50000;
constexpr int kFolders = 2000;
constexpr double kFrameMs = 16.0;

// Points at a local of main() and owns nothing, so it may be used only while main() runs.
QTemporaryDir *g_dir = nullptr;
std::vector<QString> g_files;

// Adds no state or behaviour: the using-declarations only let the benchmarks build a store, fill
// it in one call and signal a change by hand.
class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::notifySamplesChanged;
    using LibraryStore::setContent;
};

std::unique_ptr<BenchStore> g_large;

void writeFiles()
{
    const QString folder = g_dir->filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    // One buffer serves all the files, so they differ in name only.
    std::vector<float> tone(static_cast<size_t>(kFileFrames));
    for (qint64 f = 0; f < kFileFrames; ++f)
        tone[size_t(f)] = float(0.5 * std::sin(0.03 * double(f)));
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("Kick %1.wav").arg(i));
        // A failed close counts as a failed write, and the run aborts rather than measure on an
        // incomplete set of files.
        auto file = audio::AudioFile::create(path, {0x010000 | 0x0002, 1, 44100});
        if (!file || !file->write(tone.data(), kFileFrames) || !file->close())
            std::abort();
        g_files.push_back(path);
    }
}

void makeLargeLibrary()
{
    // The fixed seed repeats the same folder tree and tag choices from run to run; only the ids
    // are new each time.
    std::mt19937 random(7);
    LibraryContent content;
    // Folders: 40 at the top, the rest each inside one made before it.
    for (int i = 0; i < kFolders; ++i) {
        std::optional<QUuid> parent;
        // The parent is drawn from the folders already in the list, so the tree cannot contain a
        // cycle. Folder 40, for example, goes inside one of folders 0 to 39.
        if (i >= 40)
            parent = content.folders[std::uniform_int_distribution<size_t>(0, size_t(i) - 1)(random)].id;
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Folder %1").arg(i), parent});
    }
    std::vector<QString> pool;
    for (int i = 0; i < 60; ++i)
        pool.push_back(QStringLiteral("tag %1").arg(i));
    for (int i = 0; i < kSamples; ++i) {
        Sample sample{.id = QUuid::createUuid(),
                      .name = QStringLiteral("Sample %1").arg(i),
                      .fileName = QStringLiteral("x.wav"),
                      .duration = 1,
                      .sampleRate = 44100,
                      .channels = 1,
                      .frameCount = 44100,
                      .fileSize = 88244,
                      .peaks = std::vector<float>(160, 0.5f),
                      .dateAdded = 7e8};
        // Samples go round the folders in turn: 50,000 over 2,000 gives each folder exactly 25.
        sample.folderID = content.folders[size_t(i) % content.folders.size()].id;
        const int count = std::uniform_int_distribution<int>(0, 3)(random);
        // The same tag can be drawn twice, so a sample ends up with up to three distinct tags.
        // Drawing "tag 7", "tag 3", "tag 7" leaves "tag 3", "tag 7". The sort has to come first,
        // because std::unique drops only neighbouring duplicates.
        for (int t = 0; t < count; ++t)
            sample.tags.push_back(pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)]);
        std::sort(sample.tags.begin(), sample.tags.end());
        sample.tags.erase(std::unique(sample.tags.begin(), sample.tags.end()), sample.tags.end());
        content.samples.push_back(std::move(sample));
    }
    content.sets.push_back(SampleSet::make(QStringLiteral("Live")));
    g_large = std::make_unique<BenchStore>(g_dir->filePath(QStringLiteral("large")));
    g_large->setContent(std::move(content));
}

void CopyAndReadOnce(benchmark::State &state)
{
    // Allocated once, outside the loop, so that the baseline pays for copying and reading alone.
    auto buffer = audio::FrameBuffer::make(audio::kReadChunkFrames, 1);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        state.ResumeTiming();
        int n = 0;
        for (const QString &file : g_files) {
            // The running number keeps the names apart. QFile::copy refuses to overwrite, so a
            // repeated name would abort the run.
            const QString copy = QDir(target.path()).filePath(QString::number(n++) + QStringLiteral(".wav"));
            if (!QFile::copy(file, copy))
                std::abort();
            auto opened = audio::AudioFile::openRead(copy);
            if (!opened)
                std::abort();
            // Reads chunk by chunk until a read yields no frames, which marks the end of the file.
            while (*opened->read(buffer->data(), audio::kReadChunkFrames) > 0) {
            }
        }
    }
    // The counter is multiplied by the iterations and divided by the elapsed time: 3 iterations of
    // 1,000 files in 1.5 s show as 2,000 files/s.
    state.counters["files/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

void ImportFiles(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir library;
        // A new store on a new folder in each iteration, built while the clock is stopped, so
        // every import starts from an empty library.
        LibraryStore store(library.path());
        state.ResumeTiming();
        // importFiles() is a coroutine; waitFor() runs an event loop until it finishes, which is
        // why main() creates the QCoreApplication first.
        QCoro::waitFor(store.importFiles(g_files));
        // An import that dropped files would look faster than it is, so a wrong count ends the
        // run.
        if (store.samples().size() != size_t(kFiles))
            std::abort();
    }
    state.counters["files/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

// Baseline: one walk over every sample's tags, adding up their lengths.
void WalkTags(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 total = 0;
        for (const Sample &sample : g_large->samples())
            for (const QString &tag : sample.tags)
                total += tag.size();
        benchmark::DoNotOptimize(total);
    }
}

// Counted afresh each time, as after a change of tags: the store keeps the
// counts until the samples change.
void TagCounts(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Signalled with the clock stopped, so the time covers the counting and not the
        // notification.
        g_large->notifySamplesChanged(library::SampleChange::everything());
        state.ResumeTiming();
        benchmark::DoNotOptimize(g_large->tagCounts());
    }
}

// Baseline: one walk over the folders, copying each.
void WalkFolders(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<Folder> copies(g_large->folders().begin(), g_large->folders().end());
        benchmark::DoNotOptimize(copies.data());
    }
}

void FolderOutline(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_large->folderNodes());
}

void FlattenedFolders(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_large->flattenedFolders());
}

} // namespace

// Three iterations are fixed instead of letting the library choose a number. Real time is used
// because CPU time would leave out waiting for the disk.
BENCHMARK(CopyAndReadOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ImportFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WalkTags)->Unit(benchmark::kMillisecond);
BENCHMARK(TagCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(FolderOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(FlattenedFolders)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Must be set before the two calls below, which both build their paths from it.
    g_dir = &dir;
    writeFiles();
    makeLargeLibrary();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    std::printf("\n");
    // A benchmark filter on the command line can leave either one out, so both must be present
    // before dividing. Times are in milliseconds: an import of 500 ms gives 1000 / 0.5 = 2,000
    // files/s.
    if (t.count("CopyAndReadOnce") && t.count("ImportFiles"))
        std::printf("import: %.0f files/s, %.0f files/s copying and reading once: %.2fx the baseline's time\n",
                    kFiles / (t["ImportFiles"] / 1e3), kFiles / (t["CopyAndReadOnce"] / 1e3),
                    t["ImportFiles"] / t["CopyAndReadOnce"]);
    // Prints nothing unless both times exist; looking a missing name up with [] would insert a
    // zero and divide by it. A time of 4 ms prints as 25% of a 16 ms frame.
    const auto report = [&](const char *name, const char *baseline) {
        if (t.count(name) && t.count(baseline))
            std::printf("%-17s %7.2f ms on %d samples in %d folders: %.1fx %s, %.0f%% of a %.0f ms frame\n", name,
                        t[name], kSamples, kFolders, t[name] / t[baseline], baseline, 100 * t[name] / kFrameMs,
                        kFrameMs);
    };
    report("TagCounts", "WalkTags");
    report("FolderOutline", "WalkFolders");
    report("FlattenedFolders", "WalkFolders");
    benchmark::Shutdown();
    // The store is a global and would otherwise outlive the application object and the temporary
    // folder, both locals of main().
    g_large.reset();
    return 0;
}
