#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>
#include <memory>
#include <span>

namespace tarnwick::transfer {

// Joins the part files of a transfer into one WAV without holding their
// audio in memory: the header is written here, each part's audio is copied
// by the kernel from the file already on disk, and the pauses between parts
// are left as holes that read back as silence.
namespace WavJoiner {

enum class Copy {
    // copy_file_range, falling back to reading and writing where the file
    // system can't copy in the kernel.
    inKernel,
    // Always reading and writing through a buffer.
    buffered,
};

// The joined file made one part at a time, as each part is ready: the same
// file as join() makes of the same parts. After an error, or when dropped
// before finish(), nothing is left at its path.
class Stream
{
public:
    static std::expected<Stream, audio::AudioFileError> create(const QString &path, qint64 pauseFrames,
                                                               Copy copy = Copy::inKernel);

    Stream(Stream &&) noexcept;
    Stream &operator=(Stream &&) noexcept;
    ~Stream();

    // Adds the part's audio, after a pause unless it is the first.
    std::expected<void, audio::AudioFileError> append(const QString &part);
    // Writes the header; returns the number of frames of the joined file.
    std::expected<qint64, audio::AudioFileError> finish();

private:
    struct State;
    explicit Stream(std::unique_ptr<State> state);
    friend std::expected<qint64, audio::AudioFileError> join(std::span<const QString>, const QString &, qint64,
                                                             Copy);

    std::unique_ptr<State> m_state;
};

// Writes `path` as a 16-bit stereo 44,100 Hz WAV holding the audio of each of
// `parts` (WAVs of that same format) in order, with `pauseFrames` zero frames
// between consecutive parts, none before the first or after the last.
// Returns the number of frames written. On an error nothing is left at `path`.
std::expected<qint64, audio::AudioFileError> join(std::span<const QString> parts, const QString &path,
                                                  qint64 pauseFrames, Copy copy = Copy::inKernel);

} // namespace WavJoiner

} // namespace tarnwick::transfer
