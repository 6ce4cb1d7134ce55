#include "library/libraryfolder.h"

#include <QDir>
#include <QStandardPaths>

namespace tarnwick::library {

QString LibraryFolder::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Quenlo"));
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
