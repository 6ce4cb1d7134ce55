/*
 * Encodes sample and erase records into framed, checksummed and whitened blocks, then plays those
 * bytes out as stereo frames. Start first checks every record and works out the exact stream size,
 * then writes a header block, one record block for each record with its data blocks behind it, and
 * an end block. The finished bytes live in the handle, and each GetSample call turns the handle's
 * position into silence, training tone, sync word or a quarter of the bits pairwise from a byte.
 * The position only moves forward, so a handle gives its signal once.
 */
#include "transfer/encoderkit/encoderkit.h"

#include "transfer/encoderkit/signalformat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using namespace tarnwick::transfer::encoderkit::signal;

// The whole byte stream is built at start, so the frame count is exact and
// the records' data is no longer read afterwards; frames are then made from
// it on demand. At 2 frames a byte this is a sixth of the signal's size.
struct EncoderKitEncoder
{
    // All blocks back to back, without the preamble and lead-out, which GetSample makes from the
    // position alone.
    std::vector<std::uint8_t> bytes;
    std::uint32_t frameCount = 0;
    // Number of the next frame, counted from the start of the lead-in; it stops at frameCount.
    std::uint32_t position = 0;
};

namespace {

struct FrameValues
{
    std::int16_t left = 0;
    std::int16_t right = 0;
};

// The two frames of every byte value, looked up rather than worked out at
// every frame.
constexpr std::array<std::array<FrameValues, kFramesPerByte>, 256> makeFramesOfByte()
{
    std::array<std::array<FrameValues, kFramesPerByte>, 256> frames{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // The top two bits go to the left channel of the first frame, the lowest two to the right
        // channel of the second. Byte 0xB4 is 10 11 01 00, so the first frame carries 2 and 3, the
        // second 1 and 0. The decoder puts them together in the same order.
        frames[byte][0] = {dibitValue(byte >> 6), dibitValue(byte >> 4)};
        frames[byte][1] = {dibitValue(byte >> 2), dibitValue(byte)};
    }
    return frames;
}

constexpr auto kFramesOfByte = makeFramesOfByte();

// bytes has a meaning only when status is Success; every failure returns it as 0.
struct Checked
{
    EncoderKitStatus status = EncoderKitStatus_Success;
    std::uint64_t bytes = 0;
};

std::uint64_t blockBytes(std::uint64_t payload)
{
    return kBlockHeaderBytes + payload + kBlockCrcBytes;
}

// Must split the values just as writeSampleAt() does, or the announced frame count would not match
// the stream. One value beyond a full block costs a further block with its own header and
// checksum; no values give no data blocks.
std::uint64_t sampleDataBytes(std::uint64_t values, unsigned quality)
{
    const std::uint64_t full = values / kValuesPerDataBlock;
    const std::uint64_t rest = values % kValuesPerDataBlock;
    std::uint64_t total = full * blockBytes(packedBytes(kValuesPerDataBlock, quality));
    if (rest > 0)
        total += blockBytes(packedBytes(rest, quality));
    return total;
}

// Checks every record in order and sums the bytes of the stream it gives.
Checked check(const EncoderKitData *records, std::uint32_t count)
{
    Checked result;
    // The sum is 64 bits wide because 109 records of nearly 4 GiB each go far beyond 32 bits.
    // Start compares the result with the 32-bit limit later.
    result.bytes = blockBytes(kHeaderPayloadBytes) + blockBytes(kEndPayloadBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const EncoderKitData &r = records[i];
        if (r.DataType != EncoderKitDataType_CompressedSample && r.DataType != EncoderKitDataType_Erase)
            return {EncoderKitStatus_IllegalDataType, 0};
        if (r.Number >= EncoderKit_SlotCount)
            return {EncoderKitStatus_SlotOutOfRange, 0};
        // Each record has one record block, even an erase or a sample without values.
        result.bytes += blockBytes(kRecordPayloadBytes);
        // The remaining fields of an erase record are not looked at, so a caller may leave them
        // unset.
        if (r.DataType == EncoderKitDataType_Erase)
            continue;
        if (r.Quality < EncoderKit_MinQuality || r.Quality > EncoderKit_MaxQuality)
            return {EncoderKitStatus_QualityOutOfRange, 0};
        // An empty sample may have a null pData, since no value is then read from it. An odd Size
        // would leave half a value at the end.
        if (r.Size % 2 != 0 || (r.Size > 0 && !r.pData) || r.Fs != EncoderKit_SampleRate
            || (r.SampleEndian != EncoderKitEndian_Little && r.SampleEndian != EncoderKitEndian_Big))
            return {EncoderKitStatus_InvalidSampleData, 0};
        result.bytes += sampleDataBytes(r.Size / 2, r.Quality);
    }
    return result;
}

// Blocks are laid out in the stream in sequence order. A block's payload is
// made in place: reserve() gives it room and its number, seal() frames it
// once the payload is there, which may be after later blocks were added.
class BlockWriter
{
public:
    // Holds an offset rather than a pointer, because a later reserve() may move the vector's
    // storage.
    struct Reserved
    {
        std::size_t start = 0;
        std::size_t size = 0;
        std::uint32_t sequence = 0;
    };

    explicit BlockWriter(std::vector<std::uint8_t> &out)
        : m_out(out)
    {
    }

    Reserved reserve(std::size_t size)
    {
        // The number is given out here and not in seal(), so a block sealed late still has the
        // number that fits its place in the stream.
        const Reserved block{m_out.size(), size, m_sequence++};
        // The new bytes are zero until the payload and the frame are written over them.
        m_out.resize(block.start + kBlockHeaderBytes + size + kBlockCrcBytes);
        return block;
    }

    // The pointer is good only until the next reserve() or add().
    std::uint8_t *payload(const Reserved &block) { return m_out.data() + block.start + kBlockHeaderBytes; }

    // To be called once for each block, with the payload complete: the checksum covers it, and a
    // second call would whiten bytes that are whitened already.
    void seal(const Reserved &block, std::uint8_t type)
    {
        std::uint8_t *b = m_out.data() + block.start;
        b[0] = kMarker0;
        b[1] = kMarker1;
        b[2] = type;
        b[3] = 0;
        putU16(b + 4, static_cast<std::uint32_t>(block.size));
        putU32(b + 6, block.sequence);
        // The checksum starts at the type byte, leaving out the two markers, and is taken before
        // whitening. The decoder therefore has to undo the whitening first.
        putU32(b + kBlockHeaderBytes + block.size, crc32(b + 2, kBlockHeaderBytes - 2 + block.size));
        const auto &stream = whitening();
        const std::size_t whitened = kBlockHeaderBytes - 2 + block.size + kBlockCrcBytes;
        // The markers stay plain so that the decoder can test them before it descrambles anything.
        // The checksum itself is whitened too, and each block starts again at the beginning of the
        // whitening stream.
        for (std::size_t i = 0; i < whitened; ++i)
            b[2 + i] ^= stream[i];
    }

    void add(std::uint8_t type, const std::uint8_t *payload, std::size_t size)
    {
        const Reserved block = reserve(size);
        // An empty payload may come with a null pointer, which memcpy must not be given.
        if (size > 0)
            std::memcpy(this->payload(block), payload, size);
        seal(block, type);
    }

    // Counts reserved blocks as well, whether or not they are sealed yet.
    std::uint32_t blocksWritten() const { return m_sequence; }

private:
    std::vector<std::uint8_t> &m_out;
    std::uint32_t m_sequence = 0;
};

// The record's values in native form, whatever their byte order.
void readValues(const EncoderKitData &r, std::size_t first, std::size_t n, std::int16_t *values)
{
    // first and n count values, not bytes, so value 3 starts at byte 6.
    const std::uint8_t *p = r.pData + 2 * first;
    if (r.SampleEndian == EncoderKitEndian_Big) {
        // Bytes 0x12 0x34 give 0x1234 here; the other branch gets the same value from 0x34 0x12.
        // Working with shifts makes the result independent of the byte order of the machine.
        for (std::size_t k = 0; k < n; ++k)
            values[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((p[2 * k] << 8) | p[2 * k + 1]));
    } else {
        for (std::size_t k = 0; k < n; ++k)
            values[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((p[2 * k + 1] << 8) | p[2 * k]));
    }
}

// Values reduced to `Quality` bits, packed most significant bit first; the
// last byte is padded with zero bits.
template <unsigned Quality>
std::size_t pack(const std::int32_t *codes, std::size_t n, std::uint8_t *out)
{
    // Negative codes are stored as the low Quality bits of their two's complement: at 12 bits, -1
    // becomes 0xFFF. The decoder extends the sign again.
    constexpr std::uint32_t mask = (1u << Quality) - 1u;
    std::size_t written = 0;
    if constexpr (Quality == 16) {
        for (std::size_t k = 0; k < n; ++k) {
            const auto code = static_cast<std::uint32_t>(codes[k]) & mask;
            out[2 * k] = static_cast<std::uint8_t>(code >> 8);
            out[2 * k + 1] = static_cast<std::uint8_t>(code);
        }
        written = 2 * n;
    } else if constexpr (Quality == 8) {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(codes[k]) & mask);
        written = n;
    } else {
        std::uint32_t acc = 0;
        unsigned bits = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // acc holds at most 7 bits left from before plus 15 new ones, so 32 bits are enough.
            // At 12 bits, 0xABC gives byte 0xAB and keeps 0xC; 0xDEF then makes 0xCDEF and gives
            // 0xCD and 0xEF.
            acc = (acc << Quality) | (static_cast<std::uint32_t>(codes[k]) & mask);
            bits += Quality;
            while (bits >= 8) {
                bits -= 8;
                out[written++] = static_cast<std::uint8_t>(acc >> bits);
            }
            // Drops the bits already written, so that only the unwritten ones are shifted up next
            // time.
            acc &= (1u << bits) - 1u;
        }
        // The left-over bits move to the top of the last byte. A single 9-bit 0x1FF gives 0xFF and
        // then 0x80.
        if (bits > 0)
            out[written++] = static_cast<std::uint8_t>(acc << (8 - bits));
    }
    return written;
}

// One pass over the values: the data blocks are made as the record's
// checksum of the restored values runs, and the record block, which comes
// before them, is framed once that checksum is known.
template <unsigned Quality>
void writeSampleAt(BlockWriter &writer, const EncoderKitData &r)
{
    const std::size_t count = r.Size / 2;
    // Reserved before the loop so that the record block lies ahead of its data blocks and has a
    // lower number than they have.
    const BlockWriter::Reserved recordBlock = writer.reserve(kRecordPayloadBytes);

    std::uint32_t sampleCrc = 0;
    std::int16_t values[kValuesPerDataBlock];
    std::int32_t codes[kValuesPerDataBlock];
    std::uint8_t restored[2 * kValuesPerDataBlock];
    for (std::size_t first = 0; first < count; first += kValuesPerDataBlock) {
        // Only the last block can be shorter. With a count of 0 the loop does not run, and the
        // record goes out with a checksum of 0.
        const std::size_t n = std::min(kValuesPerDataBlock, count - first);
        readValues(r, first, n, values);
        for (std::size_t k = 0; k < n; ++k) {
            // The checksum is taken over what the receiver will restore, not over the original
            // values, because the bits lost by the reduction cannot be recovered there.
            codes[k] = reducedCode(values[k], Quality);
            putU16(restored + 2 * k, static_cast<std::uint16_t>(restoredValue(codes[k], Quality)));
        }
        // Passing the previous result in makes one running checksum over all blocks of the sample.
        sampleCrc = crc32(restored, 2 * n, sampleCrc);
        const BlockWriter::Reserved dataBlock = writer.reserve(packedBytes(n, Quality));
        pack<Quality>(codes, n, writer.payload(dataBlock));
        writer.seal(dataBlock, kDataBlock);
    }

    // Fetched only now, since the reserve() calls in the loop may have moved the storage.
    std::uint8_t *record = writer.payload(recordBlock);
    std::memset(record, 0, kRecordPayloadBytes);
    // Byte 3 stays 0, which the decoder insists on. Count, rate and checksum follow at 4, 8 and
    // 12.
    record[0] = kRecordSample;
    record[1] = static_cast<std::uint8_t>(r.Number);
    record[2] = static_cast<std::uint8_t>(Quality);
    putU32(record + 4, static_cast<std::uint32_t>(count));
    putU32(record + 8, r.Fs);
    putU32(record + 12, sampleCrc);
    writer.seal(recordBlock, kRecordBlock);
}

// Turns the run-time quality into a template argument, so that the masks and shifts in the packing
// loops are constants. The fold tries the qualities in turn and stops at the first match: 12
// matches when Qualities is 4, as 8 + 4.
template <unsigned... Qualities>
void writeSampleOf(BlockWriter &writer, const EncoderKitData &r, std::integer_sequence<unsigned, Qualities...>)
{
    // The record was checked: its quality is one of these.
    (void)((r.Quality == EncoderKit_MinQuality + Qualities
                ? (writeSampleAt<EncoderKit_MinQuality + Qualities>(writer, r), true)
                : false)
           || ...);
}

void writeSample(BlockWriter &writer, const EncoderKitData &r)
{
    writeSampleOf(writer, r, std::make_integer_sequence<unsigned, EncoderKit_MaxQuality - EncoderKit_MinQuality + 1>{});
}

// Everything after the slot number stays zero; the decoder refuses an erase record with any other
// value there.
void writeErase(BlockWriter &writer, const EncoderKitData &r)
{
    std::uint8_t record[kRecordPayloadBytes] = {};
    record[0] = kRecordErase;
    record[1] = static_cast<std::uint8_t>(r.Number);
    writer.add(kRecordBlock, record, sizeof record);
}

} // namespace

extern "C" {

EncoderKitStatus EncoderKit_Start(EncoderKitHandle *handle, const EncoderKitData *records,
                                  std::uint32_t count, std::uint32_t flags, std::uint32_t *frameCount)
{
    // Both output pointers are needed before anything can be reported. From here on *handle is
    // null on each failure, while *frameCount is written only on success.
    if (!handle || !frameCount)
        return EncoderKitStatus_InvalidArgument;
    *handle = nullptr;
    if (flags != 0)
        return EncoderKitStatus_InvalidArgument;
    // Tested before the records pointer, so no records at a null pointer count as a wrong item
    // count, not as an invalid argument.
    if (count < 1 || count > EncoderKit_MaxRecords)
        return EncoderKitStatus_WrongItemCount;
    if (!records)
        return EncoderKitStatus_InvalidArgument;

    const Checked checked = check(records, count);
    if (checked.status != EncoderKitStatus_Success)
        return checked.status;
    // Two frames for each stream byte, with the fixed parts before and after: 100 bytes add 200
    // frames.
    const std::uint64_t frames =
        std::uint64_t{kPreambleFrames} + checked.bytes * kFramesPerByte + kLeadOutFrames;
    if (frames > std::numeric_limits<std::uint32_t>::max())
        return EncoderKitStatus_OutOfMemory;

    // Exceptions must not leave a function that C code calls. If memory runs out, the unique_ptr
    // frees the encoder and *handle stays null.
    try {
        auto encoder = std::make_unique<EncoderKitEncoder>();
        // The size is known exactly, so the stream is allocated once and does not grow while
        // blocks are added.
        encoder->bytes.reserve(static_cast<std::size_t>(checked.bytes));
        BlockWriter writer(encoder->bytes);

        std::uint8_t header[kHeaderPayloadBytes] = {};
        std::memcpy(header, kMagic.data(), kMagic.size());
        header[4] = kFormatVersion;
        header[5] = static_cast<std::uint8_t>(count);
        writer.add(kHeaderBlock, header, sizeof header);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (records[i].DataType == EncoderKitDataType_Erase)
                writeErase(writer, records[i]);
            else
                writeSample(writer, records[i]);
        }
        std::uint8_t end[kEndPayloadBytes];
        // Read before the end block is added, so the end block does not count itself. A header and
        // one erase record give 2.
        putU32(end, writer.blocksWritten());
        writer.add(kEndBlock, end, sizeof end);

        encoder->frameCount = static_cast<std::uint32_t>(frames);
        *frameCount = encoder->frameCount;
        *handle = encoder.release();
        return EncoderKitStatus_Success;
    } catch (const std::bad_alloc &) {
        return EncoderKitStatus_OutOfMemory;
    }
}

EncoderKitStatus EncoderKit_GetSample(EncoderKitHandle handle, std::int16_t *left, std::int16_t *right)
{
    if (!handle || !left || !right)
        return EncoderKitStatus_InvalidArgument;
    const std::uint32_t p = handle->position;
    // Reading past the end does not move the position, so further calls keep giving silence and
    // the same status.
    if (p >= handle->frameCount) {
        *left = 0;
        *right = 0;
        return EncoderKitStatus_InvalidArgument;
    }
    handle->position = p + 1;
    // Nearly every frame carries the byte stream: that case comes first.
    if (p >= kPreambleFrames) {
        const std::size_t q = p - kPreambleFrames;
        // Frame 5 of the stream is the second frame of byte 2. Once the bytes are used up, the
        // frames still to come are the silent lead-out.
        if (q / kFramesPerByte < handle->bytes.size()) {
            const FrameValues &frame = kFramesOfByte[handle->bytes[q / kFramesPerByte]][q % kFramesPerByte];
            *left = frame.left;
            *right = frame.right;
        } else {
            *left = 0;
            *right = 0;
        }
        return EncoderKitStatus_Success;
    }
    // Training drives both channels with the same sign, while the sync word drives them with
    // opposite signs. That difference keeps a training frame from passing for a sync frame.
    if (p < kLeadInFrames) {
        *left = 0;
        *right = 0;
    } else if (p < kLeadInFrames + kTrainingFrames) {
        *left = *right = static_cast<std::int16_t>(trainingSign(p - kLeadInFrames) * kOuterLevel);
    } else {
        const int sign = kSyncWord[p - kLeadInFrames - kTrainingFrames];
        *left = static_cast<std::int16_t>(sign * kOuterLevel);
        *right = static_cast<std::int16_t>(-sign * kOuterLevel);
    }
    return EncoderKitStatus_Success;
}

EncoderKitStatus EncoderKit_End(EncoderKitHandle handle)
{
    delete handle;
    return EncoderKitStatus_Success;
}

} // extern "C"
