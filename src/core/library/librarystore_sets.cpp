/*
 * Creates, copies, edits and deletes the sample sets in m_content and answers questions about
 * their slots. Edits to one existing set go through mutateSet, which finds it, applies the change,
 * stamps it, announces it and saves. Creating, copying and deleting change the list itself, so
 * they announce or set the list as a whole. The queries read slots as optional sample ids, and
 * where a sample's data is needed they look it up by id.
 */
#include "library/librarystore.h"

#include "common/referencedate.h"
#include "library/volcaspec.h"

#include <QHash>

#include <algorithm>

namespace tarnwick::library {

std::optional<SampleSet> LibraryStore::set(const QUuid &id) const
{
    return recordWithID(m_content.sets, id);
}

// Returns false, with nothing stamped or saved, when no set has the id. Otherwise the set counts
// as modified even if the callback altered nothing, so callers check beforehand whether there is
// work to do. The callback gets the live record and must not add or remove sets, which would
// invalidate the iterator used after it.
bool LibraryStore::mutateSet(const QUuid &id, const std::function<void(SampleSet &)> &change)
{
    auto &list = m_content.sets;
    const auto it = std::find_if(list.begin(), list.end(), [&](const SampleSet &s) { return s.id == id; });
    if (it == list.end())
        return false;
    change(*it);
    it->modified = common::referenceNow();
    notifySetsChanged(SetChange::inPlace({id}));
    save();
    return true;
}

QUuid LibraryStore::createSet(const QString &name)
{
    SampleSet set = SampleSet::make(uniqueSetName(name));
    // The id is read before the set is moved into the list.
    const QUuid id = set.id;
    m_content.sets.push_back(std::move(set));
    notifySetsChanged(SetChange::everything());
    save();
    return id;
}

// Returns the name itself when free, else the first free number from 2 up. With Kit and Kit 2
// taken, Kit becomes Kit 3. The loop ends because the taken names are finite.
QString LibraryStore::uniqueSetName(const QString &name) const
{
    QSet<QString> taken;
    for (const SampleSet &set : m_content.sets)
        taken.insert(set.name);
    if (!taken.contains(name))
        return name;
    for (qint64 n = 2;; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

std::optional<QUuid> LibraryStore::duplicateSet(const QUuid &id)
{
    auto &list = m_content.sets;
    const auto it = std::find_if(list.begin(), list.end(), [&](const SampleSet &s) { return s.id == id; });
    if (it == list.end())
        return std::nullopt;
    // The copy is complete before the insert, which may move the list's storage and invalidate the
    // iterator. A second copy of Kit is named Kit copy 2. The copy stands right after its
    // original.
    SampleSet copy = SampleSet::make(uniqueSetName(it->name + QStringLiteral(" copy")), it->slots);
    const QUuid copyID = copy.id;
    list.insert(it + 1, std::move(copy));
    notifySetsChanged(SetChange::everything());
    save();
    return copyID;
}

// A blank name is ignored. The name is not made unique here, unlike in createSet.
void LibraryStore::renameSet(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    mutateSet(id, [&](SampleSet &set) { set.name = trimmed; });
}

void LibraryStore::deleteSet(const QUuid &id)
{
    std::vector<SampleSet> sets = m_content.sets;
    std::erase_if(sets, [&](const SampleSet &s) { return s.id == id; });
    setSets(std::move(sets));
    std::vector<ImportRecord> imports = m_content.imports;
    // The import records stay and only lose their link to the deleted set.
    for (ImportRecord &record : imports)
        if (record.setID == id)
            record.setID.reset();
    setImports(std::move(imports));
    save();
}

void LibraryStore::markSent(const QUuid &id)
{
    // mutateSet stamps `modified` after the change, so it is never earlier.
    mutateSet(id, [](SampleSet &set) { set.lastSent = common::referenceNow(); });
}

// Replaces the whole slot list, protected slots included. A list of any other length than
// slotCount is refused.
void LibraryStore::restoreSlots(const std::vector<std::optional<QUuid>> &slots, const QUuid &setID)
{
    if (slots.size() != size_t(VolcaSpec::slotCount))
        return;
    mutateSet(setID, [&](SampleSet &set) { set.slots = slots; });
}

void LibraryStore::clearSlot(int slot, const QUuid &setID)
{
    if (slot < 0 || slot >= VolcaSpec::slotCount || m_content.protectedSlots.contains(slot))
        return;
    mutateSet(setID, [&](SampleSet &set) {
        // A set's own list may be shorter than slotCount, so the range check above does not cover
        // this index.
        if (size_t(slot) < set.slots.size())
            set.slots[size_t(slot)].reset();
    });
}

// Adds up durations per slot, so a 1.5 second sample in two slots counts 3 seconds. Empty slots
// and ids without a sample add nothing, and an unknown set gives 0.
double LibraryStore::usedSeconds(const QUuid &setID) const
{
    const std::optional<SampleSet> found = set(setID);
    if (!found)
        return 0;
    double total = 0;
    for (const auto &slot : found->slots)
        if (slot)
            if (const std::optional<std::size_t> at = samplePosition(*slot))
                total += m_content.samples[*at].duration;
    return total;
}

// Lists the filled, unprotected slots in ascending order. clearableSlotCount relies on this being
// the same condition under which clearAllSlots empties a filled slot.
std::vector<int> LibraryStore::sendableSlots(const QUuid &setID) const
{
    std::vector<int> result;
    const std::optional<SampleSet> found = set(setID);
    if (!found)
        return result;
    for (int slot = 0; slot < int(found->slots.size()); ++slot)
        if (found->slots[size_t(slot)] && !m_content.protectedSlots.contains(slot))
            result.push_back(slot);
    return result;
}

std::vector<SetUsage> LibraryStore::setUsage(const QUuid &sampleID) const
{
    std::vector<SetUsage> result;
    for (const SampleSet &set : m_content.sets) {
        std::vector<int> slots;
        // An empty slot never equals a sample id, so no separate check is needed.
        for (int slot = 0; slot < int(set.slots.size()); ++slot)
            if (set.slots[size_t(slot)] == sampleID)
                slots.push_back(slot);
        if (!slots.empty())
            result.push_back(SetUsage{set, std::move(slots)});
    }
    return result;
}

} // namespace tarnwick::library
