#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::library {

// Where the first record with an id lies in a list of records, found by
// hashing instead of a pass over the list: an edit of one sample in a large
// library costs the same as in a small one.
//
// The index holds positions and a part of each id's hash (the ids are read
// from the list), about 16 bytes a record. It follows the list only through
// rebuild() after the list was replaced, reordered or shortened, and append()
// after a record was added at its end: the store's own mutation functions do
// that.
class RecordIndex
{
public:
    template <typename Record>
    void rebuild(const std::vector<Record> &records)
    {
        m_count = 0;
        m_repeats = false;
        m_slots.assign(capacityFor(records.size()), 0);
        for (std::size_t position = 0; position < records.size(); ++position)
            place(records, position);
        m_count = records.size();
    }

    // The last record of `records` was just added.
    template <typename Record>
    void append(const std::vector<Record> &records)
    {
        if (records.size() != m_count + 1) {
            rebuild(records);
            return;
        }
        if (capacityFor(records.size()) > m_slots.size()) {
            rebuild(records);
            return;
        }
        place(records, records.size() - 1);
        m_count = records.size();
    }

    // The position of the first record with this id.
    template <typename Record>
    std::optional<std::size_t> find(const std::vector<Record> &records, const QUuid &id) const
    {
        if (m_slots.empty())
            return std::nullopt;
        const std::size_t hash = qHash(id);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t held = m_slots[slot];
            if (held == 0)
                return std::nullopt;
            // A position past the end is never followed, even where the
            // list changed without telling the index.
            const std::size_t position = positionIn(held);
            if (tagIn(held) == tagOf(hash) && position < records.size() && records[position].id == id)
                return position;
        }
    }

    // Whether some id is held by more than one record.
    bool hasRepeats() const { return m_repeats; }

private:
    // At most half full, so that a probe ends soon.
    static std::size_t capacityFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 2)); }

    // A slot holds position + 1 in its low half and the high half of the
    // id's hash in its high half: most probes past other ids are told apart
    // without reading their records. 0 for an empty slot.
    static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }
    static std::uint32_t tagIn(std::uint64_t held) { return std::uint32_t(held >> 32); }
    static std::size_t positionIn(std::uint64_t held) { return std::size_t(std::uint32_t(held)) - 1; }

    template <typename Record>
    void place(const std::vector<Record> &records, std::size_t position)
    {
        const QUuid &id = records[position].id;
        const std::size_t hash = qHash(id);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint64_t &held = m_slots[slot];
            if (held == 0) {
                held = (std::uint64_t(tagOf(hash)) << 32) | std::uint64_t(position + 1);
                return;
            }
            if (tagIn(held) == tagOf(hash) && records[positionIn(held)].id == id) {
                m_repeats = true;
                return;
            }
        }
    }

    std::vector<std::uint64_t> m_slots;
    // The number of records the index covers.
    std::size_t m_count = 0;
    bool m_repeats = false;
};

} // namespace tarnwick::library
