#pragma once

// The JSON conventions the set and library manifests share. Internal to the
// archive code.

#include "archive/archiveerror.h"
#include "archive/setmanifest.h"
#include "common/jsonwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace tarnwick::archive::ManifestJson {

// Pretty-printed, member names sorted, "/" unescaped.
common::JsonWriter makeWriter();

// "2024-05-01T12:00:00Z"; none for a date without that form.
std::optional<QString> formatDate(const QDateTime &date);
// That form, or a numeric offset instead of "Z"; the result is in UTC.
std::optional<QDateTime> parseDate(const QString &text);

// The bytes of a manifest at `path` when it is a regular file that, links
// resolved, lies below `folderPrefix` (a canonical folder path ending in "/");
// missing otherwise or when it can't be read, tooLarge when it is larger
// than any manifest can be. A manifest never leads outside the folder it
// describes.
enum class ManifestFileProblem { missing, tooLarge };
std::expected<QByteArray, ManifestFileProblem> readFileInside(const QString &path, const QString &folderPrefix);

void writeSampleEntry(common::JsonWriter &writer, const SetManifest::SampleEntry &entry);
void writeSourceEntry(common::JsonWriter &writer, const SetManifest::SourceEntry &entry);
void writeStrings(common::JsonWriter &writer, const std::vector<QString> &strings);

// Reads members of one object, naming each failure by its path in the
// document ("samples[2].tags").
class Reader
{
public:
    Reader(QJsonObject object, QString path);

    QString string(const char *key) const;
    qint64 integer(const char *key) const;
    QDateTime date(const char *key) const;
    std::vector<QString> strings(const char *key) const;
    QJsonArray array(const char *key) const;
    // Absent or null gives none.
    std::optional<QJsonArray> optionalArray(const char *key) const;
    std::optional<QJsonObject> optionalObject(const char *key) const;

    QString pathOf(const char *key) const;

private:
    QJsonValue required(const char *key) const;

    QJsonObject m_object;
    QString m_path;
};

// Thrown by Reader; turned into the error by decodeDocument.
struct Failure
{
    QString message;
};

[[noreturn]] void fail(QString message);

QJsonObject objectAt(const QJsonArray &array, qsizetype index, const QString &path);

SetManifest::SampleEntry readSampleEntry(const QJsonObject &object, const QString &path);
SetManifest::SourceEntry readSourceEntry(const QJsonObject &object, const QString &path);
std::vector<SetManifest::SourceEntry> readSourceEntries(const QJsonArray &array, const QString &path);
std::vector<SetManifest::SampleEntry> readSampleEntries(const QJsonArray &array, const QString &path);

// Parses `json` into an object and runs `body` on it; a thrown Failure or a
// parse error becomes the decoding error.
template <typename T, typename Body>
std::expected<T, ManifestError> decodeDocument(const QByteArray &json, Body &&body);

std::expected<QJsonObject, ManifestDecodingError> parseObject(const QByteArray &json);

template <typename T, typename Body>
std::expected<T, ManifestError> decodeDocument(const QByteArray &json, Body &&body)
{
    auto object = parseObject(json);
    if (!object)
        return std::unexpected(ManifestError(object.error()));
    try {
        return std::forward<Body>(body)(Reader(*object, QString()));
    } catch (const Failure &failure) {
        return std::unexpected(ManifestError(ManifestDecodingError{failure.message}));
    }
}

} // namespace tarnwick::archive::ManifestJson
