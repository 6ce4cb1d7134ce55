/*
 * Hashes import destinations, converts REX import modes to and from text, and predicts how many
 * samples a loop will give.
 */
#include "archive/folderimport.h"

namespace tarnwick::archive {

size_t qHash(const ImportDestination &destination, size_t seed) noexcept
{
    // Covers the same two fields as operator==, so equal destinations hash alike.
    return qHashMulti(seed, int(destination.kind), destination.folderID);
}

QString rawValue(REXImportMode mode)
{
    switch (mode) {
    case REXImportMode::loop:
        return QStringLiteral("loop");
    case REXImportMode::slices:
        return QStringLiteral("slices");
    case REXImportMode::both:
        return QStringLiteral("both");
    }
    return {};
}

std::optional<REXImportMode> rexImportMode(const QString &raw)
{
    // Searching through rawValue() keeps both directions in step, provided allREXImportModes lists
    // the mode.
    for (REXImportMode mode : allREXImportModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

qint64 expectedSamples(REXImportMode mode, qint64 slices)
{
    switch (mode) {
    case REXImportMode::loop:
        return 1;
    case REXImportMode::slices:
        return slices;
    case REXImportMode::both:
        // The whole loop counts as one more sample: 8 slices give 9.
        return 1 + slices;
    }
    return 0;
}

} // namespace tarnwick::archive
