#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick::gui::transfers {

// A file or a directory of a folder about to be written: what the folder
// exporter writes.
struct FileWrapper
{
    // The name asked for; the name it is filed under in its directory may
    // differ when that one was taken.
    QString preferredName;
    QString filedName;
    // None for a directory.
    std::optional<QByteArray> contents;
    std::vector<FileWrapper> children;

    bool operator==(const FileWrapper &) const = default;

    static FileWrapper directory(const QString &name = {});
    static FileWrapper file(const QString &name, QByteArray bytes);

    bool isDirectory() const { return !contents.has_value(); }
    // Files the child under its preferred name, or under "name 2", "name 3"
    // … when that is taken; returns the filed child.
    FileWrapper &addChild(FileWrapper child);
    // The child filed under exactly `name`; none when there is none.
    FileWrapper *child(const QString &name);
    const FileWrapper *child(const QString &name) const;
};

// The write-only document of a set export: every file of the exported set
// folder by its "/"-separated path.
struct SetFolderDocument
{
    std::map<QString, QByteArray> files;

    bool operator==(const SetFolderDocument &) const = default;

    // The folder as nested wrappers; each directory is made once and shared
    // by every file below it.
    static FileWrapper makeWrapper(const std::map<QString, QByteArray> &files);

    // Writes the folder as a new folder at `destination`: complete in a
    // hidden folder beside it first, then moved into place, so a failure
    // leaves nothing half written there. Never replaces what is there. The
    // reason on failure.
    std::expected<void, QString> write(const QString &destination) const;
};

} // namespace tarnwick::gui::transfers
