#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick::common {

// Names ordered as a file manager lists them for the user's locale: case
// aside, digit runs by their value ("Kit 2" before "Kit 10"). The C locale has
// no collation of its own (Qt compares code points there, digits one by one),
// so it sorts as English.
QCollator nameCollator();

// Plain string order: by the Unicode scalar values of the strings, not by the
// locale and not by UTF-16 code units.
bool plainLess(const QString &a, const QString &b);

// One name's place in a NameRanking, kept by its owner beside the name.
struct RankedName
{
    std::optional<QCollatorSortKey> key;
    // The name's place in the ranking; equal names share one.
    int rank = 0;
    // Set while the name is in the ranking. Clear it when the name changes
    // or is about to go: the next update takes the name out.
    bool ranked = false;
};

// Names kept in collation order while they come, go and change: an update
// merges only the changed names in and ranks the rest again, so a rename
// costs a pass over the names rather than a sort of them all. Equal names
// share a rank, so ordering by rank and then by position keeps equal names
// in their owner's order, in either direction. The ranking holds pointers:
// the names must stay where they are while ranked.
class NameRanking
{
public:
    // Whether names are being kept in order: from the first rankAll() or
    // update(), of any number of names, until clear(). A ranking all of whose
    // names have gone still is, and the names that come next join it.
    bool isKept() const { return m_kept; }
    void clear()
    {
        m_byName.clear();
        m_kept = false;
    }
    // Ranks these names, forgetting any ranked before.
    void rankAll(std::vector<RankedName *> names);
    // Takes out the names no longer ranked, then merges in the changed ones
    // (new or renamed, with their new keys).
    void update(std::vector<RankedName *> changed);

private:
    void assignRanks();

    std::vector<RankedName *> m_byName;
    bool m_kept = false;
};

} // namespace tarnwick::common
