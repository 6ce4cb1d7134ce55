/*
 * Checks how SetManifest and LibraryManifest become JSON and are read back, and which error a
 * refused input gives. Fixed values are encoded and compared byte for byte with expected text,
 * then decoded and compared for equality with what went in. The decode tables start from a minimal
 * valid document and, in the cases built with replace, change one piece of it, so a refusal points
 * at that piece. The "format" member tells the two kinds of manifest apart, and each decoder
 * refuses the other kind.
 */
#include "archive/librarymanifest.h"
#include "archive/setmanifest.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

using namespace tarnwick::archive;

namespace {

// In UTC and whole seconds, because the encoded form ends in Z and the decoder refuses fractions
// of a second.
QDateTime exportedAt()
{
    return QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5), Qt::UTC);
}

// Builds a new value on each call, so a test can change its copy and still compare with an
// untouched smallSet(). The name holds curly quotes and a slash to show that neither is escaped in
// the JSON.
SetManifest smallSet()
{
    SetManifest manifest;
    manifest.name = QStringLiteral("Live “Set”/1");
    manifest.exported = exportedAt();
    // One sample has a region and the other has none, so a single encoding covers both forms.
    manifest.samples = {
        SetManifest::SampleEntry{.file = QStringLiteral("Drums/Kick.wav"),
                                 .name = QStringLiteral("Kick"),
                                 .tags = {QStringLiteral("drum"), QStringLiteral("kick")},
                                 .region = SetManifest::RegionEntry{
                                     .source = QStringLiteral("Source Audio/Take.wav"), .start = 10, .end = 400}},
        SetManifest::SampleEntry{.file = QStringLiteral("Snare.wav"), .name = QStringLiteral("Snare"), .tags = {}},
    };
    // Two slots share one file, and the slot numbers leave gaps: an entry carries its own number
    // and isn't placed by its position in the list.
    manifest.slots = {SetManifest::SlotEntry{.slot = 3, .file = QStringLiteral("Drums/Kick.wav")},
                      SetManifest::SlotEntry{.slot = 7, .file = QStringLiteral("Drums/Kick.wav")}};
    manifest.sources = std::vector<SetManifest::SourceEntry>{SetManifest::SourceEntry{
        .file = QStringLiteral("Source Audio/Take.wav"), .name = QStringLiteral("Take"), .tags = {}}};
    return manifest;
}

// Members are sorted by name at each level ("end", "source", "start"), an empty list stays on one
// line, an absent region is left out and no newline follows the last brace. The spaces inside the
// raw string are part of the expected bytes, so reformatting it breaks the test.
const char *const kSmallSetJSON = R"({
  "exported" : "2024-05-01T12:30:05Z",
  "format" : "volca-sample-set",
  "name" : "Live “Set”/1",
  "samples" : [
    {
      "file" : "Drums/Kick.wav",
      "name" : "Kick",
      "region" : {
        "end" : 400,
        "source" : "Source Audio/Take.wav",
        "start" : 10
      },
      "tags" : [
        "drum",
        "kick"
      ]
    },
    {
      "file" : "Snare.wav",
      "name" : "Snare",
      "tags" : []
    }
  ],
  "slots" : [
    {
      "file" : "Drums/Kick.wav",
      "slot" : 3
    },
    {
      "file" : "Drums/Kick.wav",
      "slot" : 7
    }
  ],
  "sources" : [
    {
      "file" : "Source Audio/Take.wav",
      "name" : "Take",
      "tags" : []
    }
  ],
  "version" : 1
})";

QString messageOf(const ManifestError &error)
{
    return errorMessage(error);
}

} // namespace

TEST(SetManifest, EncodesSortedPrettyWithPlainSlashes)
{
    const auto bytes = smallSet().encoded();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray(kSmallSetJSON));
}

TEST(SetManifest, LeavesOutAbsentSourcesAndRegions)
{
    SetManifest manifest = smallSet();
    // Both optional parts are cleared, and their keys must disappear instead of being written as
    // null.
    manifest.sources.reset();
    manifest.samples[0].region.reset();
    const auto bytes = manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->contains("\"sources\""));
    EXPECT_FALSE(bytes->contains("\"region\""));
    // The name and a path still contain slashes, so this would catch any written as an escaped
    // pair.
    EXPECT_FALSE(bytes->contains("\\/"));
}

TEST(SetManifest, RoundTrips)
{
    const auto bytes = smallSet().encoded();
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = SetManifest::decode(*bytes);
    ASSERT_TRUE(decoded.has_value()) << messageOf(decoded.error()).toStdString();
    EXPECT_EQ(*decoded, smallSet());
}

TEST(SetManifest, ALeadingByteOrderMarkSurvives)
{
    // Qt's JSON reader drops one that starts a string; in a name or path it is
    // a character like any other.
    SetManifest manifest = smallSet();
    const QString bom(QChar(0xFEFF));
    manifest.name = bom + QStringLiteral("Live");
    // The slots still name the path without the mark, and decoding succeeds all the same: it
    // doesn't require a slot's file to be among the samples.
    manifest.samples[0].file = bom + QStringLiteral("Drums/Kick.wav");
    manifest.samples[0].tags = {bom + QStringLiteral("x")};
    const auto bytes = manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    // The mark has to be in the output as its raw UTF-8 bytes; otherwise the decode below would
    // not be put to the test.
    ASSERT_TRUE(bytes->contains("\xEF\xBB\xBF"));
    const auto decoded = SetManifest::decode(*bytes);
    ASSERT_TRUE(decoded.has_value()) << messageOf(decoded.error()).toStdString();
    EXPECT_EQ(*decoded, manifest);
}

TEST(SetManifest, RefusesADateWithoutAManifestForm)
{
    SetManifest manifest = smallSet();
    // A default-constructed QDateTime is invalid and has no text form, so encoding has to give an
    // error instead of writing an empty date.
    manifest.exported = QDateTime();
    EXPECT_FALSE(manifest.encoded().has_value());
}

TEST(SetManifest, DecodeTable)
{
    // Written without spaces because the replace calls below match exact text. QByteArray::replace
    // edits in place, hence the copy of minimal in each case. A pattern that isn't found changes
    // nothing, and the case would then quietly run on the valid document.
    const QByteArray minimal =
        R"({"format":"volca-sample-set","version":1,"name":"A","exported":"2024-05-01T12:30:05Z","samples":[],"slots":[]})";
    // Newer versions, unknown members and a null "sources" are accepted, while types are strict:
    // "1" and 1.5 are both refused as a version. Messages give the full path to the member at
    // fault, such as samples[0].region.end, with list positions counted from 0.
    struct Case
    {
        const char *label;
        QByteArray json;
        bool ok;
        const char *message; // expected error message, when refused
    } cases[] = {
        {"minimal", minimal, true, nullptr},
        {"version 7", QByteArray(minimal).replace("\"version\":1", "\"version\":7"), true, nullptr},
        {"sources null", QByteArray(minimal).replace("\"slots\":[]", "\"slots\":[],\"sources\":null"), true, nullptr},
        {"unknown member", QByteArray(minimal).replace("\"slots\":[]", "\"slots\":[],\"colour\":\"red\""), true,
         nullptr},
        {"escaped slash", QByteArray(minimal).replace("\"name\":\"A\"", "\"name\":\"A\\/B\""), true, nullptr},
        {"offset date", QByteArray(minimal).replace("12:30:05Z", "14:30:05+02:00"), true, nullptr},
        {"library format", QByteArray(minimal).replace("volca-sample-set", "volca-sample-library"), false,
         "volca-set.json isn't a Tarnwick set file."},
        {"library manifest",
         R"({"format":"volca-sample-library","version":1,"exported":"2024-05-01T12:30:05Z","samples":[]})", false,
         "volca-set.json isn't a Tarnwick set file."},
        {"no format", QByteArray(minimal).replace("\"format\":\"volca-sample-set\",", ""), false,
         "The manifest has no “format”."},
        {"no slots", QByteArray(minimal).replace(",\"slots\":[]", ""), false, "The manifest has no “slots”."},
        {"version as text", QByteArray(minimal).replace("\"version\":1", "\"version\":\"1\""), false,
         "“version” in the manifest isn't a whole number."},
        {"fractional version", QByteArray(minimal).replace("\"version\":1", "\"version\":1.5"), false,
         "“version” in the manifest isn't a whole number."},
        {"fractional seconds", QByteArray(minimal).replace("12:30:05Z", "12:30:05.250Z"), false,
         "“exported” in the manifest isn't a date of the form 2024-05-01T12:00:00Z."},
        {"date without zone", QByteArray(minimal).replace("12:30:05Z", "12:30:05"), false,
         "“exported” in the manifest isn't a date of the form 2024-05-01T12:00:00Z."},
        {"impossible date", QByteArray(minimal).replace("2024-05-01", "2024-02-30"), false,
         "“exported” in the manifest isn't a date of the form 2024-05-01T12:00:00Z."},
        {"sample without tags",
         QByteArray(minimal).replace("\"samples\":[]", R"("samples":[{"file":"a.wav","name":"A"}])"), false,
         "The manifest has no “samples[0].tags”."},
        {"tag not text",
         QByteArray(minimal).replace("\"samples\":[]", R"("samples":[{"file":"a.wav","name":"A","tags":[1]}])"),
         false, "“samples[0].tags[0]” in the manifest isn't text."},
        {"slot as text", QByteArray(minimal).replace("\"slots\":[]", R"("slots":[{"slot":"3","file":"a.wav"}])"),
         false, "“slots[0].slot” in the manifest isn't a whole number."},
        {"region without end",
         QByteArray(minimal).replace(
             "\"samples\":[]", R"("samples":[{"file":"a.wav","name":"A","tags":[],"region":{"source":"s","start":0}}])"),
         false, "The manifest has no “samples[0].region.end”."},
        {"not an object", "[]", false, "The manifest isn't a JSON object."},
    };
    for (const Case &c : cases) {
        const auto decoded = SetManifest::decode(c.json);
        EXPECT_EQ(decoded.has_value(), c.ok) << c.label;
        // The message is compared only when decoding did fail, since error() must not be called on
        // a result that holds a value. A wrong outcome is already reported by the line above.
        if (!c.ok && !decoded) {
            // The expected messages contain curly quotes, so they have to be read as UTF-8.
            EXPECT_EQ(messageOf(decoded.error()), QString::fromUtf8(c.message)) << c.label;
        }
    }

    // The table shows only that an offset is accepted. Here its value is checked: 14:30:05 at
    // +02:00 is 12:30:05 UTC, the same instant as exportedAt().
    const auto offset = SetManifest::decode(QByteArray(minimal).replace("12:30:05Z", "14:30:05+02:00"));
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset->exported, exportedAt());
    // The C++ literal puts a backslash and a slash into the JSON, which is a legal escape for a
    // plain slash, so the name reads as A/B.
    const auto slash = SetManifest::decode(QByteArray(minimal).replace("\"name\":\"A\"", "\"name\":\"A\\/B\""));
    ASSERT_TRUE(slash.has_value());
    EXPECT_EQ(slash->name, QStringLiteral("A/B"));
}

TEST(SetManifest, OptionalMembersDecodeAsNone)
{
    // The first sample has no region member and the second has a null one; both must come out as
    // no value. The top-level "sources" is missing altogether.
    const QByteArray json = R"({"format":"volca-sample-set","version":1,"name":"A","exported":"2024-05-01T12:30:05Z",
        "samples":[{"file":"a.wav","name":"A","tags":["x"]},{"file":"b.wav","name":"B","tags":[],"region":null}],
        "slots":[{"slot":120,"file":"a.wav"},{"slot":-1,"file":"b.wav"}]})";
    const auto decoded = SetManifest::decode(json);
    ASSERT_TRUE(decoded.has_value()) << messageOf(decoded.error()).toStdString();
    EXPECT_FALSE(decoded->sources.has_value());
    ASSERT_EQ(decoded->samples.size(), 2u);
    EXPECT_FALSE(decoded->samples[0].region.has_value());
    EXPECT_FALSE(decoded->samples[1].region.has_value());
    ASSERT_EQ(decoded->slots.size(), 2u);
    // Slot numbers 120 and -1 pass through unchanged. The decoder sets no range, so code that uses
    // a slot as an index can't assume one.
    EXPECT_EQ(decoded->slots[0].slot, 120);
    EXPECT_EQ(decoded->slots[1].slot, -1);
}

TEST(SetManifest, MalformedJSONIsADecodingError)
{
    // Text cut off in the middle gives a ManifestDecodingError, a different alternative from the
    // SetArchiveError that a wrong format gives.
    const auto decoded = SetManifest::decode("{\"format\":");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(std::holds_alternative<ManifestDecodingError>(decoded.error()));
}

TEST(SetArchiveError, Messages)
{
    // The set table above expects this same text for a wrong format, so the two must change
    // together.
    EXPECT_EQ(errorMessage(SetArchiveError::notASet), QStringLiteral("volca-set.json isn't a Tarnwick set file."));
    EXPECT_EQ(errorMessage(SetArchiveError::missingManifest),
              QStringLiteral("This folder has no volca-set.json, so it isn't an exported set."));
}

TEST(LibraryManifest, EncodesSortedPrettyWithPlainSlashes)
{
    // A library manifest encodes neither a name nor slots. Sources are unset at first, so the
    // exact text below has no "sources" member.
    LibraryManifest manifest;
    manifest.exported = exportedAt();
    manifest.samples = {SetManifest::SampleEntry{.file = QStringLiteral("Kits/Kick.wav"),
                                                 .name = QStringLiteral("Kick"),
                                                 .tags = {QStringLiteral("kick")}}};
    auto bytes = manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray(R"({
  "exported" : "2024-05-01T12:30:05Z",
  "format" : "volca-sample-library",
  "samples" : [
    {
      "file" : "Kits/Kick.wav",
      "name" : "Kick",
      "tags" : [
        "kick"
      ]
    }
  ],
  "version" : 1
})"));

    // Sources are added only after the exact comparison, so the test covers the form without them
    // and then a round trip with them.
    manifest.sources = std::vector<SetManifest::SourceEntry>{
        {.file = QStringLiteral("Source Audio/T.wav"), .name = QStringLiteral("T"), .tags = {}}};
    bytes = manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = LibraryManifest::decode(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, manifest);
}

TEST(LibraryManifest, DecodeTable)
{
    const QByteArray minimal =
        R"({"format":"volca-sample-library","version":1,"exported":"2024-05-01T12:30:05Z","samples":[]})";
    struct Case
    {
        const char *label;
        QByteArray json;
        bool ok;
        // Filled in only where the refusal has to be a particular SetArchiveError. For other
        // refused cases it is empty, and the test checks only that decoding failed.
        std::optional<SetArchiveError> archiveError;
    } cases[] = {
        {"minimal", minimal, true, {}},
        {"version 7", QByteArray(minimal).replace("\"version\":1", "\"version\":7"), true, {}},
        {"set format", QByteArray(minimal).replace("volca-sample-library", "volca-sample-set"), false,
         SetArchiveError::notASet},
        {"no samples", QByteArray(minimal).replace(",\"samples\":[]", ""), false, {}},
        {"sources not a list", QByteArray(minimal).replace("\"samples\":[]", "\"samples\":[],\"sources\":{}"), false,
         {}},
    };
    for (const Case &c : cases) {
        const auto decoded = LibraryManifest::decode(c.json);
        EXPECT_EQ(decoded.has_value(), c.ok) << c.label;
        // Nothing is left to compare for a document that decoded or for a case that names no
        // particular error.
        if (decoded || !c.archiveError)
            continue;
        // Ends the test on a different kind of error, because std::get on the next line would
        // throw.
        ASSERT_TRUE(std::holds_alternative<SetArchiveError>(decoded.error())) << c.label;
        EXPECT_EQ(std::get<SetArchiveError>(decoded.error()), *c.archiveError) << c.label;
    }
}
