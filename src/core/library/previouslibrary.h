#pragma once

#include "audio/audioerror.h"
#include "library/document.h"

#include <QLatin1String>
#include <QString>

#include <variant>

namespace tarnwick::library {

// Why an earlier library can't be brought in, beyond the document's own
// decoding errors and the file system's.
enum class LibraryMoveError {
    notEmpty,
    noLibrary,
    // The current "library.json" exists but couldn't be read: the library
    // only looks empty, and its files must not be replaced.
    unreadableLibrary,
};

QString errorMessage(LibraryMoveError error);

// What bringing in an earlier library can fail with: its own refusals, the
// earlier document's decoding error, or a file-system error (its message).
using PreviousLibraryError = std::variant<LibraryMoveError, DocumentError, audio::AudioFileError>;

QString errorMessage(const PreviousLibraryError &error);

namespace PreviousLibrary {

// The setting naming the earlier build's application id, and its value when
// the setting is absent.
inline constexpr QLatin1String applicationIDKey{"previousLibraryApplicationID"};
inline constexpr QLatin1String defaultApplicationID{"com.quenlo.Quenlo"};

// The earlier build ran sandboxed as a Flatpak-style application: its data
// folder is "<home>/.var/app/<application id>/data", its library "Quenlo"
// inside. An id that isn't one plain path segment falls back to the default,
// so the setting can't point anywhere else.
QString folder(const QString &home, const QString &applicationID);

// The user's real home folder: the user database's entry for the current
// user, or the environment's home when there is none.
QString realHomeFolder();

} // namespace PreviousLibrary

} // namespace tarnwick::library
