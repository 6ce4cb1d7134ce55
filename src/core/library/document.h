#pragma once

#include "library/records.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::library {

// The content of "library.json" as read: version 2, and version 1 (or no
// version), whose only set was the top-level "slots" list.
struct LibraryDocument
{
    std::optional<qint64> version;
    std::vector<Sample> samples;
    std::optional<std::vector<Folder>> folders;
    std::optional<std::vector<SampleSet>> sets;
    std::optional<std::vector<std::optional<QUuid>>> slots;
    std::optional<std::set<qint64>> protectedSlots;
    std::optional<std::vector<ImportRecord>> imports;
    std::optional<std::vector<SourceAudio>> sources;

    bool operator==(const LibraryDocument &) const = default;

    // Absent or at most 1: a version-1 document, kept as a backup on loading.
    bool isVersion1() const { return !version || *version <= 1; }
};

// What the library holds and writes: the persisted part of the store.
struct LibraryContent
{
    std::vector<Sample> samples;
    std::vector<Folder> folders;
    std::vector<SampleSet> sets;
    std::set<int> protectedSlots;
    std::vector<ImportRecord> imports;
    std::vector<SourceAudio> sources;

    bool operator==(const LibraryContent &) const = default;

    // A library never saved: one empty set "My Volca".
    static LibraryContent firstLaunch();
    // A read document as the library holds it: a version-1 slot list becomes
    // the set "My Volca", every set gets exactly 100 slots, protected slots
    // outside 0 ... 99 are dropped.
    static LibraryContent fromDocument(LibraryDocument document);
};

// Why a document couldn't be decoded or encoded, as a sentence for people.
struct DocumentError
{
    QString message;

    bool operator==(const DocumentError &) const = default;
};

// Spare bytes after the text that let the reader work on a buffer in place.
inline constexpr std::size_t kDocumentReadPadding = 64;

// The largest "library.json" the reader accepts and so the largest the writer
// writes: a library the next start would refuse is never saved. 2 GiB, or
// what a test set.
qint64 largestDocumentSize();
// For tests: a smaller limit; 0 restores the usual one.
void setLargestDocumentSizeForTests(qint64 bytes);

// Decodes "library.json". Members are accepted in any order, unknown ones are
// ignored, "\/" reads as "/". When `capacity` leaves kDocumentReadPadding
// readable bytes after the text, the text is read in place; otherwise it is
// copied first.
std::expected<LibraryDocument, DocumentError> decodeLibraryDocument(std::string_view json,
                                                                     std::size_t capacity = 0);

// What the writer of "library.json" learns of one list of large records:
// every record's id in list order, and the records whose text must be made
// anew. The writer keeps the text of the others, so an edit hands over only
// what it changed.
template <typename Record>
struct RecordListChange
{
    std::vector<QUuid> order;
    QHash<QUuid, Record> changed;
    // Ids that more than one record holds (only a damaged document has them):
    // each of their records, in list order. Their text is never kept.
    QHash<QUuid, std::vector<Record>> repeated;

    // Folds a later change into this one: its order, and its records over ours.
    void merge(RecordListChange later)
    {
        order = std::move(later.order);
        for (auto it = later.changed.begin(); it != later.changed.end(); ++it)
            changed.insert(it.key(), std::move(it.value()));
        repeated = std::move(later.repeated);
    }
};

// The persisted part of the library as the writer is told of it: samples and
// recordings (each with 160 peaks) as changes, the small lists whole.
struct LibraryChange
{
    RecordListChange<Sample> samples;
    RecordListChange<SourceAudio> sources;
    std::vector<Folder> folders;
    std::vector<SampleSet> sets;
    std::set<int> protectedSlots;
    std::vector<ImportRecord> imports;

    void merge(LibraryChange later);

    // The whole content, every record changed.
    static LibraryChange whole(const LibraryContent &content);
};

// Writes "library.json": compact UTF-8 with the seven members "version" (2),
// "samples", "folders", "sets", "protectedSlots", "imports" and "sources" in
// that order, every record's members in their fixed order. Fails on a number
// that is not finite, naming the record.
//
// Writing a large library is mostly formatting numbers, so the writer keeps
// the text of each sample and recording and makes it again only when a
// change names the record. The text is handed out in pieces of about a
// megabyte, so no copy of the whole document is ever made.
class LibraryDocumentWriter
{
public:
    // Takes the next piece of the text; false stops the writing.
    using Sink = std::function<bool(std::string_view piece)>;

    // Takes in a change: the text of every changed record is made now.
    void apply(LibraryChange change);
    // Whether the whole text of the library as last applied reached the sink:
    // a DocumentError when a record can't be written, std::nullopt in the
    // error when the sink stopped.
    std::expected<void, std::optional<DocumentError>> write(const Sink &sink);
    // The whole text at once.
    std::expected<std::string, DocumentError> encode();
    // Forgets the library and every kept text.
    void clear();

private:
    template <typename Record>
    struct Kept
    {
        struct Entry
        {
            std::expected<std::string, DocumentError> json;
            quint64 generation = 0;
        };
        QHash<QUuid, Entry> entries;
        std::vector<QUuid> order;
        QHash<QUuid, std::vector<Record>> repeated;
    };
    class Output;

    template <typename Record>
    void applyList(RecordListChange<Record> change, Kept<Record> &kept);
    template <typename Record>
    std::expected<void, DocumentError> appendKept(Output &out, Kept<Record> &kept);

    Kept<Sample> m_samples;
    Kept<SourceAudio> m_sources;
    std::vector<Folder> m_folders;
    std::vector<SampleSet> m_sets;
    std::set<int> m_protectedSlots;
    std::vector<ImportRecord> m_imports;
    quint64 m_generation = 0;
    std::string m_piece;
};

// The same document, without keeping anything.
std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content);

} // namespace tarnwick::library
