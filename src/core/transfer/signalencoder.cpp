/*
 * Turns a list of items into the stereo frames of one transfer signal, and writes such frames to a
 * WAV file. encode() checks the list, copies each sample into little-endian bytes, starts the kit
 * on the finished records and then pulls the frames out one at a time. Locals own the kit's handle
 * and the byte copies, so each return releases them. Refusals by the kit and memory failures
 * caught here share one set of status texts, while writeWAV() passes on audio file errors.
 */
#include "transfer/signalencoder.h"

#include "audio/audiofile.h"
#include "transfer/encoderkit/encoderkit.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace tarnwick::transfer {

QString errorMessage(const SignalEncoderError &error)
{
    switch (error.kind) {
    case SignalEncoderError::Kind::encoder:
        return QStringLiteral("The device encoder refused the data: ") + error.status + QLatin1Char('.');
    case SignalEncoderError::Kind::tooManyItems:
        return QStringLiteral("At most 110 slots can be sent in one transfer.");
    case SignalEncoderError::Kind::empty:
        return QStringLiteral("There's nothing to send.");
    }
    return {};
}

namespace SignalEncoder {

namespace {

// This call's own ceiling; the kit's is one lower and answers for itself.
constexpr std::size_t kMaxItems = 110;

QString describe(std::uint32_t status)
{
    switch (status) {
    case 1:
        return QStringLiteral("illegal data type");
    case 2:
        return QStringLiteral("the sample data is invalid");
    case 3:
        return QStringLiteral("wrong number of items");
    case 4:
        return QStringLiteral("slot number out of range");
    case 5:
        return QStringLiteral("bit depth out of range");
    case 6:
        return QStringLiteral("not enough memory");
    default:
        return QStringLiteral("error ") + QString::number(status);
    }
}

std::unexpected<SignalEncoderError> refused(std::uint32_t status)
{
    return std::unexpected(SignalEncoderError::encoder(describe(status)));
}

// Closes the kit's handle on every way out.
struct HandleCloser
{
    void operator()(EncoderKitEncoder *handle) const { EncoderKit_End(handle); }
};

} // namespace

std::expected<Signal, SignalEncoderError> encode(const std::vector<TransferItem> &items, qint64 quality)
{
    if (items.empty())
        return std::unexpected(SignalEncoderError::empty());
    if (items.size() > kMaxItems)
        return std::unexpected(SignalEncoderError::tooManyItems());
    // Clamped while still 64 bits wide, so an extreme value cannot wrap in the cast: -1 becomes 8
    // and 40 becomes 16.
    const auto clamped = static_cast<std::uint32_t>(std::clamp<qint64>(quality, kMinQuality, kMaxQuality));

    // The copies stay alive until the kit is done with them, then go with this call.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    // An erase record sets just its number and type; its other fields stay as the vector
    // value-initialised them.
    std::vector<EncoderKitData> records(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TransferItem &item = items[i];
        EncoderKitData &record = records[i];
        // A slot that does not fit the kit's field must not wrap into a valid one.
        record.Number = item.slot >= 0 && item.slot <= std::numeric_limits<std::uint32_t>::max()
                            ? static_cast<std::uint32_t>(item.slot)
                            : std::numeric_limits<std::uint32_t>::max();
        const auto *sample = std::get_if<TransferItem::Sample>(&item.kind);
        if (!sample) {
            record.DataType = EncoderKitDataType_Erase;
            continue;
        }
        const std::size_t count = sample->values.size();
        // Size is a 32-bit byte count at two bytes per value, so more than 2,147,483,647 values
        // would wrap it.
        if (count > std::numeric_limits<std::uint32_t>::max() / 2)
            return refused(EncoderKitStatus_InvalidSampleData);
        // An empty sample still gets two bytes, so pData points at real storage while Size is 0.
        std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[std::max<std::size_t>(2 * count, 2)]);
        if (!block)
            return refused(EncoderKitStatus_OutOfMemory);
        for (std::size_t k = 0; k < count; ++k) {
            // The unsigned cast keeps the bit pattern and the shift fixes the byte order on any
            // host: -2 is 0xFFFE, stored as FE FF, matching SampleEndian below.
            const auto v = static_cast<std::uint16_t>(sample->values[k]);
            block[2 * k] = static_cast<std::uint8_t>(v);
            block[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        record.DataType = EncoderKitDataType_CompressedSample;
        record.pData = block.get();
        record.Size = static_cast<std::uint32_t>(2 * count);
        record.Quality = clamped;
        record.Fs = EncoderKit_SampleRate;
        record.SampleEndian = EncoderKitEndian_Little;
        // Moving the pointer leaves the array where it is, so the address in pData stays valid
        // even when `blocks` reallocates.
        blocks.push_back(std::move(block));
    }

    EncoderKitHandle raw = nullptr;
    std::uint32_t frames = 0;
    const EncoderKitStatus status =
        EncoderKit_Start(&raw, records.data(), static_cast<std::uint32_t>(records.size()), 0, &frames);
    // Takes ownership before the status is checked, so a handle left by a failed start is closed
    // too; a null one is skipped.
    const std::unique_ptr<EncoderKitEncoder, HandleCloser> handle(raw);
    if (status != EncoderKitStatus_Success || !handle)
        return refused(status);

    Signal signal;
    try {
        signal.assign(2 * static_cast<std::size_t>(frames), 0);
    } catch (const std::bad_alloc &) {
        return refused(EncoderKitStatus_OutOfMemory);
    }
    // The call takes no index: the handle keeps the place, so it is called once per frame, in
    // order. Frame 3 fills elements 6 (left) and 7 (right).
    for (std::size_t i = 0; i < frames; ++i)
        EncoderKit_GetSample(handle.get(), &signal[2 * i], &signal[2 * i + 1]);
    return signal;
}

audio::AudioResult<void> writeWAV(std::span<const qint16> signal, const QString &path)
{
    auto file = audio::AudioFile::create(path, audio::AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kSignalRate});
    if (!file)
        return std::unexpected(file.error());
    // Counts whole frames, so an odd last value is dropped: 7 values give 3 frames.
    const auto frames = static_cast<qint64>(signal.size() / 2);
    // An empty signal skips the write, yet the file is still created and closed.
    if (frames > 0) {
        if (auto written = file->write(signal.data(), frames); !written)
            return std::unexpected(written.error());
    }
    // Closed explicitly so that an error showing up only at this point reaches the caller.
    if (auto closed = file->close(); !closed)
        return std::unexpected(closed.error());
    return {};
}

} // namespace SignalEncoder

} // namespace tarnwick::transfer
