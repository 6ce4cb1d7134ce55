#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>

namespace tarnwick::audio {

// A new folder in the temporary directory named prefix + an upper-case UUID.
std::expected<QString, AudioFileError> makeTemporaryFolder(const QString &prefix);

// Deletes a folder that makeTemporaryFolder() made: one directly inside the
// temporary directory, named by a lower-case prefix ending in "-" and an
// upper-case UUID. Anything else is left alone, so a path handed in by mistake
// never takes other files with it. Returns whether the folder is gone.
bool removeTemporaryFolder(const QString &folder);

} // namespace tarnwick::audio
