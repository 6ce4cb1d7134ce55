/*
 * Turns a library manifest into JSON bytes and back, leaving entry layout, dates and type checks
 * to ManifestJson. Encoding returns an error only for the export date, while decoding runs inside
 * decodeDocument, which turns a thrown Failure into a returned error. A member added to one
 * direction needs its counterpart in the other.
 */
#include "archive/librarymanifest.h"

#include "archive/manifestjson.h"

namespace tarnwick::archive {

std::expected<QByteArray, ManifestEncodingError> LibraryManifest::encoded() const
{
    const auto date = ManifestJson::formatDate(exported);
    if (!date)
        return std::unexpected(
            ManifestEncodingError{QStringLiteral("The library's export date has no manifest form.")});

    auto writer = ManifestJson::makeWriter();
    writer.beginObject();
    writer.key("format").string(format);
    writer.key("version").integer(version);
    writer.key("exported").string(*date);
    writer.key("samples").beginArray();
    for (const SetManifest::SampleEntry &entry : samples)
        ManifestJson::writeSampleEntry(writer, entry);
    writer.endArray();
    // An engaged but empty list is still written, as an empty array, and decodes to an empty list,
    // so it stays distinct from none.
    if (sources) {
        writer.key("sources").beginArray();
        for (const SetManifest::SourceEntry &entry : *sources)
            ManifestJson::writeSourceEntry(writer, entry);
        writer.endArray();
    }
    writer.endObject();
    const std::string text = writer.take();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::expected<LibraryManifest, ManifestError> LibraryManifest::decode(const QByteArray &json)
{
    return ManifestJson::decodeDocument<LibraryManifest>(
        json, [](const ManifestJson::Reader &reader) -> std::expected<LibraryManifest, ManifestError> {
            LibraryManifest manifest;
            manifest.format = reader.string("format");
            // Tested before the other members, so a document of another format is refused as
            // notASet and not for some member it lacks. One without "format" fails earlier, in
            // reader.string, with a decoding error.
            if (manifest.format != formatName)
                return std::unexpected(SetArchiveError::notASet);
            manifest.version = reader.integer("version");
            manifest.exported = reader.date("exported");
            manifest.samples = ManifestJson::readSampleEntries(reader.array("samples"), QStringLiteral("samples"));
            if (const auto sources = reader.optionalArray("sources"))
                manifest.sources = ManifestJson::readSourceEntries(*sources, QStringLiteral("sources"));
            return manifest;
        });
}

} // namespace tarnwick::archive
