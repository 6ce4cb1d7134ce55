// Library export throughput in files per second, against `cp -r` of the same
// files in the same run. The library: 5,000 samples of 0.1 s, 44.1 kHz mono
// 16-bit, three in four WAV (copied) and one in four AIFF (converted), spread
// over 50 folders.
#include "archive/libraryarchive.h"
#include "audio/audiofile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

using tarnwick::bench::RatioReporter;

// Compares exporting a library with having cp copy the same source files. main() writes the
// sources into one flat folder and, in the same loop, fills the export list and the manifest that
// the export takes. Both benchmarks share one destination, which is emptied with the clock stopped
// before each iteration. Their times are turned into files per second and a ratio at the end.
constexpr int kSamples = 5000;
constexpr qint64 kFrames = 4410;

QString g_libraryFolder;
QString g_destination;
std::vector<archive::SetArchive::ExportFile> g_files;
archive::LibraryManifest g_manifest;

// Writes one mono tone in the given libsndfile format. False means that creating, writing or
// closing failed.
bool writeFixture(const QString &path, int format)
{
    auto file = audio::AudioFile::create(path, {format, 1, 44100});
    if (!file)
        return false;
    std::vector<float> data(static_cast<size_t>(kFrames));
    for (qint64 i = 0; i < kFrames; ++i)
        data[size_t(i)] = 0.4f * std::sin(float(i) * 0.03f);
    return file->write(data.data(), kFrames).has_value() && file->close().has_value();
}

// Leaves the destination existing but empty, so no iteration meets files from the one before.
void clearDestination()
{
    QDir(g_destination).removeRecursively();
    QDir().mkpath(g_destination);
}

void CopyWithCp(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clearDestination();
        state.ResumeTiming();
        // "copy" must not exist yet: cp -r would then put the folder inside it instead of creating
        // it under that name. The time includes starting the process. A cp that cannot start or
        // crashes gives a negative status, which the check below also catches.
        const int status = QProcess::execute(QStringLiteral("cp"),
                                             {QStringLiteral("-r"), g_libraryFolder,
                                              QDir(g_destination).filePath(QStringLiteral("copy"))});
        if (status != 0)
            state.SkipWithError("cp failed");
    }
    state.counters["files/s"] = benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}

void LibraryExport(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clearDestination();
        state.ResumeTiming();
        common::ProgressCounter progress;
        auto folder = archive::LibraryArchive::write(g_files, g_manifest, g_destination,
                                                     QStringLiteral("Tarnwick Library"), progress);
        if (!folder)
            state.SkipWithError("export failed");
    }
    state.counters["files/s"] = benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Real time is essential here: cp works in a child process, whose CPU time would not be counted as
// this one's.
BENCHMARK(CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LibraryExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    g_libraryFolder = QDir(work.path()).filePath(QStringLiteral("Samples"));
    g_destination = QDir(work.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(g_libraryFolder);
    g_manifest.exported = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kSamples; ++i) {
        // True for 3, 7, 11 and so on, which makes 1,250 of the 5,000 sources AIFF.
        const bool aiff = i % 4 == 3;
        const QString source =
            QDir(g_libraryFolder).filePath(QStringLiteral("%1.%2").arg(i).arg(aiff ? "aiff" : "wav"));
        if (!writeFixture(source, aiff ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16))
            return 1;
        // The path inside the export ends in ".wav" whatever the source is: sample 3 comes from
        // "3.aiff" and goes to "Folder 3/Sample 3.wav". With 50 folders, each receives 100
        // samples. The list and the manifest must use the same path, so that each manifest entry
        // names an exported file.
        const QString path = QStringLiteral("Folder %1/Sample %2.wav").arg(i % 50).arg(i);
        g_files.push_back({path, source});
        g_manifest.samples.push_back({.file = path, .name = QStringLiteral("Sample %1").arg(i), .tags = {}});
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out reads as 0 here, and the check below then skips the line.
    // An export of 2,500 ms gives 5000 / 2.5 = 2,000 files/s.
    const double base = reporter.times["CopyWithCp"];
    const double ms = reporter.times["LibraryExport"];
    if (base > 0 && ms > 0)
        std::printf("Library export: %.0f files/s, cp -r: %.0f files/s; the export takes %.2fx cp's time\n",
                    kSamples / (ms / 1e3), kSamples / (base / 1e3), ms / base);
    benchmark::Shutdown();
    return 0;
}
