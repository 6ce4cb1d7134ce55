#pragma once

#include "audio/audioerror.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

// Reader of unencrypted Kontakt NCW sample files: header, compressed block
// groups, and the WAV file the library imports in their place.
namespace tarnwick::audio::NCWDecoder {

// The two known file signatures; anything else (encrypted files among them)
// is refused without reading further.
inline constexpr std::array<std::array<std::uint8_t, 8>, 2> fileMagics{{
    {0x01, 0xA8, 0x9E, 0xD6, 0x31, 0x01, 0x00, 0x00},
    {0x01, 0xA8, 0x9E, 0xD6, 0x30, 0x01, 0x00, 0x00},
}};

// What the 120-byte header says about the audio.
struct Info
{
    qint64 channels = 0;
    qint64 bitsPerSample = 0;
    qint64 sampleRate = 0;
    qint64 frames = 0;

    bool operator==(const Info &) const = default;
};

// Decoded samples, frames × channels values interleaved frame by frame, in
// the file's own integer range, or 32-bit float bit patterns when isFloat.
struct Audio
{
    Info info;
    bool isFloat = false;
    std::vector<qint32> samples;

    bool operator==(const Audio &) const = default;
};

// A problem of the file itself.
struct DecodeError
{
    enum class Kind {
        invalid,
        notNCW,
    };

    Kind kind = Kind::notNCW;
    QString reason; // only for invalid

    static DecodeError invalid(QString reason) { return DecodeError{Kind::invalid, std::move(reason)}; }
    static DecodeError notNCW() { return DecodeError{Kind::notNCW, {}}; }

    bool operator==(const DecodeError &) const = default;
};

QString errorMessage(const DecodeError &error);

// Problems of the file, a buffer that could not be had, or the file system's
// own open, read and write errors.
using Error = std::variant<DecodeError, AudioAnalyzerError, AudioFileError>;

QString errorMessage(const Error &error);

template <typename T>
using Result = std::expected<T, Error>;

// Reads at most the first 120 bytes and parses the header.
Result<Info> info(const QString &path);

// Reads the whole file (memory-mapped where possible) and decodes it.
Result<Audio> decode(const QString &path);

// decode() of a file's bytes already in memory; reads nothing outside them.
Result<Audio> decodeBytes(std::span<const std::uint8_t> bytes);

// A complete WAV file: the 44-byte header and the samples. Float audio is
// always written as 32-bit IEEE float. Fails when the audio does not fit the
// format's 32-bit sizes.
Result<QByteArray> wavData(const Audio &audio);

// Decodes the file into "<base name>.wav" inside a new temporary folder
// "ncw-<UUID>" and returns the WAV's path. The folder then belongs to the
// caller; on failure nothing is left behind.
Result<QString> convertToTemporaryWAV(const QString &path);

} // namespace tarnwick::audio::NCWDecoder
