#pragma once

#include "audio/audiofile.h"
#include "audio/framebuffer.h"

namespace tarnwick::audio {

// A file opened for one pass in chunks of kReadChunkFrames, with its buffer.
struct StreamingRead
{
    AudioFile file;
    FrameBuffer buffer;

    // Fails with the reader's error, emptyFile for a file of no frames, or
    // bufferAllocation when the chunk buffer cannot be had.
    static AudioResult<StreamingRead> open(const QString &path)
    {
        auto opened = AudioFile::openRead(path);
        if (!opened)
            return std::unexpected(opened.error());
        if (opened->frames() < 1)
            return std::unexpected(AudioAnalyzerError::emptyFile);
        auto buffer = FrameBuffer::make(kReadChunkFrames, opened->channels());
        if (!buffer)
            return std::unexpected(AudioAnalyzerError::bufferAllocation);
        return StreamingRead{std::move(*opened), std::move(*buffer)};
    }
};

} // namespace tarnwick::audio
