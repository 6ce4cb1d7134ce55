#pragma once

#include "audio/audioerror.h"
#include "audio/ncwdecoder.h"
#include "audio/rex/rexdecoder.h"

#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace tarnwick::library {

// What bringing a file into the library can fail with: the reading failures
// every audio reader shares, the file system's and libsndfile's own errors,
// and the two decoders' complaints about their files.
using ImportError = std::variant<audio::AudioAnalyzerError, audio::AudioFileError, audio::NCWDecoder::DecodeError,
                                 audio::REXDecoder::DecodeError>;

template <typename T>
using ImportResult = std::expected<T, ImportError>;

// The sentence shown after the file's name in an error line.
QString errorMessage(const ImportError &error);

// Any of the audio layer's error variants, as an ImportError.
template <typename... Alternatives>
ImportError importError(const std::variant<Alternatives...> &error)
{
    return std::visit([](const auto &alternative) -> ImportError { return alternative; }, error);
}

// A file the audio reader can open: the file itself, or a WAV decoded from it
// into a temporary folder that the caller deletes once it is done with it.
struct PlayableFile
{
    QString path;
    std::optional<QString> temporaryFolder;

    bool operator==(const PlayableFile &) const = default;
};

} // namespace tarnwick::library
