#pragma once

#include "archive/setmanifest.h"
#include "common/progresscounter.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick::archive {

// One importable file found by a folder scan.
struct ScannedFile
{
    // Below the scanned folder, "/"-separated, no leading "/", letter case as
    // on disk. Identifies the file within its scan.
    QString relativePath;
    // The file as the walk reached it.
    QString url;
    // Lower-cased; empty when the name has none.
    QString ext;
    // 0 when the size couldn't be read.
    qint64 bytes = 0;
    double duration = 0;
    // At the file's own rate.
    qint64 frames = 0;
    double sampleRate = 0;
    // Only for a REX loop.
    std::optional<int> rexSlices;

    const QString &id() const { return relativePath; }

    bool operator==(const ScannedFile &) const = default;
};

// What one scan found.
struct FolderScan
{
    // The folder as it was passed in.
    QString root;
    // In the file manager's order, without the manifest's source recordings.
    std::vector<ScannedFile> files;
    // Relative paths of files that promise audio but couldn't be measured, in
    // the order the walk met them.
    std::vector<QString> unreadable;
    // Files of each recognised but unsupported extension.
    std::map<QString, qint64> unsupported;
    // Files of no kind above, JSON files left out.
    qint64 otherCount = 0;
    // The manifest's sample entries by their file lower-cased.
    std::map<QString, SetManifest::SampleEntry> entries;
    // The importable files the manifest names as source recordings, in the
    // order of `files`.
    std::vector<ScannedFile> sources;
    // The manifest's source entries by their file lower-cased.
    std::map<QString, SetManifest::SourceEntry> sourceEntries;

    bool operator==(const FolderScan &) const = default;
};

namespace FolderScanner {

// Extensions opened as ordinary audio: "wav", "wave", "aif", "aiff", "aifc",
// "caf", "mp3", "m4a", "aac", "mp4", "flac". Some of them (the AAC family)
// this build can't open: such files are found and reported unreadable.
const QSet<QString> &readable();

// Extensions of formats recognised but not imported, with the name the import
// review shows beside each.
const std::map<QString, QString> &unsupportedNames();

// Walks `folder` once and reports what it holds. Hidden files and folders and
// the insides of package folders (application and plug-in bundles and the
// like) are left out; symbolic links are never followed. Raises `progress`
// once for every regular file visited. Reads only file sizes, headers and the
// two manifests; never fails, runs on any thread.
FolderScan scan(const QString &folder, common::ProgressCounter &progress);

// The file manager's order: the current locale, letter case and character
// width ignored, runs of digits by their value.
bool standardLess(const QString &a, const QString &b);

} // namespace FolderScanner

} // namespace tarnwick::archive
