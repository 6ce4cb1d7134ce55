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
// cut short leaves behind is known by this, never by the shape of a name
// alone.
inline constexpr QLatin1String savingNoteName{".library-saving"};

// The file a save writes, as its note names it: the device, the inode and the
// inode's generation, which tells it from a later file given the same inode
// number once the save's own is gone. Where the file system keeps no
// generation but gives the file its name from the start (it has no unnamed
// temporary files), the note names it by that name, before anything is
// written. Where the file has no name until it is put in place, the note is
// written once the document is whole, and tells the file by what it then
// holds instead: its size, the time of its last write and a digest of its
// first and last bytes (contentDigest()).
struct SavingNote
{
    quint64 device = 0;
    quint64 inode = 0;
    // None where the file system keeps none.
    std::optional<quint32> generation;
    // Without a generation: what the file holds.
    qint64 size = 0;
    // Nanoseconds since the epoch.
    qint64 modified = 0;
    QByteArray digest;
    // Without a generation, of a file with a name from the start: that name,
    // shaped as isSaveTemporaryName() says.
    QString name;

    bool operator==(const SavingNote &) const = default;
};

// The note's text. Its first field tells its kind: "2" with a generation,
// "4" with the file's name, "3" with what the file holds; the earlier note of
// device and inode only is read as naming nothing.
QByteArray savingNoteText(const SavingNote &note);
// What a note says; none when it is torn, of the earlier kind, or garbage.
std::optional<SavingNote> readSavingNote(QByteArrayView text);
// A digest of the first and the last few kilobytes of the `size` bytes of
// the file open as `fd`, as a note without a generation holds it; none when
// they can't be read.
std::optional<QByteArray> contentDigest(int fd, qint64 size);
// Whether `name` has the shape of the name QSaveFile gives the document's
// temporary file: the document's name, a dot and six letters or digits.
bool isSaveTemporaryName(QStringView name);
// The generation of the inode open as `fd`; none where the file system keeps
// none that can be asked for.
std::optional<quint32> inodeGeneration(int fd);
// For tests: inodeGeneration() answers none, as on a file system that keeps
// none.
void hideInodeGenerations(bool hidden);

// "Quenlo" in the user's data folder (~/.local/share/Quenlo).
QString defaultPath();

// A file name read from a document is used only when it names one file right
// inside its folder: not empty, not "." or "..", no separator.
bool isPlainFileName(QStringView name);

} // namespace tarnwick::library::LibraryFolder
