// The source editor in a library of 50,000 samples, 30 of them cut from the
// open recording:
// - a keystroke in the header's name field, which renames the recording in
//   the store and saves "library.json", with every screen's reaction; the
//   save alone (a rename with no screen open) is the baseline measured in the
//   same run, and the goal is a 16 ms frame;
// - opening a one-hour recording whose overview is cached: from a new screen
//   to the editor shown, with the overview in the store's memory and from its
//   cache file only; the baseline is reading the cache file.
#include "audio/sourceoverview.h"
#include "gui/sources/sourceeditorview.h"
#include "gui/sources/sourceheader.h"
#include "audio/previewplayer.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

using namespace tarnwick;
using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;
using tarnwick::gui::sources::SourceEditorView;

namespace {

constexpr int kSamples = 50000;
constexpr qint64 kHourFrames = 44100LL * 3600;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::setSamples;
    using LibraryStore::setSources;
    using LibraryStore::overviewCache;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<BenchStore> g_store;
std::unique_ptr<audio::PreviewPlayer> g_player;
SourceAudio g_source;

void makeLibrary()
{
    std::mt19937 random(7);
    g_source.id = QUuid::createUuid();
    g_source.name = QStringLiteral("Hour");
    g_source.fileName = g_source.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    g_source.originalPath = QStringLiteral("/home/user/Recordings/Hour.wav");
    g_source.sampleRate = 44100;
    g_source.channels = 2;
    g_source.frameCount = kHourFrames;
    g_source.duration = 3600;
    g_source.fileSize = kHourFrames * 4;
    g_source.peaks.assign(160, 0.5f);
    g_store->setSources({g_source});

    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random);
        s.name = QStringLiteral("Sample %1 (take %2)").arg(random() % 100000).arg(i % 7);
        s.tags = {QStringLiteral("kick"), QStringLiteral("loop")};
        if (i < 30) {
            const qint64 start = qint64(i) * 44100 * 60;
            s.region = SampleRegion{g_source.id, start, start + 44100};
        }
        samples.push_back(std::move(s));
    }
    g_store->setSamples(std::move(samples));

    // The overview cache file of an hour: one min and max per 256 frames.
    audio::SourceOverview overview;
    overview.frameCount = kHourFrames;
    const qint64 buckets = (kHourFrames + 255) / 256;
    overview.mins.resize(size_t(buckets));
    overview.maxs.resize(size_t(buckets));
    for (qint64 i = 0; i < buckets; ++i) {
        const float v = float(0.2 + 0.6 * std::abs(std::sin(double(i) * 0.001)));
        overview.mins[size_t(i)] = -v;
        overview.maxs[size_t(i)] = v;
    }
    QDir().mkpath(g_store->sourcesFolderPath());
    if (!overview.write(g_store->overviewURL(g_source))) {
        std::fprintf(stderr, "Couldn't write the overview cache\n");
        std::exit(1);
    }
}

std::unique_ptr<SourceEditorView> openEditor()
{
    auto view = std::make_unique<SourceEditorView>(*g_store, *g_player, g_source.id, [] {});
    view->resize(1100, 800);
    view->show();
    while (view->state() != SourceEditorView::State::loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    return view;
}

QString typed(int n)
{
    return QStringLiteral("Hour take ").left(1 + n % 10);
}

// One keystroke per iteration, as the user types into the field.
void typeInto(benchmark::State &state, QLineEdit *field)
{
    int n = 0;
    for (auto _ : state) {
        const QString text = typed(n++);
        field->setText(text);
        Q_EMIT field->textEdited(text);
        QCoreApplication::processEvents();
    }
}

// A rename and its save until the document is on disk: the rename alone
// only hands the change to the writer thread.
void SaveAlone(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        g_store->renameSource(g_source.id, typed(n++));
        g_store->waitForSaves();
    }
}

// Keystrokes of a burst of typing: the first one saves and tells the
// header how long a save takes; slower than a frame, the rest only rename
// and one save follows the burst.
void NameKeystroke(benchmark::State &state)
{
    auto view = openEditor();
    typeInto(state, view->header()->nameField());
    state.counters["coalesced"] = view->header()->isSavePending() ? 1 : 0;
    state.counters["save_ms"] = view->header()->lastSaveMs();
}

// The same keystrokes when every one saves, as with a small library.
void NameKeystrokeSavingEach(benchmark::State &state)
{
    auto view = openEditor();
    view->header()->setSaveBudget(1e9);
    typeInto(state, view->header()->nameField());
}

void ReadCacheFile(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(audio::SourceOverview::read(g_store->overviewURL(g_source)));
}

void OpenFromMemory(benchmark::State &state)
{
    openEditor(); // fills the store's memory cache
    for (auto _ : state)
        benchmark::DoNotOptimize(openEditor());
}

void OpenFromCacheFile(benchmark::State &state)
{
    for (auto _ : state) {
        g_store->overviewCache().clear();
        benchmark::DoNotOptimize(openEditor());
    }
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How long the GUI thread is away from its event loop at most while the
// editor opens from the cache file (a timer asks every millisecond; on a busy
// machine this includes time the thread waits to be scheduled), and how much
// work it does in all (its own CPU time).
void LongestStallWhileOpening(benchmark::State &state)
{
    qint64 worst = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuMs();
        g_store->overviewCache().clear();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(1);
        auto view = std::make_unique<SourceEditorView>(*g_store, *g_player, g_source.id, [] {});
        view->show();
        while (view->state() != SourceEditorView::State::loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        worst = std::max(worst, clock.elapsed() - last);
        cpu += threadCpuMs() - cpuStart;
    }
    state.counters["stall_ms"] = double(worst);
    state.counters["gui_cpu_ms"] = cpu / double(state.iterations());
}

} // namespace

BENCHMARK(SaveAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(NameKeystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(NameKeystrokeSavingEach)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ReadCacheFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenFromMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenFromCacheFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LongestStallWhileOpening)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    g_store = std::make_unique<BenchStore>(g_dir->path());
    g_player = std::make_unique<audio::PreviewPlayer>();
    makeLibrary();
    // The first save encodes every record; later ones reuse what didn't change.
    g_store->renameSource(g_source.id, g_source.name);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    if (t.count("SaveAlone") && t.count("NameKeystroke"))
        std::printf("name keystroke, saves coalesced (%s): %.2f ms, %.2fx the save alone (%.2f ms), %.2fx a 16 ms "
                    "frame\n",
                    reporter.counters["coalesced"] > 0 ? "yes" : "no", t["NameKeystroke"],
                    t["NameKeystroke"] / t["SaveAlone"], t["SaveAlone"], t["NameKeystroke"] / 16.0);
    if (t.count("SaveAlone") && t.count("NameKeystrokeSavingEach"))
        std::printf("name keystroke saving each time: %.2f ms, %.2fx the save alone, %.2fx a 16 ms frame\n",
                    t["NameKeystrokeSavingEach"], t["NameKeystrokeSavingEach"] / t["SaveAlone"],
                    t["NameKeystrokeSavingEach"] / 16.0);
    if (t.count("ReadCacheFile")) {
        const double base = t["ReadCacheFile"];
        if (t.count("OpenFromMemory"))
            std::printf("open an hour, overview in memory: %.2f ms, %.2fx reading its cache file\n",
                        t["OpenFromMemory"], t["OpenFromMemory"] / base);
        if (t.count("OpenFromCacheFile"))
            std::printf("open an hour from its cache file: %.2f ms, %.2fx reading the file alone\n",
                        t["OpenFromCacheFile"], t["OpenFromCacheFile"] / base);
    }
    if (reporter.counters.count("stall_ms"))
        std::printf("opening from the cache file: longest GUI-thread stall %.0f ms, GUI-thread work %.1f ms in all "
                    "(a frame is 16 ms)\n",
                    reporter.counters["stall_ms"], reporter.counters["gui_cpu_ms"]);
    g_player.reset();
    g_store.reset();
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
