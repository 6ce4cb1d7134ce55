// The source editor's waveform on a one-hour 48 kHz stereo recording: a
// repaint at full view, in between and at 1 frame per point, a pan step at
// each zoom, and a playhead tick, each against a 16 ms frame; the columns of
// the full view from the min/max tree against a plain scan of the buckets;
// and a detail read at the finest and coarsest detail zoom, in a WAV and in
// an MP3. Prints the ratios at the end.
#include "audio/audiofile.h"
#include "audio/overviewindex.h"
#include "audio/regionplayer.h"
#include "gui/sources/mainwaveform.h"
#include "gui/sources/playheadoverlay.h"

#include <QApplication>
#include <QImage>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwick;
using tarnwick::bench::RatioReporter;

namespace {

constexpr int kRate = 48000;
constexpr qint64 kFrames = qint64(kRate) * 3600;
constexpr int kWidth = 1200;
constexpr int kHeight = 260;

QString g_wav;
QString g_mp3;
std::shared_ptr<const audio::OverviewIndex> g_overview;

// Frames per point of each zoom: the whole hour, between, the overview's
// limit, detail, and the finest.
constexpr qint64 kZooms[] = {kFrames / kWidth, 4096, 256, 64, 1};

void writeMp3(const QString &path)
{
    auto file = audio::AudioFile::create(path, {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, kRate});
    if (!file) {
        std::fprintf(stderr, "Couldn't write the MP3 fixture: %s\n", qPrintable(file.error().message));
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
        if (!file->write(chunk.data(), n)) {
            std::fprintf(stderr, "Couldn't write the MP3 fixture\n");
            std::exit(1);
        }
        done += n;
    }
    (void)file->close();
}

// A waveform over the whole recording, shown, at the given zoom around the
// middle, with the detail reading for it done when it needs one.
struct Editor
{
    explicit Editor(qint64 framesPerPoint)
        : waveform(&viewport)
        , image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)
    {
        waveform.setOverview(g_overview);
        waveform.setFileURL(g_wav);
        waveform.setSampleRate(kRate);
        waveform.resize(kWidth, kHeight);
        viewport.reset(kFrames);
        waveform.show();
        QEventLoop loop;
        QObject::connect(&waveform, &gui::sources::MainWaveform::detailStored, &loop, &QEventLoop::quit);
        viewport.zoom(double(kFrames) / double(framesPerPoint * kWidth), kWidth / 2.0);
        viewport.center(double(kFrames) / 2);
        if (framesPerPoint < 256 && !waveform.isShowingDetail()) {
            QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        waveform.setSelection(gui::sources::FrameRange{qint64(viewport.frame(300)), qint64(viewport.frame(700))});
        paint();
    }

    void paint() { waveform.render(&image); }

    gui::sources::WaveformViewport viewport;
    gui::sources::MainWaveform waveform;
    QImage image;
};

void Repaint(benchmark::State &state)
{
    Editor editor(state.range(0));
    qint64 i = 0;
    const qint64 a = qint64(editor.viewport.frame(100));
    const qint64 b = qint64(editor.viewport.frame(900));
    for (auto _ : state) {
        // Moving the cursor is the smallest change that redraws the waveform.
        editor.waveform.setCursorFrame(++i % 2 ? a : b);
        editor.paint();
    }
    state.counters["detail"] = editor.waveform.isShowingDetail() ? 1 : 0;
}

void PanStep(benchmark::State &state)
{
    Editor editor(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        editor.viewport.pan(++i % 2 ? 8 : -8);
        editor.paint();
    }
}

void PlayheadTick(benchmark::State &state)
{
    Editor editor(kFrames / kWidth);
    audio::RegionPlayer player;
    gui::sources::PlayheadOverlay overlay(&player, &editor.viewport, &editor.waveform);
    qint64 i = 0;
    for (auto _ : state) {
        // The old and the new place of the line, from the cached image.
        const int x = int(++i % kWidth);
        editor.waveform.render(&editor.image, QPoint(x, 0), QRegion(x, 0, 4, kHeight));
    }
}

void ColumnsPlainScan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_overview->overview().columns(0, double(kFrames), kWidth));
}

void ColumnsTree(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_overview->columns(0, double(kFrames), kWidth));
}

// The editor keeps the recording open between reads; "Opening" opens it for
// each read, as a one-off read would.
void DetailRead(benchmark::State &state, const QString *path, bool opening)
{
    const qint64 length = std::max<qint64>(state.range(0) * kWidth, kWidth / 8);
    auto kept = audio::AudioFile::openRead(*path);
    if (!kept) {
        state.SkipWithError("the file does not open");
        return;
    }
    qint64 i = 0;
    for (auto _ : state) {
        // A different place each time, so no read is served by the last.
        const qint64 start = kFrames / 3 + (++i % 64) * 480'000;
        auto columns = opening ? audio::SourceOverview::detailColumns(*path, start, start + length, kWidth, {})
                               : audio::SourceOverview::detailColumns(*kept, start, start + length, kWidth, {});
        if (!columns) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(columns);
    }
}

void DetailReadWav(benchmark::State &state) { DetailRead(state, &g_wav, false); }
void DetailReadMp3(benchmark::State &state) { DetailRead(state, &g_mp3, false); }
void DetailReadMp3Opening(benchmark::State &state) { DetailRead(state, &g_mp3, true); }

void zooms(benchmark::internal::Benchmark *b)
{
    for (qint64 z : kZooms)
        b->Arg(z);
}

} // namespace

BENCHMARK(Repaint)->Apply(zooms)->Unit(benchmark::kMillisecond);
BENCHMARK(PanStep)->Apply(zooms)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayheadTick)->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnsPlainScan)->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnsTree)->Unit(benchmark::kMillisecond);
BENCHMARK(DetailReadWav)->Arg(0)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(DetailReadMp3)->Arg(0)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(DetailReadMp3Opening)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_wav = dir.filePath(QStringLiteral("one-hour.wav"));
    g_mp3 = dir.filePath(QStringLiteral("one-hour.mp3"));
    std::printf("Writing a one-hour 48 kHz stereo recording as WAV and MP3…\n");
    tarnwick::bench::writeTwoTones(g_wav, kFrames, kRate);
    writeMp3(g_mp3);
    auto overview = audio::SourceOverview::build(g_wav);
    if (!overview) {
        std::fprintf(stderr, "Couldn't build the overview\n");
        return 1;
    }
    std::printf("%zu overview buckets\n", overview->mins.size());
    g_overview = std::make_shared<const audio::OverviewIndex>(std::move(*overview));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAgainst a 16 ms frame (frames per point in brackets):\n");
    for (const char *name : {"Repaint", "PanStep"})
        for (qint64 z : kZooms) {
            const std::string key = std::string(name) + '/' + std::to_string(z);
            if (reporter.times.count(key))
                std::printf("%-8s [%6lld] %8.3f ms  %.3f of a frame\n", name, static_cast<long long>(z),
                            reporter.times[key], reporter.times[key] / 16.0);
        }
    if (reporter.times.count("PlayheadTick"))
        std::printf("PlayheadTick       %8.3f ms  %.4f of a frame\n", reporter.times["PlayheadTick"],
                    reporter.times["PlayheadTick"] / 16.0);
    for (const char *name : {"DetailReadWav/0", "DetailReadWav/255", "DetailReadMp3/0", "DetailReadMp3/255",
                             "DetailReadMp3Opening/0"})
        if (reporter.times.count(name))
            std::printf("%-18s %8.3f ms  %.3f of a frame (off the GUI thread)\n", name, reporter.times[name],
                        reporter.times[name] / 16.0);
    if (reporter.times.count("ColumnsPlainScan") && reporter.times["ColumnsTree"] > 0)
        std::printf("Full-view columns: min/max tree %.3f ms, plain scan %.3f ms (%.1fx faster)\n",
                    reporter.times["ColumnsTree"], reporter.times["ColumnsPlainScan"],
                    reporter.times["ColumnsPlainScan"] / reporter.times["ColumnsTree"]);
    benchmark::Shutdown();
    return 0;
}
