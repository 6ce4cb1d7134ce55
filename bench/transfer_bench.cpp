// Preparing a full set for sending: 100 slots holding 65 s of audio in all
// (44.1 kHz stereo 16-bit files of 0.65 s), converted, encoded at 16 bits
// into 100 part files and joined into "transfer.wav". Measured against
// decoding the same source files once with libsndfile in the same run; the
// ratio and the peak memory of each are printed at the end.
//
// Peak memory is the largest resident size seen while a run works, above the
// size before it began, sampled every millisecond. The joined file is written
// part by part, so preparing should stay near the converted samples plus one
// part, far below the size of the whole transfer.
#include "audio/audiofile.h"
#include "transfer/transferpreparation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::transfer;

namespace {

using tarnwick::bench::RatioReporter;

constexpr int kSlots = 100;
constexpr double kSecondsPerSample = 0.65;
constexpr int kRate = 44100;

std::vector<SampleEntry> g_entries;
qint64 g_sourceBytes = 0;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Samples the resident size on its own thread while it lives.
class PeakMemory
{
public:
    PeakMemory()
        : m_start(residentBytes())
        , m_peak(m_start)
        , m_thread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const qint64 now = residentBytes();
                qint64 seen = m_peak.load();
                while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~PeakMemory() { m_thread.request_stop(); }

    double megabytesAbove()
    {
        m_thread.request_stop();
        m_thread.join();
        return double(std::max<qint64>(0, m_peak.load() - m_start)) / 1e6;
    }

private:
    qint64 m_start;
    std::atomic<qint64> m_peak;
    std::jthread m_thread;
};

std::map<std::string, double> g_peaks;

void DecodeSources(benchmark::State &state)
{
    double peak = 0;
    for (auto _ : state) {
        PeakMemory memory;
        double sum = 0;
        for (const auto &entry : g_entries) {
            auto file = audio::AudioFile::openRead(entry.path);
            if (!file) {
                state.SkipWithError("read failed");
                return;
            }
            std::vector<float> frames(std::size_t(file->frames() * file->channels()));
            auto read = file->read(frames.data(), file->frames());
            if (!read) {
                state.SkipWithError("read failed");
                return;
            }
            sum += frames[frames.size() / 2];
        }
        benchmark::DoNotOptimize(sum);
        peak = std::max(peak, memory.megabytesAbove());
    }
    g_peaks["DecodeSources"] = peak;
}

void PrepareFullSet(benchmark::State &state)
{
    double peak = 0;
    double transferMB = 0;
    for (auto _ : state) {
        PeakMemory memory;
        auto prepared = TransferPreparation::run({}, g_entries, 16, nullptr);
        peak = std::max(peak, memory.megabytesAbove());
        if (!prepared || prepared->parts.size() != std::size_t(kSlots)) {
            state.SkipWithError("preparation failed");
            return;
        }
        state.PauseTiming();
        transferMB = double(QFileInfo(prepared->streamURL).size()) / 1e6;
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
        state.ResumeTiming();
    }
    g_peaks["PrepareFullSet"] = peak;
    state.counters["transfer_MB"] = transferMB;
}

} // namespace

BENCHMARK(DecodeSources)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PrepareFullSet)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const auto frames = qint64(std::llround(kSecondsPerSample * kRate));
    std::vector<qint16> values(std::size_t(frames * 2));
    for (int slot = 0; slot < kSlots; ++slot) {
        const double pitch = 110.0 * (1 + slot % 12);
        for (qint64 f = 0; f < frames; ++f) {
            const auto v = qint16(12000 * std::sin(2 * std::numbers::pi * pitch * double(f) / kRate));
            values[std::size_t(2 * f)] = v;
            values[std::size_t(2 * f + 1)] = qint16(-v / 2);
        }
        const QString path = dir.filePath(QStringLiteral("sample-%1.wav").arg(slot));
        auto file = audio::AudioFile::create(path, audio::AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate});
        if (!file || !file->write(values.data(), frames) || !file->close()) {
            std::fprintf(stderr, "couldn't write the fixtures\n");
            return 1;
        }
        g_sourceBytes += QFileInfo(path).size();
        g_entries.push_back(SampleEntry{slot, QStringLiteral("Sample %1").arg(slot), path});
    }
    std::printf("%d source files, %.1f s of audio, %.1f MB\n", kSlots, kSlots * kSecondsPerSample,
                double(g_sourceBytes) / 1e6);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    if (t.count("DecodeSources") && t.count("PrepareFullSet")) {
        std::printf("preparing a full set: %.1fx the time of decoding its sources once\n",
                    t["PrepareFullSet"] / t["DecodeSources"]);
        std::printf("peak memory above the start: preparing %.1f MB, decoding %.1f MB; "
                    "the joined transfer is %.1f MB on disk\n",
                    g_peaks["PrepareFullSet"], g_peaks["DecodeSources"], reporter.counters["transfer_MB"]);
    }
    return 0;
}
