#pragma once

#include <QtGlobal>

#include <variant>
#include <vector>

namespace tarnwick::transfer {

// One thing to put into a transfer signal: a slot's new sound, or an erasure.
struct TransferItem
{
    // Mono values at the device's 31,250 Hz, as VolcaAudio::pcm makes them.
    struct Sample
    {
        std::vector<qint16> values;

        bool operator==(const Sample &) const = default;
    };
    struct Erase
    {
        bool operator==(const Erase &) const = default;
    };
    using Kind = std::variant<Sample, Erase>;

    qint64 slot = 0; // 0 ... 99
    Kind kind = Erase{};

    static TransferItem sample(qint64 slot, std::vector<qint16> values)
    {
        return TransferItem{slot, Sample{std::move(values)}};
    }
    static TransferItem erase(qint64 slot) { return TransferItem{slot, Erase{}}; }

    bool operator==(const TransferItem &) const = default;
};

} // namespace tarnwick::transfer
