#pragma once

#include "audio/audioerror.h"

#include <QString>

namespace tarnwick::audio::RegionRenderer {

// Copies frames [start, end) of a recording into "region.wav" inside a new
// temporary folder "region-<UUID>", which then belongs to the caller. The
// copy keeps rate and channels; 8- and 16-bit integer sources in
// uncompressed containers give 16-bit PCM, everything else 24-bit.
AudioResult<QString> writeTemporaryWAV(const QString &sourcePath, qint64 start, qint64 end);

} // namespace tarnwick::audio::RegionRenderer
