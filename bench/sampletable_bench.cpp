// The sample table's model over a library of 50,000 samples: each keystroke
// of a search (typed, then erased) and a sort by name, against a baseline
// measured in the same run: one plain pass over the names that folds each
// name's case and looks for the text in it. Also what one store change (a
// rename) costs the table. Prints the ratios and the times against their
// goals (under 16 ms a keystroke, under 100 ms a sort).
#include "gui/samples/sampletablemodel.h"
#include "library/librarystore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;
using tarnwick::gui::samples::SampleTableModel;

namespace {

constexpr int kSamples = 50000;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::replaceSample;
    using LibraryStore::setFolders;
    using LibraryStore::setSamples;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<BenchStore> g_store;

void makeLibrary()
{
    std::mt19937 random(7);
    std::vector<Folder> folders;
    for (int i = 0; i < 40; ++i)
        folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Pack %1").arg(i),
                                 i < 10 ? std::nullopt : std::optional<QUuid>(folders[size_t(i % 10)].id)});
    g_store->setFolders(folders);
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random);
        s.name = tarnwick::bench::madeUpName(random, i);
        if (i % 3)
            s.folderID = folders[size_t(i % 40)].id;
        s.tags = tarnwick::bench::madeUpTags(i);
        samples.push_back(std::move(s));
    }
    g_store->setSamples(std::move(samples));
}

// The keystrokes of typing "drum kick 12" and erasing it again.
QStringList keystrokes()
{
    const QString text = QStringLiteral("drum kick 12");
    QStringList steps;
    for (int n = 1; n <= text.size(); ++n)
        steps.append(text.left(n));
    for (int n = text.size() - 1; n >= 0; --n)
        steps.append(text.left(n));
    return steps;
}

void PlainPassOverNames(benchmark::State &state)
{
    const QString text = QStringLiteral("drum");
    for (auto _ : state) {
        qint64 found = 0;
        for (const Sample &sample : g_store->samples())
            found += sample.name.toCaseFolded().contains(text);
        benchmark::DoNotOptimize(found);
    }
}

void Keystroke(benchmark::State &state)
{
    SampleTableModel model(*g_store, LibraryScope::all());
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    const QStringList steps = keystrokes();
    int step = 0;
    for (auto _ : state) {
        model.setQuery(steps[step]);
        step = (step + 1) % int(steps.size());
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void SortByName(benchmark::State &state)
{
    SampleTableModel model(*g_store, LibraryScope::all());
    bool ascending = false;
    for (auto _ : state) {
        ascending = !ascending;
        model.sort(SampleTableModel::nameColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// A rename, without the store's save: the store notifies, the table takes
// over the other 49,999 samples' search and sort texts and sorts again.
void StoreChange(benchmark::State &state)
{
    SampleTableModel model(*g_store, LibraryScope::all());
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    Sample sample = g_store->samples().front();
    int round = 0;
    for (auto _ : state) {
        sample.name = QStringLiteral("Renamed %1").arg(round++);
        g_store->replaceSample(sample);
    }
}

} // namespace

BENCHMARK(PlainPassOverNames)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Keystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SortByName)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(StoreChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    g_store = std::make_unique<BenchStore>(g_dir->path());
    makeLibrary();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    if (t.count("PlainPassOverNames")) {
        const double base = t["PlainPassOverNames"];
        if (t.count("Keystroke"))
            std::printf("keystroke: %.2f ms, %.2fx the plain pass over the names (goal: under 16 ms)\n",
                        t["Keystroke"], t["Keystroke"] / base);
        if (t.count("SortByName"))
            std::printf("sort by name: %.2f ms, %.2fx the plain pass over the names (goal: under 100 ms)\n",
                        t["SortByName"], t["SortByName"] / base);
        if (t.count("StoreChange"))
            std::printf("store change: %.2f ms, %.2fx the plain pass over the names\n", t["StoreChange"],
                        t["StoreChange"] / base);
    }
    g_store.reset();
    g_dir.reset();
    benchmark::Shutdown();
    return 0;
}
