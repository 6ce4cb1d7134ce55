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

template <typename Record>
std::expected<void, DocumentError> LibraryDocumentWriter::appendList(std::string &out,
                                                                     const std::vector<Record> &records,
                                                                     Cache<Record> &cache)
{
    out += '[';
    bool first = true;
    for (const Record &record : records) {
        if (!first)
            out += ',';
        first = false;
        auto it = cache.entries.find(record.id);
        if (it == cache.entries.end() || !(it->record == record)) {
            auto json = encodeRecord(record);
            if (!json)
                return std::unexpected(json.error());
            it = cache.entries.insert(record.id, {record, std::move(*json), 0});
        }
        it->generation = m_generation;
        out += it->json;
    }
    out += ']';
    // Drop what no longer stands for a record of the library.
    if (std::size_t(cache.entries.size()) > records.size())
        cache.entries.removeIf([this](const auto &entry) { return entry.value().generation != m_generation; });
    return {};
}

std::expected<std::string, DocumentError> LibraryDocumentWriter::encode(const LibraryContent &content)
{
    ++m_generation;
    std::string out;
    out.reserve(m_lastSize + m_lastSize / 8 + 256);
    out += R"({"version":2,"samples":)";
    if (auto ok = appendList(out, content.samples, m_samples); !ok)
        return std::unexpected(ok.error());
    out += R"(,"folders":)";
    if (auto ok = appendList(out, content.folders, m_folders); !ok)
        return std::unexpected(ok.error());
    out += R"(,"sets":)";
    if (auto ok = appendList(out, content.sets, m_sets); !ok)
        return std::unexpected(ok.error());
    out += R"(,"protectedSlots":)";
    appendProtectedSlots(out, content.protectedSlots);
    out += R"(,"imports":)";
    if (auto ok = appendList(out, content.imports, m_imports); !ok)
        return std::unexpected(ok.error());
    out += R"(,"sources":)";
    if (auto ok = appendList(out, content.sources, m_sources); !ok)
        return std::unexpected(ok.error());
    out += '}';
    m_lastSize = out.size();
    return out;
}

void LibraryDocumentWriter::clear()
{
    m_samples.entries.clear();
    m_folders.entries.clear();
    m_sets.entries.clear();
    m_imports.entries.clear();
    m_sources.entries.clear();
    m_lastSize = 0;
}

std::expected<std::string, DocumentError> encodeLibraryDocument(const LibraryContent &content)
{
    LibraryDocumentWriter writer;
    return writer.encode(content);
}

} // namespace tarnwick::library
