#pragma once

#include <QString>

#include <expected>
#include <variant>

namespace tarnwick::audio {

// The two reading failures shared by every audio reader and writer.
enum class AudioAnalyzerError {
    emptyFile,
    bufferAllocation,
};

QString errorMessage(AudioAnalyzerError error);

// A failure of the file layer (libsndfile or the file system), carrying its
// own message unchanged.
struct AudioFileError
{
    QString message;

    bool operator==(const AudioFileError &) const = default;
};

using AudioError = std::variant<AudioAnalyzerError, AudioFileError>;

QString errorMessage(const AudioError &error);

template <typename T>
using AudioResult = std::expected<T, AudioError>;

} // namespace tarnwick::audio
