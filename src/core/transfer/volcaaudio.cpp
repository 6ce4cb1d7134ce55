#include "transfer/volcaaudio.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "audio/resampler.h"


#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <span>

namespace tarnwick::transfer {

QString errorMessage(const PcmError &error)
{
    if (const auto *converter = std::get_if<ConverterError>(&error))
        return converter->message;
    if (const auto *file = std::get_if<audio::AudioFileError>(&error))
        return file->message;
    return audio::errorMessage(std::get<audio::AudioAnalyzerError>(error));
}

namespace VolcaAudio {

namespace {

using audio::AudioAnalyzerError;

PcmError converterError(const audio::ResamplerError &error)
{
    if (error.message.isEmpty())
        return AudioAnalyzerError::bufferAllocation;
    return ConverterError{error.message};
}

} // namespace

namespace {

inline qint16 toDeviceValue(float x)
{
    if (std::isnan(x) || x >= 1.0f)
        return 32767;
    if (x <= -1.0f)
        return -32767;
    // Truncation toward zero, as the conversion to an integer does.
    return static_cast<qint16>(static_cast<int>(static_cast<double>(x) * 32767.0));
}

} // namespace

qint16 deviceValue(float x)
{
    return toDeviceValue(x);
}

namespace {

constexpr qint64 kSharedBlockFrames = 4096;

// A file opened for conversion, with what its header says.
struct Source
{
    std::size_t index = 0;
    audio::AudioFile file;
    int channels = 0;
    double rate = 0;
};

std::expected<Source, PcmError> openSource(const QString &path, std::size_t index)
{
    auto file = audio::AudioFile::openRead(path);
    if (!file)
        return std::unexpected(file.error());
    const int channels = file->channels();
    if (channels < 1 || file->frames() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    const double rate = file->sampleRate();
    if (!(rate > 0))
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    return Source{index, std::move(*file), channels, rate};
}

using Result = std::expected<std::vector<qint16>, PcmError>;

// Converts files of one sample rate through one converter, one channel each,
// so that its filter is designed once for all of them. The channels of a
// converter don't mix: each file's values are those it gets alone, on past
// its own end, where it is fed the same silence the converter would feed it
// when flushed. A file is cut where the converter would have ended it: at
// its length times the rate ratio, rounded.
//
// Streams the files a block at a time: read, mix each frame to the mean of
// its channels (summed in channel order in single precision), convert, turn
// into device values. Only the output grows with the files. Reads on to the
// true end, whatever length the header claims.
std::vector<Result> convertTogether(std::span<Source> sources)
{
    const std::size_t count = sources.size();
    const auto all = [count](const PcmError &error) { return std::vector<Result>(count, std::unexpected(error)); };
    const double sourceRate = sources.front().rate;
    auto resampler = audio::StreamResampler::create(sourceRate, kDeviceSampleRate, int(count),
                                                    audio::StreamResampler::Quality::veryHigh);
    if (!resampler)
        return all(converterError(resampler.error()));

    // Blocks no longer than the longest file says it is: a short sample needs
    // no buffers of a long one. Files converted together go in short blocks,
    // whose buffers are reused rather than mapped afresh for every group.
    qint64 longest = 0;
    for (const Source &source : sources)
        longest = std::max(longest, source.file.frames());
    const qint64 kBlock =
        std::clamp<qint64>(longest, 1024, sources.size() == 1 ? audio::kReadChunkFrames : kSharedBlockFrames);
    const auto outputBlock = qint64(std::ceil(double(kBlock) * kDeviceSampleRate / sourceRate)) + 1024;
    std::vector<audio::FrameBuffer> buffers;
    for (const Source &source : sources) {
        auto buffer = audio::FrameBuffer::make(kBlock, source.channels);
        if (!buffer)
            return all(AudioAnalyzerError::bufferAllocation);
        buffers.push_back(std::move(*buffer));
    }
    const auto width = std::size_t(count);
    std::vector<float> mono;
    std::vector<float> converted;
    std::vector<std::vector<qint16>> values(count);
    std::vector<std::optional<PcmError>> failures(count);
    std::vector<qint64> frames(count, 0);
    std::vector<qint64> got(count, 0);
    std::vector<bool> ended(count, false);
    // Where the converter would have ended each file alone, once its end is
    // known; nothing past it is kept.
    const auto lengthOf = [&](qint64 read) {
        return static_cast<std::size_t>(static_cast<std::int64_t>(double(read) / (sourceRate / kDeviceSampleRate) + .5));
    };
    std::vector<std::size_t> limits(count, std::numeric_limits<std::size_t>::max());
    const auto append = [&](qint64 produced) {
        for (std::size_t k = 0; k < width; ++k) {
            if (failures[k])
                continue;
            std::vector<qint16> &own = values[k];
            const auto n = std::min<std::size_t>(std::size_t(produced), limits[k] - std::min(limits[k], own.size()));
            const std::size_t at = own.size();
            own.resize(at + n);
            for (std::size_t i = 0; i < n; ++i)
                own[at + i] = toDeviceValue(converted[i * width + k]);
        }
    };
    try {
        mono.resize(std::size_t(kBlock) * width);
        converted.resize(std::size_t(outputBlock) * width);
        // Room for what the headers promise: the output is never copied.
        for (std::size_t k = 0; k < width; ++k)
            values[k].reserve(std::size_t(std::floor(double(std::max<qint64>(sources[k].file.frames(), 0)) *
                                                     kDeviceSampleRate / sourceRate)) +
                              1024);
        for (;;) {
            qint64 block = 0;
            for (std::size_t k = 0; k < width; ++k) {
                got[k] = 0;
                if (ended[k])
                    continue;
                auto read = sources[k].file.read(buffers[k].data(), kBlock);
                if (!read || *read == 0) {
                    if (!read)
                        failures[k] = read.error();
                    ended[k] = true;
                    if (width > 1)
                        limits[k] = lengthOf(frames[k]);
                    continue;
                }
                got[k] = *read;
                frames[k] += *read;
                block = std::max(block, *read);
            }
            if (block == 0)
                break;
            for (std::size_t k = 0; k < width; ++k) {
                const int channels = sources[k].channels;
                const float *frame = buffers[k].data();
                for (qint64 i = 0; i < got[k]; ++i, frame += channels) {
                    float sum = 0.0f;
                    for (int c = 0; c < channels; ++c)
                        sum += frame[c];
                    mono[std::size_t(i) * width + k] = sum / static_cast<float>(channels);
                }
                for (qint64 i = got[k]; i < block; ++i)
                    mono[std::size_t(i) * width + k] = 0.0f;
            }
            for (qint64 offset = 0; offset < block;) {
                qint64 used = 0;
                auto produced = resampler->process(mono.data() + std::size_t(offset) * width, block - offset, used,
                                                   converted.data(), outputBlock);
                if (!produced)
                    return all(converterError(produced.error()));
                append(*produced);
                offset += used;
                if (used == 0 && *produced == 0)
                    return all(AudioAnalyzerError::bufferAllocation);
            }
        }
        for (;;) {
            auto produced = resampler->flush(converted.data(), outputBlock);
            if (!produced)
                return all(converterError(produced.error()));
            if (*produced == 0)
                break;
            append(*produced);
        }
    } catch (const std::bad_alloc &) {
        return all(AudioAnalyzerError::bufferAllocation);
    }

    const qint64 longestRead = *std::max_element(frames.begin(), frames.end());
    std::vector<Result> results;
    results.reserve(count);
    for (std::size_t k = 0; k < width; ++k) {
        if (failures[k]) {
            results.emplace_back(std::unexpected(*failures[k]));
            continue;
        }
        if (frames[k] == 0) {
            results.emplace_back(std::unexpected(AudioAnalyzerError::emptyFile));
            continue;
        }
        std::vector<qint16> &own = values[k];
        // The longest file ends where the converter ended; the others where it
        // would have ended them.
        if (frames[k] < longestRead)
            own.resize(std::min(own.size(), lengthOf(frames[k])));
        // The one-pass conversion had room for the expected length and 1,024
        // frames more; nothing beyond that was ever kept.
        const auto capacity =
            static_cast<std::size_t>(std::floor(double(frames[k]) * kDeviceSampleRate / sourceRate)) + 1024;
        if (own.size() > capacity)
            own.resize(capacity);
        results.emplace_back(std::move(own));
    }
    return results;
}

} // namespace

std::expected<std::vector<qint16>, PcmError> pcm(const QString &path)
{
    auto source = openSource(path, 0);
    if (!source)
        return std::unexpected(source.error());
    return std::move(convertTogether(std::span<Source>(&*source, 1)).front());
}

std::vector<std::optional<std::expected<std::vector<qint16>, PcmError>>>
pcmOfAll(std::span<const QString> paths, QThreadPool &pool, const std::function<bool()> &stopped)
{
    std::vector<std::optional<Result>> results(paths.size());
    std::vector<std::optional<Source>> opened(paths.size());
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    QtConcurrent::blockingMap(&pool, order, [&](std::size_t i) {
        if (stopped())
            return;
        auto source = openSource(paths[i], i);
        if (source)
            opened[i] = std::move(*source);
        else
            results[i] = std::unexpected(source.error());
    });

    // Files of one rate and about one length go through one converter: each
    // saves a filter design, and costs the silence it is fed past its end
    // until the longest of them ends. A quarter of a second of it costs about
    // what a design does. Enough groups are left to keep every thread busy.
    std::vector<Source *> sorted;
    for (auto &source : opened)
        if (source)
            sorted.push_back(&*source);
    std::sort(sorted.begin(), sorted.end(), [](const Source *a, const Source *b) {
        return a->rate != b->rate ? a->rate < b->rate : a->file.frames() > b->file.frames();
    });
    const std::size_t threads = std::size_t(std::max(1, pool.maxThreadCount()));
    const std::size_t perGroup = std::clamp<std::size_t>((sorted.size() + 2 * threads - 1) / (2 * threads), 1, 16);
    std::vector<std::vector<Source>> groups;
    for (std::size_t i = 0; i < sorted.size();) {
        std::vector<Source> group;
        const Source &first = *sorted[i];
        const auto padding = qint64(first.rate / 4);
        for (; i < sorted.size() && group.size() < perGroup && sorted[i]->rate == first.rate
               && first.file.frames() - sorted[i]->file.frames() <= padding;
             ++i)
            group.push_back(std::move(*sorted[i]));
        groups.push_back(std::move(group));
    }
    opened.clear();

    QtConcurrent::blockingMap(&pool, groups, [&](std::vector<Source> &group) {
        if (stopped())
            return;
        auto converted = convertTogether(group);
        for (std::size_t k = 0; k < group.size(); ++k)
            results[group[k].index] = std::move(converted[k]);
    });
    return results;
}

} // namespace VolcaAudio

} // namespace tarnwick::transfer
