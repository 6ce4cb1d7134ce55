#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Each entry's name and tags, separated by U+0000, one entry after the other,
// each UTF-16 unit as one to three bytes (lead bytes apart from continuation
// bytes, surrogates one by one): a text is found in the bytes exactly where it
// is found in the UTF-16 units, with half the memory to read. Followed by
// padding that no search text matches.
struct SearchHaystack
{
    std::string bytes;
    // The length of the slots' bytes, without the padding.
    qsizetype length = 0;
    // The bytes in slots, one after the other: where each starts, and one past
    // the last; the entry whose text each holds. An entry whose text was
    // replaced leaves its old slot behind, owned by no entry (-1).
    std::vector<qsizetype> slotStarts{0};
    std::vector<int> slotOwners;
    // Per entry, its slot.
    std::vector<int> slotOf;
    // Bytes of slots no entry owns any more.
    qsizetype abandoned = 0;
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

    int size() const;

    // Entries 0..count-1, all read again.
    void rebuild(int count);
    // The haystack of entries 0..count-1 read through `fieldsOf`; touches no
    // index, so it may be made on a worker and handed to adopt().
    static std::shared_ptr<SearchHaystack> made(int count, const FieldsOf &fieldsOf);
    // Takes a haystack made() from the entries' fields as they are now.
    void adopt(std::shared_ptr<SearchHaystack> haystack);
    // The entries `edited` changed their fields, and the entries from size()
    // up to count-1 were added.
    void update(std::span<const int> edited, int count);

    // The entries of `from` that the search text finds, in the same order.
    std::vector<int> filtered(const std::vector<int> &from, const QString &folded) const;

    // The entries of `all` that a non-empty search text finds, from the kept
    // rows of an earlier search where one is contained in it. `all` must be
    // the same entries since forgetSearches().
    std::vector<int> narrow(const std::vector<int> &all, const QString &folded);
    // The same, where the rows are kept or the search costs at most what
    // reading `atOnceLimit()` entries' texts in a row costs; else nothing,
    // for a worker to search.
    std::optional<std::vector<int>> narrowAtOnce(const std::vector<int> &all, const QString &folded);
    // The entries or their fields changed: kept rows mean nothing any more.
    void forgetSearches()
    {
        m_narrowings.clear();
        ++m_generation;
    }

    // Counts the changes of entries, fields and kept rows: a worker's rows are
    // taken only while it stays the same.
    std::uint64_t generation() const { return m_generation; }

    // What a worker needs to search, held by value: later changes of the index
    // leave it as it was.
    struct Job
    {
        std::shared_ptr<const SearchHaystack> haystack;
        std::shared_ptr<const std::vector<int>> from;
        std::string needle;
    };
    // The job for narrowAtOnce()'s search that it left to a worker.
    Job job(const std::vector<int> &all, const QString &folded) const;
    // The job's rows, on any thread.
    static std::vector<int> run(const Job &job);
    // A worker's rows of `folded`, from a job made at `generation`, kept for
    // the searches typed on from it.
    void keep(std::uint64_t generation, const QString &folded, std::vector<int> rows);

    // Searches that cost more than reading this many entries' texts in a row
    // go to a worker.
    std::size_t atOnceLimit() const { return m_atOnceLimit; }
    void setAtOnceLimit(std::size_t entries) { m_atOnceLimit = entries; }

private:
    void append(int entry);
    static void appendTo(SearchHaystack &h, int entry, const SearchFields &fields);
    // The haystack's bytes past its end that every search may read.
    void pad();
    // The kept search that `folded` types on from; forgets the others.
    const std::vector<int> *narrowingBase(const std::vector<int> &all, const QString &folded);
    void remember(const QString &folded, std::shared_ptr<const std::vector<int>> rows);
    bool matches(int entry, const QString &folded) const;
    // The haystack to change: a copy when a worker still reads it.
    SearchHaystack &changing();

    FieldsOf m_fieldsOf;
    std::shared_ptr<SearchHaystack> m_haystack;
    struct Narrowing
    {
        QString query;
        std::shared_ptr<const std::vector<int>> rows;
    };
    std::vector<Narrowing> m_narrowings;
    std::uint64_t m_generation = 0;
    std::size_t m_atOnceLimit = 250000;
};

} // namespace tarnwick::gui::samples
