/*
 * Pins down the exact text a JsonWriter produces, by default and with options, and what it does
 * with numbers JSON can't express. Calls chain: inside an object a key comes before its value or
 * nested container, and take hands over the text once the containers are closed. A refused value
 * shows in ok and error instead. The last test covers the UUID helpers.
 */
#include "common/jsonwriter.h"
#include "common/uuidtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tarnwick::common::JsonWriter;

TEST(JsonWriter, CompactKeepsMemberOrderAndEscapes)
{
    JsonWriter w;
    w.beginObject();
    w.key("z").integer(-12);
    w.key("a").string(std::string_view("a/b \"q\" \\ \n\t\x01 é"));
    // Whole doubles lose their point (1.0 gives 1), and 5e-324, the smallest positive double, must
    // survive in its short form.
    w.key("list").beginArray().number(0.1).number(1.0).number(1e21).number(5e-324).boolean(true).null().endArray();
    w.key("empty").beginObject().endObject();
    w.endObject();
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.take(), R"({"z":-12,"a":"a\/b \"q\" \\ \n\t\u0001 é","list":[0.1,1,1e+21,5e-324,true,null],"empty":{}})");
}

TEST(JsonWriter, FloatsInTheirShortestForm)
{
    // A float needs its own shortest form: widened to double first, 0.1f would come out as
    // 0.10000000149011612.
    JsonWriter w;
    w.beginArray().number(0.1f).number(1.0f / 3.0f).number(std::numeric_limits<float>::denorm_min()).endArray();
    EXPECT_EQ(w.take(), "[0.1,0.33333334,1e-45]");
}

TEST(JsonWriter, WholeNumbersBelow2To53KeepAllTheirDigits)
{
    // As JSON writers commonly do and people expect to read; everything else
    // keeps its shortest round-trip form.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {700000000.0, "700000000"},
        {-700000000.0, "-700000000"},
        {1e15, "1000000000000000"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740991.0, "-9007199254740991"},
        {700000000.25, "700000000.25"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e21, "1e+21"},
        {-1e300, "-1e+300"},
        {1.5e-7, "1.5e-07"},
    };
    // The plain shortest form of 700000000 would be 7e+08, hence the rule for whole numbers. 2 to
    // the 53 itself, 9007199254740992, also comes out in full, as its exponent form is longer.
    // Negative zero keeps its sign.
    for (const auto &c : cases) {
        JsonWriter w;
        w.beginArray().number(c.value).endArray();
        EXPECT_EQ(w.take(), std::string("[") + c.text + "]") << c.text;
    }
    JsonWriter w;
    w.beginArray().number(16777216.0f).number(1e9f).number(3.4028235e38f).endArray();
    EXPECT_EQ(w.take(), "[16777216,1000000000,3.4028235e+38]");
}

TEST(JsonWriter, PrettySortedUnescapedSlashes)
{
    // Members are written out of order at both levels, "version" first and "name" before "file",
    // so sorting has to reach nested objects too. Empty containers stay on one line, and no line
    // break follows the last brace.
    JsonWriter w(JsonWriter::Options{.pretty = true, .sortKeys = true, .escapeSlashes = false});
    w.beginObject();
    w.key("version").integer(1);
    w.key("samples").beginArray();
    w.beginObject().key("name").string(std::string_view("Kick")).key("file").string(std::string_view("a/b.wav")).endObject();
    w.endArray();
    w.key("empty").beginArray().endArray();
    w.key("format").string(std::string_view("volca"));
    w.endObject();
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.take(), "{\n"
                        "  \"empty\" : [],\n"
                        "  \"format\" : \"volca\",\n"
                        "  \"samples\" : [\n"
                        "    {\n"
                        "      \"file\" : \"a/b.wav\",\n"
                        "      \"name\" : \"Kick\"\n"
                        "    }\n"
                        "  ],\n"
                        "  \"version\" : 1\n"
                        "}");
}

TEST(JsonWriter, RefusesNonFiniteNumbersNamingTheMember)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        JsonWriter w;
        // Writing goes on after the refusal, and the second bad member, "rate", must not replace
        // the first in the message.
        w.beginObject().key("duration").number(bad).key("rate").number(std::nan("")).endObject();
        EXPECT_FALSE(w.ok());
        EXPECT_EQ(w.error(), QStringLiteral("“duration” isn't a finite number."));
    }
    JsonWriter w;
    w.beginArray().number(std::numeric_limits<float>::infinity()).endArray();
    EXPECT_FALSE(w.ok());
}

TEST(UuidText, UpperCaseWithoutBracesAndStrictParsing)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
    EXPECT_EQ(tarnwick::common::uuidString(uuid), QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789"));
    EXPECT_EQ(tarnwick::common::parseUuid(std::string_view("0a1b2c3d-4e5f-6789-ABCD-ef0123456789")), uuid);
    // Two of these have the right length of 36, so counting characters isn't enough: one ends in
    // G, the other makes up for a missing digit with a leading space.
    for (const char *bad : {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", "0A1B2C3D4E5F6789ABCDEF0123456789",
                            "0A1B2C3D-4E5F-6789-ABCD-EF012345678", "0A1B2C3D-4E5F-6789-ABCD-EF012345678G",
                            " 0A1B2C3D-4E5F-6789-ABCD-EF012345678", ""})
        EXPECT_FALSE(tarnwick::common::parseUuid(std::string_view(bad))) << bad;
}
