#pragma once

// A small NCW writer for tests and benchmarks: header, block table and block
// groups with delta, raw and plain blocks, from the values each block should
// decode to.

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tarnwick::testing::ncw {

inline constexpr int kGroupFrames = 512;
inline constexpr std::array<quint8, 4> kBlockMagic{0x16, 0x0C, 0x9A, 0x3E};
inline constexpr std::array<std::array<quint8, 8>, 3> kMagics{{
    {0x01, 0xA8, 0x9E, 0xD6, 0x31, 0x01, 0x00, 0x00},
    {0x01, 0xA8, 0x9E, 0xD6, 0x30, 0x01, 0x00, 0x00},
    {0x01, 0xA8, 0x9E, 0xD6, 0x32, 0x01, 0x00, 0x00}, // not a known signature
}};

struct Block
{
    int width = 0;               // > 0 delta, < 0 raw, 0 plain
    std::vector<qint32> values;  // the 512 values the block decodes to
    quint16 flags = 0;           // bit 0 mid/side; the float bit comes from the file
};

struct File
{
    int magic = 0;
    quint16 channels = 1;
    quint16 bits = 16;
    quint32 rate = 44100;
    quint32 frames = 0;
    bool isFloat = false;
    int tableGap = 0;                        // bytes between the header and the table
    std::vector<std::vector<Block>> groups;  // [group][channel]
    std::vector<int> trailing;               // extra bytes after a group's blocks
};

struct Built
{
    QByteArray bytes;
    bool ok = true;  // every value fitted its field
    qint64 tableOffset = 0;
    qint64 dataOffset = 0;
    std::vector<std::vector<qint64>> blockStarts;  // absolute, [group][channel]
};

inline void put16(QByteArray &bytes, qint64 at, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes.data() + at);
}

inline void put32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

inline quint32 get32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Writes fields least significant bit first, each byte above the last.
class BitWriter
{
public:
    explicit BitWriter(QByteArray &out)
        : m_out(out)
    {
    }

    // False when the value does not survive truncation to `width` bits.
    bool write(quint32 value, int width)
    {
        const quint32 mask = width == 32 ? 0xFFFFFFFFu : (quint32(1) << width) - 1;
        const quint32 field = value & mask;
        const quint32 sign = quint32(1) << (width - 1);
        const bool fits = ((field ^ sign) - sign) == value;
        m_held |= quint64(field) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_out.append(char(m_held & 0xFF));
            m_held >>= 8;
            m_bits -= 8;
        }
        return fits;
    }

private:
    QByteArray &m_out;
    quint64 m_held = 0;
    int m_bits = 0;
};

inline QByteArray encodeBlock(const Block &block, const File &file, bool &ok)
{
    QByteArray out;
    out.append(reinterpret_cast<const char *>(kBlockMagic.data()), 4);
    const qint32 base = block.width > 0 ? block.values.at(0) : qint32(0x5A5A5A5A);  // ignored unless delta
    out.append(4, '\0');
    qToLittleEndian<qint32>(base, out.data() + 4);
    out.append(2, '\0');
    qToLittleEndian<qint16>(qint16(block.width), out.data() + 8);
    // Bits beyond the two flags and the last four header bytes are never read.
    const quint16 flags = quint16(block.flags | (file.isFloat ? 0x2 : 0x0) | 0x0104);
    out.append(2, '\0');
    qToLittleEndian<quint16>(flags, out.data() + 10);
    out.append(4, char(0xEE));

    if (block.width == 0) {
        const int bytes = file.bits / 8;
        for (qint32 v : block.values) {
            for (int b = 0; b < bytes; ++b)
                out.append(char((quint32(v) >> (8 * b)) & 0xFF));
            if (bytes < 4) {
                const quint32 sign = quint32(1) << (8 * bytes - 1);
                const quint32 field = quint32(v) & ((sign << 1) - 1);
                ok = ok && ((field ^ sign) - sign) == quint32(v);
            }
        }
        return out;
    }
    BitWriter writer(out);
    const int width = block.width > 0 ? block.width : -block.width;
    if (block.width > 0) {
        for (int j = 0; j + 1 < kGroupFrames; ++j)
            ok = writer.write(quint32(block.values[size_t(j + 1)]) - quint32(block.values[size_t(j)]), width) && ok;
        // The 512th delta is read and has no effect: make it anything but zero.
        writer.write(quint32(1) << (width - 1), width);
    } else {
        for (qint32 v : block.values)
            ok = writer.write(quint32(v), width) && ok;
    }
    return out;
}

inline Built build(const File &file)
{
    Built built;
    const qint64 groups = qint64(file.groups.size());
    built.tableOffset = 120 + file.tableGap;
    built.dataOffset = built.tableOffset + 4 * (groups + 1);

    QByteArray data;
    std::vector<quint32> offsets;
    for (qint64 g = 0; g < groups; ++g) {
        offsets.push_back(quint32(data.size()));
        built.blockStarts.emplace_back();
        for (const Block &block : file.groups[size_t(g)]) {
            built.blockStarts.back().push_back(built.dataOffset + data.size());
            data.append(encodeBlock(block, file, built.ok));
        }
        if (size_t(g) < file.trailing.size())
            data.append(file.trailing[size_t(g)], '\0');
    }
    offsets.push_back(quint32(data.size()));

    QByteArray &out = built.bytes;
    out = QByteArray(built.dataOffset, char(0xAB));
    std::memcpy(out.data(), kMagics[size_t(file.magic)].data(), 8);
    put16(out, 8, file.channels);
    put16(out, 10, file.bits);
    put32(out, 12, file.rate);
    put32(out, 16, file.frames);
    put32(out, 20, quint32(built.tableOffset));
    put32(out, 24, quint32(built.dataOffset));
    put32(out, 28, quint32(data.size()));
    for (size_t i = 0; i < offsets.size(); ++i)
        put32(out, built.tableOffset + qint64(4 * i), offsets[i]);
    out.append(data);
    return built;
}

// Values for a block of the given width that the block can carry, within the
// range of the file's bit depth (float files: random floats in [-1, 1]).
inline std::vector<qint32> valuesFor(int width, const File &file, std::mt19937 &random)
{
    std::vector<qint32> values(kGroupFrames);
    if (file.isFloat) {
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (auto &v : values)
            v = std::bit_cast<qint32>(dist(random));
        return values;
    }
    const int bits = width < 0 ? std::min<int>(-width, file.bits) : file.bits;
    const qint64 lo = -(qint64(1) << (bits - 1));
    const qint64 hi = (qint64(1) << (bits - 1)) - 1;
    std::uniform_int_distribution<qint64> any(lo, hi);
    if (width <= 0 || width == 32 || width > file.bits) {
        for (auto &v : values)
            v = qint32(any(random));
        return values;
    }
    // A walk whose steps fit `width` bits, standing still at the range's ends.
    std::uniform_int_distribution<qint64> step(-(qint64(1) << (width - 1)), (qint64(1) << (width - 1)) - 1);
    qint64 v = any(random);
    for (auto &out : values) {
        out = qint32(v);
        const qint64 s = step(random);
        if (v + s >= lo && v + s <= hi)
            v += s;
    }
    return values;
}

struct Config
{
    quint16 channels = 1;
    quint16 bits = 16;
    bool isFloat = false;
    quint32 frames = 0;
    std::vector<int> widths{0};  // cycled over the blocks in file order
    bool midSide = false;        // every group, on the first channel's block
    unsigned seed = 1;
};

inline File makeFile(const Config &config)
{
    std::mt19937 random(config.seed);
    File file;
    file.channels = config.channels;
    file.bits = config.bits;
    file.isFloat = config.isFloat;
    file.frames = config.frames;
    const quint32 groups = (config.frames + kGroupFrames - 1) / kGroupFrames;
    size_t next = 0;
    for (quint32 g = 0; g < groups; ++g) {
        file.groups.emplace_back();
        for (int c = 0; c < config.channels; ++c) {
            Block block;
            block.width = config.widths[next++ % config.widths.size()];
            block.values = valuesFor(block.width, file, random);
            if (c == 0 && config.midSide)
                block.flags = 0x1;
            file.groups.back().push_back(std::move(block));
        }
    }
    return file;
}

// What decoding the file gives: mid/side applied, frames interleaved.
inline std::vector<qint32> expectedSamples(const File &file)
{
    std::vector<qint32> out;
    for (size_t g = 0; g < file.groups.size(); ++g) {
        std::vector<std::vector<qint32>> channels;
        for (const Block &block : file.groups[g])
            channels.push_back(block.values);
        if (!channels.empty() && (file.groups[g][0].flags & 0x1)) {
            for (int i = 0; i < kGroupFrames; ++i) {
                const qint32 m = channels[0][size_t(i)];
                const qint32 s = channels[1][size_t(i)];
                if (file.isFloat) {
                    channels[0][size_t(i)] = std::bit_cast<qint32>(std::bit_cast<float>(m) + std::bit_cast<float>(s));
                    channels[1][size_t(i)] = std::bit_cast<qint32>(std::bit_cast<float>(m) - std::bit_cast<float>(s));
                } else {
                    channels[0][size_t(i)] = qint32(quint32(m) + quint32(s));
                    channels[1][size_t(i)] = qint32(quint32(m) - quint32(s));
                }
            }
        }
        const qint64 count = std::min<qint64>(kGroupFrames, qint64(file.frames) - qint64(g) * kGroupFrames);
        for (qint64 f = 0; f < count; ++f)
            for (const auto &channel : channels)
                out.push_back(channel[size_t(f)]);
    }
    return out;
}

} // namespace tarnwick::testing::ncw
