/*
 * Checks the JSON form of the library in both directions: what the decoder accepts, how it words
 * its refusals, and the exact bytes the encoder writes. The tests put documents together from
 * small text pieces, decode them to a LibraryDocument, turn that into a LibraryContent where
 * migration matters, and encode again. LibraryDocumentWriter, which is fed changes rather than
 * whole contents, is held to the same bytes as the plain encoder. Two tests cut or damage a
 * written document to see that decoding fails cleanly or gives something that can be written
 * again.
 */
#include "library/document.h"

#include "common/uuidtext.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace tarnwick::library;

namespace {

// The parse result is used unchecked, so the text has to be a valid UUID.
QUuid uuid(const char *text)
{
    return *tarnwick::common::parseUuid(std::string_view(text));
}

// Four valid ids that differ from the first letter on, which makes them easy to tell apart in a
// failure message.
const char *const kA = "AAAAAAAA-0000-4000-8000-000000000001";
const char *const kB = "BBBBBBBB-0000-4000-8000-000000000002";
const char *const kC = "CCCCCCCC-0000-4000-8000-000000000003";
const char *const kD = "DDDDDDDD-0000-4000-8000-000000000004";

// The required members of one sample.
std::string sampleCore(const char *id = kA)
{
    // Bare members without braces or a comma at either end, so a test can put more members in
    // front or behind. "dateAdded" stays last, which matters to tests that cut a member out.
    return std::string(R"("id":")") + id
        + R"(","name":"Kick","fileName":"x.wav","duration":0.5,"sampleRate":44100,"channels":1,)"
          R"("frameCount":22050,"fileSize":44144,"peaks":[0.5,1],"dateAdded":700000000.25)";
}

std::string sourceCore()
{
    // Leaves out "tags", which a source must have, unlike a sample. A test has to add it, or can
    // use the text as it is to provoke the error. The path is written with escaped slashes.
    return std::string(R"("id":")") + kB
        + R"(","name":"Take","fileName":"y.wav","originalPath":"\/tmp\/take.wav","duration":60,)"
          R"("sampleRate":48000,"channels":2,"frameCount":2880000,"fileSize":11520044,"peaks":[0.25],)"
          R"("dateAdded":1)";
}

std::expected<LibraryDocument, DocumentError> decode(const std::string &json)
{
    return decodeLibraryDocument(json);
}

// Uses EXPECT because the fatal ASSERT macros don't work in a function that returns a value. After
// a failure the caller goes on with an empty document, so it should check sizes before it indexes.
LibraryDocument decodeOk(const std::string &json)
{
    auto doc = decode(json);
    EXPECT_TRUE(doc.has_value()) << json << "\n" << (doc ? "" : doc.error().message.toStdString());
    return doc ? *doc : LibraryDocument{};
}

// Reports a failure in the same way and then returns an empty text.
std::string encodeOk(const LibraryContent &content)
{
    auto json = encodeLibraryDocument(content);
    EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().message.toStdString());
    return json ? *json : std::string{};
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(LibraryDocument, OptionalMembersOfASample)
{
    // No "tags", "tags": null, no folder or region: read as empty and absent,
    // written back with "tags":[] and without the absent keys.
    for (const std::string &extra : {std::string(), std::string(R"(,"tags":null,"folderID":null,"region":null)")}) {
        const LibraryDocument doc = decodeOk(R"({"samples":[{)" + sampleCore() + extra + "}]}");
        ASSERT_EQ(doc.samples.size(), 1u);
        const Sample &s = doc.samples[0];
        EXPECT_TRUE(s.tags.empty());
        EXPECT_FALSE(s.folderID);
        EXPECT_FALSE(s.region);
        EXPECT_EQ(s.peaks, (std::vector<float>{0.5f, 1.0f}));

        const std::string written = encodeOk(LibraryContent{.samples = doc.samples});
        // The closing brackets belong to the searched text: they prove that nothing follows "tags"
        // in the sample.
        EXPECT_TRUE(contains(written, R"("dateAdded":700000000.25,"tags":[]})")) << written;
        EXPECT_FALSE(contains(written, "folderID"));
        EXPECT_FALSE(contains(written, "region"));
    }

    // Here the optional members come before the required ones, and "endFrame" before "startFrame".
    // Writing puts them back in the fixed order: folderID, tags, region.
    const LibraryDocument doc = decodeOk(R"({"samples":[{"region":{"endFrame":9,"sourceID":")" + std::string(kB)
                                         + R"(","startFrame":3},"folderID":")" + kC + R"(","tags":["a","b"],)"
                                         + sampleCore() + "}]}");
    ASSERT_EQ(doc.samples.size(), 1u);
    EXPECT_EQ(doc.samples[0].folderID, uuid(kC));
    EXPECT_EQ(doc.samples[0].region, (SampleRegion{uuid(kB), 3, 9}));
    const std::string written = encodeOk(LibraryContent{.samples = doc.samples});
    EXPECT_TRUE(contains(written, std::string(R"("folderID":")") + kC + R"(","tags":["a","b"],"region":{"sourceID":")"
                                      + kB + R"(","startFrame":3,"endFrame":9}})"))
        << written;
}

TEST(LibraryDocument, ReadsAnyOrderUnknownKeysAndEscapedSlashes)
{
    // Unknown members appear at the top level and inside a source, one of them nested, and
    // "version" comes last. None of this may disturb the members that are known.
    const std::string json = R"({"extra":{"deep":[1,{"x":null}]},"sources":[{"unknown":true,)" + sourceCore()
        + R"(,"tags":["field\/rec"]}],"samples":[],"version":2})";
    const LibraryDocument doc = decodeOk(json);
    ASSERT_TRUE(doc.sources);
    ASSERT_EQ(doc.sources->size(), 1u);
    EXPECT_EQ((*doc.sources)[0].originalPath, QStringLiteral("/tmp/take.wav"));
    EXPECT_EQ((*doc.sources)[0].tags, std::vector<QString>{QStringLiteral("field/rec")});
    EXPECT_EQ(doc.version, 2);
    // An absent list reads as no value, not as an empty list, so later steps can tell the two
    // apart.
    EXPECT_FALSE(doc.folders);
    EXPECT_FALSE(doc.sets);
}

TEST(LibraryDocument, SetsAndImportsAsStored)
{
    // 37 entries, all null but number 5: a length that differs from 100 shows whether the decoder
    // pads.
    std::string slots37 = "[";
    for (int i = 0; i < 37; ++i)
        slots37 += std::string(i ? "," : "") + (i == 5 ? std::string("\"") + kA + "\"" : "null");
    slots37 += "]";
    const std::string json = std::string(R"({"samples":[],"sets":[{"id":")") + kC + R"(","name":"S","slots":)"
        + slots37 + R"(,"created":1.5,"modified":2.5}],"imports":[{"id":")" + kD
        + R"(","name":"I","date":3,"sourcePath":"\/x","sampleIDs":[],"folderIDs":[]},{"id":")" + kA
        + R"(","name":"J","date":4,"sourcePath":"\/y","sampleIDs":[")" + kB + R"("],"folderIDs":[],"sourceIDs":[]}]})";
    const LibraryDocument doc = decodeOk(json);

    // A set is taken as stored; loading brings it to 100 slots.
    ASSERT_TRUE(doc.sets);
    ASSERT_EQ(doc.sets->size(), 1u);
    EXPECT_EQ((*doc.sets)[0].slots.size(), 37u);
    EXPECT_EQ((*doc.sets)[0].slots[5], uuid(kA));
    EXPECT_FALSE((*doc.sets)[0].lastSent);

    // "sourceIDs" absent stays absent, empty stays empty, also when written back.
    ASSERT_TRUE(doc.imports);
    EXPECT_FALSE((*doc.imports)[0].sourceIDs);
    // The first import has no "sourceIDs" and the second an empty list; comparing with an empty
    // vector also proves that a value is present.
    EXPECT_EQ((*doc.imports)[1].sourceIDs, std::vector<QUuid>{});
    const std::string written = encodeOk(LibraryContent{.imports = *doc.imports});
    // The brace right after "folderIDs" shows that the first import ends there, without a
    // "sourceIDs" member.
    EXPECT_TRUE(contains(written, R"("sampleIDs":[],"folderIDs":[]},)")) << written;
    EXPECT_TRUE(contains(written, R"("folderIDs":[],"sourceIDs":[]}])")) << written;
}

TEST(LibraryDocument, DecodeFailuresSayWhatIsWrong)
{
    const std::string sample = sampleCore();
    // Cuts one member out of the sample text, from its opening quote through the comma behind it.
    // "peaks" is an array with commas of its own, so it ends at "]," and two characters go instead
    // of one. The member must have a comma after it, so this doesn't suit "dateAdded", the last
    // one.
    auto without = [&](const std::string &member) {
        std::string core = sample;
        const auto at = core.find("\"" + member + "\":");
        const auto end = core.find(member == "peaks" ? "]," : ",", at);
        core.erase(at, end - at + (member == "peaks" ? 2 : 1));
        return R"({"samples":[{)" + core + "}]}";
    };
    // Appends a member behind the core. For one the core already has, such as "duration", the key
    // then appears twice, and the expected messages show that the later value is the one judged.
    auto with = [&](const std::string &member, const std::string &value) {
        return R"({"samples":[{)" + sample + ",\"" + member + "\":" + value + "}]}";
    };
    // Messages name the value by its path, with list positions in brackets. A required member that
    // is null counts as missing. 1.5 is a wrong type for a whole number, while 1e30 is out of
    // range because it exceeds 64 bits. 1e39 would fit a double but not the float that a peak is.
    // A UUID in braces is refused, though Qt's own parser takes that form.
    struct Case
    {
        std::string json;
        const char *message;
    } cases[] = {
        {"", "The file is empty."},
        {"not json", "The data isn't valid JSON."},
        {"[]", "The data isn't a JSON object."},
        {"{}", "The value “samples” is missing."},
        {R"({"samples":null})", "The value “samples” is missing."},
        {R"({"samples":{}})", "The value “samples” has the wrong type."},
        {R"({"samples":[)", "The data isn't valid JSON."},
        {R"({"samples":[]} {})", "The data isn't valid JSON."},
        {"{\"samples\":[],\"x\":\"\xff\xfe\"}", "The data isn't valid UTF-8."},
        {without("duration"), "The value “samples[0].duration” is missing."},
        {without("peaks"), "The value “samples[0].peaks” is missing."},
        {with("duration", "null"), "The value “samples[0].duration” is missing."},
        {with("duration", "\"1\""), "The value “samples[0].duration” has the wrong type."},
        {with("channels", "1.5"), "The value “samples[0].channels” has the wrong type."},
        {with("frameCount", "1e30"), "The value “samples[0].frameCount” is out of range."},
        {with("id", "\"{AAAAAAAA-0000-4000-8000-000000000001}\""), "The value “samples[0].id” isn't a valid UUID."},
        {with("folderID", "\"nope\""), "The value “samples[0].folderID” isn't a valid UUID."},
        {with("peaks", "[0.5,1e39]"), "The value “samples[0].peaks[1]” is out of range."},
        {with("tags", "[\"a\",3]"), "The value “samples[0].tags[1]” has the wrong type."},
        {with("region", R"({"sourceID":"AAAAAAAA-0000-4000-8000-000000000001","startFrame":1})"),
         "The value “samples[0].region.endFrame” is missing."},
        {R"({"samples":[],"sources":[{)" + sourceCore() + "}]}", "The value “sources[0].tags” is missing."},
        {R"({"samples":[],"sets":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"S","created":1,"modified":1}]})",
         "The value “sets[0].slots” is missing."},
        {R"({"samples":[],"protectedSlots":[1,"2"]})", "The value “protectedSlots[1]” has the wrong type."},
    };
    for (const Case &c : cases) {
        const auto doc = decode(c.json);
        ASSERT_FALSE(doc.has_value()) << c.json;
        // The expected texts hold curly quotes, so they have to be read as UTF-8.
        EXPECT_EQ(doc.error().message, QString::fromUtf8(c.message)) << c.json;
    }
}

TEST(LibraryDocument, WholeNumbersWithFractionOrExponentReadAsIntegers)
{
    // Both members repeat keys of the core, and the later ones count: 2.0 reads as 2 and 1e3 as
    // 1000. A value with a real fraction, such as 1.5, is refused instead.
    const LibraryDocument doc = decodeOk(R"({"version":2.0,"samples":[{)" + sampleCore() + R"(,"channels":2.0,"frameCount":1e3}]})");
    EXPECT_EQ(doc.version, 2);
    EXPECT_EQ(doc.samples[0].channels, 2);
    EXPECT_EQ(doc.samples[0].frameCount, 1000);
}

TEST(LibraryDocument, WritesTheDocumentByteForByte)
{
    LibraryContent content;
    // The name holds a slash, quotes and a letter outside ASCII to cover the three ways a
    // character can be written: escaped with a backslash, for the slash as well, or left as UTF-8.
    content.samples.push_back(Sample{
        .id = uuid(kA),
        .name = QStringLiteral("Kick/Snare \"1\" é"),
        .fileName = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001.wav"),
        .duration = 0.5,
        .sampleRate = 44100,
        .channels = 2,
        .frameCount = 22050,
        .fileSize = 88244,
        .peaks = {0.0f, 0.1f, 1.0f},
        .dateAdded = 700000000.125,
        .folderID = uuid(kC),
        .tags = {QStringLiteral("kick"), QStringLiteral("snare")},
        .region = SampleRegion{uuid(kB), 0, 22050},
    });
    content.folders.push_back(Folder{uuid(kC), QStringLiteral("Drums"), std::nullopt});
    content.folders.push_back(Folder{uuid(kD), QStringLiteral("Sub"), uuid(kC)});
    // Two slots only: the encoder writes a set as it stands and doesn't pad it to 100.
    SampleSet set{.id = uuid(kD), .name = QStringLiteral("Live"), .slots = {uuid(kA), std::nullopt},
                  .created = 1, .modified = 2.5, .lastSent = 3};
    content.sets.push_back(set);
    // A std::set sorts its values, so 99 and 3 come out as [3,99].
    content.protectedSlots = {99, 3};
    content.imports.push_back(ImportRecord{.id = uuid(kB), .name = QStringLiteral("Pack"), .date = 4,
                                           .sourcePath = QStringLiteral("/home/u/Pack"), .sampleIDs = {uuid(kA)},
                                           .setID = uuid(kD), .rootFolderID = std::nullopt, .folderIDs = {uuid(kC)},
                                           .sourceIDs = std::nullopt});
    content.sources.push_back(SourceAudio{.id = uuid(kB), .name = QStringLiteral("Take"),
                                          .fileName = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002.flac"),
                                          .originalPath = QStringLiteral("/rec/take.flac"), .duration = 62.25,
                                          .sampleRate = 48000, .channels = 1, .frameCount = 2988000,
                                          .fileSize = 1234567, .peaks = {0.75f}, .dateAdded = -1.5, .tags = {}});

    // Members have a fixed order and absent ones leave no key, but an empty slot is written as
    // null and an empty tag list as []. Whole numbers carry no fraction, so a date of 1 is "1".
    // The peak 0.1f is written "0.1", the short decimal that reads back as the same float, and not
    // as the longer digits of its double value.
    const std::string expected =
        R"({"version":2,"samples":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"Kick\/Snare \"1\" é",)"
        R"("fileName":"AAAAAAAA-0000-4000-8000-000000000001.wav","duration":0.5,"sampleRate":44100,"channels":2,)"
        R"("frameCount":22050,"fileSize":88244,"peaks":[0,0.1,1],"dateAdded":700000000.125,)"
        R"("folderID":"CCCCCCCC-0000-4000-8000-000000000003","tags":["kick","snare"],)"
        R"("region":{"sourceID":"BBBBBBBB-0000-4000-8000-000000000002","startFrame":0,"endFrame":22050}}],)"
        R"("folders":[{"id":"CCCCCCCC-0000-4000-8000-000000000003","name":"Drums"},)"
        R"({"id":"DDDDDDDD-0000-4000-8000-000000000004","name":"Sub","parentID":"CCCCCCCC-0000-4000-8000-000000000003"}],)"
        R"("sets":[{"id":"DDDDDDDD-0000-4000-8000-000000000004","name":"Live",)"
        R"("slots":["AAAAAAAA-0000-4000-8000-000000000001",null],"created":1,"modified":2.5,"lastSent":3}],)"
        R"("protectedSlots":[3,99],)"
        R"("imports":[{"id":"BBBBBBBB-0000-4000-8000-000000000002","name":"Pack","date":4,"sourcePath":"\/home\/u\/Pack",)"
        R"("sampleIDs":["AAAAAAAA-0000-4000-8000-000000000001"],"setID":"DDDDDDDD-0000-4000-8000-000000000004",)"
        R"("folderIDs":["CCCCCCCC-0000-4000-8000-000000000003"]}],)"
        R"("sources":[{"id":"BBBBBBBB-0000-4000-8000-000000000002","name":"Take",)"
        R"("fileName":"BBBBBBBB-0000-4000-8000-000000000002.flac","originalPath":"\/rec\/take.flac","duration":62.25,)"
        R"("sampleRate":48000,"channels":1,"frameCount":2988000,"fileSize":1234567,"peaks":[0.75],"dateAdded":-1.5,)"
        R"("tags":[]}]})";
    EXPECT_EQ(encodeOk(content), expected);

    // The kept texts give the same bytes, and follow a changed record: the
    // change names it, the others keep their text.
    LibraryDocumentWriter writer;
    // A whole change names every record, which gives the writer a text for each of them.
    writer.apply(LibraryChange::whole(content));
    EXPECT_EQ(writer.encode(), expected);
    // Still describes the full content, but names no sample or source as changed, so the writer
    // has to use the texts it kept from the first apply().
    LibraryChange unchanged = LibraryChange::whole(content);
    unchanged.samples.changed.clear();
    unchanged.sources.changed.clear();
    writer.apply(unchanged);
    EXPECT_EQ(writer.encode(), expected);
    content.samples[0].tags = {QStringLiteral("kick")};
    // A fresh encoding of the altered content is the yardstick for the writer's next result.
    const std::string changed = encodeOk(content);
    LibraryChange renamed = unchanged;
    // Just this one record is named; its text must be replaced while the source keeps the old one.
    renamed.samples.changed.insert(content.samples[0].id, content.samples[0]);
    writer.apply(renamed);
    EXPECT_EQ(writer.encode(), changed);
    EXPECT_NE(changed, expected);
    // A record the writer was never told of fails the write.
    LibraryChange stranger = unchanged;
    stranger.samples.order->push_back(QUuid::createUuid());
    // The count is raised along with the order, so the two still agree and the unknown id is what
    // stands out.
    ++stranger.samples.count;
    writer.apply(stranger);
    EXPECT_FALSE(writer.encode().has_value());

    // And it reads back as it was.
    const LibraryDocument doc = decodeOk(expected);
    // Undoes the edit made for the writer, since the expected text holds both tags.
    content.samples[0].tags = {QStringLiteral("kick"), QStringLiteral("snare")};
    EXPECT_EQ(LibraryContent::fromDocument(doc).samples, content.samples);
    EXPECT_EQ(doc.folders, content.folders);
    EXPECT_EQ(doc.imports, content.imports);
    EXPECT_EQ(doc.sources, content.sources);
    // Compared with the document itself, because fromDocument() would pad the two slots to 100 and
    // the sets would differ.
    EXPECT_EQ(doc.sets->at(0), set);
}

TEST(LibraryDocument, NumbersRoundTripBitForBit)
{
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    LibraryContent content;
    // Edge values for a float: both zeros, the smallest normal and subnormal values, the largest
    // value, and fractions with no exact binary form.
    std::vector<float> specialPeaks = {0.0f, -0.0f, 1.0f, std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                                       0.1f, 1.0f / 3.0f};
    // The same idea for doubles, from the smallest subnormal, 4.9e-324, up to the largest finite
    // value.
    std::vector<double> specialDates = {0.0, -0.0, 1e-300, -7.0e8, 978307200.000001, 4.9e-324, 1.7976931348623157e308};
    for (int i = 0; i < 200; ++i) {
        Sample s;
        s.id = QUuid::createUuid();
        s.name = QStringLiteral("S%1").arg(i);
        s.fileName = s.name + QStringLiteral(".wav");
        // The first two samples take the ends of the 64-bit range and the rest take random bits,
        // negative values included. Reading such numbers by way of a double would lose their low
        // digits.
        s.frameCount = i == 0 ? std::numeric_limits<qint64>::max() : i == 1 ? std::numeric_limits<qint64>::min()
                                                                             : qint64(random());
        // Shifting out one bit keeps the value within the positive half of the signed range.
        s.fileSize = qint64(random() >> 1);
        s.channels = i;
        for (int p = 0; p < 160; ++p) {
            float value;
            do {
                // Random bits reach all magnitudes, but some patterns are infinities or NaN. Those
                // are drawn again, because the encoder refuses them.
                value = std::bit_cast<float>(std::uint32_t(random()));
            } while (!std::isfinite(value));
            // The special values replace the first eight peaks of the first sample; the remaining
            // 152 stay random.
            s.peaks.push_back(p < int(specialPeaks.size()) && i == 0 ? specialPeaks[std::size_t(p)] : value);
        }
        do {
            s.dateAdded = std::bit_cast<double>(random());
        } while (!std::isfinite(s.dateAdded));
        // One special date goes to each of the first seven samples.
        if (i < int(specialDates.size()))
            s.dateAdded = specialDates[std::size_t(i)];
        s.duration = double(random() % 100000) / 31250.0;
        s.sampleRate = 44100;
        content.samples.push_back(std::move(s));
    }
    const LibraryDocument doc = decodeOk(encodeOk(content));
    ASSERT_EQ(doc.samples.size(), content.samples.size());
    for (std::size_t i = 0; i < doc.samples.size(); ++i) {
        const Sample &a = content.samples[i];
        const Sample &b = doc.samples[i];
        // Compared as bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(a.peaks.data(), b.peaks.data(), a.peaks.size() * sizeof(float)), 0) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.dateAdded), std::bit_cast<std::uint64_t>(b.dateAdded)) << i;
        EXPECT_EQ(a.frameCount, b.frameCount);
        EXPECT_EQ(a.fileSize, b.fileSize);
        EXPECT_EQ(a.duration, b.duration);
    }
}

TEST(LibraryDocument, APeakHalfwayAfterDoubleRoundingReadsAsWritten)
{
    // Just below the midpoint between 1 + 2^-23 and 1 + 2^-22: the nearest
    // double is the midpoint itself, which would round to the even neighbour.
    const LibraryDocument doc =
        decodeOk(R"({"samples":[{)" + sampleCore() + R"(,"peaks":[1.0000001788139343261718749]}]})");
    ASSERT_EQ(doc.samples[0].peaks.size(), 1u);
    // This is 1 + 2^-23, the float just below the midpoint. Rounding to double first and then to
    // float would give 1 + 2^-22, about 1.00000023841858. The text has to be converted straight to
    // float for this to pass.
    EXPECT_EQ(doc.samples[0].peaks[0], 1.00000011920928955078125f);
}

TEST(LibraryDocument, RefusesNumbersThatAreNotFinite)
{
    Sample sample{.id = uuid(kA), .name = QStringLiteral("Kick"), .peaks = {0.5f}};
    struct Case
    {
        // Puts one number that isn't finite into an otherwise writable content.
        std::function<void(LibraryContent &)> spoil;
        const char *message;
    } cases[] = {
        {[](LibraryContent &c) { c.samples[0].duration = std::nan(""); },
         "The sample “Kick” can't be written: “duration” isn't a finite number."},
        {[](LibraryContent &c) { c.samples[0].peaks[0] = std::numeric_limits<float>::infinity(); },
         "The sample “Kick” can't be written: “peaks” isn't a finite number."},
        {[](LibraryContent &c) { c.sets[0].lastSent = -std::numeric_limits<double>::infinity(); },
         "The set “My Volca” can't be written: “lastSent” isn't a finite number."},
    };
    for (const Case &c : cases) {
        // Built anew for each case so that the damage doesn't add up. firstLaunch() also supplies
        // the set "My Volca", which the third case spoils and its message names.
        LibraryContent content = LibraryContent::firstLaunch();
        content.samples.push_back(sample);
        c.spoil(content);
        // Confirms that allFinite() sees the damage too: one of the two records has to fail it.
        EXPECT_FALSE(allFinite(content.samples[0]) && allFinite(content.sets[0]));
        const auto json = encodeLibraryDocument(content);
        ASSERT_FALSE(json.has_value());
        EXPECT_EQ(json.error().message, QString::fromUtf8(c.message));
    }
}

TEST(LibraryContent, FromDocumentMigratesAndNormalises)
{
    // A version-1 document: its slot list becomes the set "My Volca".
    std::vector<std::optional<QUuid>> slots64(64);
    slots64[0] = uuid(kA);
    LibraryContent v1 = LibraryContent::fromDocument(LibraryDocument{.slots = slots64});
    ASSERT_EQ(v1.sets.size(), 1u);
    EXPECT_EQ(v1.sets[0].name, QStringLiteral("My Volca"));
    EXPECT_EQ(v1.sets[0].slots.size(), 100u);
    EXPECT_EQ(v1.sets[0].slots[0], uuid(kA));
    EXPECT_EQ(v1.sets[0].assignedCount(), 1);

    // Sets are cut or padded to 100 slots; out-of-range protected slots go.
    SampleSet big{.id = uuid(kB), .slots = std::vector<std::optional<QUuid>>(120, uuid(kA))};
    SampleSet small{.id = uuid(kC), .slots = std::vector<std::optional<QUuid>>(10, uuid(kA))};
    LibraryContent v2 = LibraryContent::fromDocument(
        LibraryDocument{.version = 2, .sets = std::vector{big, small}, .protectedSlots = std::set<qint64>{3, -1, 99, 100}});
    ASSERT_EQ(v2.sets.size(), 2u);
    EXPECT_EQ(v2.sets[0].assignedCount(), 100);
    EXPECT_EQ(v2.sets[1].assignedCount(), 10);
    EXPECT_EQ(v2.sets[1].slots.size(), 100u);
    // -1 and 100 lie just outside the range and are dropped, while 99, the last valid slot, is
    // kept.
    EXPECT_EQ(v2.protectedSlots, (std::set<int>{3, 99}));

    // An empty list of sets in a version-2 document is respected; no "My Volca" is made for it.
    EXPECT_TRUE(LibraryContent::fromDocument(LibraryDocument{.version = 2, .sets = std::vector<SampleSet>{}}).sets.empty());
}

TEST(LibraryDocument, ATruncatedDocumentNeverDecodes)
{
    // Covers strings, numbers, nested objects and lists, so that the cuts below fall inside each
    // kind of value.
    LibraryContent content = LibraryContent::firstLaunch();
    content.samples.push_back(Sample{.id = uuid(kA), .name = QStringLiteral("A"), .peaks = {0.5f, 0.25f},
                                     .tags = {QStringLiteral("t")}, .region = SampleRegion{uuid(kB), 1, 2}});
    content.folders.push_back(Folder{uuid(kC), QStringLiteral("F"), std::nullopt});
    content.protectedSlots = {1, 2};
    const std::string json = encodeOk(content);
    // The full text must decode first, or the failures below would prove nothing about the cuts.
    ASSERT_TRUE(decode(json).has_value());
    // Tries every length from 0 up to one byte short, where just the closing brace is missing. The
    // work grows with the square of the text's size, so the document is best kept small.
    for (std::size_t length = 0; length < json.size(); ++length)
        EXPECT_FALSE(decode(json.substr(0, length)).has_value()) << json.substr(0, length);
}

TEST(LibraryDocument, DamagedBytesAreRefusedOrRead)
{
    LibraryContent content = LibraryContent::firstLaunch();
    content.samples.push_back(Sample{.id = uuid(kA), .name = QStringLiteral("A"), .peaks = {0.5f, 0.25f},
                                     .folderID = uuid(kC), .tags = {QStringLiteral("t")},
                                     .region = SampleRegion{uuid(kB), 1, 2}});
    content.imports.push_back(ImportRecord{.id = uuid(kD), .sourceIDs = std::vector<QUuid>{uuid(kB)}});
    const std::string json = encodeOk(content);
    // The fixed seed makes the damage the same on each run, apart from ids that are created
    // afresh.
    std::mt19937 random(11);
    // Mostly characters that mean something in JSON, which get further into the decoder than
    // random bytes would. The last two bytes aren't valid UTF-8 on their own.
    const std::string alphabet = "{}[],:\"\\/0123456789.eE-+ ntrufalsx\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from the intact text, so the damage doesn't pile up and many documents
        // still decode.
        std::string damaged = json;
        // Overwrites one to three bytes. The length stays the same, and a byte may happen to be
        // replaced by itself.
        for (int n = 1 + int(random() % 3); n > 0; --n)
            damaged[random() % damaged.size()] = alphabet[random() % alphabet.size()];
        // Either outcome is fine; a decoded document must write again.
        if (const auto doc = decode(damaged); doc && allFinite(doc->samples.empty() ? Sample{} : doc->samples[0])) {
            EXPECT_TRUE(encodeLibraryDocument(LibraryContent::fromDocument(*doc)).has_value());
        }
    }
}

TEST(LibraryDocument, ALeadingByteOrderMarkIsACharacterLikeAnyOther)
{
    // Raw or escaped, a U+FEFF that starts a string reads back and is written
    // again unchanged.
    const QString bom(QChar(0xFEFF));
    // First as its three UTF-8 bytes, then as a JSON escape, since the two may take different
    // paths through the decoder. The mark stands before a name and a file name, forms a whole tag,
    // and appears twice in a folder name.
    for (const std::string &mark : {std::string("\xEF\xBB\xBF"), std::string("\\ufeff")}) {
        const std::string json = std::string(R"({"version":2,"samples":[{"id":")") + kA
            + R"(","name":")" + mark + R"(Kick","fileName":")" + mark
            + R"(x.wav","duration":0.5,"sampleRate":44100,"channels":1,"frameCount":22050,"fileSize":44144,)"
              R"("peaks":[0.5],"dateAdded":1,"tags":[")" + mark + R"(","a"]}],"folders":[{"id":")" + kC
            + R"(","name":")" + mark + mark + R"("}]})";
        const LibraryDocument doc = decodeOk(json);
        ASSERT_EQ(doc.samples.size(), 1u) << json;
        // Text converters often take a leading U+FEFF for an encoding sign and drop it, which
        // would silently change the user's names.
        EXPECT_EQ(doc.samples[0].name, bom + QStringLiteral("Kick"));
        EXPECT_EQ(doc.samples[0].fileName, bom + QStringLiteral("x.wav"));
        EXPECT_EQ(doc.samples[0].tags, (std::vector<QString>{bom, QStringLiteral("a")}));
        ASSERT_TRUE(doc.folders);
        // Both marks have to survive; dropping a single leading one would leave just one here.
        EXPECT_EQ(doc.folders->at(0).name, bom + bom);

        const LibraryContent content = LibraryContent::fromDocument(doc);
        // Both sides have passed through fromDocument(), so they are normalised alike and a
        // difference can only come from writing and reading.
        EXPECT_EQ(LibraryContent::fromDocument(decodeOk(encodeOk(content))), content);
    }
}
