#pragma once

#include "library/records.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <atomic>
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
// The simdjson kernel decodeLibraryDocument() runs on this processor
// ("haswell", "fallback", ...).
std::string_view documentReaderKernel();

// Where one record's text lies in a document: `length` bytes from `offset`.
struct RecordSpan
{
    quint64 offset = 0;
    quint32 length = 0;
    // The text is the writer's own for the record (checked after a load).
    bool exact = false;

    bool operator==(const RecordSpan &) const = default;
};

// Where the reader found each sample and recording, in list order, in the
// text it was given.
struct DocumentSpans
{
    std::vector<RecordSpan> samples;
    std::vector<RecordSpan> sources;
};

// As decodeLibraryDocument(), noting where each sample and recording lies in
// `json` (a byte-order mark before the document counts).
std::expected<LibraryDocument, DocumentError> decodeLibraryDocument(std::string_view json, std::size_t capacity,
                                                                     DocumentSpans &spans);

// What the writer of "library.json" learns of one list of large records: how
// its order changed, and the records whose text must be made anew. The
// writer takes the others' text from the document it wrote last, so an edit
// hands over only what it changed.
template <typename Record>
struct RecordListChange
{
    // Every record's id in list order, when the order changed otherwise than
    // by appending; otherwise the order the writer knows stands.
    std::optional<std::vector<QUuid>> order;
    // Ids added at the end of the list, after `order` when there is one.
    std::vector<QUuid> appended;
    // How many records the list holds afterwards: a writer whose order
    // disagrees asks for the whole library rather than write a wrong one.
    std::size_t count = 0;
    QHash<QUuid, Record> changed;
    // Ids that more than one record holds (only a damaged document has them):
    // each of their records, in list order. Always given whole: they are
    // made anew at every write.
    QHash<QUuid, std::vector<Record>> repeated;

    // Folds a later change into this one: its order, and its records over ours.
    void merge(RecordListChange later)
    {
        if (later.order) {
            order = std::move(later.order);
            appended = std::move(later.appended);
        } else {
            appended.insert(appended.end(), later.appended.begin(), later.appended.end());
        }
        count = later.count;
        for (auto it = later.changed.begin(); it != later.changed.end(); ++it)
            changed.insert(it.key(), std::move(it.value()));
        repeated = std::move(later.repeated);
    }

    // The whole list: every record changed, or (`changed` false) only its
    // order and repeated records, as after a load whose texts are on disk.
    static RecordListChange whole(const std::vector<Record> &records, bool changed = true);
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
    // The whole content with no record changed, for a writer given the
    // document it was read from.
    static LibraryChange loaded(const LibraryContent &content);
};

// A document the writer wrote or the library was read from, held open so
// that its records' text can be copied from it: the very file, whatever
// replaces its name meanwhile.
class DocumentBase
{
public:
    DocumentBase() = default;
    // Takes `fd` (open for reading) over; `size` bytes are the document.
    // Empty when the file isn't `size` bytes long.
    static DocumentBase adopt(int fd, qint64 size);
    DocumentBase(DocumentBase &&other) noexcept;
    DocumentBase &operator=(DocumentBase &&other) noexcept;
    DocumentBase(const DocumentBase &) = delete;
    DocumentBase &operator=(const DocumentBase &) = delete;
    ~DocumentBase();

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    qint64 size() const { return m_size; }
    // Whether the file is still as it was when adopted: same size, not
    // written to since and, while it still has a name, its inode not changed
    // since (by a write whose time was set back, or any other change).
    bool unchanged() const;
    // Reads exactly `count` bytes at `offset`; false on any failure.
    bool read(char *data, quint64 offset, std::size_t count) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_modified = 0;
    qint64 m_changed = 0;
};

// Writes "library.json": compact UTF-8 with the seven members "version" (2),
// "samples", "folders", "sets", "protectedSlots", "imports" and "sources" in
// that order, every record's members in their fixed order. Fails on a number
// that is not finite, naming the record.
//
// Writing a large library is mostly formatting numbers, and holding every
// record's text would cost as much memory as the records: the writer instead
// remembers where each sample's and recording's text lies in the last
// document written (or read), copies unchanged runs from it, and formats only
// what a change names. The text is handed out in pieces of about a megabyte,
// so no copy of the whole document is ever made.
class LibraryDocumentWriter
{
public:
    // Where the text goes: pieces of text, and runs copied from the base.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // Takes the next piece of the text; false stops the writing.
        virtual bool write(std::string_view piece) = 0;
        // Appends `length` bytes of `base` from `offset`: Copied::readFailed
        // when the base couldn't be read (nothing wrong was kept).
        enum class Copied { done, readFailed, writeFailed };
        virtual Copied copy(const DocumentBase &base, quint64 offset, quint64 length);
    };

    // Why a write stopped.
    struct Failure
    {
        enum class Kind {
            // A record can't be written: `error` says which.
            record,
            // The sink refused a piece.
            sink,
            // The writer lacks a record's text (its base is gone or was
            // changed by someone else, or a change didn't add up): the whole
            // library must be handed over again.
            needsWhole,
        };
        Kind kind = Kind::sink;
        std::optional<DocumentError> error;
    };

    // Takes in a change.
    void apply(LibraryChange change);
    // Takes in the library as loaded (`change` names no record) and the
    // document it was read from, with where each record lies in it. Each
    // record's text there is checked against what the writer would write;
    // one that differs is made anew at the next write.
    void prime(LibraryChange change, DocumentBase base, DocumentSpans spans);
    // Writes the whole text of the library as last applied into the sink.
    std::expected<void, Failure> write(Sink &sink);
    // The text last written is now on disk as `base` (empty when it can't
    // be read back): later writes copy from it.
    void written(DocumentBase base);
    // The whole text at once (copying from the base, if any).
    std::expected<std::string, Failure> encode();
    // Forgets the library and its base.
    void clear();
    // Cuts a prime() short (from any thread): what it didn't check yet is
    // made anew at the next write. For a writer about to be destroyed.
    void stopChecking() { m_stopChecking = true; }

private:
    template <typename Record>
    struct Kept
    {
        std::vector<QUuid> order;
        // Parallel to `order`: each record's text in the base; none when
        // its length is 0.
        std::vector<RecordSpan> spans;
        // Records whose text is made anew at the next write.
        QHash<QUuid, Record> changed;
        QHash<QUuid, std::vector<Record>> repeated;
        // Where the last write put each record, until it is on disk.
        std::vector<RecordSpan> writing;
        // The last change didn't add up with the order known.
        bool broken = false;
    };
    class Output;

    template <typename Record>
    void applyList(RecordListChange<Record> change, Kept<Record> &kept);
    template <typename Record>
    void checkList(Kept<Record> &kept);
    template <typename Record>
    std::expected<void, Failure> appendKept(Output &out, Kept<Record> &kept);
    template <typename Record>
    void keepWritten(Kept<Record> &kept, bool readable);

    Kept<Sample> m_samples;
    Kept<SourceAudio> m_sources;
    std::vector<Folder> m_folders;
    std::vector<SampleSet> m_sets;
    std::set<int> m_protectedSlots;
    std::vector<ImportRecord> m_imports;
    DocumentBase m_base;
    std::string m_piece;
    std::atomic<bool> m_stopChecking{false};
};

// The same document, without keeping anything.
std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content);

} // namespace tarnwick::library
