#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick::audio {

class AudioFile;

// One minimum and one maximum per 256 frames of a recording, with its cache
// file ("VOSV", little-endian) and the queries the waveform views draw from.
struct SourceOverview
{
    static constexpr qint64 kColumnFrames = 256;
    static constexpr qint64 kHeaderSize = 24;

    qint64 frameCount = 0;
    std::vector<float> mins;
    std::vector<float> maxs;

    bool operator==(const SourceOverview &) const = default;

    struct Columns
    {
        std::vector<float> mins;
        std::vector<float> maxs;

        bool operator==(const Columns &) const = default;
    };

    static AudioResult<SourceOverview> build(const QString &path);

    // None when the file is missing, unreadable or not a valid cache file.
    static std::optional<SourceOverview> read(const QString &cachePath);
    static std::optional<SourceOverview> decode(const QByteArray &bytes);
    QByteArray encoded() const;
    // Atomic: a complete new file replaces any old one.
    std::expected<void, AudioFileError> write(const QString &cachePath) const;

    // Resamples the stored columns for drawing; never touches the file.
    Columns columns(double start, double length, int count) const;

    // Reads the recording itself for a zoomed view; end is exclusive.
    static AudioResult<Columns> detailColumns(const QString &path, qint64 start, qint64 end, int count);
    // The same in chunks, giving up between chunks once `stop` is requested
    // (the columns are then incomplete and meant to be dropped).
    static AudioResult<Columns> detailColumns(const QString &path, qint64 start, qint64 end, int count,
                                              std::stop_token stop);
    // The same on a file kept open between reads: opening a long compressed
    // recording costs far more than a read from it.
    static AudioResult<Columns> detailColumns(AudioFile &file, qint64 start, qint64 end, int count,
                                              std::stop_token stop);

    // The zero crossing nearest to `frame` within `radius`, else `frame`.
    static qint64 nearestZeroCrossing(const QString &path, qint64 frame, qint64 radius);
    static qint64 nearestZeroCrossing(AudioFile &file, qint64 frame, qint64 radius);
};

} // namespace tarnwick::audio
