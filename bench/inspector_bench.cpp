// The sample inspector's measure of what its forms could show, in a library of
// 200,000 samples with 3,000 import records, 300 folders, 300 recordings and
// 20 full sets, the library screen shown (offscreen, 1800 x 1100): the GUI
// thread's time of a folder made, an import added, a set's slot changed and a
// recording renamed, each with the event loop's turn that follows it (the
// screen's inspector measures there), and the measure alone in an inspector
// of its own on the same store, asked for after the turn. Against the
// anchor of measuring the 3,000 import records' names once in the
// inspector's font, measured in the same run. The goal: the measure stays
// flat in the number of records (a fraction of the anchor), and a change
// stays well within a 16 ms frame.
#include "audio/previewplayer.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "library/document.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::library;

namespace {

constexpr int kSamples = 200000;
constexpr int kImports = 3000;
constexpr int kFolders = 300;
constexpr int kSources = 300;
constexpr int kSets = 20;
constexpr int kRounds = 15;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::setImports;
};

QString importName(std::mt19937 &random, int index)
{
    static const QStringList words = {QStringLiteral("Drum"),  QStringLiteral("Analog"), QStringLiteral("Vintage"),
                                      QStringLiteral("Machine"), QStringLiteral("Hits"), QStringLiteral("Loops"),
                                      QStringLiteral("Field"), QStringLiteral("Tape"), QStringLiteral("Collection")};
    QString name = QStringLiteral("Pack %1").arg(index);
    const int count = 1 + int(random() % 6);
    for (int i = 0; i < count; ++i)
        name += QLatin1Char(' ') + words[int(random() % std::uint_fast32_t(words.size()))];
    return name;
}

LibraryContent makeLibrary()
{
    std::mt19937 random(11);
    LibraryContent content = LibraryContent::firstLaunch();
    content.sets.clear();
    for (int i = 0; i < kFolders; ++i) {
        // 30 at the top level, each with nine inside.
        const std::optional<QUuid> parent =
            i < 30 ? std::nullopt : std::optional<QUuid>(content.folders[size_t(i % 30)].id);
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Folder %1 %2").arg(i).arg(
                                                                   QString(int(i % 23), QLatin1Char('f'))),
                                         parent});
    }
    content.samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        Sample s = bench::madeUpSample(random, 1, 40000);
        s.peaks.resize(16);
        s.name = bench::madeUpName(random, i);
        if (i % 2)
            s.folderID = content.folders[size_t(i % kFolders)].id;
        s.tags = bench::madeUpTags(i);
        content.samples.push_back(std::move(s));
    }
    for (int i = 0; i < kImports; ++i) {
        ImportRecord record;
        record.id = QUuid::createUuid();
        record.name = importName(random, i);
        record.date = 7.2e8 + i;
        for (int at = i; at < kSamples; at += kImports)
            record.sampleIDs.push_back(content.samples[size_t(at)].id);
        content.imports.push_back(std::move(record));
    }
    for (int i = 0; i < kSources; ++i) {
        SourceAudio source;
        source.id = QUuid::createUuid();
        source.name = QStringLiteral("Recording %1 %2").arg(i).arg(QString(i % 17, QLatin1Char('r')));
        source.fileName = source.id.toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
        source.sampleRate = 44100;
        source.duration = 60.0 + i * 7;
        source.frameCount = qint64(source.duration * source.sampleRate);
        source.channels = 2;
        content.sources.push_back(std::move(source));
    }
    for (int i = 0; i < kSets; ++i) {
        std::vector<std::optional<QUuid>> slots;
        for (int slot = 0; slot < 100; ++slot)
            slots.push_back(content.samples[size_t(i * 100 + slot)].id);
        content.sets.push_back(SampleSet::make(QStringLiteral("Set %1").arg(i), std::move(slots)));
    }
    return content;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double most(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Library"));
    {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        const auto text = encodeLibraryDocument(makeLibrary());
        file.write(text->data(), qint64(text->size()));
    }
    BenchStore store(folder);
    store.waitForSaves();
    audio::PreviewPlayer player;
    gui::samples::LibraryView view(store, player, LibraryScope::all());
    view.resize(1800, 1100);
    view.show();
    while (view.isLoading())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // The anchor: the import records' names measured once in the font the
    // inspector's rows are shown in.
    std::vector<double> anchor;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // A fresh QFontMetricsF each round, as each measure of a text takes.
        int widest = 0;
        for (const ImportRecord &record : store.imports())
            widest = std::max(widest, int(QFontMetricsF(view.font()).horizontalAdvance(record.name)));
        benchmark::DoNotOptimize(widest);
        anchor.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double anchorMs = median(anchor);

    const QUuid setID = store.sets().front().id;
    const QUuid sourceID = store.sources()[size_t(kSources / 2)].id;
    struct Change
    {
        const char *what;
        std::function<void(int round)> change;
    };
    const std::vector<Change> changes = {
        {"a folder made", [&](int round) { store.createFolder(QStringLiteral("Made %1").arg(round)); }},
        {"an import added",
         [&](int round) {
             // As the store's imports add theirs: the list with one more.
             std::vector<ImportRecord> records = store.imports();
             ImportRecord record;
             record.id = QUuid::createUuid();
             record.name = QStringLiteral("Added import %1").arg(round);
             record.sampleIDs = {store.samples()[size_t(round)].id};
             records.push_back(std::move(record));
             store.setImports(std::move(records));
         }},
        {"an import's date changed",
         [&](int round) {
             // Nothing the inspector shows: its pass over the records alone.
             std::vector<ImportRecord> records = store.imports();
             records[size_t(round)].date += 1;
             store.setImports(std::move(records));
         }},
        {"a set's slot changed",
         [&](int round) { store.assign(store.samples()[size_t(50000 + round)].id, round % 100, setID, true); }},
        {"a recording renamed",
         [&](int round) { store.renameSource(sourceID, QStringLiteral("Renamed recording %1").arg(round)); }},
    };
    std::printf("\n%d samples, %d import records, %d folders, %d recordings, %d full sets; the library screen "
                "shown at 1800 x 1100.\n",
                kSamples, kImports, kFolders, kSources, kSets);
    std::printf("Anchor: measuring the %d import names once: %.3f ms\n", kImports, anchorMs);
    std::printf("%-26s %28s %28s\n", "", "GUI turn (median, most)", "the measure alone (median)");
    std::vector<std::vector<double>> turns(changes.size());
    std::vector<std::vector<double>> measures(changes.size());
    // Each change and the event loop's turn after it, the screen alone
    // listening.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            changes[i].change(round);
            for (int turn = 0; turn < 3; ++turn)
                QApplication::processEvents();
            turns[i].push_back(double(timer.nsecsElapsed()) / 1e6);
            store.waitForSaves();
        }
    }
    // Then the measure alone, in an inspector of its own shown nowhere, asked
    // for once each change's turn is over.
    {
        gui::samples::SampleInspector probe(store, player);
        constexpr int kWithin = 560;
        benchmark::DoNotOptimize(probe.wantedWidth(kWithin));
        for (std::size_t i = 0; i < changes.size(); ++i) {
            for (int round = kRounds; round < 2 * kRounds; ++round) {
                changes[i].change(round);
                for (int turn = 0; turn < 3; ++turn)
                    QApplication::processEvents();
                QElapsedTimer timer;
                timer.start();
                benchmark::DoNotOptimize(probe.wantedWidth(kWithin));
                measures[i].push_back(double(timer.nsecsElapsed()) / 1e6);
                store.waitForSaves();
            }
        }
    }
    for (std::size_t i = 0; i < changes.size(); ++i)
        std::printf("%-26s %8.3f ms %7.3f ms %5.2fx %10.4f ms %8.4fx\n", changes[i].what, median(turns[i]),
                    most(turns[i]), median(turns[i]) / anchorMs, median(measures[i]),
                    median(measures[i]) / anchorMs);
    std::printf("Goal: the measure alone a small fraction of the anchor whatever the number of records, each "
                "turn within 16 ms.\n");
    return 0;
}
