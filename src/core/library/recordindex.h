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
// The index holds positions only (the ids are read from the list), so it
// costs a few bytes a record. It follows the list only through rebuild()
// after the list was replaced, reordered or shortened, and append() after a
// record was added at its end: the store's own mutation functions do that.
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
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = qHash(id) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == 0)
                return std::nullopt;
            // A position past the end is never followed, even where the
            // list changed without telling the index.
            if (held <= records.size() && records[held - 1].id == id)
                return std::size_t(held - 1);
        }
    }

    // Whether some id is held by more than one record.
    bool hasRepeats() const { return m_repeats; }

private:
    // At most half full, so that a probe ends soon.
    static std::size_t capacityFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 2)); }

    template <typename Record>
    void place(const std::vector<Record> &records, std::size_t position)
    {
        const QUuid &id = records[position].id;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = qHash(id) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t &held = m_slots[slot];
            if (held == 0) {
                held = std::uint32_t(position + 1);
                return;
            }
            if (records[held - 1].id == id) {
                m_repeats = true;
                return;
            }
        }
    }

    // Position + 1 of a record; 0 for an empty slot.
    std::vector<std::uint32_t> m_slots;
    // The number of records the index covers.
    std::size_t m_count = 0;
    bool m_repeats = false;
};

} // namespace tarnwick::library
