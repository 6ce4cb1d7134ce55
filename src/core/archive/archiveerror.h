#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <variant>

namespace tarnwick::archive {

// An exported set folder that can't be used.
enum class SetArchiveError {
    notASet,
    missingManifest,
    // Larger than any manifest can be; never read.
    manifestTooLarge,
};

QString errorMessage(SetArchiveError error);

// A manifest that isn't JSON of the expected shape: not JSON at all, a missing
// member, a value of the wrong type or a date in another form.
struct ManifestDecodingError
{
    QString message;

    bool operator==(const ManifestDecodingError &) const = default;
};

// A manifest value that has no JSON form (an export date outside the years
// 0001 ... 9999, or none).
struct ManifestEncodingError
{
    QString message;

    bool operator==(const ManifestEncodingError &) const = default;
};

using ManifestError = std::variant<SetArchiveError, ManifestDecodingError>;

// What ends an export: the manifest couldn't be encoded, or a file couldn't
// be read, converted or written.
using ExportError = std::variant<ManifestEncodingError, audio::AudioError>;

// What stops a set import before it changes the library: no usable
// manifest, or the library's "Samples" folder couldn't be made.
using SetImportError = std::variant<SetArchiveError, ManifestDecodingError, audio::AudioFileError>;

QString errorMessage(const ManifestError &error);
QString errorMessage(const SetImportError &error);
QString errorMessage(const ExportError &error);

} // namespace tarnwick::archive
