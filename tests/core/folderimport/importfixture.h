/*
 * Scans a folder, imports what was found into a library store and lets a test look at what
 * arrived. importFolder() runs the scan and passes everything on to importScan(), which spreads
 * the options over the store's arguments and waits for the task. A test that wants only some of
 * the files can call importScan() itself. The store and its folder last for the whole test, so a
 * second import meets what the first one left.
 */
#pragma once

// A real store in a temporary folder for the folder import, with the store's
// inner steps opened to the tests.

#include "archive/folderscanner.h"
#include "library/librarystore.h"

#include "folderfixtures.h"
#include "support/printers.h"
#include "support/storetesting.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stop_token>

namespace tarnwick::testing::folders {

using tarnwick::testing::TestStore;
using tarnwick::testing::wait;

struct ImportOptions
{
    archive::ImportDestination destination = archive::ImportDestination::newFolder();
    bool keepSubfolders = true;
    bool skipDuplicates = true;
    archive::REXImportMode rexMode = archive::REXImportMode::both;
    bool withSources = true;
    // A token without a source never asks for a stop, so the import isn't stopped unless a test
    // sets this.
    std::stop_token stop;
    std::function<void(qint64)> progress;
};

class ImportTest : public ::testing::Test
{
protected:
    QString libraryRoot() const { return dir.filePath(QStringLiteral("Quenlo")); }
    QString scanned(const QString &relative = {}) const
    {
        return relative.isEmpty() ? dir.filePath(QStringLiteral("in/Drums"))
                                  : QDir(dir.filePath(QStringLiteral("in/Drums"))).filePath(relative);
    }

    archive::FolderScan scan(const QString &folder) const
    {
        common::ProgressCounter progress;
        return archive::FolderScanner::scan(folder, progress);
    }

    // Scans `folder` and imports everything the scan found.
    archive::LibraryImportResult importFolder(const QString &folder, const ImportOptions &options = {})
    {
        const archive::FolderScan found = scan(folder);
        return importScan(found, found.files, options);
    }

    archive::LibraryImportResult importScan(const archive::FolderScan &found, std::vector<archive::ScannedFile> files,
                                            const ImportOptions &options = {})
    {
        // Without this, counts from an earlier import would mix with the new ones.
        progressReports.clear();
        // Stores each count before passing it on, so a callback that looks at `progressReports`
        // finds its own count there.
        auto progress = [&, forward = options.progress](qint64 count) {
            progressReports.push_back(count);
            if (forward)
                forward(count);
        };
        return wait(store.importScannedFiles(std::move(files), found, options.destination, options.keepSubfolders,
                                            options.skipDuplicates, options.rexMode,
                                            options.withSources ? found.sources : std::vector<archive::ScannedFile>{},
                                            progress, options.stop));
    }

    // The folder's path of names from the top level, " / " between them.
    QString pathOf(const std::optional<QUuid> &folderID) const { return store.path(folderID); }

    const library::Sample *sampleNamed(const QString &name) const
    {
        const auto &samples = store.samples();
        const auto it = std::find_if(samples.begin(), samples.end(),
                                     [&](const library::Sample &s) { return s.name == name; });
        // Null when no sample has the name, and the first match when several do. The pointer leads
        // into the store's list, so use it before the samples change.
        return it == samples.end() ? nullptr : &*it;
    }

    std::vector<QString> folderNames() const
    {
        std::vector<QString> names;
        for (const auto &f : store.folders())
            names.push_back(store.path(f.id));
        std::sort(names.begin(), names.end());
        return names;
    }

    // What a fresh store reads from the library folder.
    library::LibraryContent saved() const { return library::LibraryStore(libraryRoot()).content(); }

    QTemporaryDir dir;
    // Its folder comes from libraryRoot(), which reads `dir`, so `dir` has to be declared first.
    TestStore store{libraryRoot()};
    std::vector<qint64> progressReports;
};

} // namespace tarnwick::testing::folders
