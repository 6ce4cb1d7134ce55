#include "library/libraryfolder.h"

#include <QDir>
#include <QList>
#include <QStandardPaths>

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace tarnwick::library {

QString LibraryFolder::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Quenlo"));
}

QByteArray LibraryFolder::savingNoteText(const SavingNote &note)
{
    return "2 " + QByteArray::number(note.device) + ' ' + QByteArray::number(note.inode) + ' '
        + QByteArray::number(note.generation) + '\n';
}

std::optional<LibraryFolder::SavingNote> LibraryFolder::readSavingNote(QByteArrayView text)
{
    // A note cut short by a crash lacks its line's end: its last number may
    // be cut too.
    if (!text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> fields = text.chopped(1).toByteArray().split(' ');
    if (fields.size() != 4 || fields[0] != "2")
        return std::nullopt;
    SavingNote note;
    bool read[3] = {};
    note.device = fields[1].toULongLong(&read[0]);
    note.inode = fields[2].toULongLong(&read[1]);
    note.generation = fields[3].toUInt(&read[2]);
    if (!read[0] || !read[1] || !read[2])
        return std::nullopt;
    return note;
}

std::optional<quint32> LibraryFolder::inodeGeneration(int fd)
{
    // The kernel hands the generation out as an int, whatever the request's
    // declared size.
    int generation = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    return quint32(generation);
}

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
