// Analysis and overview building against a plain libsndfile float read of the
// same 10-minute 44.1 kHz stereo 16-bit WAV. Prints each ratio at the end.
#include "audio/audioanalyzer.h"
#include "audio/sourceoverview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick::audio;

namespace {

using tarnwick::bench::RatioReporter;

// Set once in main before the benchmarks start; benchmark functions receive only their State, so
// the path reaches them through this global.
QString g_file;

void makeFixture(const QString &path)
{
    // The second argument counts frames: 600 s at 44,100 per second make 26,460,000.
    tarnwick::bench::writeTwoTones(path, 10LL * 60 * 44100, 44100);
}

void PlainRead(benchmark::State &state)
{
    // DoNotOptimize keeps the result in use, so the call can't be dropped as dead code.
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnwick::bench::readThrough(g_file));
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

} // namespace

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Analyze)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BuildOverview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    // Must outlive the runs, because its destructor deletes the fixture.
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("ten-minutes.wav"));
    makeFixture(g_file);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter reads as zero here, and the check below then avoids
    // dividing by it.
    const double base = reporter.times["PlainRead"];
    if (base > 0) {
        // With a 100 ms plain read, 130 ms prints as 1.30x, just within the goal.
        for (const char *name : {"Analyze", "BuildOverview"})
            if (reporter.times.count(name))
                std::printf("%-14s %.2fx the plain read (goal: at most 1.30x)\n", name, reporter.times[name] / base);
    }
    benchmark::Shutdown();
    return 0;
}
