#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>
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

// Writes `path` as a 16-bit stereo 44,100 Hz WAV holding the audio of each of
// `parts` (WAVs of that same format) in order, with `pauseFrames` zero frames
// between consecutive parts, none before the first or after the last.
// Returns the number of frames written. On an error nothing is left at `path`.
std::expected<qint64, audio::AudioFileError> join(std::span<const QString> parts, const QString &path,
                                                  qint64 pauseFrames, Copy copy = Copy::inKernel);

} // namespace WavJoiner

} // namespace tarnwick::transfer
