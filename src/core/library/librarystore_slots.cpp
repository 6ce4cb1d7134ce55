/*
 * Protects slots and fills, moves, pastes and clears them within a set. Protected slot numbers
 * belong to the library and hold for all sets. The methods check range and protection themselves,
 * then write through mutateSet, which stamps and saves the set. Several of them work out the
 * writes beforehand, so that a request that comes to nothing leaves the set untouched.
 */
#include "library/librarystore.h"

#include "library/volcaspec.h"

#include <algorithm>

namespace tarnwick::library {

namespace {

// Slot numbers run from 0 to slotCount - 1. Passing this test does not mean that a given set's
// list is that long.
bool isSlotNumber(int slot)
{
    return slot >= 0 && slot < VolcaSpec::slotCount;
}

// One planned write of a paste. An empty sampleID clears the slot.
struct SlotWrite
{
    int slot = 0;
    std::optional<QUuid> sampleID;
};

} // namespace

void LibraryStore::setProtected(int slot, bool isProtected)
{
    if (!isSlotNumber(slot))
        return;
    // insert and erase report whether the number was really added or removed, so repeating the
    // current state sends no signal.
    const bool changed = isProtected ? m_content.protectedSlots.insert(slot).second
                                     : m_content.protectedSlots.erase(slot) > 0;
    if (changed)
        Q_EMIT protectedSlotsChanged();
    save();
}

// The sample and the set must exist and the slot must be in range, even with force, which
// overrides only the protection.
bool LibraryStore::assign(const QUuid &sampleID, int slot, const QUuid &setID, bool force)
{
    if (!isSlotNumber(slot) || !samplePosition(sampleID) || !set(setID))
        return false;
    if (!force && m_content.protectedSlots.contains(slot))
        return false;
    return mutateSet(setID, [&](SampleSet &target) {
        // The slot was checked against slotCount and not against this list's length, so the slots
        // are normalized before the index is used.
        target.normalizeSlots();
        target.slots[size_t(slot)] = sampleID;
    });
}

std::optional<Sample> LibraryStore::sample(int slot, const QUuid &setID) const
{
    const auto &sets = m_content.sets;
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const SampleSet &s) { return s.id == setID; });
    // Covers an unknown set, a number outside the list and an empty slot. The last test
    // dereferences nothing, and the lookup below needs it to have passed.
    if (it == sets.end() || slot < 0 || size_t(slot) >= it->slots.size() || !it->slots[size_t(slot)])
        return std::nullopt;
    return sample(*it->slots[size_t(slot)]);
}

// Swaps the two slots, or overwrites the target when copying. With kick in 3 and snare in 7,
// moving 3 to 7 swaps them, while copying leaves kick in both. A protected target, an empty origin
// or an unknown set is refused.
bool LibraryStore::moveSlot(int from, int to, const QUuid &setID, bool copy)
{
    if (from == to || !isSlotNumber(from) || !isSlotNumber(to) || m_content.protectedSlots.contains(to))
        return false;
    const std::optional<SampleSet> found = set(setID);
    // Testing the larger number covers both indexes used in the change below.
    if (!found || size_t(std::max(from, to)) >= found->slots.size() || !found->slots[size_t(from)])
        return false;
    // A protected slot keeps its sound: moving out of it copies.
    const bool copying = copy || m_content.protectedSlots.contains(from);
    return mutateSet(setID, [&](SampleSet &target) {
        const std::optional<QUuid> previous = target.slots[size_t(to)];
        target.slots[size_t(to)] = target.slots[size_t(from)];
        if (!copying)
            target.slots[size_t(from)] = previous;
    });
}

// One clip with several targets fills each target: targets 9, 4, 6 are written as 4, 6, 9.
// Otherwise the lowest target is the anchor and each clip lands at its offset from it: offsets 0
// and 2 with targets 10 and 5 write slots 5 and 7.
std::vector<int> LibraryStore::paste(const std::vector<SlotClip> &clips, const std::vector<int> &targets,
                                     const QUuid &setID)
{
    if (clips.empty() || targets.empty() || !set(setID))
        return {};

    std::vector<SlotWrite> writes;
    if (clips.size() == 1 && targets.size() > 1) {
        std::vector<int> ascending = targets;
        std::sort(ascending.begin(), ascending.end());
        for (int slot : ascending)
            writes.push_back({slot, clips.front().sampleID});
    } else {
        const int anchor = *std::min_element(targets.begin(), targets.end());
        for (const SlotClip &clip : clips) {
            // Any offset, however far, gives a slot number or none.
            const qint64 slot = qint64(anchor) + clip.offset;
            // A number outside the range becomes -1, which the filter below drops. Clips that run
            // past the end are lost without stopping the rest.
            writes.push_back({slot >= 0 && slot < VolcaSpec::slotCount ? int(slot) : -1, clip.sampleID});
        }
    }

    // The samples the writes name that still exist.
    QSet<QUuid> named;
    // Collecting the ids in a set first means one lookup per sample, even when one clip fills many
    // slots.
    for (const SlotWrite &write : writes)
        if (write.sampleID)
            named.insert(*write.sampleID);
    QSet<QUuid> existing;
    for (const QUuid &id : std::as_const(named))
        if (samplePosition(id))
            existing.insert(id);

    // A write with an empty sampleID passes the filter, so pasting an empty clip clears its
    // target.
    std::erase_if(writes, [&](const SlotWrite &write) {
        return !isSlotNumber(write.slot) || m_content.protectedSlots.contains(write.slot)
            || (write.sampleID && !existing.contains(*write.sampleID));
    });
    if (writes.empty())
        return {};

    mutateSet(setID, [&](SampleSet &target) {
        target.normalizeSlots();
        // If two clips land on the same slot, the later one wins, and the slot appears twice in
        // the returned list.
        for (const SlotWrite &write : writes)
            target.slots[size_t(write.slot)] = write.sampleID;
    });
    std::vector<int> written;
    written.reserve(writes.size());
    for (const SlotWrite &write : writes)
        written.push_back(write.slot);
    return written;
}

void LibraryStore::clearSlots(const std::set<int> &slots, const QUuid &setID)
{
    const std::optional<SampleSet> found = set(setID);
    if (!found)
        return;
    // The filled slots are picked before mutateSet is called, so clearing empty or protected slots
    // neither stamps nor saves the set. The size test here also covers the index in the change.
    std::vector<int> filled;
    for (const int slot : slots)
        if (isSlotNumber(slot) && !m_content.protectedSlots.contains(slot) && size_t(slot) < found->slots.size()
            && found->slots[size_t(slot)])
            filled.push_back(slot);
    if (filled.empty())
        return;
    mutateSet(setID, [&](SampleSet &target) {
        for (const int slot : filled)
            target.slots[size_t(slot)].reset();
    });
}

// Runs over the set's own list, whatever its length. The set is stamped and saved even when all
// its slots were empty already.
void LibraryStore::clearAllSlots(const QUuid &setID)
{
    const std::set<int> kept = m_content.protectedSlots;
    mutateSet(setID, [&](SampleSet &target) {
        for (int slot = 0; slot < int(target.slots.size()); ++slot)
            if (!kept.contains(slot))
                target.slots[size_t(slot)].reset();
    });
}

int LibraryStore::clearableSlotCount(const QUuid &setID) const
{
    return int(sendableSlots(setID).size());
}

// Puts the ids, in their order, into the free unprotected slots from the lowest up. If slot 0 is
// filled and slot 1 protected, two ids go to 2 and 3 when those are empty. Ids left over when the
// slots run out are not placed, so the count may be lower than the number of ids. An unknown set
// gives 0.
int LibraryStore::fillEmptySlots(const QUuid &setID, const std::vector<QUuid> &sampleIDs)
{
    int count = 0;
    mutateSet(setID, [&](SampleSet &target) {
        auto next = sampleIDs.begin();
        for (int slot = 0; slot < int(target.slots.size()) && next != sampleIDs.end(); ++slot) {
            if (target.slots[size_t(slot)] || m_content.protectedSlots.contains(slot))
                continue;
            target.slots[size_t(slot)] = *next++;
            ++count;
        }
    });
    return count;
}

} // namespace tarnwick::library
