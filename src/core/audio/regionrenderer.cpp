/*
 * Copies a clamped frame range of an audio file into a WAV file in a temporary folder of its own.
 * writeTemporaryWAV() settles the range and owns the folder until it succeeds; copyRange() streams
 * the frames through one fixed-size buffer, so memory use doesn't grow with the range.
 */
#include "audio/regionrenderer.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "audio/temporaryfolder.h"

#include <QDir>

#include <sndfile.h>

#include <algorithm>

namespace tarnwick::audio::RegionRenderer {

namespace {

AudioResult<QString> copyRange(AudioFile &source, qint64 s, qint64 e, const QString &target)
{
    const int depth = source.isShallowIntegerPCM() ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    auto output = AudioFile::create(
        target, AudioFile::Format{SF_FORMAT_WAV | depth, source.channels(), source.sampleRate()});
    if (!output)
        return std::unexpected(output.error());
    auto buffer = FrameBuffer::make(kReadChunkFrames, source.channels());
    if (!buffer)
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    // Reading starts at the current position, so the seek must come before the loop.
    if (auto sought = source.seek(s); !sought)
        return std::unexpected(sought.error());
    qint64 remaining = e - s;
    while (remaining > 0) {
        // The smaller of the two counts keeps the last read from running past `e`. Short reads are
        // fine, because `remaining` drops by what actually came.
        auto got = source.read(buffer->data(), std::min(remaining, kReadChunkFrames));
        if (!got)
            return std::unexpected(got.error());
        // The source ended before its stated length; what was copied so far is kept as the result.
        if (*got == 0)
            break;
        if (auto written = output->write(buffer->data(), *got); !written)
            return std::unexpected(written.error());
        remaining -= *got;
    }
    // Closed by hand so that an error while finishing the file reaches the caller.
    if (auto closed = output->close(); !closed)
        return std::unexpected(closed.error());
    return target;
}

} // namespace

AudioResult<QString> writeTemporaryWAV(const QString &sourcePath, qint64 start, qint64 end)
{
    auto source = AudioFile::openRead(sourcePath);
    if (!source)
        return std::unexpected(source.error());
    const qint64 length = source->frames();
    const qint64 s = std::clamp<qint64>(start, 0, length);
    const qint64 e = std::min(end, length);
    // Tested before the folder is made, so an empty range leaves nothing on disk.
    if (e <= s)
        return std::unexpected(AudioAnalyzerError::emptyFile);

    auto folder = makeTemporaryFolder(QStringLiteral("region-"));
    if (!folder)
        return std::unexpected(folder.error());
    auto result = copyRange(*source, s, e, QDir(*folder).filePath(QStringLiteral("region.wav")));
    // copyRange() has returned, so its output file object is gone before the folder is deleted.
    if (!result)
        QDir(*folder).removeRecursively();
    return result;
}

} // namespace tarnwick::audio::RegionRenderer
