#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

namespace tarnwick::library::LibraryFolder {

// The entries of the library folder.
inline constexpr QLatin1String documentName{"library.json"};
inline constexpr QLatin1String version1BackupName{"library-v1-backup.json"};
inline constexpr QLatin1String samplesFolderName{"Samples"};
inline constexpr QLatin1String sourcesFolderName{"Sources"};
// Names the temporary file a save is writing, while it writes: what a save
// cut short leaves behind is known by this, never by the shape of a name.
inline constexpr QLatin1String savingNoteName{".library-saving"};

// "Quenlo" in the user's data folder (~/.local/share/Quenlo).
QString defaultPath();

// A file name read from a document is used only when it names one file right
// inside its folder: not empty, not "." or "..", no separator.
bool isPlainFileName(QStringView name);

} // namespace tarnwick::library::LibraryFolder
