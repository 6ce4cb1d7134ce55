/*
 * Reduces an audio file to a fixed number of peaks in one pass, without holding more than one
 * chunk of it in memory. StreamingRead supplies the open file and its buffer; each chunk is cut
 * into runs that stay inside one bucket, and each run's largest magnitude is folded into that
 * bucket's peak. A bucket may span several chunks, so peaks keep their values between reads.
 */
#include "audio/audioanalyzer.h"

#include "audio/audiofile.h"
#include "audio/floatruns.h"
#include "audio/framebuffer.h"
#include "audio/streamingread.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::audio::AudioAnalyzer {

AudioResult<AudioAnalysis> analyze(const QString &path, int peakCount)
{
    auto stream = StreamingRead::open(path);
    if (!stream)
        return std::unexpected(stream.error());
    AudioFile &file = stream->file;
    FrameBuffer *buffer = &stream->buffer;
    const qint64 length = file.frames();
    const int channels = file.channels();

    const qint64 count = std::max(peakCount, 1);
    std::vector<float> peaks(static_cast<size_t>(count), 0.0f);

    // Bucket k holds the frames i with i * count / length == k; rather than
    // dividing per frame, walk runs between bucket boundaries.
    auto bucketOf = [&](qint64 frame) { return std::min(frame * count / length, count - 1); };
    // Rounds up to the first frame of a bucket. With 10 frames in 4 buckets the starts are 0, 3, 5
    // and 8; rounding down would give 2 for bucket 1, though frame 2 still belongs to bucket 0.
    auto bucketStart = [&](qint64 bucket) { return (bucket * length + count - 1) / count; };

    qint64 position = 0;
    // The division by length in bucketOf is reached only inside this loop, so a length of 0 never
    // divides.
    while (position < length) {
        auto got = file.read(buffer->data(), kReadChunkFrames);
        if (!got)
            return std::unexpected(got.error());
        const qint64 n = *got;
        if (n == 0)
            break;
        qint64 j = 0;
        while (j < n) {
            const qint64 bucket = bucketOf(position + j);
            const qint64 next = bucket + 1 < count ? bucketStart(bucket + 1) : position + n;
            // The run stops at the chunk's end or the next bucket, whichever is first, and j + 1
            // guarantees progress. With 2 frames in 4 buckets, the frames land in buckets 0 and 2
            // and the others stay 0.
            const qint64 end = std::min(n, std::max(next - position, j + 1));
            // Counts samples, not frames: all channels share one peak.
            const float v = largestMagnitude(buffer->data() + j * channels, (end - j) * channels);
            float &peak = peaks[static_cast<size_t>(bucket)];
            if (v > peak)
                peak = v;
            j = end;
        }
        position += n;
    }

    // Float samples can exceed full scale, so peaks are capped only once all are known.
    for (float &peak : peaks)
        peak = std::min(peak, 1.0f);

    AudioAnalysis result;
    result.sampleRate = file.sampleRate();
    result.channels = channels;
    result.frameCount = length;
    result.duration = static_cast<double>(length) / result.sampleRate;
    result.peaks = std::move(peaks);
    return result;
}

} // namespace tarnwick::audio::AudioAnalyzer
