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

// Decodes "library.json". Members are accepted in any order, unknown ones are
// ignored, "\/" reads as "/". When `capacity` leaves kDocumentReadPadding
// readable bytes after the text, the text is read in place; otherwise it is
// copied first.
std::expected<LibraryDocument, DocumentError> decodeLibraryDocument(std::string_view json,
                                                                     std::size_t capacity = 0);

// Writes "library.json": compact UTF-8 with the seven members "version" (2),
// "samples", "folders", "sets", "protectedSlots", "imports" and "sources" in
// that order, every record's members in their fixed order. Fails on a number
// that is not finite, naming the record.
//
// Writing a large library is mostly formatting numbers, so the writer keeps
// each record's text and reuses it while the record stays equal. The text is
// handed out in pieces of about a megabyte, so no copy of the whole document
// is ever made.
class LibraryDocumentWriter
{
public:
    // Takes the next piece of the text; false stops the writing.
    using Sink = std::function<bool(std::string_view piece)>;

    // Whether the whole text reached the sink: a DocumentError when a record
    // can't be written, std::nullopt in the error when the sink stopped.
    std::expected<void, std::optional<DocumentError>> write(const LibraryContent &content, const Sink &sink);
    // The whole text at once.
    std::expected<std::string, DocumentError> encode(const LibraryContent &content);
    // Forgets every kept text.
    void clear();

private:
    template <typename Record>
    struct Cache
    {
        struct Entry
        {
            Record record;
            std::string json;
            quint64 generation = 0;
        };
        QHash<QUuid, Entry> entries;
    };
    class Output;

    template <typename Record>
    std::expected<void, DocumentError> appendList(Output &out, const std::vector<Record> &records, Cache<Record> &cache);

    Cache<Sample> m_samples;
    Cache<Folder> m_folders;
    Cache<SampleSet> m_sets;
    Cache<ImportRecord> m_imports;
    Cache<SourceAudio> m_sources;
    quint64 m_generation = 0;
    std::string m_piece;
};

// The same document, without keeping anything.
std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content);

} // namespace tarnwick::library
