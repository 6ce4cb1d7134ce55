/*
 * Turns decoded records back into transfer items, so that tests can compare them with what was
 * encoded, and makes repeatable 16-bit test values. Quality and sample rate are dropped on the
 * way.
 */
#pragma once

#include "transfer/encoderkit/signaldecoder.h"
#include "transfer/transferitem.h"

#include <cstdint>
#include <vector>

namespace tarnwick::testing {

// The item a decoded record stands for.
inline transfer::TransferItem itemOf(const transfer::encoderkit::DecodedRecord &record)
{
    if (record.kind == transfer::encoderkit::DecodedRecord::Kind::erase)
        return transfer::TransferItem::erase(record.slot);
    return transfer::TransferItem::sample(record.slot, record.samples);
}

inline std::vector<transfer::TransferItem> itemsOf(const transfer::encoderkit::DecodedSignal &signal)
{
    std::vector<transfer::TransferItem> items;
    for (const auto &record : signal.records)
        items.push_back(itemOf(record));
    return items;
}

// Deterministic values over the whole 16-bit range.
inline std::vector<qint16> noiseValues(std::size_t count, std::uint32_t seed)
{
    std::vector<qint16> values(count);
    // A zero state would stay zero through the shifts and XORs, so seed 0 is replaced by 1 and
    // gives the same values as seed 1.
    std::uint32_t x = seed ? seed : 1;
    for (auto &v : values) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<qint16>(static_cast<std::uint16_t>(x >> 8));
    }
    return values;
}

} // namespace tarnwick::testing
