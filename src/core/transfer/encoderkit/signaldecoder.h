#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>
#include <span>
#include <variant>
#include <vector>

namespace tarnwick::transfer::encoderkit {

// One record carried by a signal, as the receiver sees it.
struct DecodedRecord
{
    enum class Kind { sample, erase };

    Kind kind = Kind::erase;
    int slot = 0;
    int quality = 0;    // bits per value of a sample; 0 for an erase
    int sampleRate = 0; // of a sample; 0 for an erase
    std::vector<qint16> samples;

    bool operator==(const DecodedRecord &) const = default;
};

// One signal, as made by one EncoderKit_Start call: where it lies in the
// decoded frames (from its first sounding frame to the end of its last
// block) and its records in order.
struct DecodedSignal
{
    qint64 firstFrame = 0;
    qint64 endFrame = 0;
    std::vector<DecodedRecord> records;

    bool operator==(const DecodedSignal &) const = default;
};

struct SignalDecoderError
{
    enum class Kind {
        wrongFormat,    // not 2 channels at 44,100 Hz
        noSignal,       // nothing but silence
        badPreamble,    // the training tone gives no usable levels
        noSync,         // no sync word after the training tone
        badBlock,       // a block marker, length or type is wrong
        badChecksum,    // a block fails its CRC
        outOfSequence,  // a block is missing or repeated
        badRecord,      // a header, record or end block holds impossible values
        sampleChecksum, // a sample's restored values fail the record's CRC
        truncated,      // the frames end inside a signal
        tooLarge,       // the decoded data does not fit in memory
    };

    Kind kind = Kind::noSignal;
    qint64 frame = 0; // where the fault was seen

    bool operator==(const SignalDecoderError &) const = default;
};

QString errorMessage(const SignalDecoderError &error);

using SignalDecodeError = std::variant<audio::AudioAnalyzerError, audio::AudioFileError, SignalDecoderError>;

QString errorMessage(const SignalDecodeError &error);

namespace SignalDecoder {

// Decodes every signal found in interleaved stereo frames, in order; signals
// may be separated by silence, as in a joined transfer file. Fails on the
// first fault, or with noSignal when there is none at all. Gain and a small
// DC offset are calibrated away by each signal's preamble.
std::expected<std::vector<DecodedSignal>, SignalDecoderError> decode(std::span<const qint16> interleaved);
std::expected<std::vector<DecodedSignal>, SignalDecoderError> decode(std::span<const float> interleaved);

// Reads a 2-channel 44,100 Hz audio file and decodes it.
std::expected<std::vector<DecodedSignal>, SignalDecodeError> decodeWAV(const QString &path);

// The value a sample decodes to when it was sent at `quality` bits (8 ... 16).
qint16 reducedValue(qint16 value, int quality);

} // namespace SignalDecoder

} // namespace tarnwick::transfer::encoderkit
