// Analysis and overview building against a plain libsndfile float read of the
// same 10-minute 44.1 kHz stereo 16-bit WAV. Prints each ratio at the end.
#include "audio/audioanalyzer.h"
#include "audio/sourceoverview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick::audio;

namespace {

QString g_file;

void makeFixture(const QString &path)
{
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> chunk(65536 * 2);
    const qint64 frames = 10LL * 60 * 44100;
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min<qint64>(65536, frames - done);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(done + i) / 44100.0;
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

void Analyze(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioAnalyzer::analyze(g_file, 160));
}

void BuildOverview(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SourceOverview::build(g_file));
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

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Analyze)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BuildOverview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("ten-minutes.wav"));
    makeFixture(g_file);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.times["PlainRead"];
    if (base > 0) {
        for (const char *name : {"Analyze", "BuildOverview"})
            if (reporter.times.count(name))
                std::printf("%-14s %.2fx the plain read (goal: at most 1.30x)\n", name, reporter.times[name] / base);
    }
    benchmark::Shutdown();
    return 0;
}
