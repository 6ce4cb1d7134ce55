/*
 * Finds transfer signals in stereo audio and turns each back into slot records, checking it at
 * every layer. A signal begins at the first loud frame; its training tone sets offset and gain,
 * its sync word fixes the frame position, and from there dibits become bytes, bytes become blocks
 * and blocks become records. Decoder keeps the calibration, the reading position and the block
 * number as shared state, which decodeOne() sets up before the first block is read. Any error ends
 * the whole run, so earlier signals are not returned beside a later broken one. The numbers,
 * layouts and value reduction come from the header shared with the encoder.
 */
#include "transfer/encoderkit/signaldecoder.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "transfer/encoderkit/encoderkit.h"
#include "transfer/encoderkit/signalformat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tarnwick::transfer::encoderkit {

QString errorMessage(const SignalDecoderError &error)
{
    QString text;
    // There is no default case, so a compiler can warn when a new kind has no text.
    switch (error.kind) {
    case SignalDecoderError::Kind::wrongFormat:
        text = QStringLiteral("The audio is not a 2-channel 44,100 Hz transfer signal");
        break;
    case SignalDecoderError::Kind::noSignal:
        text = QStringLiteral("No transfer signal was found");
        break;
    case SignalDecoderError::Kind::badPreamble:
        text = QStringLiteral("The signal's training tone is unreadable");
        break;
    case SignalDecoderError::Kind::noSync:
        text = QStringLiteral("The signal's sync word is missing");
        break;
    case SignalDecoderError::Kind::badBlock:
        text = QStringLiteral("A block of the signal is malformed");
        break;
    case SignalDecoderError::Kind::badChecksum:
        text = QStringLiteral("A block of the signal fails its checksum");
        break;
    case SignalDecoderError::Kind::outOfSequence:
        text = QStringLiteral("A block of the signal is missing or out of order");
        break;
    case SignalDecoderError::Kind::badRecord:
        text = QStringLiteral("A record of the signal holds invalid values");
        break;
    case SignalDecoderError::Kind::sampleChecksum:
        text = QStringLiteral("A sample of the signal fails its checksum");
        break;
    case SignalDecoderError::Kind::truncated:
        text = QStringLiteral("The signal ends before it is complete");
        break;
    case SignalDecoderError::Kind::tooLarge:
        text = QStringLiteral("The signal holds more data than fits in memory");
        break;
    }
    return QStringLiteral("%1 (at frame %2).").arg(text).arg(error.frame);
}

QString errorMessage(const SignalDecodeError &error)
{
    if (const auto *decoder = std::get_if<SignalDecoderError>(&error))
        return errorMessage(*decoder);
    if (const auto *file = std::get_if<audio::AudioFileError>(&error))
        return file->message;
    // The only alternative left after the two tests, so std::get does not throw here.
    return audio::errorMessage(std::get<audio::AudioAnalyzerError>(error));
}

namespace {

using namespace signal;
using Kind = SignalDecoderError::Kind;

// Anything louder than this (a tenth of full scale) starts a signal.
constexpr float kDetectLevel = 0.1f;
// Training frames left out of calibration at each end, so that a start seen a
// few frames early or late does not matter.
constexpr qint64 kCalibrationMargin = 64;
// How far the sync word may lie from where the training tone says.
constexpr qint64 kSyncSearch = 16;
// A symbol must lie within a third of the outer level of where it belongs.
constexpr float kTolerance = 1.0f / 3.0f;

// One channel's correction: (value - offset) * scale puts the outer levels at 1 and -1. Each
// channel has its own, so left and right may differ in loudness.
struct Calibration
{
    float offset = 0;
    float scale = 1; // 1 / the outer level
};

struct Block
{
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    // Where the block's first marker begins, for error reports.
    qint64 frame = 0;
};

// Works on a view and copies nothing, so the audio must outlive it. T is qint16 or float, and at()
// is the only place that treats them differently.
template <typename T>
class Decoder
{
public:
    explicit Decoder(std::span<const T> data)
        : m_data(data)
        , m_frames(static_cast<qint64>(data.size() / 2))
    {
    }

    std::expected<std::vector<DecodedSignal>, SignalDecoderError> run()
    {
        std::vector<DecodedSignal> signals;
        qint64 position = 0;
        for (;;) {
            const qint64 start = findStart(position);
            if (start < 0)
                break;
            // Each successful decode ends after its start, so the search always moves forward.
            auto decoded = decodeOne(start);
            if (!decoded)
                return std::unexpected(decoded.error());
            // The search goes on straight after the end block. The silent lead-out is passed over
            // because it stays below the detection level.
            position = decoded->endFrame;
            signals.push_back(std::move(*decoded));
        }
        if (signals.empty())
            return std::unexpected(SignalDecoderError{Kind::noSignal, 0});
        return signals;
    }

private:
    float at(qint64 frame, int channel) const
    {
        const T v = m_data[static_cast<std::size_t>(frame * 2 + channel)];
        // Brings 16-bit values to the range from -1 to just below 1, so that the levels and
        // tolerances fit both types.
        if constexpr (std::is_same_v<T, qint16>)
            return static_cast<float>(v) / 32768.0f;
        else
            return v;
    }

    float normalised(qint64 frame, int channel) const
    {
        const Calibration &c = m_calibration[static_cast<std::size_t>(channel)];
        return (at(frame, channel) - c.offset) * c.scale;
    }

    // Only a louder value counts, in either channel: 3277 of 32768 is above a tenth and starts a
    // signal, 3276 does not. Returns -1 when the rest is quiet.
    qint64 findStart(qint64 from) const
    {
        for (qint64 i = from; i < m_frames; ++i) {
            if (std::fabs(at(i, 0)) > kDetectLevel || std::fabs(at(i, 1)) > kDetectLevel)
                return i;
        }
        return -1;
    }

    static std::unexpected<SignalDecoderError> fail(Kind kind, qint64 frame)
    {
        return std::unexpected(SignalDecoderError{kind, frame});
    }

    // The training tone sits at the outer levels; the mean of the frames
    // above and below its middle gives each channel's offset and gain.
    bool calibrate(qint64 start)
    {
        const qint64 first = start + kCalibrationMargin;
        const qint64 last = start + kTrainingFrames - kCalibrationMargin;
        for (int channel = 0; channel < 2; ++channel) {
            double sum = 0;
            for (qint64 i = first; i < last; ++i)
                sum += at(i, channel);
            // The mean only separates high from low frames. It need not be the true centre, since
            // the two groups are averaged separately afterwards.
            const double middle = sum / static_cast<double>(last - first);
            double hi = 0, lo = 0;
            qint64 nHi = 0, nLo = 0;
            for (qint64 i = first; i < last; ++i) {
                const double v = at(i, channel);
                if (v > middle) {
                    hi += v;
                    ++nHi;
                } else {
                    lo += v;
                    ++nLo;
                }
            }
            // A constant value has nothing above its mean and is refused, which also keeps the
            // divisions below from dividing by zero.
            if (nHi == 0 || nLo == 0)
                return false;
            hi /= static_cast<double>(nHi);
            lo /= static_cast<double>(nLo);
            const double outer = (hi - lo) / 2;
            // An outer level of 0.05 or less is too weak. Written as a negated comparison so that
            // a NaN fails as well.
            if (!(outer > kDetectLevel / 2))
                return false;
            // Means of 0.85 and -0.75 give offset 0.05 and outer level 0.8, hence scale 1.25. The
            // value 0.85 then becomes 1.
            m_calibration[static_cast<std::size_t>(channel)] =
                Calibration{static_cast<float>((hi + lo) / 2), static_cast<float>(1.0 / outer)};
            for (qint64 i = first; i < last; ++i) {
                // Every frame has to lie near 1 or -1. Music or speech that was merely loud enough
                // to look like a start is normally stopped here.
                if (!(std::fabs(std::fabs(normalised(i, channel)) - 1.0f) < kTolerance))
                    return false;
            }
        }
        return true;
    }

    // True when each sync frame is near the expected sign on the left and near the opposite sign
    // on the right. The caller must make sure that the whole word lies within the audio.
    bool syncAt(qint64 p) const
    {
        for (std::size_t k = 0; k < kSyncWord.size(); ++k) {
            const auto frame = p + static_cast<qint64>(k);
            const auto sign = static_cast<float>(kSyncWord[k]);
            if (!(std::fabs(normalised(frame, 0) - sign) < kTolerance)
                || !(std::fabs(normalised(frame, 1) + sign) < kTolerance))
                return false;
        }
        return true;
    }

    unsigned dibit(qint64 frame, int channel) const
    {
        const float y = normalised(frame, channel);
        // The cuts at -2/3, 0 and 2/3 part the range into four levels; 0.4 is level 2. Nothing is
        // refused for lying close to a cut, as a wrong dibit is left for the block checks to find.
        const int level = y < -2.0f / 3.0f ? 0 : y < 0.0f ? 1 : y < 2.0f / 3.0f ? 2 : 3;
        return kDibitOfLevel[static_cast<std::size_t>(level)];
    }

    std::expected<void, SignalDecoderError> readBytes(std::uint8_t *out, std::size_t count)
    {
        // Checked for the whole request first, so a read that would run over the end takes nothing
        // and at() stays within the data.
        if (m_frames - m_position < static_cast<qint64>(count * kFramesPerByte))
            return fail(Kind::truncated, m_frames);
        for (std::size_t i = 0; i < count; ++i) {
            const qint64 f = m_position;
            // Dibits 2, 3, 1 and 0 give 10 11 01 00, which is 0xB4.
            out[i] = static_cast<std::uint8_t>((dibit(f, 0) << 6) | (dibit(f, 1) << 4)
                                               | (dibit(f + 1, 0) << 2) | dibit(f + 1, 1));
            m_position += kFramesPerByte;
        }
        return {};
    }

    // Reads a block in two steps, because the payload's length stands in its header. On success
    // m_position is just behind the checksum and m_sequence is one higher.
    std::expected<Block, SignalDecoderError> readBlock()
    {
        Block block;
        block.frame = m_position;
        std::array<std::uint8_t, kBlockHeaderBytes> header{};
        if (auto ok = readBytes(header.data(), header.size()); !ok)
            return std::unexpected(ok.error());
        // The markers are not whitened, so lost alignment shows before anything is descrambled.
        if (header[0] != kMarker0 || header[1] != kMarker1)
            return fail(Kind::badBlock, block.frame);
        // One scrambler serves the header and the rest of the block without a restart, matching
        // the single run over the stream in BlockWriter::seal().
        Scrambler scrambler;
        for (std::size_t i = 2; i < header.size(); ++i)
            header[i] ^= scrambler.next();
        const std::size_t length = getU16(header.data() + 4);
        // The checksum has not been verified yet, so the length may be damaged. It must be limited
        // before it decides how much goes into the fixed buffer below.
        if (length > kMaxPayloadBytes)
            return fail(Kind::badBlock, block.frame);

        std::array<std::uint8_t, kBlockHeaderBytes + kMaxPayloadBytes + kBlockCrcBytes> raw{};
        std::copy(header.begin(), header.end(), raw.begin());
        if (auto ok = readBytes(raw.data() + kBlockHeaderBytes, length + kBlockCrcBytes); !ok)
            return std::unexpected(ok.error());
        for (std::size_t i = kBlockHeaderBytes; i < kBlockHeaderBytes + length + kBlockCrcBytes; ++i)
            raw[i] ^= scrambler.next();
        const std::uint32_t crc = getU32(raw.data() + kBlockHeaderBytes + length);
        // Covers type to payload after descrambling, the same bytes the encoder summed.
        if (crc32(raw.data() + 2, kBlockHeaderBytes - 2 + length) != crc)
            return fail(Kind::badChecksum, block.frame);
        // Tested after the checksum, so a damaged number is reported as damage and only an intact
        // block can be called out of order.
        if (getU32(raw.data() + 6) != m_sequence)
            return fail(Kind::outOfSequence, block.frame);
        ++m_sequence;
        block.type = raw[2];
        if (raw[3] != 0 || block.type < kHeaderBlock || block.type > kEndBlock)
            return fail(Kind::badBlock, block.frame);
        block.payload.assign(raw.begin() + kBlockHeaderBytes, raw.begin() + kBlockHeaderBytes + length);
        return block;
    }

    // A wrong type means a block the layout does not allow here, and a wrong size means contents
    // that do not fit the record. They are reported as different errors.
    std::expected<Block, SignalDecoderError> expectBlock(std::uint8_t type, std::size_t payloadSize)
    {
        auto block = readBlock();
        if (!block)
            return block;
        if (block->type != type)
            return fail(Kind::badBlock, block->frame);
        if (block->payload.size() != payloadSize)
            return fail(Kind::badRecord, block->frame);
        return block;
    }

    std::expected<void, SignalDecoderError> readSampleData(DecodedRecord &record, std::uint32_t count,
                                                           std::uint32_t expectedCrc, qint64 recordFrame)
    {
        const auto quality = static_cast<unsigned>(record.quality);
        // A count beyond what the remaining frames can carry is cut off here,
        // before anything is allocated for it.
        const auto bytesLeft = static_cast<std::uint64_t>((m_frames - m_position) / kFramesPerByte);
        // Worked out in 64 bits, since count can be any 32-bit number. 1000 values at 12 bits need
        // 12,000 bits; 1499 bytes hold only 11,992 and are refused. Headers and checksums are not
        // counted, so readBytes() may still find the end later.
        if (std::uint64_t{count} * quality > bytesLeft * 8)
            return fail(Kind::truncated, m_frames);
        record.samples.reserve(count);

        std::uint32_t crc = 0;
        std::array<std::uint8_t, 2 * kValuesPerDataBlock> restored{};
        for (std::uint32_t first = 0; first < count; first += kValuesPerDataBlock) {
            // Splits the values as the encoder does, and so knows the exact payload size to ask
            // for.
            const std::size_t n = std::min<std::size_t>(kValuesPerDataBlock, count - first);
            auto block = expectBlock(kDataBlock, packedBytes(n, quality));
            if (!block)
                return std::unexpected(block.error());
            // Started afresh for each block, so the zero bits that pad the last byte are dropped.
            std::uint32_t acc = 0;
            unsigned bits = 0;
            std::size_t in = 0;
            for (std::size_t k = 0; k < n; ++k) {
                // Fetches bytes until one whole code is there. At most 15 bits are waiting when 8
                // more arrive, which fits easily in 32.
                while (bits < quality) {
                    acc = (acc << 8) | block->payload[in++];
                    bits += 8;
                }
                bits -= quality;
                auto code = static_cast<std::int32_t>((acc >> bits) & ((1u << quality) - 1u));
                acc &= (1u << bits) - 1u;
                // Extends the sign of a code whose top bit is set: at 12 bits, 0xFFF is 4095, and
                // 4095 - 4096 gives -1.
                if (code & (1 << (quality - 1)))
                    code -= 1 << quality;
                const std::int16_t v = restoredValue(code, quality);
                record.samples.push_back(v);
                // Laid out as in the encoder, because the checksum runs over these bytes of the
                // restored values.
                putU16(restored.data() + 2 * k, static_cast<std::uint16_t>(v));
            }
            crc = crc32(restored.data(), 2 * n, crc);
        }
        // This checksum spans all data blocks of the sample, so the error points to the record
        // block instead of to one of them.
        if (crc != expectedCrc)
            return fail(Kind::sampleChecksum, recordFrame);
        return {};
    }

    std::expected<DecodedRecord, SignalDecoderError> readRecord()
    {
        auto block = expectBlock(kRecordBlock, kRecordPayloadBytes);
        if (!block)
            return std::unexpected(block.error());
        const std::uint8_t *p = block->payload.data();
        DecodedRecord record;
        record.slot = p[1];
        record.quality = p[2];
        const std::uint32_t count = getU32(p + 4);
        const std::uint32_t rate = getU32(p + 8);
        record.sampleRate = static_cast<int>(rate);
        // These two rules hold for both kinds of record and are tested before the kind is known.
        if (p[1] >= EncoderKit_SlotCount || p[3] != 0)
            return fail(Kind::badRecord, block->frame);
        if (p[0] == kRecordErase) {
            record.kind = DecodedRecord::Kind::erase;
            // An erase carries nothing but its slot, so each other field has to be zero.
            if (p[2] != 0 || count != 0 || rate != 0 || getU32(p + 12) != 0)
                return fail(Kind::badRecord, block->frame);
            return record;
        }
        if (p[0] != kRecordSample || p[2] < EncoderKit_MinQuality || p[2] > EncoderKit_MaxQuality
            || rate != EncoderKit_SampleRate)
            return fail(Kind::badRecord, block->frame);
        record.kind = DecodedRecord::Kind::sample;
        // The data blocks follow directly, and m_position already stands on the first. A count of
        // 0 is valid: no data block is read and the checksum has to be 0.
        if (auto data = readSampleData(record, count, getU32(p + 12), block->frame); !data)
            return std::unexpected(data.error());
        return record;
    }

    // Runs the steps in a fixed order: calibration before the sync search, which compares
    // normalised values, and the search before the first block, which needs an exact position.
    std::expected<DecodedSignal, SignalDecoderError> decodeOne(qint64 start)
    {
        // Enough for the training tone and for a sync word at the latest place searched, so
        // calibrate() and syncAt() can read without checks of their own.
        if (m_frames - start < static_cast<qint64>(kTrainingFrames) + kSyncSearch + kSyncFrames)
            return fail(Kind::truncated, m_frames);
        if (!calibrate(start))
            return fail(Kind::badPreamble, start);
        const qint64 expected = start + kTrainingFrames;
        qint64 sync = -1;
        // If quiet first frames made the start appear 3 frames late, the word is found 3 frames
        // before the expected place. The earliest match is taken.
        for (qint64 p = expected - kSyncSearch; p <= expected + kSyncSearch; ++p) {
            if (syncAt(p)) {
                sync = p;
                break;
            }
        }
        if (sync < 0)
            return fail(Kind::noSync, expected);

        DecodedSignal decoded;
        decoded.firstFrame = start;
        m_position = sync + kSyncFrames;
        // Block numbers start again at 0 in every signal.
        m_sequence = 0;

        auto header = expectBlock(kHeaderBlock, kHeaderPayloadBytes);
        if (!header)
            return std::unexpected(header.error());
        const std::uint8_t *h = header->payload.data();
        // Read before the checks, but used only after they have passed.
        const std::size_t recordCount = h[5];
        if (!std::equal(kMagic.begin(), kMagic.end(), h) || h[4] != kFormatVersion || recordCount < 1
            || recordCount > EncoderKit_MaxRecords || h[6] != 0 || h[7] != 0)
            return fail(Kind::badRecord, header->frame);

        for (std::size_t i = 0; i < recordCount; ++i) {
            auto record = readRecord();
            if (!record)
                return std::unexpected(record.error());
            decoded.records.push_back(std::move(*record));
        }

        // Taken before the end block is read, since reading it raises m_sequence. The encoder's
        // count leaves the end block out in the same way.
        const std::uint32_t blocksBefore = m_sequence;
        auto end = expectBlock(kEndBlock, kEndPayloadBytes);
        if (!end)
            return std::unexpected(end.error());
        if (getU32(end->payload.data()) != blocksBefore)
            return fail(Kind::badRecord, end->frame);
        // The first frame after the end block, from which run() goes on searching.
        decoded.endFrame = m_position;
        return decoded;
    }

    std::span<const T> m_data;
    qint64 m_frames;
    std::array<Calibration, 2> m_calibration{};
    qint64 m_position = 0;
    std::uint32_t m_sequence = 0;
};

// Turns an allocation failure anywhere in decoding into an ordinary error, so callers need no
// exception handling for it.
template <typename T>
std::expected<std::vector<DecodedSignal>, SignalDecoderError> decodeFrames(std::span<const T> interleaved)
{
    try {
        return Decoder<T>(interleaved).run();
    } catch (const std::bad_alloc &) {
        return std::unexpected(SignalDecoderError{Kind::tooLarge, 0});
    }
}

} // namespace

namespace SignalDecoder {

std::expected<std::vector<DecodedSignal>, SignalDecoderError> decode(std::span<const qint16> interleaved)
{
    return decodeFrames(interleaved);
}

std::expected<std::vector<DecodedSignal>, SignalDecoderError> decode(std::span<const float> interleaved)
{
    return decodeFrames(interleaved);
}

std::expected<std::vector<DecodedSignal>, SignalDecodeError> decodeWAV(const QString &path)
{
    auto file = audio::AudioFile::openRead(path);
    if (!file)
        return std::unexpected(file.error());
    // Tested before any audio is loaded. Nothing is resampled or mixed down, so other formats are
    // refused.
    if (file->channels() != 2 || file->sampleRate() != EncoderKit_SignalRate)
        return std::unexpected(SignalDecoderError{Kind::wrongFormat, 0});

    std::vector<float> frames;
    try {
        // The stated length only sizes the allocation, and a negative one counts as 0. How much is
        // really taken is decided by the loop, which runs until a read returns no frames.
        frames.reserve(static_cast<std::size_t>(std::max<qint64>(file->frames(), 0) * 2));
        auto buffer = audio::FrameBuffer::make(audio::kReadChunkFrames, 2);
        if (!buffer)
            return std::unexpected(audio::AudioAnalyzerError::bufferAllocation);
        for (;;) {
            auto got = file->read(buffer->data(), audio::kReadChunkFrames);
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0)
                break;
            // The read reports frames, so twice as many values are appended; a short last chunk
            // adds only what was read.
            frames.insert(frames.end(), buffer->data(), buffer->data() + *got * 2);
        }
    } catch (const std::bad_alloc &) {
        return std::unexpected(audio::AudioAnalyzerError::bufferAllocation);
    }
    auto decoded = decode(std::span<const float>(frames));
    if (!decoded)
        return std::unexpected(decoded.error());
    // Moved, because the result has another error type than decoded and the records would be
    // copied otherwise.
    return std::move(*decoded);
}

// Gives the value a slot would hold after a transfer at this quality, through the same two
// functions the encoder uses for its checksum. Qualities outside the range are brought to its
// nearest end: 5 acts as 8 and 20 as 16.
qint16 reducedValue(qint16 value, int quality)
{
    const auto q = static_cast<unsigned>(std::clamp(quality, int{EncoderKit_MinQuality}, int{EncoderKit_MaxQuality}));
    return restoredValue(reducedCode(value, q), q);
}

} // namespace SignalDecoder

} // namespace tarnwick::transfer::encoderkit
