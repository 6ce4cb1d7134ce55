/*
 * Turns a set manifest into JSON bytes and back, leaving dates, sample and source entries and
 * document handling to ManifestJson and treating only the slot entries itself. Both directions
 * spell the member names as literals, so a name changed in one must change in the other too.
 * Encoding returns its one error before anything is written, and decoding settles the format
 * before it reads any other member.
 */
#include "archive/setmanifest.h"

#include "archive/manifestjson.h"

namespace tarnwick::archive {

std::expected<QByteArray, ManifestEncodingError> SetManifest::encoded() const
{
    const auto date = ManifestJson::formatDate(exported);
    if (!date)
        return std::unexpected(ManifestEncodingError{QStringLiteral("The set's export date has no manifest form.")});

    auto writer = ManifestJson::makeWriter();
    writer.beginObject();
    // Format and version come from the object, not from constants; decode() accepts the result
    // only while format still equals formatName.
    writer.key("format").string(format);
    writer.key("version").integer(version);
    writer.key("name").string(name);
    writer.key("exported").string(*date);
    writer.key("samples").beginArray();
    for (const SampleEntry &entry : samples)
        ManifestJson::writeSampleEntry(writer, entry);
    writer.endArray();
    writer.key("slots").beginArray();
    for (const SlotEntry &entry : slots) {
        writer.beginObject();
        writer.key("slot").integer(entry.slot);
        writer.key("file").string(entry.file);
        writer.endObject();
    }
    writer.endArray();
    // An engaged but empty list still writes "sources": [], while an unset one writes no member at
    // all.
    if (sources) {
        writer.key("sources").beginArray();
        for (const SourceEntry &entry : *sources)
            ManifestJson::writeSourceEntry(writer, entry);
        writer.endArray();
    }
    writer.endObject();
    const std::string text = writer.take();
    // The explicit length makes the copy independent of a terminating zero; the copy is needed
    // because text ends with this call.
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::expected<SetManifest, ManifestError> SetManifest::decode(const QByteArray &json)
{
    return ManifestJson::decodeDocument<SetManifest>(
        json, [](const ManifestJson::Reader &reader) -> std::expected<SetManifest, ManifestError> {
            SetManifest manifest;
            // The format first: a manifest of another kind is refused as such,
            // whatever else it lacks.
            manifest.format = reader.string("format");
            if (manifest.format != formatName)
                return std::unexpected(SetArchiveError::notASet);
            manifest.version = reader.integer("version");
            manifest.name = reader.string("name");
            manifest.exported = reader.date("exported");
            manifest.samples = ManifestJson::readSampleEntries(reader.array("samples"), QStringLiteral("samples"));
            const QJsonArray slots = reader.array("slots");
            for (qsizetype i = 0; i < slots.size(); ++i) {
                const QString path = QStringLiteral("slots[%1]").arg(i);
                // Each slot gets a reader with its own path, so the second entry is known as
                // "slots[1]".
                const ManifestJson::Reader slot(ManifestJson::objectAt(slots, i, QStringLiteral("slots")), path);
                manifest.slots.push_back(SlotEntry{.slot = slot.integer("slot"), .file = slot.string("file")});
            }
            if (const auto sources = reader.optionalArray("sources"))
                manifest.sources = ManifestJson::readSourceEntries(*sources, QStringLiteral("sources"));
            return manifest;
        });
}

} // namespace tarnwick::archive
