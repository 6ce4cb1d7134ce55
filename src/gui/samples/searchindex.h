#pragma once

#include <QString>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::gui::samples {

// What one entry is found by: its name and tags, folded to one letter case.
struct SearchFields
{
    QString name;
    std::vector<QString> tags;
};

// Finds the entries (positions 0..size()-1) whose name or one of whose tags
// contains a folded search text. The fields are read through `fieldsOf`, never
// copied per entry; the index is told when they change.
//
// It also keeps the rows of the searches typed on the way to the current one,
// each contained in the next: typing on searches only the rows left, erasing
// takes the earlier rows back without searching.
class SearchIndex
{
public:
    using FieldsOf = std::function<const SearchFields &(int entry)>;

    explicit SearchIndex(FieldsOf fieldsOf);

    int size() const { return int(m_slotOf.size()); }

    // Entries 0..count-1, all read again.
    void rebuild(int count);
    // The entries `edited` changed their fields, and the entries from size()
    // up to count-1 were added.
    void update(std::span<const int> edited, int count);

    // The entries of `from` that the search text finds, in the same order.
    std::vector<int> filtered(const std::vector<int> &from, const QString &folded) const;

    // The entries of `all` that a non-empty search text finds, from the kept
    // rows of an earlier search where one is contained in it. `all` must be
    // the same entries since forgetSearches().
    std::vector<int> narrow(const std::vector<int> &all, const QString &folded);
    // The entries or their fields changed: kept rows mean nothing any more.
    void forgetSearches() { m_narrowings.clear(); }

private:
    void append(int entry);
    // The haystack's bytes past its end that every search may read.
    void pad();
    // Per entry: whether the search text (its bytes) is in its text; all
    // entries, or those marked in `candidates`.
    std::vector<char> matchingEntries(const std::string &needle) const;
    std::vector<char> matchingCandidates(const std::string &needle, const std::vector<char> &candidates) const;
    bool matches(int entry, const QString &folded) const;

    FieldsOf m_fieldsOf;
    // Each entry's name and tags, separated by U+0000, one entry after the
    // other, each UTF-16 unit as one to three bytes (lead bytes apart from
    // continuation bytes, surrogates one by one): a text is found in the
    // bytes exactly where it is found in the UTF-16 units, with half the
    // memory to read. Followed by padding that no search text matches.
    std::string m_haystack;
    // The length of the slots' bytes, without the padding.
    qsizetype m_length = 0;
    // The haystack in slots, one after the other: where each starts, and one
    // past the last; the entry whose text each holds. An entry whose text was
    // replaced leaves its old slot behind, owned by no entry (-1).
    std::vector<qsizetype> m_slotStarts{0};
    std::vector<int> m_slotOwners;
    // Per entry, its slot.
    std::vector<int> m_slotOf;
    // Bytes of slots no entry owns any more.
    qsizetype m_abandoned = 0;
    struct Narrowing
    {
        QString query;
        std::vector<int> rows;
    };
    std::vector<Narrowing> m_narrowings;
};

} // namespace tarnwick::gui::samples
