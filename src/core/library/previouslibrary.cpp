/*
 * Words the errors of bringing in an earlier library and works out where that library lies. One
 * errorMessage overload turns a refusal code into a sentence; the other unpacks the error variant
 * and hands refusals to the first. The folder path is built on a home folder passed in by the
 * caller.
 */
#include "library/previouslibrary.h"

#include "library/libraryfolder.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tarnwick::library {

QString errorMessage(LibraryMoveError error)
{
    switch (error) {
    case LibraryMoveError::notEmpty:
        return QStringLiteral("An earlier library can only be brought into an empty library.");
    case LibraryMoveError::noLibrary:
        return QStringLiteral("That folder has no library.json. Choose the “Quenlo” folder that holds it.");
    case LibraryMoveError::unreadableLibrary:
        return QStringLiteral("The current library file couldn't be read, so an earlier library can't be brought "
                              "in until this is fixed.");
    }
    return {};
}

QString errorMessage(const PreviousLibraryError &error)
{
    if (const auto *move = std::get_if<LibraryMoveError>(&error))
        return errorMessage(*move);
    if (const auto *document = std::get_if<DocumentError>(&error))
        return document->message;
    return std::get<audio::AudioFileError>(error).message;
}

QString PreviousLibrary::folder(const QString &home, const QString &applicationID)
{
    const QString id = LibraryFolder::isPlainFileName(applicationID) ? applicationID : QString(defaultApplicationID);
    return QDir(home).filePath(QStringLiteral(".var/app/") + id + QStringLiteral("/data/Quenlo"));
}

QString PreviousLibrary::realHomeFolder()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, so a fixed size stands in.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested. The path is
    // decoded into a QString before the buffer it points into goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QDir::homePath();
}

} // namespace tarnwick::library
