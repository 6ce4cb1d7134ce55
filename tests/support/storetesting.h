#pragma once

// A real store with its inner steps and record setters opened to the tests,
// and the small file helpers the store tests share. TestStore is the one
// place where tests reach past the store's public members: a test that needs
// another inner step adds it here.

#include "library/documentsaver.h"
#include "library/librarystore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>

namespace tarnwick::testing {

class TestStore : public library::LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::addSourceFiles;
    using LibraryStore::appendSample;
    using LibraryStore::copyIntoLibrary;
    using LibraryStore::createFolderQuietly;
    using LibraryStore::exportDirectory;
    using LibraryStore::folderPath;
    using LibraryStore::importedRegion;
    using LibraryStore::makeSample;
    using LibraryStore::makeSamplesFolder;
    using LibraryStore::makeSource;
    using LibraryStore::mayChangeLibraryFiles;
    using LibraryStore::mutateSet;
    using LibraryStore::overviewCache;
    using LibraryStore::playableFile;
    using LibraryStore::reload;
    using LibraryStore::replaceSample;
    using LibraryStore::saveAndReport;
    // Saves and waits until it is written: whether the document on disk now
    // holds the library.
    bool save()
    {
        bool durable = false;
        LibraryStore::save([&](bool written) { durable = written; });
        waitForSaves();
        return durable;
    }
    // Saves, telling `done` the outcome later.
    void saveThen(std::function<void(bool)> done) { LibraryStore::save(std::move(done)); }
    using LibraryStore::setContent;
    using LibraryStore::setFolders;
    using LibraryStore::setImports;
    using LibraryStore::setProtectedSlots;
    using LibraryStore::setSamples;
    using LibraryStore::setSets;
    using LibraryStore::setSources;
    using LibraryStore::uniqueExportPath;
    using LibraryStore::uniqueFolderName;
    using LibraryStore::uniqueSetName;
};

// The saves asked for so far are on disk (or failed), and the stores have
// taken in their outcomes.
inline void finishSaves()
{
    library::DocumentSaver::waitForAllWriters();
    QCoreApplication::processEvents();
}

// Runs a store task to its end on this thread's event loop, with the saves
// it asked for.
template <typename T>
T wait(QCoro::Task<T> &&task)
{
    T result = QCoro::waitFor(std::move(task));
    finishSaves();
    return result;
}

inline void wait(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
    finishSaves();
}

// The file's bytes; empty when it can't be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes, making the folders above the file first.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A rising ramp, opposite on the second channel, so that every frame differs
// and cut ranges can be checked.
inline float ramp(qint64 frame, int channel)
{
    return float((frame % 1000) - 500) / 1000.0f * (channel == 0 ? 1.0f : -1.0f);
}

} // namespace tarnwick::testing
