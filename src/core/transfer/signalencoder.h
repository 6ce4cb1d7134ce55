#pragma once

#include "audio/audioerror.h"
#include "transfer/transferitem.h"

#include <QString>

#include <expected>
#include <span>
#include <vector>

namespace tarnwick::transfer {

struct SignalEncoderError
{
    enum class Kind {
        encoder,      // the kit refused the records; `status` is its status text
        tooManyItems,
        empty,
    };

    Kind kind = Kind::empty;
    QString status;

    static SignalEncoderError encoder(QString status) { return {Kind::encoder, std::move(status)}; }
    static SignalEncoderError tooManyItems() { return {Kind::tooManyItems, {}}; }
    static SignalEncoderError empty() { return {Kind::empty, {}}; }

    bool operator==(const SignalEncoderError &) const = default;
};

QString errorMessage(const SignalEncoderError &error);

// Interleaved stereo frames, left first, played at 44,100 Hz; always of even length.
using Signal = std::vector<qint16>;

namespace SignalEncoder {

inline constexpr int kSignalRate = 44100;
inline constexpr int kMinQuality = 8;
inline constexpr int kMaxQuality = 16;

// Encodes the items, in the order the device receives them, at `quality`
// bits per sample value (clamped to 8 ... 16). At most 110 items pass this
// call's own check; the encoder itself takes at most 109.
std::expected<Signal, SignalEncoderError> encode(const std::vector<TransferItem> &items, qint64 quality);

// Writes a signal as a 16-bit, 44,100 Hz stereo WAV file, frame for frame.
audio::AudioResult<void> writeWAV(std::span<const qint16> signal, const QString &path);

} // namespace SignalEncoder

} // namespace tarnwick::transfer
