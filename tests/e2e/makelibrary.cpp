// Prepares the library the end-to-end test opens: four short samples (two in
// a folder "Drums", two tagged "e2e"), a set "Live" with slots 00-03 filled
// and slot 05 filled and protected, one recording with a sample cut from it
// into the folder "Jam Session 2026", and an import record with a long name
// owning "Hat". Beside them, as a user keeps the device, a set "Full" of 100
// distinct samples ("Pad 001" ... "Pad 100", in a folder "Pads" of their
// own), added a day before the others, so that the table lists them last.
// Usage: e2e_makelibrary <library folder> <scratch folder>

#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

using namespace tarnwick;

namespace {

float sine(double hertz, qint64 frame)
{
    return float(0.5 * std::sin(2 * M_PI * hertz * double(frame) / 44100.0));
}

// 100 samples of 10 ms, each a tone of its own, in a folder "Pads", filling
// every slot of a set "Full", the protected one too.
bool addFullSet(testing::TestStore &store, const QDir &scratch)
{
    const QDir pads(scratch.filePath(QStringLiteral("pads")));
    QDir().mkpath(pads.path());
    std::vector<QString> files;
    for (int n = 1; n <= 100; ++n)
        files.push_back(testing::writeAudio(pads.filePath(QStringLiteral("Pad %1.wav").arg(n, 3, 10, QLatin1Char('0'))),
                                            441, {}, [n](qint64 frame, int) { return sine(100.0 + 20.0 * n, frame); }));
    const QUuid folder = store.createFolder(QStringLiteral("Pads"));
    const size_t before = store.samples().size();
    testing::wait(store.importFiles(files, folder));
    if (store.samples().size() != before + files.size()) {
        std::fprintf(stderr, "the full set's samples were not imported\n");
        return false;
    }
    // Added a day before the others, so that the table, newest first, lists
    // them below.
    std::vector<library::Sample> samples = store.samples();
    for (size_t n = before; n < samples.size(); ++n)
        samples[n].dateAdded -= 86400;
    store.setSamples(samples);
    const QUuid set = store.createSet(QStringLiteral("Full"));
    for (size_t n = before; n < samples.size(); ++n)
        if (!store.assign(samples[n].id, int(n - before), set, true)) {
            std::fprintf(stderr, "the full set was not filled\n");
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_makelibrary <library folder> <scratch folder>\n");
        return 2;
    }
    const QString libraryFolder = QString::fromLocal8Bit(argv[1]);
    const QDir scratch(QString::fromLocal8Bit(argv[2]));
    const auto tone = [](double hertz) {
        return [hertz](qint64 frame, int) { return float(0.5 * std::sin(2 * M_PI * hertz * double(frame) / 44100.0)); };
    };
    std::vector<QString> files;
    for (const auto &[name, hertz] : {std::pair{"Kick", 60.0}, {"Snare", 200.0}, {"Hat", 3000.0}, {"Clap", 900.0}})
        files.push_back(
            testing::writeAudio(scratch.filePath(QLatin1String(name) + QStringLiteral(".wav")), 8820, {}, tone(hertz)));
    const QString take = testing::writeAudio(scratch.filePath(QStringLiteral("Take.wav")), 88200, {}, tone(440));

    testing::TestStore store(libraryFolder);
    testing::wait(store.importFiles(files));
    if (store.samples().size() != files.size()) {
        std::fprintf(stderr, "the samples were not imported\n");
        return 1;
    }
    const auto &samples = store.samples();
    const QUuid drums = store.createFolder(QStringLiteral("Drums"));
    store.moveSamples({samples[0].id, samples[1].id}, drums);
    store.addTag(QStringLiteral("e2e"), {samples[2].id, samples[3].id});
    const QUuid set = store.createSet(QStringLiteral("Live"));
    for (int slot = 0; slot < 4; ++slot)
        store.assign(samples[size_t(slot)].id, slot, set);
    store.assign(samples[0].id, 5, set);
    store.setProtected(5, true);
    const std::vector<QUuid> recordings = testing::wait(store.importSources({take}));
    if (recordings.size() != 1) {
        std::fprintf(stderr, "the recording was not imported\n");
        return 1;
    }
    // A sample cut from the recording's first fifth, in a folder of a longer
    // name; the rest of the recording stays free of regions, where the walks
    // select and look at its waveform.
    const QUuid session = store.createFolder(QStringLiteral("Jam Session 2026"));
    if (!testing::wait(store.createSample(recordings.front(), 2205, 17640, QStringLiteral("Take Cut"), session, {}))) {
        std::fprintf(stderr, "the sample was not cut\n");
        return 1;
    }
    if (!addFullSet(store, scratch))
        return 1;
    library::ImportRecord pack;
    pack.id = QUuid::createUuid();
    pack.name = QStringLiteral("Big Drum Collection Volume Two (Extended Edition)");
    pack.sampleIDs = {samples[2].id};
    store.setImports({pack});
    store.saveLibrary();
    testing::finishSaves();
    return 0;
}
