// NCW decoding throughput, in MB/s of decoded samples, against a plain copy of
// the same number of bytes. The file: 30 s of 44.1 kHz stereo 16-bit audio in
// delta, raw and plain blocks, decoded from memory and from a file.
#include "audio/ncwdecoder.h"

#include "../tests/core/ncw/ncwbuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick::audio;
namespace ncw = tarnwick::testing::ncw;

namespace {

using tarnwick::bench::RatioReporter;

// Compares NCW decoding with a memcpy of as many bytes as the decoder puts out. main() builds one
// file in memory, keeps its bytes for one benchmark and writes them to disk for the other. All
// three report their rate over the decoded size, not the smaller or larger encoded one, so the
// figures can be compared directly.
std::vector<std::uint8_t> g_bytes;
QString g_file;
qint64 g_outputBytes = 0;

void PlainCopy(benchmark::State &state)
{
    // Both buffers are filled before the loop, so their memory has already been touched when
    // timing starts.
    std::vector<char> from(size_t(g_outputBytes), 1);
    std::vector<char> to(static_cast<size_t>(g_outputBytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * g_outputBytes);
}

void DecodeFromMemory(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NCWDecoder::decodeBytes(g_bytes));
    state.SetBytesProcessed(state.iterations() * g_outputBytes);
}

void DecodeFromFile(benchmark::State &state)
{
    // Opens and reads the file anew in each iteration, so file access is part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(NCWDecoder::decode(g_file));
    state.SetBytesProcessed(state.iterations() * g_outputBytes);
}

} // namespace

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DecodeFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DecodeFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    const ncw::File file = ncw::makeFile({2, 16, false, 30 * 44100, {11, 13, -16, 9, 0}});
    const ncw::Built built = ncw::build(file);
    g_bytes.assign(built.bytes.begin(), built.bytes.end());
    // Counts 4 bytes per decoded sample, although the file holds 16-bit audio: 1,323,000 frames of
    // 2 channels make 10,584,000 bytes.
    g_outputBytes = qint64(file.frames) * file.channels * qint64(sizeof(qint32));

    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("thirty-seconds.ncw"));
    QFile out(g_file);
    if (!out.open(QIODevice::WriteOnly) || out.write(built.bytes) != built.bytes.size())
        return 1;
    // Closing flushes what QFile still buffers; the decoder opens the file by path and needs all
    // of it there.
    out.close();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.times["PlainCopy"];
    const double megabytes = double(g_outputBytes) / 1e6;
    if (base > 0) {
        for (const char *name : {"DecodeFromMemory", "DecodeFromFile"}) {
            // Checked before the lookup, which would otherwise insert a zero and lead to a
            // division by it. A decode of 20 ms gives 10.584 / 0.02 = 529.2 MB/s.
            if (!reporter.times.count(name))
                continue;
            const double ms = reporter.times[name];
            std::printf("%-17s %8.1f MB/s of output, %.1fx the plain copy's time\n", name, megabytes / (ms / 1e3),
                        ms / base);
        }
    }
    benchmark::Shutdown();
    return 0;
}
