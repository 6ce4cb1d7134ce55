/*
 * Computes a block's CRC and supplies its whitening bytes from tables built at compile time, so
 * the functions read constants alone and may be called in any order and from any thread.
 */
#include "transfer/encoderkit/signalformat.h"

namespace tarnwick::transfer::encoderkit::signal {

namespace {

// Slice-by-8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded in at once.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // Table k is table k - 1 pushed through one more zero byte, so the tables must be filled in
    // rising order.
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
    return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

constexpr std::array<std::uint8_t, kMaxWhitenedBytes> makeWhitening()
{
    std::array<std::uint8_t, kMaxWhitenedBytes> bytes{};
    Scrambler scrambler;
    for (auto &b : bytes)
        b = scrambler.next();
    return bytes;
}

constexpr std::array<std::uint8_t, kMaxWhitenedBytes> kWhitening = makeWhitening();

} // namespace

std::uint32_t crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc)
{
    const auto &t = kCrcTables;
    // Undoes the inversion made on return, so a running value can be passed back in; 0 becomes all
    // ones for a first call, and a size of 0 returns `crc` unchanged.
    crc = ~crc;
    for (; size >= 8; data += 8, size -= 8) {
        // The old CRC is 32 bits wide and so mixes with the first four bytes only. The first byte
        // has seven after it, hence table 7; the last has none, hence table 0.
        const std::uint32_t lo = crc ^ getU32(data);
        const std::uint32_t hi = getU32(data + 4);
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
    for (std::size_t i = 0; i < size; ++i)
        crc = t[0][(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

const std::array<std::uint8_t, kMaxWhitenedBytes> &whitening()
{
    return kWhitening;
}

} // namespace tarnwick::transfer::encoderkit::signal
