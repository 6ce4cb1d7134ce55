/*
 * Reduces a recording to one minimum and one maximum per 256 frames, all channels folded together,
 * keeps the two arrays in a small binary cache file and answers drawing queries from them. build()
 * makes one pass over the recording; encoded() and decode() mirror each other and must change
 * together. columns() works from the stored arrays alone, while detailColumns() goes back to the
 * samples for a closer view. nearestZeroCrossing() uses none of the stored data and reads just a
 * window around the frame.
 */
#include "audio/sourceoverview.h"

#include "audio/audiofile.h"
#include "audio/floatruns.h"
#include "audio/framebuffer.h"
#include "audio/streamingread.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarnwick::audio {

namespace {

constexpr char kMagic[4] = {'V', 'O', 'S', 'V'};
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatLowest = std::numeric_limits<float>::lowest();

} // namespace

AudioResult<SourceOverview> SourceOverview::build(const QString &path)
{
    auto stream = StreamingRead::open(path);
    if (!stream)
        return std::unexpected(stream.error());
    AudioFile &file = stream->file;
    FrameBuffer *buffer = &stream->buffer;
    const qint64 length = file.frames();
    const int channels = file.channels();

    // Rounds up, so a shorter last stretch still gets a column: 600 frames give (600 + 255) / 256
    // = 3, the last covering 88 frames.
    const qint64 n = (length + kColumnFrames - 1) / kColumnFrames;
    SourceOverview overview;
    overview.frameCount = length;
    overview.mins.assign(static_cast<size_t>(n), 0.0f);
    overview.maxs.assign(static_cast<size_t>(n), 0.0f);

    qint64 c = 0;
    qint64 position = 0;
    while (position < length) {
        auto got = file.read(buffer->data(), kReadChunkFrames);
        if (!got)
            return std::unexpected(got.error());
        // A reader that ends before the length it announced is no error; the columns not reached
        // keep the zeros they were assigned.
        const qint64 read = *got;
        if (read == 0)
            break;
        // Each read starts a new column at its own first frame.
        for (qint64 offset = 0; offset < read && c < n; offset += kColumnFrames, ++c) {
            const qint64 run = std::min(kColumnFrames, read - offset);
            // The bounds start inverted, so the first sample replaces both. The run counts
            // interleaved samples, which folds every channel into the same column.
            float lo = kFloatMax;
            float hi = kFloatLowest;
            foldMinMax(buffer->data() + offset * channels, run * channels, lo, hi);
            overview.mins[static_cast<size_t>(c)] = lo;
            overview.maxs[static_cast<size_t>(c)] = hi;
        }
        position += read;
    }
    return overview;
}

std::optional<SourceOverview> SourceOverview::read(const QString &cachePath)
{
    QFile file(cachePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

std::optional<SourceOverview> SourceOverview::decode(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < kHeaderSize)
        return std::nullopt;
    const char *data = bytes.constData();
    if (std::memcmp(data, kMagic, 4) != 0)
        return std::nullopt;
    // A cache written with another column width is refused, because columns() computes positions
    // from kColumnFrames and would draw it at the wrong scale.
    if (qFromLittleEndian<quint32>(data + 4) != kColumnFrames)
        return std::nullopt;
    const qint64 frameCount = qFromLittleEndian<qint64>(data + 8);
    const qint64 n = qFromLittleEndian<qint64>(data + 16);
    // The count comes from outside: refuse it before any arithmetic uses it.
    if (n < 0 || n > (std::numeric_limits<qint64>::max() - kHeaderSize) / 8)
        return std::nullopt;
    // The size must match to the byte: 3 columns need 24 + 8 * 3 = 48. That rejects a truncated
    // file and keeps the reads in the loop below inside the data.
    if (size != kHeaderSize + 8 * n)
        return std::nullopt;

    SourceOverview overview;
    overview.frameCount = frameCount;
    overview.mins.resize(static_cast<size_t>(n));
    overview.maxs.resize(static_cast<size_t>(n));
    const char *minsAt = data + kHeaderSize;
    const char *maxsAt = minsAt + 4 * n;
    for (qint64 i = 0; i < n; ++i) {
        overview.mins[static_cast<size_t>(i)] =
            std::bit_cast<float>(qFromLittleEndian<quint32>(minsAt + 4 * i));
        overview.maxs[static_cast<size_t>(i)] =
            std::bit_cast<float>(qFromLittleEndian<quint32>(maxsAt + 4 * i));
    }
    return overview;
}

// Layout: magic at 0, column width at 4, frameCount at 8, column count at 16, then from 24 all
// minimums followed by all maximums. The bytes start uninitialized and the code below fills each
// one. The count is taken from mins, so maxs must be at least as long.
QByteArray SourceOverview::encoded() const
{
    const qint64 n = static_cast<qint64>(mins.size());
    QByteArray bytes(kHeaderSize + 8 * n, Qt::Uninitialized);
    char *data = bytes.data();
    std::memcpy(data, kMagic, 4);
    qToLittleEndian<quint32>(static_cast<quint32>(kColumnFrames), data + 4);
    qToLittleEndian<qint64>(frameCount, data + 8);
    qToLittleEndian<qint64>(n, data + 16);
    char *minsAt = data + kHeaderSize;
    char *maxsAt = minsAt + 4 * n;
    for (qint64 i = 0; i < n; ++i) {
        qToLittleEndian<quint32>(std::bit_cast<quint32>(mins[static_cast<size_t>(i)]), minsAt + 4 * i);
        qToLittleEndian<quint32>(std::bit_cast<quint32>(maxs[static_cast<size_t>(i)]), maxsAt + 4 * i);
    }
    return bytes;
}

std::expected<void, AudioFileError> SourceOverview::write(const QString &cachePath) const
{
    QSaveFile file(cachePath);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(AudioFileError{file.errorString()});
    const QByteArray bytes = encoded();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(AudioFileError{file.errorString()});
    return {};
}

// start and length are in frames and may be fractional. Columns past the last stored one stay at
// zero, as does the whole result when nothing is stored or length is not positive.
SourceOverview::Columns SourceOverview::columns(double start, double length, int count) const
{
    Columns result;
    if (count <= 0)
        return result;
    result.mins.assign(static_cast<size_t>(count), 0.0f);
    result.maxs.assign(static_cast<size_t>(count), 0.0f);
    const qint64 stored = static_cast<qint64>(std::min(mins.size(), maxs.size()));
    if (length <= 0 || stored == 0)
        return result;

    const double step = length / count;
    const double columnFrames = static_cast<double>(kColumnFrames);
    for (int i = 0; i < count; ++i) {
        const double x = i * step + start;
        const qint64 lo = std::max<qint64>(0, static_cast<qint64>(std::floor(x / columnFrames)));
        // Each drawn column takes every stored column it touches, and at least one. With start 0,
        // length 1024 and count 2, step is 512 and the ranges are [0, 2) and [2, 4). With length
        // 256 and count 4, step is 64 and all four draw from [0, 1), so a close zoom repeats
        // values instead of leaving gaps.
        const qint64 hi = std::min(std::max(static_cast<qint64>(std::ceil((x + step) / columnFrames)), lo + 1),
                                   stored);
        if (lo < hi) {
            const auto first = static_cast<size_t>(lo);
            const auto last = static_cast<size_t>(hi);
            result.mins[static_cast<size_t>(i)] = *std::min_element(mins.begin() + first, mins.begin() + last);
            result.maxs[static_cast<size_t>(i)] = *std::max_element(maxs.begin() + first, maxs.begin() + last);
        }
    }
    return result;
}

AudioResult<SourceOverview::Columns> SourceOverview::detailColumns(const QString &path, qint64 start, qint64 end,
                                                                   int count)
{
    return detailColumns(path, start, end, count, std::stop_token());
}

AudioResult<SourceOverview::Columns> SourceOverview::detailColumns(const QString &path, qint64 start, qint64 end,
                                                                   int count, std::stop_token stop)
{
    if (count <= 0)
        return Columns{};
    auto opened = AudioFile::openRead(path);
    if (!opened)
        return std::unexpected(opened.error());
    return detailColumns(*opened, start, end, count, std::move(stop));
}

AudioResult<SourceOverview::Columns> SourceOverview::detailColumns(AudioFile &file, qint64 start, qint64 end,
                                                                   int count, std::stop_token stop)
{
    Columns result;
    if (count <= 0)
        return result;
    const qint64 length = file.frames();
    const qint64 s = std::clamp<qint64>(start, 0, length);
    // Only the part of the range inside the file is read, while step below keeps the scale of the
    // range asked for. A view running past the end leaves its last columns at zero instead of
    // stretching the audio.
    const qint64 e = std::min(end, length);

    result.mins.assign(static_cast<size_t>(count), 0.0f);
    result.maxs.assign(static_cast<size_t>(count), 0.0f);
    if (s >= e)
        return result;
    const int channels = file.channels();
    const qint64 m = e - s;
    auto buffer = FrameBuffer::make(std::min(m, kReadChunkFrames), channels);
    if (!buffer)
        return result;
    if (auto sought = file.seek(s); !sought)
        return std::unexpected(sought.error());

    // Column i covers frames [first(i), past(i)) of what is read, counted
    // from s; both only grow with i, so each chunk visits a run of columns.
    const double step = static_cast<double>(end - start) / count;
    const double shift = static_cast<double>(start - s);
    auto first = [&](qint64 i) {
        return std::max<qint64>(0, static_cast<qint64>(std::floor(static_cast<double>(i) * step + shift)));
    };
    // For 10 frames in 4 columns step is 2.5 and the ranges are [0, 2), [2, 5), [5, 7) and [7,
    // 10). With a step below 1 the + 1 keeps each range at one frame or more, so neighbours share
    // frames.
    auto past = [&](qint64 i) {
        return std::max(static_cast<qint64>(std::floor(static_cast<double>(i + 1) * step + shift)), first(i) + 1);
    };
    std::vector<bool> touched(static_cast<size_t>(count), false);
    qint64 column = 0;
    qint64 done = 0;
    while (done < m) {
        if (stop.stop_requested())
            return result;
        auto got = file.read(buffer->data(), std::min(m - done, kReadChunkFrames));
        if (!got)
            return std::unexpected(got.error());
        const qint64 read = *got;
        if (read == 0)
            break;
        const qint64 chunkEnd = done + read;
        // Columns that end at or before this chunk are finished. The one left at the front may
        // have begun in the previous chunk.
        while (column < count && past(column) <= done)
            ++column;
        for (qint64 i = column; i < count; ++i) {
            const qint64 lo = std::max(first(i), done);
            if (lo >= chunkEnd)
                break;
            const qint64 hi = std::min(past(i), chunkEnd);
            const auto c = static_cast<size_t>(i);
            // A column split by a chunk border carries on from its earlier bounds; touched tells
            // those from the initial zeros, which would otherwise count as samples.
            float a = touched[c] ? result.mins[c] : kFloatMax;
            float b = touched[c] ? result.maxs[c] : kFloatLowest;
            foldMinMax(buffer->data() + (lo - done) * channels, (hi - lo) * channels, a, b);
            result.mins[c] = a;
            result.maxs[c] = b;
            touched[c] = true;
        }
        done = chunkEnd;
    }
    return result;
}

qint64 SourceOverview::nearestZeroCrossing(const QString &path, qint64 frame, qint64 radius)
{
    auto opened = AudioFile::openRead(path);
    if (!opened)
        return frame;
    return nearestZeroCrossing(*opened, frame, radius);
}

qint64 SourceOverview::nearestZeroCrossing(AudioFile &file, qint64 frame, qint64 radius)
{
    const qint64 lo = std::max<qint64>(0, frame - radius);
    // The window is [frame - radius, frame + radius), cut to the file. Fewer than two frames hold
    // no pair to compare.
    const qint64 hi = std::min(frame + radius, file.frames());
    if (hi - lo < 2)
        return frame;
    const int channels = file.channels();
    auto buffer = FrameBuffer::make(hi - lo, channels);
    if (!buffer || !file.seek(lo))
        return frame;
    auto got = file.read(buffer->data(), hi - lo);
    if (!got || *got < 2)
        return frame;

    // The sum changes sign exactly where the average of the channels does, so no division is
    // needed.
    auto signalAt = [&](qint64 j) {
        float sum = 0.0f;
        const float *at = buffer->data() + j * channels;
        for (int ch = 0; ch < channels; ++ch)
            sum += at[ch];
        return sum;
    };

    qint64 best = -1;
    qint64 bestDistance = 0;
    float previous = signalAt(0);
    for (qint64 j = 1; j < *got; ++j) {
        const float v = signalAt(j);
        // The crossing is put on the first frame of the new sign: -0.2 then 0.3 marks the frame of
        // 0.3. A frame of exactly zero counts by itself.
        const bool rising = previous <= 0 && v > 0;
        const bool falling = previous >= 0 && v < 0;
        if (rising || falling || v == 0) {
            const qint64 distance = std::abs(lo + j - frame);
            // Strictly less, so of two crossings equally far away the earlier one is kept.
            if (best < 0 || distance < bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        previous = v;
    }
    return best < 0 ? frame : lo + best;
}

} // namespace tarnwick::audio
