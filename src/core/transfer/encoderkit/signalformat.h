#pragma once

// The transfer signal's layout, shared by the kit's encoder and the decoder.
// docs/transfer-signal.md describes the same format for readers of the code.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick::transfer::encoderkit::signal {

// Symbol levels: four per channel, Gray-coded, with headroom below full scale.
inline constexpr int kOuterLevel = 24576;
inline constexpr int kInnerLevel = 8192;

// Dibit -> level index (0 = -outer, 1 = -inner, 2 = +inner, 3 = +outer) and back.
inline constexpr std::array<int, 4> kLevelOfDibit = {0, 1, 3, 2};
inline constexpr std::array<unsigned, 4> kDibitOfLevel = {0b00, 0b01, 0b11, 0b10};
inline constexpr std::array<int, 4> kLevelValue = {-kOuterLevel, -kInnerLevel, kInnerLevel, kOuterLevel};

inline constexpr std::int16_t dibitValue(unsigned dibit)
{
    return static_cast<std::int16_t>(kLevelValue[static_cast<std::size_t>(kLevelOfDibit[dibit & 3u])]);
}

// Preamble: silence, a training tone of outer levels (+, +, -, -, ...) on both
// channels, then a sync word whose right channel mirrors its left.
inline constexpr std::uint32_t kLeadInFrames = 441;
inline constexpr std::uint32_t kTrainingFrames = 1024;
inline constexpr std::uint32_t kLeadOutFrames = 441;
inline constexpr std::array<int, 8> kSyncWord = {+1, +1, +1, -1, -1, +1, -1, +1};
inline constexpr std::uint32_t kSyncFrames = kSyncWord.size();
inline constexpr std::uint32_t kPreambleFrames = kLeadInFrames + kTrainingFrames + kSyncFrames;

inline constexpr int trainingSign(std::uint32_t frame)
{
    return (frame % 4) < 2 ? +1 : -1;
}

// Each byte takes two frames: (left, right) carry bits 7-6, 5-4, then 3-2, 1-0.
inline constexpr std::uint32_t kFramesPerByte = 2;

// Blocks: 'T' 'W' | type | reserved | payload length (u16) | sequence (u32)
//         | payload | CRC-32 of type ... payload (u32); little-endian; every
// byte after the marker is whitened by a scrambler restarted per block.
inline constexpr std::uint8_t kMarker0 = 'T';
inline constexpr std::uint8_t kMarker1 = 'W';
inline constexpr std::size_t kBlockHeaderBytes = 10;
inline constexpr std::size_t kBlockCrcBytes = 4;
inline constexpr std::size_t kMaxPayloadBytes = 512;

enum BlockType : std::uint8_t {
    kHeaderBlock = 1,
    kRecordBlock = 2,
    kDataBlock = 3,
    kEndBlock = 4,
};

inline constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'W', 'S', 'G'};
inline constexpr std::uint8_t kFormatVersion = 1;
inline constexpr std::size_t kHeaderPayloadBytes = 8;
inline constexpr std::size_t kRecordPayloadBytes = 16;
inline constexpr std::size_t kEndPayloadBytes = 4;
inline constexpr std::size_t kValuesPerDataBlock = 256;

inline constexpr std::uint8_t kRecordSample = 1;
inline constexpr std::uint8_t kRecordErase = 2;

// CRC-32 (IEEE 802.3, reflected, as in zlib); `crc` continues a running value.
std::uint32_t crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0);

// 16-bit Galois LFSR (x^16 + x^14 + x^13 + x^11 + 1), seed 0xACE1, eight
// output bits per byte, most significant first.
class Scrambler
{
public:
    constexpr std::uint8_t next()
    {
        std::uint8_t out = 0;
        for (int i = 0; i < 8; ++i) {
            const unsigned bit = m_state & 1u;
            m_state = static_cast<std::uint16_t>(m_state >> 1);
            if (bit)
                m_state ^= 0xB400u;
            out = static_cast<std::uint8_t>((out << 1) | bit);
        }
        return out;
    }

private:
    std::uint16_t m_state = 0xACE1u;
};

// Every block is whitened by the same bytes, the scrambler's first ones, so
// they are made once: byte i of a block after its marker is XORed with
// whitening()[i].
inline constexpr std::size_t kMaxWhitenedBytes = kBlockHeaderBytes - 2 + kMaxPayloadBytes + kBlockCrcBytes;
const std::array<std::uint8_t, kMaxWhitenedBytes> &whitening();

// A sample value at `quality` bits: rounded to the nearest step of 2^(16 -
// quality), halves upward, kept within the signed range of that depth.
inline constexpr std::int32_t reducedCode(std::int16_t value, unsigned quality)
{
    const unsigned shift = 16u - quality;
    if (shift == 0)
        return value;
    const std::int32_t lo = -(1 << (quality - 1));
    const std::int32_t hi = (1 << (quality - 1)) - 1;
    const std::int32_t code = (static_cast<std::int32_t>(value) + (1 << (shift - 1))) >> shift;
    return code < lo ? lo : (code > hi ? hi : code);
}

inline constexpr std::int16_t restoredValue(std::int32_t code, unsigned quality)
{
    return static_cast<std::int16_t>(code * (1 << (16u - quality)));
}

inline constexpr std::size_t packedBytes(std::size_t values, unsigned quality)
{
    return (values * quality + 7) / 8;
}

inline void putU16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t getU16(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

inline std::uint32_t getU32(const std::uint8_t *p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

} // namespace tarnwick::transfer::encoderkit::signal
