#pragma once

#include "archive/archiveerror.h"
#include "archive/librarymanifest.h"
#include "archive/setarchive.h"
#include "common/progresscounter.h"

#include <QString>

#include <expected>
#include <vector>

namespace tarnwick::archive::LibraryArchive {

// Writes an exported library into a new folder inside `destination` (made
// when missing): `folderName`, or "folderName N" with the first free N from 2
// when the name is taken. The name is claimed by creating the folder, so an
// export never writes into a folder that was there before, also when two
// exports race for the same name.
//
// The files go in list order, WAV and WAVE files copied byte for byte, others
// converted to 24-bit WAV; `progress` rises by one per file. The manifest is
// written last, so an export that stops at a failure leaves no
// "volca-library.json" behind; what was written until then stays. Returns the
// path of the new folder. Runs on any thread and keeps going to its end.
std::expected<QString, ExportError> write(const std::vector<SetArchive::ExportFile> &files,
                                          const LibraryManifest &manifest, const QString &destination,
                                          const QString &folderName, common::ProgressCounter &progress);

} // namespace tarnwick::archive::LibraryArchive
