#pragma once

// A set as users keep their device: every one of its 100 slots holding a
// sample of its own. Fixtures add one beside what their tests make, so that
// every screen where sets take part is tried on a library that has one.

#include "library/records.h"
#include "support/samplerecord.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick::testing {

struct FullSet
{
    QUuid setID;
    QUuid folderID;
    std::vector<library::Sample> samples;
};

inline constexpr int kFullSetSamples = 100;

// Whether the store holds a set of this name whose 100 slots hold 100
// distinct samples of the library.
inline bool hasFullSet(const library::LibraryStore &store, const QString &name = QStringLiteral("Full"))
{
    QSet<QUuid> held;
    for (const library::Sample &sample : store.samples())
        held.insert(sample.id);
    return std::ranges::any_of(store.sets(), [&](const library::SampleSet &set) {
        QSet<QUuid> filled;
        for (const auto &id : set.slots)
            if (id && held.contains(*id))
                filled.insert(*id);
        return set.name == name && filled.size() == kFullSetSamples;
    });
}

// Adds 100 samples "Pad 001" ... "Pad 100", each a 10 ms tone of its own in
// "Samples", in a folder "Pads" of their own, added before anything a test
// makes (a table newest first lists them last), and after the sets there are
// a set of this name holding them in slots 00 ... 99, in place of a set of
// that name a test left without its samples. Saves nothing.
inline FullSet addFullSet(TestStore &store, const QString &name = QStringLiteral("Full"))
{
    FullSet full;
    std::vector<library::Folder> folders = store.folders();
    const auto pads = std::ranges::find_if(folders, [](const library::Folder &folder) {
        return folder.name == QStringLiteral("Pads") && !folder.parentID;
    });
    if (pads != folders.end()) {
        full.folderID = pads->id;
    } else {
        full.folderID = QUuid::createUuid();
        folders.push_back({full.folderID, QStringLiteral("Pads"), std::nullopt});
        store.setFolders(std::move(folders));
    }

    QDir().mkpath(store.samplesFolderPath());
    const QDir samplesFolder(store.samplesFolderPath());
    std::vector<std::optional<QUuid>> slots;
    for (int n = 1; n <= kFullSetSamples; ++n) {
        library::Sample sample = sampleRecord(QStringLiteral("Pad %1").arg(n, 3, 10, QLatin1Char('0')), 0.01, {},
                                              full.folderID);
        sample.dateAdded = double(n);
        const double hertz = 100.0 + 20.0 * n;
        writeAudio(samplesFolder.filePath(sample.fileName), sample.frameCount, {}, [hertz](qint64 frame, int) {
            return float(0.5 * std::sin(2 * M_PI * hertz * double(frame) / 44100.0));
        });
        slots.push_back(sample.id);
        full.samples.push_back(std::move(sample));
    }
    std::vector<library::Sample> samples = store.samples();
    samples.insert(samples.end(), full.samples.begin(), full.samples.end());
    store.setSamples(std::move(samples));

    library::SampleSet set = library::SampleSet::make(name, std::move(slots));
    full.setID = set.id;
    std::vector<library::SampleSet> sets = store.sets();
    std::erase_if(sets, [&](const library::SampleSet &each) { return each.name == name; });
    sets.push_back(std::move(set));
    store.setSets(std::move(sets));
    return full;
}

} // namespace tarnwick::testing
