#include "library/document.h"

#include "common/jsonwriter.h"
#include "common/uuidtext.h"

namespace tarnwick::library {

namespace {

using common::JsonWriter;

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
    JsonWriter &json() { return m_json; }

    RecordWriter &uuid(std::string_view key, const QUuid &value)
    {
        m_scratch.clear();
        appendQuotedUuid(m_scratch, value);
        m_json.key(key).raw(m_scratch);
        return *this;
    }

    RecordWriter &optionalUuid(std::string_view key, const std::optional<QUuid> &value)
    {
        if (value)
            uuid(key, *value);
        return *this;
    }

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
    std::string m_scratch;
};

void write(RecordWriter &w, const SampleRegion &region)
{
    w.json().beginObject();
    w.uuid("sourceID", region.sourceID).integer("startFrame", region.startFrame).integer("endFrame", region.endFrame);
    w.json().endObject();
}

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
    if (r.sourceIDs)
        w.uuids("sourceIDs", *r.sourceIDs);
    w.json().endObject();
}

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

} // namespace

// Collects text into pieces of about a megabyte for the sink.
class LibraryDocumentWriter::Output
{
public:
    Output(std::string &piece, const Sink &sink)
        : m_piece(piece)
        , m_sink(sink)
    {
        m_piece.clear();
        m_piece.reserve(kPieceSize + kPieceSize / 4);
    }

    void append(std::string_view text)
    {
        m_piece += text;
        if (m_piece.size() >= kPieceSize)
            flush();
    }

    bool flush()
    {
        if (!m_failed && !m_piece.empty())
            m_failed = !m_sink(m_piece);
        m_piece.clear();
        return !m_failed;
    }

    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t kPieceSize = 1 << 20;

    std::string &m_piece;
    const Sink &m_sink;
    bool m_failed = false;
};

template <typename Record>
void LibraryDocumentWriter::applyList(RecordListChange<Record> change, Kept<Record> &kept)
{
    for (auto it = change.changed.cbegin(); it != change.changed.cend(); ++it)
        kept.entries.insert(it.key(), {encodeRecord(it.value()), 0});
    kept.order = std::move(change.order);
    kept.repeated = std::move(change.repeated);
}

void LibraryDocumentWriter::apply(LibraryChange change)
{
    applyList(std::move(change.samples), m_samples);
    applyList(std::move(change.sources), m_sources);
    m_folders = std::move(change.folders);
    m_sets = std::move(change.sets);
    m_protectedSlots = std::move(change.protectedSlots);
    m_imports = std::move(change.imports);
}

template <typename Record>
std::expected<void, DocumentError> LibraryDocumentWriter::appendKept(Output &out, Kept<Record> &kept)
{
    out.append("[");
    // Where each repeated id is in its list of records.
    QHash<QUuid, std::size_t> repeatedNext;
    bool first = true;
    for (const QUuid &id : kept.order) {
        if (out.failed())
            return {};
        if (!first)
            out.append(",");
        first = false;
        if (const auto repeated = kept.repeated.constFind(id); repeated != kept.repeated.cend()) {
            std::size_t &next = repeatedNext[id];
            if (next >= repeated->size())
                return std::unexpected(DocumentError{QStringLiteral("A record of the library is missing.")});
            auto json = encodeRecord((*repeated)[next++]);
            if (!json)
                return std::unexpected(json.error());
            out.append(*json);
            continue;
        }
        const auto it = kept.entries.find(id);
        // A record nobody described can't be written; the document on disk
        // stays as it was rather than lose it.
        if (it == kept.entries.end())
            return std::unexpected(DocumentError{QStringLiteral("A record of the library is missing.")});
        if (!it->json)
            return std::unexpected(it->json.error());
        it->generation = m_generation;
        out.append(*it->json);
    }
    out.append("]");
    // Drop what no longer stands for a record of the library.
    if (std::size_t(kept.entries.size()) > kept.order.size())
        kept.entries.removeIf([this](const auto &entry) { return entry.value().generation != m_generation; });
    return {};
}

std::expected<void, std::optional<DocumentError>> LibraryDocumentWriter::write(const Sink &sink)
{
    ++m_generation;
    Output out(m_piece, sink);
    const auto list = [&](std::string_view name, const auto &records) -> std::expected<void, DocumentError> {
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
                return std::unexpected(json.error());
            out.append(*json);
        }
        out.append("]");
        return {};
    };
    out.append(R"({"version":2,"samples":)");
    std::expected<void, DocumentError> ok = appendKept(out, m_samples);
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
    if (!ok)
        return std::unexpected(ok.error());
    out.append("}");
    if (!out.flush())
        return std::unexpected(std::nullopt);
    return {};
}

std::expected<std::string, DocumentError> LibraryDocumentWriter::encode()
{
    std::string text;
    auto written = write([&](std::string_view piece) {
        text += piece;
        return true;
    });
    if (!written)
        return std::unexpected(*written.error());
    return text;
}

void LibraryDocumentWriter::clear()
{
    m_samples = {};
    m_sources = {};
    m_folders = {};
    m_sets = {};
    m_protectedSlots = {};
    m_imports = {};
    m_piece = std::string();
}

std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content)
{
    LibraryDocumentWriter writer;
    writer.apply(LibraryChange::whole(content));
    return writer.encode();
}

} // namespace tarnwick::library
