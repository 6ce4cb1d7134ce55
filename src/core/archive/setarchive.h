#pragma once

#include "archive/archiveerror.h"
#include "archive/setmanifest.h"
#include "audio/audioerror.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <expected>
#include <map>
#include <vector>

namespace tarnwick::archive::SetArchive {

// One file of an export: where it goes inside the export folder ("/"-separated)
// and the library file whose audio goes there.
struct ExportFile
{
    QString relativePath;
    QString source;

    bool operator==(const ExportFile &) const = default;
};

// The lower-case extensions a set import takes.
inline constexpr std::array<QLatin1String, 12> audioExtensions{
    QLatin1String("wav"), QLatin1String("wave"), QLatin1String("aif"),  QLatin1String("aiff"),
    QLatin1String("aifc"), QLatin1String("caf"), QLatin1String("mp3"),  QLatin1String("m4a"),
    QLatin1String("flac"), QLatin1String("ncw"), QLatin1String("rx2"),  QLatin1String("rex"),
};

bool isAudioExtension(QStringView extension);

// The longest name, in UTF-8 bytes, that file systems here accept.
inline constexpr qsizetype kMaxNameBytes = 255;
// Room kept behind an exported base name for " " and a number and ".wav".
inline constexpr qsizetype kSuffixReserveBytes = 16;

// `name` cut at a character boundary so that it and `reservedBytes` more fit
// in one file name; unchanged when it fits already.
QString fittedName(const QString &name, qsizetype reservedBytes);

// Whether `path` is "/"-separated names that stay inside the folder it is
// relative to: not empty, not absolute, no empty, "." or ".." part.
bool isContainedRelativePath(QStringView path);

// The audio files below `folder`, as paths relative to it, in code-point
// order. Names beginning with a dot are passed over (a hidden folder with all
// it holds), links are not followed, and only files whose resolved path lies
// inside the folder are listed. An unreadable folder gives an empty list.
// A name that is not valid UTF-8 keeps its bytes (common::nativePath), so the
// file can still be opened; common::readableText gives the name people read.
std::vector<QString> audioFiles(const QString &folder);

// The bytes of a 24-bit integer WAV file holding the audio of `path` at its
// own rate and channel count. Works through a temporary file "export-<UUID>.wav"
// that is gone when this returns.
audio::AudioResult<QByteArray> convertToWAV(const QString &path);

// The complete contents of a set folder, keyed by relative path: the encoded
// manifest under "volca-set.json", every WAV source copied unchanged and every
// other format converted. Stops at the first failure.
std::expected<std::map<QString, QByteArray>, ExportError> payload(const std::vector<ExportFile> &files,
                                                                  const SetManifest &manifest);

// Whether the library file is copied unchanged rather than converted.
bool isWAVFile(const QString &path);

} // namespace tarnwick::archive::SetArchive
