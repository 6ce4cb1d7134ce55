#pragma once

#include "library/records.h"

#include <QString>

#include <vector>

namespace tarnwick::library {

// Answers of the store's questions about its records.

// One tag and the number of samples that carry it.
struct TagCount
{
    QString tag;
    qint64 count = 0;

    bool operator==(const TagCount &) const = default;
};

// A folder of the flattened tree and how deep it lies: 0 at the top level.
struct FlatFolder
{
    Folder folder;
    int depth = 0;

    bool operator==(const FlatFolder &) const = default;
};

// A set that holds a sample, and the slots holding it, ascending.
struct SetUsage
{
    SampleSet set;
    std::vector<int> slots;

    bool operator==(const SetUsage &) const = default;
};

} // namespace tarnwick::library
