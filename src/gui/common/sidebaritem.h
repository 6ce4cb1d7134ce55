#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace tarnwick::gui {

// What a main window's sidebar has selected, and so what its detail column
// shows. Owned by the window; never stored.
struct SidebarItem
{
    enum class Kind {
        allSamples,
        folder,
        tag,
        set,
        sources,
        source,
    };

    Kind kind = Kind::allSamples;
    // The folder, set or recording; null for the other kinds.
    QUuid id;
    // tag only.
    QString tag;

    bool operator==(const SidebarItem &) const = default;

    static SidebarItem allSamples() { return {}; }
    static SidebarItem folder(const QUuid &id) { return {Kind::folder, id, {}}; }
    static SidebarItem tagged(const QString &tag) { return {Kind::tag, {}, tag}; }
    static SidebarItem set(const QUuid &id) { return {Kind::set, id, {}}; }
    static SidebarItem sources() { return {Kind::sources, {}, {}}; }
    static SidebarItem source(const QUuid &id) { return {Kind::source, id, {}}; }
};

size_t qHash(const SidebarItem &item, size_t seed = 0) noexcept;

} // namespace tarnwick::gui
