// Saving and loading "library.json" for synthetic libraries of 1,000, 10,000
// and 50,000 samples (160 peaks each), against baselines measured in the same
// run: saving against one plain write of the same bytes, loading (file to
// records) against a simdjson on-demand walk of the same file that reads every
// value. Prints each ratio at the end.
#include "library/document.h"
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick::library;

namespace {

using tarnwick::bench::RatioReporter;

// Measures writing and reading of the library document at three sizes. For each size main()
// encodes a made-up library once, keeps the bytes in a fixture and writes them as "library.json"
// in a folder of its own. The write baselines send those bytes to a separate file, while the store
// benchmarks open the folder itself. Saving rewrites "library.json" there, so the simdjson walk
// and the load read whatever was saved last. At the end main() pairs the times by name and size.
constexpr int kSizes[] = {1000, 10000, 50000};

// What one size needs: the folder a store opens, the path both write baselines share, and the
// encoded document they write.
struct Fixture
{
    QString folder;
    QString plainPath;
    std::string bytes;
};

// Keyed by sample count and filled before the benchmarks run. They look sizes up with at(), which
// throws for a size main() did not prepare.
std::map<int, Fixture> g_fixtures;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::replaceSample;
    // Saves and waits until it is written: whether the document on disk now
    // holds the library.
    bool save()
    {
        bool durable = false;
        // The qualified name is needed because this class's own save() hides the base's. The
        // callback writes to a local by reference, so the wait below must finish before this
        // returns.
        LibraryStore::save([&](bool written) { durable = written; });
        waitForSaves();
        return durable;
    }
};

// Needs a count above zero, since the slots take their sample by remainder. Apart from the new
// ids, the fixed seed gives the same random draws for the same count.
LibraryContent makeLibrary(int count)
{
    std::mt19937 random(42);
    LibraryContent content = LibraryContent::firstLaunch();
    for (int i = 0; i < 20; ++i)
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Folder %1").arg(i), std::nullopt});
    for (int i = 0; i < count; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random, 1 + i % 2);
        s.name = QStringLiteral("Drum Hit %1 (take %2)").arg(i).arg(i % 7);
        // Only odd-numbered samples get a folder, so the document holds records both with and
        // without one.
        if (i % 2)
            s.folderID = content.folders[std::size_t(i % 20)].id;
        s.tags = tarnwick::bench::madeUpTags(i);
        content.samples.push_back(std::move(s));
    }
    // Fills 100 slots of the first set. The remainder matters only below 100 samples: with 30,
    // slot 30 would take sample 0 again.
    for (int slot = 0; slot < 100; ++slot)
        content.sets[0].slots[std::size_t(slot)] = content.samples[std::size_t(slot % count)].id;
    return content;
}

// --- Saving ------------------------------------------------------------------

void PlainWrite(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    for (auto _ : state) {
        QFile file(fixture.plainPath);
        // Unbuffered passes the bytes to the system in one go, without a copy through QFile's own
        // buffer. Nothing here asks for a flush to the disk.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        file.write(fixture.bytes.data(), qint64(fixture.bytes.size()));
        file.close();
    }
}

// The same bytes replacing the file atomically, as every save must: a
// temporary file, flushed to the disk, renamed over the old one.
void AtomicWrite(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    for (auto _ : state) {
        QSaveFile file(fixture.plainPath);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        file.write(fixture.bytes.data(), qint64(fixture.bytes.size()));
        // Only commit() puts the new file in place; without it QSaveFile discards the temporary
        // file and leaves the old one.
        file.commit();
    }
}

// The store saves after every change: one sample changed, the rest as before.
void Save(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    BenchStore store(fixture.folder);
    // An untimed first save, so that the loop measures saves after a single change and not the one
    // that formats every record.
    store.save();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Goes round the first 100 samples, adding one "!" per visit: round 100 returns to sample
        // 0, whose name then ends in two. The number of samples stays the same, which Load checks
        // later.
        Sample changed = store.samples()[std::size_t(round++ % 100)];
        changed.name += QLatin1Char('!');
        store.replaceSample(changed);
        state.ResumeTiming();
        if (!store.save())
            state.SkipWithError("save failed");
    }
}

// Every record formatted afresh: the first save after loading.
void EncodeAll(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    // The store is loaded once, outside the loop; the iterations encode its content in memory and
    // write no file.
    BenchStore store(fixture.folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeLibraryDocument(store.content()));
}

// --- Loading -----------------------------------------------------------------

void walk(simdjson::ondemand::value value, std::size_t &count, double &sum)
{
    using simdjson::ondemand::json_type;
    // The on-demand parser decodes a value only when asked, so each kind is read out in full;
    // skipped values would make the baseline too cheap. Text adds its length to count, true and
    // null add 1, numbers add to sum. For {"a": [1, 2.5, true]} count grows by 2 and sum by 3.5.
    switch (value.type().value()) {
    case json_type::object:
        for (auto field : value.get_object()) {
            count += field.unescaped_key().value().size();
            walk(field.value(), count, sum);
        }
        break;
    case json_type::array:
        for (auto element : value.get_array())
            walk(element.value(), count, sum);
        break;
    case json_type::number:
        sum += value.get_double().value();
        break;
    case json_type::string:
        count += value.get_string().value().size();
        break;
    case json_type::boolean:
        count += value.get_bool().value();
        break;
    case json_type::null:
        count += value.is_null().value();
        break;
    }
}

void SimdjsonWalk(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    const QString path = QDir(fixture.folder).filePath(QStringLiteral("library.json"));
    for (auto _ : state) {
        // Reading the file is timed, as it is in Load. The padding is required because simdjson
        // may read past the end of the text, and both the buffer and the parser must outlive the
        // document.
        simdjson::padded_string json = simdjson::padded_string::load(QFile::encodeName(path).toStdString()).value();
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc = parser.iterate(json).value();
        std::size_t count = 0;
        double sum = 0;
        // The top level is a document and not a value, so its fields are walked here and each is
        // handed to walk().
        for (auto field : doc.get_object()) {
            count += field.unescaped_key().value().size();
            walk(field.value(), count, sum);
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(sum);
    }
}

// Creating the store: the file read and decoded into records.
void Load(benchmark::State &state)
{
    const Fixture &fixture = g_fixtures.at(int(state.range(0)));
    for (auto _ : state) {
        auto store = std::make_unique<BenchStore>(fixture.folder);
        // A store that failed to load or came up short would give a flattering time, so the result
        // is marked as an error.
        if (store->loadError() || store->samples().size() != std::size_t(state.range(0)))
            state.SkipWithError("load failed");
        // Freeing all the records is kept out of the loading time.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

} // namespace

// The arguments here and below must be among kSizes, or the fixture lookup throws.
BENCHMARK(PlainWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(AtomicWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Save)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(EncodeAll)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SimdjsonWalk)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Load)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (int size : kSizes) {
        Fixture fixture;
        fixture.folder = dir.filePath(QStringLiteral("library-%1").arg(size));
        fixture.plainPath = dir.filePath(QStringLiteral("plain-%1.json").arg(size));
        QDir().mkpath(fixture.folder);
        // value() throws if encoding fails, so no benchmark starts on a missing document.
        fixture.bytes = encodeLibraryDocument(makeLibrary(size)).value();
        QFile file(QDir(fixture.folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        file.write(fixture.bytes.data(), qint64(fixture.bytes.size()));
        file.close();
        std::printf("%d samples: %.1f MB\n", size, double(fixture.bytes.size()) / 1e6);
        // Moves the bytes away, so the size has to be printed before this.
        g_fixtures.emplace(size, std::move(fixture));
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int size : kSizes) {
        // Results are looked up by name and argument, as in "Save/1000". Each ratio is printed
        // only if both its times exist, since a filter may have left one out. A save of 30 ms
        // against a plain write of 20 ms prints 1.50x.
        const std::string arg = "/" + std::to_string(size);
        auto &t = reporter.times;
        if (t.count("PlainWrite" + arg) && t.count("Save" + arg))
            std::printf("%6d samples: save %.2fx the plain write (goal: at most 2x)\n", size,
                        t["Save" + arg] / t["PlainWrite" + arg]);
        if (t.count("AtomicWrite" + arg) && t.count("Save" + arg))
            std::printf("%6d samples: save %.2fx the atomic write of the same bytes\n", size,
                        t["Save" + arg] / t["AtomicWrite" + arg]);
        if (t.count("SimdjsonWalk" + arg) && t.count("Load" + arg))
            std::printf("%6d samples: load %.2fx the simdjson walk (goal: at most 1.5x)\n", size,
                        t["Load" + arg] / t["SimdjsonWalk" + arg]);
    }
    benchmark::Shutdown();
    return 0;
}
