// What an edit and a search keystroke cost the GUI thread on the library
// screen over 50,000 samples whose tags make many distinct lists (tags keep
// the order they were added in: a few dozen tags make tens of thousands of
// lists), against the same screen over 50,000 samples with 500 lists,
// measured in the same run. Each step is timed with everything it sets off,
// columns included. The goal: the ratio stays near 1, whatever the number of
// lists.
//
// Runs offscreen by itself.
#include "audio/previewplayer.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "library/librarystore.h"

#include "support/benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::library;

namespace {

constexpr int kSamples = 50000;
constexpr int kRounds = 60;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::setFolders;
    using LibraryStore::setSamples;
};

// Samples with three to five of 20 tags each; `lists` distinct lists at most
// (the lists are drawn from that many made up front).
int makeLibrary(BenchStore &store, int lists)
{
    std::mt19937 random(7);
    const QStringList words = {QStringLiteral("kick"),  QStringLiteral("snare"),  QStringLiteral("hat"),
                               QStringLiteral("open hat"), QStringLiteral("clap"), QStringLiteral("tom"),
                               QStringLiteral("rim"),   QStringLiteral("crash"),  QStringLiteral("ride"),
                               QStringLiteral("shaker"), QStringLiteral("bass"),  QStringLiteral("sub"),
                               QStringLiteral("lead"),  QStringLiteral("pad"),    QStringLiteral("vocal"),
                               QStringLiteral("fx"),    QStringLiteral("riser"),  QStringLiteral("loop"),
                               QStringLiteral("one shot"), QStringLiteral("vinyl crackle")};
    std::vector<std::vector<QString>> made;
    for (int i = 0; i < lists; ++i) {
        QStringList picked = words;
        std::shuffle(picked.begin(), picked.end(), random);
        picked = picked.mid(0, 3 + i % 3);
        made.emplace_back(picked.begin(), picked.end());
    }
    const Folder pack{QUuid::createUuid(), QStringLiteral("Pack"), std::nullopt};
    store.setFolders({pack});
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    QSet<QString> distinct;
    for (int i = 0; i < kSamples; ++i) {
        Sample s = bench::madeUpSample(random);
        s.name = bench::madeUpName(random, i);
        s.tags = made[std::size_t(i % lists)];
        s.folderID = pack.id;
        QStringList joined(s.tags.begin(), s.tags.end());
        distinct.insert(joined.join(QStringLiteral(", ")));
        samples.push_back(std::move(s));
    }
    store.setSamples(std::move(samples));
    return int(distinct.size());
}

struct Figures
{
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double most() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

template <typename Step>
void timeStep(Figures &figures, Step step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();
    figures.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
}

struct Run
{
    int lists = 0;
    Figures rename;
    Figures key;
};

Run measure(int lists)
{
    QTemporaryDir dir;
    BenchStore store(dir.path());
    Run run;
    run.lists = makeLibrary(store, lists);
    audio::PreviewPlayer player;
    gui::samples::LibraryView view(store, player, LibraryScope::all());
    view.resize(1320, 860);
    view.show();
    QElapsedTimer waited;
    waited.start();
    while ((view.model()->isBuilding() || view.model()->isMeasuring() || view.model()->rowCount() == 0)
           && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const auto searched = [&] {
        while (view.model()->isSearching())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const QStringList keys = {QStringLiteral("k"), QStringLiteral("ki"), QStringLiteral("kic"), QStringLiteral("kick"),
                              QStringLiteral("kic"), QStringLiteral("ki"), QStringLiteral("k"), QString()};
    for (int round = 0; round < kRounds; ++round) {
        const QUuid id = store.samples()[std::size_t(round * 97 % kSamples)].id;
        timeStep(run.rename, [&] { store.rename(id, QStringLiteral("Renamed sample %1").arg(round)); });
        timeStep(run.key, [&] {
            view.setQuery(keys[round % keys.size()]);
            searched();
        });
    }
    view.setQuery(QString());
    searched();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Run few = measure(500);
    const Run many = measure(kSamples);
    std::printf("library screen at %d samples, GUI thread per step (median, most):\n", kSamples);
    for (const Run *run : {&few, &many})
        std::printf("  %5d distinct tag lists: a rename %.2f ms (%.2f), a search keystroke %.2f ms (%.2f)\n",
                    run->lists, run->rename.median(), run->rename.most(), run->key.median(), run->key.most());
    std::printf("  ratio, many lists to few: a rename %.2fx, a search keystroke %.2fx (goal: near 1)\n",
                many.rename.median() / std::max(few.rename.median(), 1e-6),
                many.key.median() / std::max(few.key.median(), 1e-6));
    return 0;
}
