/*
 * Turns the recorded samples of one channel into a trimmed take, a row of peak values and a WAV
 * file. The functions share no state; the caller passes the result of one on to the next. Two of
 * them only compute, while the temporary-file writer picks a fresh path, leaves the writing to
 * writeWAV() and cleans up after a failure.
 */
#include "capture/captureprocessing.h"

#include "audio/audiofile.h"
#include "common/uuidtext.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarnwick::capture::CaptureProcessing {

std::optional<std::vector<float>> trim(const std::vector<float> &samples, double sampleRate, float threshold)
{
    const auto loud = [threshold](float value) { return std::fabs(value) > threshold; };
    const auto firstLoud = std::find_if(samples.begin(), samples.end(), loud);
    if (firstLoud == samples.end())
        return std::nullopt;
    const auto lastLoud = std::find_if(samples.rbegin(), samples.rend(), loud);

    const qint64 count = static_cast<qint64>(samples.size());
    const qint64 first = firstLoud - samples.begin();
    // The reverse iterator's offset counts from the end: with 5 samples and the last loud one at
    // index 3 it is 1, so last is 5 - 1 - 1 = 3.
    const qint64 last = count - 1 - (lastLoud - samples.rbegin());
    const auto pre = static_cast<qint64>(0.003 * sampleRate);
    const auto post = static_cast<qint64>(0.03 * sampleRate);
    const qint64 begin = std::max<qint64>(0, first - pre);
    // An exclusive end. At 48 kHz, with first 100 and last 5000, pre is 144 and post 1440, so the
    // range is 0 to 6440 unless the recording ends sooner.
    const qint64 end = std::min(count, last + post);

    std::vector<float> kept(samples.begin() + begin, samples.begin() + end);
    const qint64 fade = std::min(static_cast<qint64>(0.005 * sampleRate), static_cast<qint64>(kept.size()));
    const qint64 fadeStart = static_cast<qint64>(kept.size()) - fade;
    // The gain runs from 1 down to 1/fade, not to 0. A fade of 0 skips the loop and with it the
    // division.
    for (qint64 k = 0; k < fade; ++k)
        kept[static_cast<size_t>(fadeStart + k)] *= static_cast<float>(fade - k) / static_cast<float>(fade);
    return kept;
}

std::vector<float> peaks(const std::vector<float> &samples, qint64 count)
{
    if (samples.empty() || count <= 0)
        return {};
    std::vector<float> result(static_cast<size_t>(count), 0.0f);
    const qint64 total = static_cast<qint64>(samples.size());
    for (qint64 i = 0; i < total; ++i) {
        // count × i can exceed 64 bits only for absurd inputs; go through
        // 128 bits so the bucket is always right.
        __extension__ using Wide = __int128;
        // With 10 samples and 4 buckets, sample 3 goes to bucket 12 / 10 = 1. With more buckets
        // than samples, some stay at 0.
        const auto bucket = static_cast<qint64>(static_cast<Wide>(count) * i / total);
        float &slot = result[static_cast<size_t>(std::min(bucket, count - 1))];
        slot = std::max(slot, std::min(std::fabs(samples[static_cast<size_t>(i)]), 1.0f));
    }
    return result;
}

audio::AudioResult<void> writeWAV(const std::vector<float> &samples, double sampleRate, const QString &path)
{
    // A rate the file format cannot carry is a format that cannot be made.
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > INT_MAX)
        return std::unexpected(audio::AudioError{audio::AudioAnalyzerError::bufferAllocation});
    auto file = audio::AudioFile::create(
        path, audio::AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, static_cast<int>(std::lround(sampleRate))});
    if (!file)
        return std::unexpected(audio::AudioError{file.error()});
    if (!samples.empty()) {
        if (auto written = file->write(samples.data(), static_cast<qint64>(samples.size())); !written)
            return std::unexpected(audio::AudioError{written.error()});
    }
    // Closed explicitly so that a failure while finishing the file reaches the caller.
    if (auto closed = file->close(); !closed)
        return std::unexpected(audio::AudioError{closed.error()});
    return {};
}

QString newTemporaryTakePath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("capture-") + common::newUuidString() + QStringLiteral(".wav"));
}

// On success the file stays on disk, and deleting it is up to the caller.
audio::AudioResult<QString> writeTemporaryWAV(const std::vector<float> &samples, double sampleRate)
{
    const QString path = newTemporaryTakePath();
    if (auto written = writeWAV(samples, sampleRate, path); !written) {
        // Half a take is of no use to anyone and would only litter the
        // temporary folder.
        QFile::remove(path);
        return std::unexpected(written.error());
    }
    return path;
}

} // namespace tarnwick::capture::CaptureProcessing
