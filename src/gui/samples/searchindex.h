#pragma once

#include <QString>
#include <QStringMatcher>

#include <functional>
#include <span>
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

    int size() const { return int(m_offsets.size()) - 1; }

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
    void replace(int entry);
    void append(int entry);
    std::vector<char> matchingEntries(const QString &folded) const;
    bool matches(int entry, const QString &folded) const;
    bool matches(int entry, const QStringMatcher &matcher) const;

    FieldsOf m_fieldsOf;
    // Each entry's name and tags, separated by U+0000, one after the other:
    // a search reads one run of memory per entry.
    QString m_haystack;
    // Where each entry starts in the haystack, and one past the last.
    std::vector<qsizetype> m_offsets{0};
    struct Narrowing
    {
        QString query;
        std::vector<int> rows;
    };
    std::vector<Narrowing> m_narrowings;
};

} // namespace tarnwick::gui::samples
