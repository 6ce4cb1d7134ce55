#pragma once

#include <QString>

#include <vector>

namespace tarnwick::archive {

struct SetManifest
{
    // One exported source recording.
    struct SourceEntry
    {
        QString file;
        QString name;
        std::vector<QString> tags;

        bool operator==(const SourceEntry &) const = default;
    };
};

} // namespace tarnwick::archive
