#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>

namespace tarnwick::audio {

// A new folder in the temporary directory named prefix + an upper-case UUID.
std::expected<QString, AudioFileError> makeTemporaryFolder(const QString &prefix);

// A new upper-case UUID string without braces, as every file and folder name
// of the application spells it.
QString newUuidString();

} // namespace tarnwick::audio
