#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarnwick::library::LibraryFolder {

// The entries of the library folder.
inline constexpr QLatin1String documentName{"library.json"};
inline constexpr QLatin1String version1BackupName{"library-v1-backup.json"};
inline constexpr QLatin1String samplesFolderName{"Samples"};
inline constexpr QLatin1String sourcesFolderName{"Sources"};
// Names the temporary file a save is writing, while it writes: what a save
// cut short leaves behind is known by this, never by the shape of a name.
inline constexpr QLatin1String savingNoteName{".library-saving"};

// The file a save writes, as its note names it: the device, the inode and the
// inode's generation, which tells it from a later file given the same inode
// number once the save's own is gone.
struct SavingNote
{
    quint64 device = 0;
    quint64 inode = 0;
    quint32 generation = 0;

    bool operator==(const SavingNote &) const = default;
};

// The note's text. Its first field tells it from the earlier note of device
// and inode only, which a load reads as naming nothing.
QByteArray savingNoteText(const SavingNote &note);
// What a note says; none when it is torn, of the earlier kind, or garbage.
std::optional<SavingNote> readSavingNote(QByteArrayView text);
// The generation of the inode open as `fd`; none where the file system keeps
// none that can be asked for.
std::optional<quint32> inodeGeneration(int fd);

// "Quenlo" in the user's data folder (~/.local/share/Quenlo).
QString defaultPath();

// A file name read from a document is used only when it names one file right
// inside its folder: not empty, not "." or "..", no separator.
bool isPlainFileName(QStringView name);

} // namespace tarnwick::library::LibraryFolder
