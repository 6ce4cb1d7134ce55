#pragma once

// A real store in a temporary folder, with the store's inner steps opened to
// the tests, and small audio fixtures.

#include "library/librarystore.h"

#include "support/printers.h"
#include "support/samplerecord.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnwick::testing {

inline QSet<QString> entriesOf(const QString &folder)
{
    const QStringList list =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(list.begin(), list.end());
}

class LibOpsTest : public ::testing::Test
{
protected:
    QString root() const { return dir.filePath(QStringLiteral("Quenlo")); }
    QString document() const { return QDir(root()).filePath(QStringLiteral("library.json")); }
    QString samplesFolder() const { return QDir(root()).filePath(QStringLiteral("Samples")); }
    QString input(const QString &name) const { return dir.filePath(QStringLiteral("in/") + name); }

    // A short tone, 16-bit PCM unless told otherwise.
    QString audio(const QString &name, qint64 frames = 300, int channels = 1, int rate = 44100,
                  int format = 0x010000 | 0x0002)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        return writeAudio(input(name), frames, AudioSpec{format, channels, rate},
                          [](qint64 f, int c) { return float(0.5 * std::sin(0.05 * double(f) + c)); });
    }

    QString textFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        writeFile(input(name), bytes);
        return input(name);
    }

    // Puts a mark in place of "library.json" so that the next save shows.
    void markDocument() const
    {
        // Saves asked for earlier land first, not over the mark.
        finishSaves();
        QDir().mkpath(root());
        // Put in place as a save would, by renaming over the document: the
        // store's writer still copies unchanged records from the document it
        // wrote, which a write in place would destroy.
        const QString mark = document() + QStringLiteral(".mark");
        writeFile(mark, "unsaved");
        QFile::remove(document());
        QFile::rename(mark, document());
    }
    bool savedSinceMark() const
    {
        finishSaves();
        return readFile(document()) != "unsaved";
    }

    // The document on disk, as a fresh store reads it.
    std::vector<library::Sample> savedSamples() const { return library::LibraryStore(root()).samples(); }

    QTemporaryDir dir;
};

} // namespace tarnwick::testing
