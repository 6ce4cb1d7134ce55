/*
 * Writes the library as one JSON document while reusing the text of records that are already
 * saved. The samples and sources are kept as a list of ids with, for each id, the place of its
 * text in the base, which is the document saved before; the folders, sets and imports are encoded
 * anew at each write. A change goes in through apply, or through prime when there is also a base
 * to check. After that, write streams the document to a sink and notes where the records land, and
 * written adopts those places together with the new base. A needsWhole failure asks the caller for
 * the whole library.
 */
#include "library/document.h"

#include "common/jsonwriter.h"
#include "common/uuidtext.h"
#include "library/documentreaderkernels.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <type_traits>

namespace tarnwick::library {

namespace {

using common::JsonWriter;

// The quotes are put in by hand because the result reaches the JSON writer as raw text.
void appendQuotedUuid(std::string &out, const QUuid &uuid)
{
    out += '"';
    common::appendUuid(out, uuid);
    out += '"';
}

// Record writers. The member order is the order of the record's fields.
class RecordWriter
{
public:
    // Lets the write functions open and close objects and place a nested value, which the keyed
    // helpers below don't do.
    JsonWriter &json() { return m_json; }

    RecordWriter &uuid(std::string_view key, const QUuid &value)
    {
        m_scratch.clear();
        appendQuotedUuid(m_scratch, value);
        m_json.key(key).raw(m_scratch);
        return *this;
    }

    // An absent value writes no member at all, unlike an empty place in `slots`, which becomes
    // null.
    RecordWriter &optionalUuid(std::string_view key, const std::optional<QUuid> &value)
    {
        if (value)
            uuid(key, *value);
        return *this;
    }

    // Builds the array as text and hands it over in one raw piece; an empty list gives [].
    RecordWriter &uuids(std::string_view key, const std::vector<QUuid> &values)
    {
        m_scratch.assign(1, '[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                m_scratch += ',';
            appendQuotedUuid(m_scratch, values[i]);
        }
        m_scratch += ']';
        m_json.key(key).raw(m_scratch);
        return *this;
    }

    // An empty slot keeps its place as null, so a slot's index survives: an empty first slot and a
    // filled second one give [null,"…"].
    RecordWriter &slots(std::string_view key, const std::vector<std::optional<QUuid>> &values)
    {
        m_scratch.assign(1, '[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                m_scratch += ',';
            if (values[i])
                appendQuotedUuid(m_scratch, *values[i]);
            else
                m_scratch += "null";
        }
        m_scratch += ']';
        m_json.key(key).raw(m_scratch);
        return *this;
    }

    RecordWriter &peaks(std::string_view key, const std::vector<float> &values)
    {
        m_json.key(key).beginArray();
        for (float value : values)
            m_json.number(value);
        m_json.endArray();
        return *this;
    }

    RecordWriter &strings(std::string_view key, const std::vector<QString> &values)
    {
        m_json.key(key).beginArray();
        for (const QString &value : values)
            m_json.string(value);
        m_json.endArray();
        return *this;
    }

    RecordWriter &string(std::string_view key, const QString &value)
    {
        m_json.key(key).string(value);
        return *this;
    }

    RecordWriter &number(std::string_view key, double value)
    {
        m_json.key(key).number(value);
        return *this;
    }

    RecordWriter &integer(std::string_view key, qint64 value)
    {
        m_json.key(key).integer(value);
        return *this;
    }

private:
    JsonWriter m_json;
    // Shared by uuid, uuids and slots. Each of them resets it first, so nothing may be kept in it
    // between calls.
    std::string m_scratch;
};

// Writes a complete object without a key: inside a sample the caller has to place the key first.
void write(RecordWriter &w, const SampleRegion &region)
{
    w.json().beginObject();
    w.uuid("sourceID", region.sourceID).integer("startFrame", region.startFrame).integer("endFrame", region.endFrame);
    w.json().endObject();
}

// checkSpans compares this text byte for byte with the base's. Moving or renaming a member here
// makes the records of existing documents inexact, so they are decoded and encoded again instead
// of being copied.
void write(RecordWriter &w, const Sample &s)
{
    w.json().beginObject();
    w.uuid("id", s.id)
        .string("name", s.name)
        .string("fileName", s.fileName)
        .number("duration", s.duration)
        .number("sampleRate", s.sampleRate)
        .integer("channels", s.channels)
        .integer("frameCount", s.frameCount)
        .integer("fileSize", s.fileSize)
        .peaks("peaks", s.peaks)
        .number("dateAdded", s.dateAdded)
        .optionalUuid("folderID", s.folderID)
        .strings("tags", s.tags);
    if (s.region) {
        w.json().key("region");
        write(w, *s.region);
    }
    w.json().endObject();
}

void write(RecordWriter &w, const SourceAudio &s)
{
    w.json().beginObject();
    w.uuid("id", s.id)
        .string("name", s.name)
        .string("fileName", s.fileName)
        .string("originalPath", s.originalPath)
        .number("duration", s.duration)
        .number("sampleRate", s.sampleRate)
        .integer("channels", s.channels)
        .integer("frameCount", s.frameCount)
        .integer("fileSize", s.fileSize)
        .peaks("peaks", s.peaks)
        .number("dateAdded", s.dateAdded)
        .strings("tags", s.tags);
    w.json().endObject();
}

void write(RecordWriter &w, const Folder &f)
{
    w.json().beginObject();
    w.uuid("id", f.id).string("name", f.name).optionalUuid("parentID", f.parentID);
    w.json().endObject();
}

void write(RecordWriter &w, const SampleSet &s)
{
    w.json().beginObject();
    w.uuid("id", s.id).string("name", s.name).slots("slots", s.slots).number("created", s.created).number(
        "modified", s.modified);
    if (s.lastSent)
        w.number("lastSent", *s.lastSent);
    w.json().endObject();
}

void write(RecordWriter &w, const ImportRecord &r)
{
    w.json().beginObject();
    w.uuid("id", r.id)
        .string("name", r.name)
        .number("date", r.date)
        .string("sourcePath", r.sourcePath)
        .uuids("sampleIDs", r.sampleIDs)
        .optionalUuid("setID", r.setID)
        .optionalUuid("rootFolderID", r.rootFolderID)
        .uuids("folderIDs", r.folderIDs);
    // An absent list is left out while an empty one is written as [], so the text keeps the two
    // apart.
    if (r.sourceIDs)
        w.uuids("sourceIDs", *r.sourceIDs);
    w.json().endObject();
}

// The describe functions give the beginning of an error sentence, which encodeRecord completes
// with " can't be written: " and the JSON writer's complaint.
QString describe(const Sample &s)
{
    return QStringLiteral("The sample “%1”").arg(s.name);
}
QString describe(const SourceAudio &s)
{
    return QStringLiteral("The source recording “%1”").arg(s.name);
}
QString describe(const Folder &f)
{
    return QStringLiteral("The folder “%1”").arg(f.name);
}
QString describe(const SampleSet &s)
{
    return QStringLiteral("The set “%1”").arg(s.name);
}
QString describe(const ImportRecord &r)
{
    return QStringLiteral("The import “%1”").arg(r.name);
}

// Encodes one record with a writer of its own, the overload of write being picked by the record's
// type. The writer is asked for errors once, after the whole record, and its partial text is then
// dropped.
template <typename Record>
std::expected<std::string, DocumentError> encodeRecord(const Record &record)
{
    RecordWriter writer;
    write(writer, record);
    if (!writer.json().ok())
        return std::unexpected(
            DocumentError{describe(record) + QStringLiteral(" can't be written: ") + writer.json().error()});
    return writer.json().take();
}

// A std::set is walked in ascending order without duplicates, so the same slots give the same
// text: 3 and 1 become [1,3].
void appendProtectedSlots(std::string &out, const std::set<int> &slots)
{
    out += '[';
    bool first = true;
    for (int slot : slots) {
        if (!first)
            out += ',';
        first = false;
        JsonWriter::appendInteger(out, slot);
    }
    out += ']';
}

// `capacity` counts the readable bytes from the start of `json`, the padding behind it included,
// and is therefore larger than json.size(). Any type but Sample goes to the source decoder.
template <typename Record>
std::expected<Record, DocumentError> decodeRecord(std::string_view json, std::size_t capacity)
{
    if constexpr (std::is_same_v<Record, Sample>)
        return decodeSampleRecord(json, capacity);
    else
        return decodeSourceRecord(json, capacity);
}

using Failure = LibraryDocumentWriter::Failure;

// Carries no DocumentError: it is a request to the caller rather than a fault of a record.
std::unexpected<Failure> needsWhole()
{
    return std::unexpected(Failure{Failure::Kind::needsWhole, std::nullopt});
}

// Ends the write because of one record. Unlike needsWhole, it leaves the base and the spans in
// place.
std::unexpected<Failure> recordFailure(DocumentError error)
{
    return std::unexpected(Failure{Failure::Kind::record, std::move(error)});
}

// 1,048,576 bytes: the size at which Output passes its text on, and the largest buffer of
// Sink::copy.
constexpr std::size_t kPieceSize = 1 << 20;

// The base's text of one record, with the spare bytes the reader wants.
bool readSpan(const DocumentBase &base, const RecordSpan &span, std::string &buffer)
{
    buffer.resize(span.length + kDocumentReadPadding);
    if (!base.read(buffer.data(), span.offset, span.length))
        return false;
    // The buffer is used again from record to record, so bytes of a longer one may still stand
    // here.
    std::fill_n(buffer.data() + span.length, kDocumentReadPadding, '\0');
    return true;
}

} // namespace

// Copies through memory in pieces: 2.5 MiB take three rounds of 1, 1 and 0.5 MiB, and a length of
// 0 is done at once. Failures to read and to write are told apart because Output::copy answers
// them differently.
LibraryDocumentWriter::Sink::Copied LibraryDocumentWriter::Sink::copy(const DocumentBase &base, quint64 offset,
                                                                      quint64 length)
{
    std::string buffer(std::size_t(std::min<quint64>(length, kPieceSize)), '\0');
    while (length > 0) {
        const std::size_t count = std::size_t(std::min<quint64>(length, buffer.size()));
        if (!base.read(buffer.data(), offset, count))
            return Copied::readFailed;
        if (!write(std::string_view(buffer.data(), count)))
            return Copied::writeFailed;
        offset += count;
        length -= count;
    }
    return Copied::done;
}

// Collects text into pieces of about a megabyte for the sink, and copies
// runs of the base straight into it.
class LibraryDocumentWriter::Output
{
public:
    // The piece belongs to the writer, so its memory can serve one write after another. The extra
    // quarter leaves room for the text that carries a piece past kPieceSize, since the size is
    // checked only after appending.
    Output(std::string &piece, Sink &sink)
        : m_piece(piece)
        , m_sink(sink)
    {
        m_piece.clear();
        m_piece.reserve(kPieceSize + kPieceSize / 4);
    }

    // The result of flush isn't passed on here. A failure stays in m_failed, where callers find it
    // through failed() or the last flush.
    void append(std::string_view text)
    {
        m_piece += text;
        if (m_piece.size() >= kPieceSize)
            flush();
    }

    // False when the base couldn't be read.
    bool copy(const DocumentBase &base, quint64 offset, quint64 length)
    {
        // Collected text comes before the copied bytes in the document, so it has to leave first.
        // A failing sink still returns true, because false speaks only of the base.
        if (!flush())
            return true;
        switch (m_sink.copy(base, offset, length)) {
        case Sink::Copied::done:
            // Copied bytes bypass m_piece but still move the place that offset() reports.
            m_flushed += length;
            return true;
        case Sink::Copied::readFailed:
            return false;
        case Sink::Copied::writeFailed:
            m_failed = true;
            return true;
        }
        return true;
    }

    // After a failure the pieces are dropped instead of written, so the text doesn't pile up in
    // memory while the caller winds down.
    bool flush()
    {
        if (!m_failed && !m_piece.empty())
            m_failed = !m_sink.write(m_piece);
        m_flushed += m_piece.size();
        m_piece.clear();
        return !m_failed;
    }

    bool failed() const { return m_failed; }
    // Where the next byte goes in the document.
    quint64 offset() const { return m_flushed + m_piece.size(); }

private:
    std::string &m_piece;
    Sink &m_sink;
    quint64 m_flushed = 0;
    // Once set it stays set, so an Output serves a single write.
    bool m_failed = false;
};

// Brings a kept list up to date. A new order replaces the ids and carries the known spans over by
// id; appended ids then follow, and changed records are added to those still waiting to be
// written. Ids A, B, C reordered to C, A take spans 2 and 0, and B's is dropped.
template <typename Record>
void LibraryDocumentWriter::applyList(RecordListChange<Record> change, Kept<Record> &kept)
{
    if (change.order) {
        std::vector<QUuid> &order = *change.order;
        std::vector<RecordSpan> spans(order.size());
        // Without a base or any known text there is nothing to carry over, and the sorting can be
        // spared.
        const bool anySpan = m_base.isOpen()
            && std::any_of(kept.spans.begin(), kept.spans.end(), [](const RecordSpan &s) { return s.length > 0; });
        if (anySpan) {
            // Each id's text as the base holds it, found through a sorted
            // list rather than a table of every record.
            std::vector<std::pair<QUuid, quint32>> earlier;
            earlier.reserve(kept.order.size());
            for (std::size_t i = 0; i < kept.order.size() && i < kept.spans.size(); ++i)
                if (kept.spans[i].length > 0)
                    earlier.emplace_back(kept.order[i], quint32(i));
            std::sort(earlier.begin(), earlier.end());
            for (std::size_t i = 0; i < order.size(); ++i) {
                // Entries with the same id are sorted by index, so searching with index 0 finds
                // the first of them.
                const auto it = std::lower_bound(earlier.begin(), earlier.end(), std::pair(order[i], quint32(0)));
                if (it != earlier.end() && it->first == order[i])
                    spans[i] = kept.spans[it->second];
            }
        }
        kept.order = std::move(order);
        kept.spans = std::move(spans);
        // Only a complete order mends a broken list; appended ids can't.
        kept.broken = false;
    }
    kept.order.insert(kept.order.end(), change.appended.begin(), change.appended.end());
    // Gives the appended ids empty spans. Order and spans must stay equally long, since appendKept
    // reads both by the same index.
    kept.spans.resize(kept.order.size());
    // The change states how long the list should now be. With 10 ids kept and 1 appended, a count
    // of 12 shows that the list is out of step, and appendKept refuses it.
    if (kept.order.size() != change.count)
        kept.broken = true;
    // Changed records gather here until keepWritten clears them, so several changes may be applied
    // between two writes.
    for (auto it = change.changed.begin(); it != change.changed.end(); ++it)
        kept.changed.insert(it.key(), std::move(it.value()));
    // Replaced rather than merged: each change has to bring all records of the ids that occur more
    // than once.
    kept.repeated = std::move(change.repeated);
}

// Samples and sources are merged into what is kept, while the other lists are replaced, so a
// change must carry those in full.
void LibraryDocumentWriter::apply(LibraryChange change)
{
    applyList(std::move(change.samples), m_samples);
    applyList(std::move(change.sources), m_sources);
    m_folders = std::move(change.folders);
    m_sets = std::move(change.sets);
    m_protectedSlots = std::move(change.protectedSlots);
    m_imports = std::move(change.imports);
}

namespace {

// Checks the records of spans [begin, end) against what the writer would
// write; false when the base couldn't be read. Runs on several threads at
// once, each on its own records.
template <typename Record>
bool checkSpans(const DocumentBase &base, const std::vector<QUuid> &order, std::vector<RecordSpan> &spans,
                std::size_t begin, std::size_t end, const std::atomic<bool> &stop)
{
    // Records lie one after another: they are read a few at a time. Larger
    // reads measured no faster, and each thread's larger buffer stayed in
    // its heap after the check.
    constexpr quint64 kWindow = 256 << 10;
    std::string buffer;
    for (std::size_t i = begin; i < end;) {
        // Left unchecked, a record is made anew at the next write instead.
        if (stop.load(std::memory_order_relaxed))
            return true;
        const quint64 start = spans[i].offset;
        quint64 last = start + spans[i].length;
        std::size_t next = i + 1;
        // Joins the following records as long as they lie further on in the base and the whole
        // read stays within the window. Records at 100 (50 bytes) and 151 (60 bytes) become one
        // read of 111 bytes. The first record isn't measured, so one larger than the window is
        // read alone.
        while (next < end && spans[next].offset >= last && spans[next].offset + spans[next].length - start <= kWindow) {
            last = spans[next].offset + spans[next].length;
            ++next;
        }
        buffer.resize(std::size_t(last - start) + kDocumentReadPadding);
        if (!base.read(buffer.data(), start, std::size_t(last - start)))
            return false;
        std::fill_n(buffer.data() + (last - start), kDocumentReadPadding, '\0');
        for (; i < next; ++i) {
            RecordSpan &span = spans[i];
            const std::size_t at = std::size_t(span.offset - start);
            const std::string_view text(buffer.data() + at, span.length);
            // The readable bytes run to the end of the buffer, across the records that follow and
            // the padding.
            const auto record = decodeRecord<Record>(text, buffer.size() - at);
            // An emptied span means the base has no usable text for this id. Unless a change
            // supplies the record, the next write returns needsWhole.
            if (!record || record->id != order[i]) {
                span = {};
                continue;
            }
            const auto json = encodeRecord(*record);
            // Only text that the writer would produce byte for byte may be copied. Other text that
            // can be decoded keeps its span, and appendKept encodes it anew.
            span.exact = json && *json == text;
        }
    }
    return true;
}

} // namespace

template <typename Record>
void LibraryDocumentWriter::checkList(Kept<Record> &kept)
{
    const std::size_t count = kept.spans.size();
    // A large library is checked on a few threads; the machine stays usable.
    const std::size_t threads = count < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    // Chars rather than bools: std::vector<bool> packs its values into shared bytes, which threads
    // must not write at the same time.
    std::vector<char> readable(threads, 1);
    std::vector<std::thread> helpers;
    const auto part = [&](std::size_t t) {
        // Neighbouring parts share a bound, so no record is missed or checked twice: 20001 records
        // on 4 threads are split at 5000, 10000 and 15000.
        readable[t] = checkSpans<Record>(m_base, kept.order, kept.spans, count * t / threads,
                                         count * (t + 1) / threads, m_stopChecking);
    };
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(part, t);
    // The calling thread takes the first part itself. The helpers use this function's locals by
    // reference, so they must be joined before it goes on.
    part(0);
    for (std::thread &helper : helpers)
        helper.join();
    // What can't be read can't be copied either.
    if (std::find(readable.begin(), readable.end(), 0) != readable.end())
        kept.spans.assign(count, {});
}

// Starts from a document that was just read. The change goes in first, because the spans found by
// the reader are matched to the kept order by position alone.
void LibraryDocumentWriter::prime(LibraryChange change, DocumentBase base, DocumentSpans spans)
{
    apply(std::move(change));
    m_base = std::move(base);
    // A different number of spans can't be matched to ids, so none is used. Either way the list
    // ends up with one span for each id.
    const auto take = [&](auto &kept, std::vector<RecordSpan> &found) {
        if (m_base.isOpen() && found.size() == kept.order.size())
            kept.spans = std::move(found);
        else
            kept.spans.assign(kept.order.size(), {});
    };
    take(m_samples, spans.samples);
    take(m_sources, spans.sources);
    if (m_base.isOpen()) {
        checkList(m_samples);
        checkList(m_sources);
    }
}

// Writes one list, taking each record from the cheapest source that will do: text copied from the
// base, a record held in memory, or the base's text decoded and encoded again. The new places go
// to kept.writing and leave kept.spans untouched, because the sink may still fail.
template <typename Record>
std::expected<void, LibraryDocumentWriter::Failure> LibraryDocumentWriter::appendKept(Output &out, Kept<Record> &kept)
{
    if (kept.broken)
        return needsWhole();
    out.append("[");
    const std::size_t count = kept.order.size();
    kept.writing.assign(count, {});
    // Where each repeated id is in its list of records.
    QHash<QUuid, std::size_t> repeatedNext;
    // A run of records that lie one after another in the base too: copied
    // in one go, commas between them included.
    quint64 runStart = 0;
    quint64 runEnd = 0;
    bool inRun = false;
    // A run is copied only once the next record can't join it. False means that the base couldn't
    // be read.
    const auto endRun = [&]() -> bool {
        if (!inRun)
            return true;
        inRun = false;
        return out.copy(m_base, runStart, runEnd - runStart);
    };
    std::string buffer;
    const auto appendMade = [&](std::size_t i, const std::expected<std::string, DocumentError> &json)
        -> std::expected<void, Failure> {
        if (!json)
            return recordFailure(json.error());
        // The place has to be noted before the append, which moves offset().
        kept.writing[i] = {out.offset(), quint32(json->size()), true};
        out.append(*json);
        return {};
    };
    for (std::size_t i = 0; i < count; ++i) {
        // This isn't success: a failing sink is reported by write, after its last flush.
        if (out.failed())
            return {};
        const QUuid &id = kept.order[i];
        const RecordSpan &span = kept.spans[i];
        const auto repeated = kept.repeated.constFind(id);
        // An id with several records is looked up only among the repeated ones, since a single
        // changed record couldn't say which of them it replaces.
        const auto changed = repeated == kept.repeated.cend() ? kept.changed.constFind(id) : kept.changed.cend();
        const bool copied = repeated == kept.repeated.cend() && changed == kept.changed.cend() && span.length > 0
            && span.exact;
        // One byte lies between neighbours, the comma. If the run ends at 300 and this record
        // starts at 301, it joins. As the run isn't copied yet, out.offset() still stands at its
        // start: with 1000 there and a run from 200, the record lands at 1101.
        if (copied && inRun && span.offset == runEnd + 1) {
            kept.writing[i] = {out.offset() + (span.offset - runStart), span.length, true};
            runEnd = span.offset + span.length;
            continue;
        }
        // The waiting run belongs before the comma that follows, so it has to be copied first.
        if (!endRun())
            return needsWhole();
        if (i > 0)
            out.append(",");
        if (copied) {
            inRun = true;
            runStart = span.offset;
            runEnd = span.offset + span.length;
            kept.writing[i] = {out.offset(), span.length, true};
            continue;
        }
        if (repeated != kept.repeated.cend()) {
            // The records of a repeated id are used up in their order, one at each place where the
            // id occurs. Too few of them means the list is incomplete.
            std::size_t &next = repeatedNext[id];
            if (next >= repeated->size())
                return needsWhole();
            auto json = encodeRecord((*repeated)[next++]);
            if (!json)
                return recordFailure(json.error());
            // Never copied: the id can't tell which of its records a text is.
            out.append(*json);
            continue;
        }
        if (changed != kept.changed.cend()) {
            if (auto made = appendMade(i, encodeRecord(*changed)); !made)
                return made;
            continue;
        }
        // The base holds the record in another form than the writer's (a
        // document written by hand or by an earlier version): it is read
        // and made anew.
        if (span.length == 0 || !readSpan(m_base, span, buffer))
            return needsWhole();
        const auto record = decodeRecord<Record>(std::string_view(buffer.data(), span.length), buffer.size());
        // Catches a span that leads to another record's text.
        if (!record || record->id != id)
            return needsWhole();
        if (auto made = appendMade(i, encodeRecord(*record)); !made)
            return made;
    }
    // The list may end within a run, which must be out before the bracket.
    if (!endRun())
        return needsWhole();
    out.append("]");
    return {};
}

// Streams the whole document. On failure the sink may already hold part of it, or even all of it,
// so its content counts only when this returns success. The new places take effect when written is
// called afterwards.
std::expected<void, LibraryDocumentWriter::Failure> LibraryDocumentWriter::write(Sink &sink)
{
    // The base must be the very document the texts were found in; otherwise
    // nothing is copied from it, and the writer asks for the whole library.
    const auto baseLost = [this] {
        m_base = {};
        m_samples.spans.assign(m_samples.order.size(), {});
        m_sources.spans.assign(m_sources.order.size(), {});
        return needsWhole();
    };
    if (m_base.isOpen() && !m_base.unchanged())
        return baseLost();
    Output out(m_piece, sink);
    // `name` is ready JSON, the comma before the member included. These lists are short of spans
    // and are encoded in full.
    const auto list = [&](std::string_view name, const auto &records) -> std::expected<void, Failure> {
        out.append(name);
        out.append("[");
        bool first = true;
        for (const auto &record : records) {
            if (out.failed())
                return {};
            if (!first)
                out.append(",");
            first = false;
            auto json = encodeRecord(record);
            if (!json)
                return recordFailure(json.error());
            out.append(*json);
        }
        out.append("]");
        return {};
    };
    out.append(R"({"version":2,"samples":)");
    std::expected<void, Failure> ok = appendKept(out, m_samples);
    if (ok)
        ok = list(R"(,"folders":)", m_folders);
    if (ok)
        ok = list(R"(,"sets":)", m_sets);
    if (ok) {
        std::string slots;
        appendProtectedSlots(slots, m_protectedSlots);
        out.append(R"(,"protectedSlots":)");
        out.append(slots);
        ok = list(R"(,"imports":)", m_imports);
    }
    if (ok) {
        out.append(R"(,"sources":)");
        ok = appendKept(out, m_sources);
    }
    // A request for the whole library also drops an open base, so that its spans aren't tried
    // again.
    if (!ok) {
        if (ok.error().kind == Failure::Kind::needsWhole && m_base.isOpen())
            return baseLost();
        return ok;
    }
    out.append("}");
    // The place where a sink's failure comes to light, since flush keeps reporting an earlier one.
    if (!out.flush())
        return std::unexpected(Failure{Failure::Kind::sink, std::nullopt});
    // Written to while it was copied: what was copied may be wrong.
    if (m_base.isOpen() && !m_base.unchanged())
        return baseLost();
    return {};
}

// Makes the places noted by the last write the current ones. They are dropped if the new base
// isn't open or if the list has changed its length since. Clearing the changed records relies on
// their text now being in the saved document.
template <typename Record>
void LibraryDocumentWriter::keepWritten(Kept<Record> &kept, bool readable)
{
    if (readable && kept.writing.size() == kept.order.size())
        kept.spans = std::move(kept.writing);
    else
        kept.spans.assign(kept.order.size(), {});
    kept.writing = {};
    kept.changed.clear();
}

// To be called after a successful write, with the document it produced, because the new spans are
// offsets into that very text.
void LibraryDocumentWriter::written(DocumentBase base)
{
    // `base` is asked before it is moved from below.
    keepWritten(m_samples, base.isOpen());
    keepWritten(m_sources, base.isOpen());
    m_base = std::move(base);
}

// Collects the document in memory. The places aren't adopted, so the kept spans go on pointing
// into the present base.
std::expected<std::string, LibraryDocumentWriter::Failure> LibraryDocumentWriter::encode()
{
    class Text : public Sink
    {
    public:
        bool write(std::string_view piece) override
        {
            text += piece;
            return true;
        }
        std::string text;
    } sink;
    auto written = write(sink);
    if (!written)
        return std::unexpected(written.error());
    return std::move(sink.text);
}

// The ids go along with the base, so a change applied next must bring the whole list; otherwise
// applyList finds its count wrong and marks the list broken.
void LibraryDocumentWriter::clear()
{
    m_samples = {};
    m_sources = {};
    m_folders = {};
    m_sets = {};
    m_protectedSlots = {};
    m_imports = {};
    m_base = {};
    m_piece = std::string();
}

// A fresh writer has no base to copy from, so each sample and source must come with the content
// itself.
std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content)
{
    LibraryDocumentWriter writer;
    writer.apply(LibraryChange::whole(content));
    auto text = writer.encode();
    // A needsWhole failure has no error text of its own; here it means that an id came without its
    // record.
    if (!text)
        return std::unexpected(text.error().error.value_or(DocumentError{QStringLiteral("A record of the library is missing.")}));
    return std::move(*text);
}

} // namespace tarnwick::library
