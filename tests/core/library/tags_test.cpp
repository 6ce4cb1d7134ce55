/*
 * Checks how text becomes tags, in two independent ways. Normalization turns one given tag into
 * its stored form or rejects it, and the list version builds on that form before sorting and
 * optionally removing repeats. Automatic tagging instead derives tags from a name, matching whole
 * words against one table and substrings against a smaller one. Both give sorted lists, so the
 * expectations compare order as well as content. The tests share no state and can run in any
 * order.
 */
#include "library/librarystore.h"
#include "library/tags.h"

#include "support/printers.h"

#include <gtest/gtest.h>

using namespace tarnwick::library;

// The rows fix the order of the steps: trim both ends, drop one leading run of #, strip blanks
// after it, then lower-case. "# #kick" keeps its second # because only the first run goes. After
// the #, a space or U+00A0 is stripped but a newline stays, so "#\nkick" gives "\nkick".
TEST(NormalizedTag, Table)
{
    struct Case
    {
        const char *text;
        // nullopt means the input is rejected because nothing is left, which differs from an empty
        // tag.
        std::optional<const char *> tag;
    } cases[] = {
        {"  #Kick ", "kick"},  {"#  Kick", "kick"},     {"##808", "808"},      {"", std::nullopt},
        {"   ", std::nullopt}, {"#", std::nullopt},     {"# #kick", "#kick"},  {"Bass Drum", "bass drum"},
        {"#\nkick", "\nkick"}, {"\n\t#Hat\n", "hat"},   {"ÄRGER", "ärger"},    {"#\u00a0Pad", "pad"},
        {"\n#\n", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto tag = LibraryStore::normalizedTag(QString::fromUtf8(c.text));
        if (c.tag)
            EXPECT_EQ(tag, QString::fromUtf8(*c.tag)) << c.text;
        else
            EXPECT_FALSE(tag) << c.text;
    }
    // Composed and decomposed forms are one tag.
    EXPECT_EQ(normalizedTag(QStringLiteral("Cafe\u0301")), normalizedTag(QStringLiteral("caf\u00e9")));
}

TEST(PlainLess, OrdersByScalarValues)
{
    // Case is not folded here: B is 0x42 and a is 0x61, so B comes first.
    EXPECT_TRUE(plainLess(QStringLiteral("B"), QStringLiteral("a")));
    EXPECT_TRUE(plainLess(QStringLiteral("a"), QStringLiteral("ab")));
    // The order must be strict, since sorting needs equal strings to compare as not less.
    EXPECT_FALSE(plainLess(QStringLiteral("a"), QStringLiteral("a")));
    // U+FF5E sorts below U+1F600, although its UTF-16 unit is higher.
    EXPECT_TRUE(plainLess(QStringLiteral("\uff5e"), QString::fromUtf8("\U0001F600")));
    // Sorting also removes repeats: three entries with snare twice come back as two.
    std::vector<QString> tags = {QStringLiteral("snare"), QStringLiteral("kick"), QStringLiteral("snare")};
    sortTags(tags);
    EXPECT_EQ(tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("snare")}));
}

TEST(NormalizedTags, KeepOrDropRepeats)
{
    // The lone # normalizes to nothing and drops out, leaving five tags. Repeats show only after
    // normalization, as "#Snare" and "snare" differ when given.
    const std::vector<QString> given = {QStringLiteral("#Snare"), QStringLiteral(" kick"), QStringLiteral("#"),
                                        QStringLiteral("snare"), QStringLiteral("Cafe\u0301"),
                                        QStringLiteral("caf\u00e9")};
    const QString cafe = QStringLiteral("caf\u00e9");
    EXPECT_EQ(normalizedTags(given, Repeats::keep),
              (std::vector<QString>{cafe, cafe, QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("snare")}));
    EXPECT_EQ(normalizedTags(given, Repeats::drop),
              (std::vector<QString>{cafe, QStringLiteral("kick"), QStringLiteral("snare")}));
    EXPECT_TRUE(normalizedTags({QStringLiteral(" # "), QString()}, Repeats::keep).empty());
}

TEST(AutoTagger, Examples)
{
    struct Case
    {
        const char *name;
        // Expected tags are listed in ascending order, once each, however many words lead to them:
        // "Sub.Bass-Riser" has two words for bass but yields it once.
        std::vector<const char *> tags;
    } cases[] = {
        {"Kick_01", {"kick"}},
        {"BassDrum 808", {"bass"}},
        {"OH Crash", {"cymbal", "hat"}},
        {"Subkick", {"kick"}},
        {"kick2snare", {"kick", "snare"}},
        {"Vocal Chop", {"vocal"}},
        {"Chords", {"chord"}},
        {"Choir", {}},
        {"ch 02", {"hat"}},
        {"", {}},
        {"HiHat-Open.v2", {"hat"}},
        {"Sub.Bass-Riser", {"bass", "fx"}},
        {"Lead_Pluck_Stab_Loop", {"lead", "loop", "pluck", "stab"}},
        {"Bongo Conga Cowbell Shaker Perc", {"perc"}},
        {"café snare", {"snare"}},
    };
    for (const Case &c : cases) {
        std::vector<QString> expected;
        for (const char *tag : c.tags)
            expected.push_back(QString::fromUtf8(tag));
        EXPECT_EQ(AutoTagger::tags(QString::fromUtf8(c.name)), expected) << c.name;
    }
}

TEST(AutoTagger, BothTablesExactly)
{
    // Each tag with the whole words that yield it. A new word belongs here and in the total below.
    const std::pair<const char *, std::vector<const char *>> words[] = {
        {"kick", {"bd", "kick", "kik"}},
        {"snare", {"sd", "snare", "snr"}},
        {"rim", {"rim"}},
        {"hat", {"hh", "hat", "hats", "hihat", "oh", "ch"}},
        {"clap", {"clap", "cp"}},
        {"tom", {"tom", "toms"}},
        {"perc", {"perc", "shaker", "cowbell", "conga", "bongo"}},
        {"cymbal", {"crash", "ride", "cymbal"}},
        {"pad", {"pad", "pads"}},
        {"bass", {"bass", "sub"}},
        {"vocal", {"vox", "vocal", "voice"}},
        {"fx", {"fx", "sfx", "riser", "noise"}},
        {"chord", {"chord", "chords"}},
        {"lead", {"lead"}},
        {"pluck", {"pluck"}},
        {"stab", {"stab"}},
        {"loop", {"loop"}},
    };
    int keys = 0;
    for (const auto &[tag, names] : words) {
        for (const char *name : names) {
            ++keys;
            // As a whole word, upper-cased, between digits.
            EXPECT_EQ(AutoTagger::tags(QStringLiteral("01 %1_2").arg(QString::fromUtf8(name).toUpper())),
                      std::vector<QString>{QString::fromUtf8(tag)})
                << name;
        }
    }
    EXPECT_EQ(keys, 42);

    // The x on both sides rules out a whole-word match, so only the substring table can give these
    // tags. "xhihatx" yields hat, while "xhatx" below yields nothing.
    const std::pair<const char *, const char *> fragments[] = {
        {"xkickx", "kick"},   {"xsnarex", "snare"}, {"xhihatx", "hat"},   {"xclapx", "clap"},   {"xcymbalx", "cymbal"},
        {"xbassx", "bass"},   {"xchordx", "chord"}, {"xpluckx", "pluck"}, {"xvocalx", "vocal"},
    };
    for (const auto &[name, tag] : fragments)
        EXPECT_EQ(AutoTagger::tags(QString::fromUtf8(name)), std::vector<QString>{QString::fromUtf8(tag)}) << name;
    // Words only match whole: none of these is a key or holds a fragment.
    for (const char *name : {"xhatx", "xsubx", "xloopx", "xleadx", "xfxx", "xtomx", "xrimx", "xpadx"})
        EXPECT_TRUE(AutoTagger::tags(QString::fromUtf8(name)).empty()) << name;
}
