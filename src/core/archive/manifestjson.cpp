/*
 * Holds the rules by which manifest JSON is read and written. Bytes, such as those from
 * readFileInside, go through parseObject, and the object goes to a Reader, which checks members
 * for presence and type and throws a Failure naming the path of the first mismatch. Only
 * decodeDocument catches that exception, so the reading functions belong inside the body passed to
 * it. The writing functions append to the caller's writer and have to produce the members that
 * their reading counterparts require.
 */
#include "archive/manifestjson.h"

#include "common/nativefile.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTime>

#include <limits>

namespace tarnwick::archive::ManifestJson {

std::expected<QByteArray, ManifestFileProblem> readFileInside(const QString &path, const QString &folderPrefix)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that doesn't exist. The prefix has to end in "/":
    // "/sets/a/" keeps out "/sets/ab/x.json", which "/sets/a" would let through.
    if (!info.isFile() || resolved.isEmpty() || !resolved.startsWith(folderPrefix))
        return std::unexpected(ManifestFileProblem::missing);
    // No real manifest comes near this size: a larger one, or a FIFO or
    // device put in its place, is never read.
    constexpr qint64 kLargestManifest = qint64(64) << 20;
    if (QFileInfo(resolved).size() > kLargestManifest)
        return std::unexpected(ManifestFileProblem::tooLarge);
    // Reads the resolved path, the one that was checked, and passes the limit again because the
    // file can grow after the size test.
    auto bytes = common::readRegularFile(resolved, kLargestManifest);
    // A new QFileInfo asks for the size afresh, so a file that outgrew the limit in between is
    // reported as tooLarge and not as missing.
    if (!bytes)
        return std::unexpected(QFileInfo(resolved).size() > kLargestManifest ? ManifestFileProblem::tooLarge
                                                                             : ManifestFileProblem::missing);
    return *std::move(bytes);
}

common::JsonWriter makeWriter()
{
    // Sorting makes the member order in the text independent of the order in which the write
    // functions call key().
    return common::JsonWriter(common::JsonWriter::Options{.pretty = true, .sortKeys = true, .escapeSlashes = false});
}

std::optional<QString> formatDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Tested on the UTC year, since the shift can cross into another one: 9999-12-31T23:30:00 at
    // -01:00 becomes year 10000, whose five digits parseDate would not take.
    if (day.year() < 1 || day.year() > 9999)
        return std::nullopt;
    // Fractions of a second are dropped: 12:00:00.900 is written as 12:00:00Z, so only whole
    // seconds survive a round trip.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second());
}

std::optional<QDateTime> parseDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern lets only digits into the groups read here, so toInt() can't fail. Ranges are
    // left to the validity tests below, which refuse February 30 or 24:00:00.
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.capturedView(7) != QLatin1String("Z")) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.capturedView(8) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    // The text gives local time, so the offset is taken away to reach UTC: 14:00:00+02:00 has an
    // offset of 7200 seconds and becomes 12:00:00Z.
    return QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
}

void writeStrings(common::JsonWriter &writer, const std::vector<QString> &strings)
{
    writer.beginArray();
    for (const QString &text : strings)
        writer.string(text);
    writer.endArray();
}

void writeSampleEntry(common::JsonWriter &writer, const SetManifest::SampleEntry &entry)
{
    writer.beginObject();
    writer.key("file").string(entry.file);
    writer.key("name").string(entry.name);
    // The list is written even when empty, because Reader::strings refuses an entry without
    // "tags". "region" may be left out, as it is read with optionalObject.
    writer.key("tags");
    writeStrings(writer, entry.tags);
    if (entry.region) {
        writer.key("region").beginObject();
        writer.key("source").string(entry.region->source);
        writer.key("start").integer(entry.region->start);
        writer.key("end").integer(entry.region->end);
        writer.endObject();
    }
    writer.endObject();
}

void writeSourceEntry(common::JsonWriter &writer, const SetManifest::SourceEntry &entry)
{
    writer.beginObject();
    writer.key("file").string(entry.file);
    writer.key("name").string(entry.name);
    writer.key("tags");
    writeStrings(writer, entry.tags);
    writer.endObject();
}

// --- Reading -----------------------------------------------------------------------

void fail(QString message)
{
    // An exception lets a nested reader stop at any depth without handing an error up through each
    // return value.
    throw Failure{std::move(message)};
}

std::expected<QJsonObject, ManifestDecodingError> parseObject(const QByteArray &json)
{
    // Qt's reader drops a byte-order mark that starts a string, though there
    // it is a character of the value. Past the document's first byte one can
    // only stand inside a string, where its escape means the same and is kept.
    QByteArray text = json;
    static const QByteArray bom("\xEF\xBB\xBF");
    if (text.indexOf(bom, 1) > 0) {
        // The search from byte 1 passes over a mark that opens the document, and a start of 3
        // keeps that one as it is. Each later mark grows from three bytes to the six characters of
        // its escape.
        const qsizetype start = text.startsWith(bom) ? 3 : 0;
        text = text.left(start) + text.mid(start).replace(bom, QByteArrayLiteral("\\ufeff"));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(ManifestDecodingError{
            QStringLiteral("The manifest isn't valid JSON (%1 at byte %2).").arg(error.errorString()).arg(error.offset)});
    if (!document.isObject())
        return std::unexpected(ManifestDecodingError{QStringLiteral("The manifest isn't a JSON object.")});
    return document.object();
}

namespace {

[[noreturn]] void wrongType(const QString &path, const char *what)
{
    fail(QStringLiteral("“%1” in the manifest isn't %2.").arg(path, QLatin1String(what)));
}

} // namespace

Reader::Reader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

QString Reader::pathOf(const char *key) const
{
    const QString name = QLatin1String(key);
    // The root reader has an empty path, so its members get no leading dot: "samples" there, but
    // "samples[2].tags" from a reader at "samples[2]".
    return m_path.isEmpty() ? name : m_path + QLatin1Char('.') + name;
}

QJsonValue Reader::required(const char *key) const
{
    // Looking the member up tells an absent one from a null one: absent fails here as missing,
    // while null is returned and fails the caller's type check.
    const auto found = m_object.constFind(QLatin1String(key));
    if (found == m_object.constEnd())
        fail(QStringLiteral("The manifest has no “%1”.").arg(pathOf(key)));
    return *found;
}

QString Reader::string(const char *key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(pathOf(key), "text");
    return value.toString();
}

qint64 Reader::integer(const char *key) const
{
    const QJsonValue value = required(key);
    // toInteger() answers its default for a fraction or a value beyond 64
    // bits; two different defaults tell that apart from a real value.
    constexpr qint64 probeA = std::numeric_limits<qint64>::min();
    constexpr qint64 probeB = std::numeric_limits<qint64>::max();
    // For 1.5 the two calls give the lowest and the highest qint64, which differ, so it is
    // refused. A real value, even one equal to a probe, comes back the same from both.
    const qint64 a = value.toInteger(probeA);
    if (!value.isDouble() || a != value.toInteger(probeB))
        wrongType(pathOf(key), "a whole number");
    return a;
}

QDateTime Reader::date(const char *key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(pathOf(key), "a date");
    auto parsed = parseDate(value.toString());
    if (!parsed)
        fail(QStringLiteral("“%1” in the manifest isn't a date of the form 2024-05-01T12:00:00Z.").arg(pathOf(key)));
    return *parsed;
}

QJsonArray Reader::array(const char *key) const
{
    const QJsonValue value = required(key);
    if (!value.isArray())
        wrongType(pathOf(key), "a list");
    return value.toArray();
}

std::vector<QString> Reader::strings(const char *key) const
{
    const QJsonArray list = array(key);
    std::vector<QString> result;
    result.reserve(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue value = list.at(i);
        if (!value.isString())
            wrongType(QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i), "text");
        result.push_back(value.toString());
    }
    return result;
}

std::optional<QJsonArray> Reader::optionalArray(const char *key) const
{
    // value() gives undefined for an absent member. A present value of the wrong type still fails
    // below and doesn't count as absent.
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        wrongType(pathOf(key), "a list");
    return value.toArray();
}

std::optional<QJsonObject> Reader::optionalObject(const char *key) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        wrongType(pathOf(key), "an object");
    return value.toObject();
}

QJsonObject objectAt(const QJsonArray &array, qsizetype index, const QString &path)
{
    const QJsonValue value = array.at(index);
    const QString where = QStringLiteral("%1[%2]").arg(path).arg(index);
    if (!value.isObject())
        wrongType(where, "an object");
    return value.toObject();
}

SetManifest::SampleEntry readSampleEntry(const QJsonObject &object, const QString &path)
{
    const Reader reader(object, path);
    SetManifest::SampleEntry entry;
    entry.file = reader.string("file");
    entry.name = reader.string("name");
    entry.tags = reader.strings("tags");
    if (const auto region = reader.optionalObject("region")) {
        // The nested reader carries the longer path, so a bad end is named
        // "samples[2].region.end".
        const Reader regionReader(*region, reader.pathOf("region"));
        entry.region = SetManifest::RegionEntry{.source = regionReader.string("source"),
                                                .start = regionReader.integer("start"),
                                                .end = regionReader.integer("end")};
    }
    return entry;
}

SetManifest::SourceEntry readSourceEntry(const QJsonObject &object, const QString &path)
{
    const Reader reader(object, path);
    return SetManifest::SourceEntry{
        .file = reader.string("file"), .name = reader.string("name"), .tags = reader.strings("tags")};
}

std::vector<SetManifest::SampleEntry> readSampleEntries(const QJsonArray &array, const QString &path)
{
    std::vector<SetManifest::SampleEntry> entries;
    entries.reserve(std::size_t(array.size()));
    // objectAt() refuses an element that isn't an object before its members are read. The first
    // bad entry throws and ends the whole list, so callers never get a partial one.
    for (qsizetype i = 0; i < array.size(); ++i)
        entries.push_back(readSampleEntry(objectAt(array, i, path), QStringLiteral("%1[%2]").arg(path).arg(i)));
    return entries;
}

std::vector<SetManifest::SourceEntry> readSourceEntries(const QJsonArray &array, const QString &path)
{
    std::vector<SetManifest::SourceEntry> entries;
    entries.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i)
        entries.push_back(readSourceEntry(objectAt(array, i, path), QStringLiteral("%1[%2]").arg(path).arg(i)));
    return entries;
}

} // namespace tarnwick::archive::ManifestJson
