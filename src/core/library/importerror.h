#pragma once

#include "audio/audioerror.h"
#include "audio/ncwdecoder.h"
#include "audio/rex/rexdecoder.h"
#include "audio/sourceoverview.h"

#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>
#include <vector>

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

// A user's file copied into the library and read there: what a sample and a
// recording are both made from.
struct LibraryCopy
{
    // Where the copy goes: "Samples" for a sample; "Sources" for a recording,
    // with its overview cache beside it.
    enum class Target {
        samples,
        sources,
    };

    // The copy's UUID, which also names it.
    QUuid id;
    // The copy's name in its folder.
    QString fileName;
    double duration = 0;
    double sampleRate = 0;
    qint64 channels = 0;
    qint64 frameCount = 0;
    qint64 fileSize = 0;
    std::vector<float> peaks;
    // A recording's overview, already written to its cache file.
    std::optional<audio::SourceOverview> overview;

    bool operator==(const LibraryCopy &) const = default;
};

} // namespace tarnwick::library
