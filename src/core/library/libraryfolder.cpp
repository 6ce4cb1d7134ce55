/*
 * Names the library's default folder and holds the checks that recognise its files. A saving note
 * identifies a file by device and inode plus one further mark: its inode generation, its temporary
 * name, or its size, time and digest. savingNoteText and readSavingNote must change together,
 * since the number at the start of a note decides which fields follow. The other functions supply
 * or check such marks and judge file names.
 */
#include "library/libraryfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QList>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwick::library {

QString LibraryFolder::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Quenlo"));
}

// Takes the first mark that is present: generation, then name, then size, time and digest. Device
// 5, inode 77 and generation 9 give "2 5 77 9" and a line end.
QByteArray LibraryFolder::savingNoteText(const SavingNote &note)
{
    if (note.generation)
        return "2 " + QByteArray::number(note.device) + ' ' + QByteArray::number(note.inode) + ' '
            + QByteArray::number(*note.generation) + '\n';
    if (!note.name.isEmpty())
        return "4 " + QByteArray::number(note.device) + ' ' + QByteArray::number(note.inode) + ' '
            + note.name.toLatin1() + '\n';
    return "3 " + QByteArray::number(note.device) + ' ' + QByteArray::number(note.inode) + ' '
        + QByteArray::number(note.size) + ' ' + QByteArray::number(note.modified) + ' ' + note.digest.toHex() + '\n';
}

std::optional<LibraryFolder::SavingNote> LibraryFolder::readSavingNote(QByteArrayView text)
{
    // A note cut short by a crash lacks its line's end: its last field may
    // be cut too.
    if (!text.endsWith('\n'))
        return std::nullopt;
    // Splitting keeps empty fields, so a doubled space changes their number and the note is
    // refused.
    const QList<QByteArray> fields = text.chopped(1).toByteArray().split(' ');
    SavingNote note;
    bool read[4] = {};
    if (fields.size() == 4 && fields[0] == "2") {
        note.device = fields[1].toULongLong(&read[0]);
        note.inode = fields[2].toULongLong(&read[1]);
        note.generation = fields[3].toUInt(&read[2]);
        if (!read[0] || !read[1] || !read[2])
            return std::nullopt;
        return note;
    }
    if (fields.size() == 4 && fields[0] == "4") {
        note.device = fields[1].toULongLong(&read[0]);
        note.inode = fields[2].toULongLong(&read[1]);
        note.name = QString::fromLatin1(fields[3]);
        // Only a name of the temporary form is accepted, so a damaged note can't point to some
        // other file.
        if (!read[0] || !read[1] || !isSaveTemporaryName(note.name))
            return std::nullopt;
        return note;
    }
    if (fields.size() == 6 && fields[0] == "3") {
        note.device = fields[1].toULongLong(&read[0]);
        note.inode = fields[2].toULongLong(&read[1]);
        note.size = fields[3].toLongLong(&read[2]);
        note.modified = fields[4].toLongLong(&read[3]);
        note.digest = QByteArray::fromHex(fields[5]);
        // fromHex skips characters that aren't hexadecimal, so the digest is turned back into text
        // and compared to notice them.
        if (!read[0] || !read[1] || !read[2] || !read[3] || note.size < 0
            || note.digest.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256)
            || note.digest.toHex() != fields[5])
            return std::nullopt;
        return note;
    }
    return std::nullopt;
}

std::optional<QByteArray> LibraryFolder::contentDigest(int fd, qint64 size)
{
    // The document's first bytes differ little from one library to another,
    // its last ones (the latest records) more: both ends, with the size
    // beside them, without reading a large document whole.
    constexpr qint64 end = 4096;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray bytes;
    // Up to 4096 bytes both rounds read the same content; at 5000 the second starts at 904 and
    // overlaps the first. `size` must not be negative.
    for (const qint64 from : {qint64(0), std::max<qint64>(0, size - end)}) {
        bytes.resize(std::min(size, end));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(fd, bytes.data() + done, std::size_t(bytes.size() - done), from + done);
            if (got < 0 && errno == EINTR)
                continue;
            // 0 means that the file ended before `size`: it isn't the file that was measured, so
            // there is no digest.
            if (got <= 0)
                return std::nullopt;
            done += got;
        }
        hash.addData(bytes);
    }
    return hash.result();
}

bool LibraryFolder::isSaveTemporaryName(QStringView name)
{
    // The document's name, a dot and six ASCII letters or digits, hence 7 more characters. QChar's
    // own letter test would let other alphabets in.
    const QLatin1String document = documentName;
    if (name.size() != document.size() + 7 || !name.startsWith(document) || name[document.size()] != u'.')
        return false;
    for (const QChar c : name.sliced(document.size() + 1))
        if (!(c >= u'A' && c <= u'Z') && !(c >= u'a' && c <= u'z') && !(c >= u'0' && c <= u'9'))
            return false;
    return true;
}

namespace {

// One switch for the whole process, atomic because any thread may ask for a generation.
std::atomic<bool> generationsHidden{false};

} // namespace

void LibraryFolder::hideInodeGenerations(bool hidden)
{
    generationsHidden = hidden;
}

std::optional<quint32> LibraryFolder::inodeGeneration(int fd)
{
    if (generationsHidden.load(std::memory_order_relaxed))
        return std::nullopt;
    // The kernel hands the generation out as an int, whatever the request's
    // declared size.
    int generation = 0;
    // A file system without generations fails the request, and the caller gets nothing rather than
    // a misleading 0.
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    // A negative int becomes a large unsigned number, -1 giving 4294967295, which readSavingNote's
    // toUInt can read back.
    return quint32(generation);
}

// True for a name that stays within its folder: "a.wav" passes, while "a/b", an empty name and the
// two directory entries don't.
bool LibraryFolder::isPlainFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // A backslash separates nothing here, but no file of ours has one and a
    // document written elsewhere may mean it as a separator.
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u'\0')
            return false;
    return true;
}

} // namespace tarnwick::library
