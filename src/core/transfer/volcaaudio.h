#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class QThreadPool;

namespace tarnwick::transfer {

// A failure of the sample-rate converter, with its own message.
struct ConverterError
{
    QString message;

    bool operator==(const ConverterError &) const = default;
};

using PcmError = std::variant<audio::AudioAnalyzerError, audio::AudioFileError, ConverterError>;

QString errorMessage(const PcmError &error);

namespace VolcaAudio {

// The device's sample rate; its sample data is 16-bit mono.
inline constexpr int kDeviceSampleRate = 31250;

// The file's sound mixed to one channel, resampled to 31,250 Hz and turned
// into 16-bit values; may be empty when the file is very short.
std::expected<std::vector<qint16>, PcmError> pcm(const QString &path);

// pcm() of every file, side by side on `pool`: each result is exactly what
// pcm() gives for that file. Files of one sample rate share a converter, so
// its filter is designed once for them. Files not yet started once `stopped`
// says so are left without a result.
std::vector<std::optional<std::expected<std::vector<qint16>, PcmError>>>
pcmOfAll(std::span<const QString> paths, QThreadPool &pool, const std::function<bool()> &stopped);

// One converted value: x × 32,767 truncated toward zero, with ±1 and beyond
// at ±32,767 (never -32,768) and NaN at 32,767.
qint16 deviceValue(float x);

} // namespace VolcaAudio

} // namespace tarnwick::transfer
