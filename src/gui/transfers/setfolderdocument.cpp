/*
 * Turns a flat map of paths and bytes into a tree of wrappers and writes that tree to disk as a
 * new folder. SetFolderDocument::write() builds the tree through makeWrapper() and hands it to the
 * recursive writeWrapper(). The target is a staging folder that gets its final name only once the
 * whole tree is written.
 */
#include "gui/transfers/setfolderdocument.h"

#include "common/uuidtext.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace tarnwick::gui::transfers {

FileWrapper FileWrapper::directory(const QString &name)
{
    return FileWrapper{.preferredName = name, .filedName = name, .contents = std::nullopt, .children = {}};
}

// Having contents is what makes this a file, so an empty file holds an empty QByteArray rather
// than none.
FileWrapper FileWrapper::file(const QString &name, QByteArray bytes)
{
    return FileWrapper{.preferredName = name, .filedName = name, .contents = std::move(bytes), .children = {}};
}

FileWrapper *FileWrapper::child(const QString &name)
{
    for (FileWrapper &c : children)
        if (c.filedName == name)
            return &c;
    return nullptr;
}

const FileWrapper *FileWrapper::child(const QString &name) const
{
    return const_cast<FileWrapper *>(this)->child(name);
}

// The number goes before a file's suffix: a second "kick.wav" is filed as "kick 2.wav", a third as
// "kick 3.wav". A directory has no suffix split off, so "v1.0" becomes "v1.0 2". The returned
// reference holds only until the next child is added here, which may move the vector's elements.
FileWrapper &FileWrapper::addChild(FileWrapper child)
{
    QString name = child.preferredName;
    if (this->child(name)) {
        const QFileInfo info(name);
        const QString suffix = child.isDirectory() || info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
        for (int n = 2;; ++n) {
            name = base + QLatin1Char(' ') + QString::number(n) + suffix;
            if (!this->child(name))
                break;
        }
    }
    child.filedName = name;
    children.push_back(std::move(child));
    return children.back();
}

FileWrapper SetFolderDocument::makeWrapper(const std::map<QString, QByteArray> &files)
{
    FileWrapper root = FileWrapper::directory();
    for (const auto &[path, bytes] : files) {
        // Empty pieces are dropped, so "/a//b" is filed like "a/b".
        const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Only the directory gone into is ever added to, so the pointer to
        // it stays good.
        FileWrapper *current = &root;
        // Stops before the last piece, which names the file: "a/b.wav" goes round once, a bare
        // "b.wav" not at all.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            FileWrapper *next = current->child(pieces[i]);
            if (!next || !next->isDirectory())
                next = &current->addChild(FileWrapper::directory(pieces[i]));
            current = next;
        }
        // A path without pieces, such as "/", keeps its text as the name, and writeWrapper() then
        // refuses it.
        current->addChild(FileWrapper::file(pieces.isEmpty() ? path : pieces.back(), bytes));
    }
    return root;
}

namespace {

// The first failure ends the recursion. What was written until then stays on disk for write() to
// remove.
std::expected<void, QString> writeWrapper(const FileWrapper &wrapper, const QString &path)
{
    if (wrapper.isDirectory()) {
        if (!QDir().mkpath(path))
            return std::unexpected(QStringLiteral("Couldn't create the folder “%1”.").arg(QFileInfo(path).fileName()));
        for (const FileWrapper &child : wrapper.children) {
            // Only plain names: nothing is written outside the folder.
            const QString &name = child.filedName;
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
                name.contains(QLatin1Char('/')))
                return std::unexpected(QStringLiteral("“%1” isn't a usable file name.").arg(name));
            if (auto written = writeWrapper(child, path + QLatin1Char('/') + name); !written)
                return written;
        }
        return {};
    }
    // QSaveFile puts the file in place only in commit(), so a failed or short write leaves no
    // partial file under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*wrapper.contents) != wrapper.contents->size() ||
        !file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace

std::expected<void, QString> SetFolderDocument::write(const QString &destination) const
{
    const QFileInfo target(destination);
    // exists() follows links and is false for a link to nowhere, so links are tested separately.
    if (target.exists() || target.isSymLink())
        return std::unexpected(QStringLiteral("“%1” already exists.").arg(target.fileName()));
    // Beside the target, so the last step is a rename within one directory. The new UUID keeps the
    // staging folders of two exports apart.
    const QString staging = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('-') +
                            common::uuidString(QUuid::createUuid());
    if (auto written = writeWrapper(makeWrapper(files), staging); !written) {
        QDir(staging).removeRecursively();
        return written;
    }
    if (!QDir().rename(staging, target.absoluteFilePath())) {
        QDir(staging).removeRecursively();
        return std::unexpected(QStringLiteral("Couldn't move the folder into place as “%1”.").arg(target.fileName()));
    }
    return {};
}

} // namespace tarnwick::gui::transfers
