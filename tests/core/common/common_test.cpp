/*
 * Checks small shared helpers one by one: file names, paths, folders, copying, UUID text, a
 * counter shared by threads, a value behind a lock, and ranking names. The tests share no state,
 * and those that touch the disk work in a QTemporaryDir, deleted with its contents at the end.
 * Most compare against fixed answers, while the ranking test makes random edits and compares the
 * running ranking with one built from scratch.
 */
#include "common/filenames.h"
#include "common/locked.h"
#include "common/nativefile.h"
#include "common/nameorder.h"
#include "common/progresscounter.h"
#include "common/uuidtext.h"
#include "support/filesizelimit.h"

#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <list>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace tarnwick;

// Space at both ends goes first, then leading dots, and the trimming isn't repeated: ". word"
// keeps the space behind its dot. Slashes and colons become hyphens, while backslash, question
// mark and asterisk stay. The fallback steps in when nothing is left, as with "...".
TEST(SafeName, Table)
{
    struct Case
    {
        const char *name;
        const char *expected;
    } cases[] = {
        {" Drum/Loop: 1 ", "Drum-Loop- 1"},
        {"..hidden", "hidden"},
        {"...", "Sample"},
        {"", "Sample"},
        {"   ", "Sample"},
        {"/", "-"},
        {". word", " word"},
        {"a\\b?c*", "a\\b?c*"},
        {"\n Kick \t", "Kick"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(common::safeName(QString::fromUtf8(c.name), QStringLiteral("Sample")),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// The last dot of the last path component splits the name: "a.b.WAV" gives "a.b" and "WAV", and
// the dot in "Loops.v2/" doesn't count. A dot that begins the name belongs to the stem, so ".wav"
// has no extension.
TEST(FileNames, StemAndExtension)
{
    struct Case
    {
        const char *path;
        const char *stem;
        const char *extension;
    } cases[] = {
        {"Kick.wav", "Kick", "wav"},
        {"a.b.WAV", "a.b", "WAV"},
        {"/music/Loops.v2/Amen", "Amen", ""},
        {"Loops/Amen.rx2", "Amen", "rx2"},
        {".hidden", ".hidden", ""},
        {"dir/.wav", ".wav", ""},
        {"Take.", "Take", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(common::fileStem(QString::fromUtf8(c.path)), QString::fromUtf8(c.stem)) << c.path;
        EXPECT_EQ(common::fileExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
    }
}

TEST(FileNames, MakeFoldersMakesTheChainOrSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath(QStringLiteral("a/b/Samples"));
    EXPECT_TRUE(common::makeFolders(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // Already there: nothing to do.
    EXPECT_TRUE(common::makeFolders(deep));

    const QString file = dir.filePath(QStringLiteral("Sources"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto blocked = common::makeFolders(file);
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().isEmpty());
    EXPECT_FALSE(common::makeFolders(dir.filePath(QStringLiteral("Sources/inner"))));
}

TEST(NativeFile, ACopyCutShortByTheDiskSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
    }
    const QString destination = dir.filePath(QStringLiteral("copy.wav"));
    // Files may grow to fewer bytes than the copy needs, as on a full disk
    // (this works for root too, whom permissions don't stop).
    const auto copied = [&] {
        // The limit lives only inside the lambda, so it is gone before the checks below. EXPECT
        // stands here because ASSERT returns without a value, which won't compile in a lambda that
        // returns the copy's result.
        const tarnwick::testing::FileSizeLimit limit(100);
        EXPECT_TRUE(limit.isSet());
        return common::copyRegularFile(source, destination, common::RegularFile::Links::follow);
    }();

    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), QStringLiteral("Only part of the file could be written. ") + qt_error_string(EFBIG));
    // The cut-off copy must not stay behind, or it could pass for a whole file.
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST(UuidText, NewTextsAreCanonicalAndDistinct)
{
    const QString a = common::newUuidString();
    const QString b = common::newUuidString();
    EXPECT_NE(a, b);
    for (const QString &text : {a, b}) {
        EXPECT_EQ(text, text.toUpper());
        const auto parsed = common::parseUuid(QStringView(text));
        ASSERT_TRUE(parsed) << text.toStdString();
        EXPECT_EQ(common::uuidString(*parsed), text);
    }
}

TEST(ProgressCounter, CountsAcrossThreads)
{
    common::ProgressCounter counter;
    EXPECT_EQ(counter.count(), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&counter] {
            for (int i = 0; i < 1000; ++i)
                counter.increment();
        });
    // Joining first makes every increment visible to the final read. Four threads add 1000 each;
    // an update lost to a race would leave less than 4000.
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(counter.count(), 4000);
}

TEST(Locked, ReturnsClosureResult)
{
    common::Locked<std::vector<int>> value({1, 2});
    // The first closure changes the vector and returns nothing; the second's size comes back
    // through withLock, 3 once the push has been kept.
    value.withLock([](std::vector<int> &v) { v.push_back(3); });
    EXPECT_EQ(value.withLock([](const std::vector<int> &v) { return v.size(); }), 3u);
}

// Updates that take names out, rename and add several at once (names from a
// small pool, so many are equal) rank every name as ranking them all afresh
// does: equal names share a rank, ranks run on without gaps.
TEST(NameRanking, UpdatesRankAsAFreshRanking)
{
    const QCollator collator = common::nameCollator();
    const QStringList pool = {QStringLiteral("Kick 2"), QStringLiteral("kick 10"), QStringLiteral("KICK 2"),
                              QStringLiteral("Snare"),  QStringLiteral("hat"),     QStringLiteral("Äpfel"),
                              QStringLiteral("apfel"),  QStringLiteral("Zed"),     QStringLiteral("")};
    struct Named
    {
        QString name;
        common::RankedName order;
    };
    std::list<Named> names; // stays where it is while ranked
    // A fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    const auto pick = [&] { return pool[int(random() % unsigned(pool.size()))]; };
    // Sets a new name and its sort key and clears the ranked flag, since the old rank no longer
    // fits. The returned pointer goes into the list for rankAll or update.
    const auto named = [&](Named &entry, const QString &name) {
        entry.name = name;
        entry.order.key = collator.sortKey(name);
        entry.order.ranked = false;
        return &entry.order;
    };
    common::NameRanking ranking;
    std::vector<common::RankedName *> all;
    for (int i = 0; i < 12; ++i)
        all.push_back(named(names.emplace_back(), pick()));
    ranking.rankAll(all);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<common::RankedName *> changed;
        for (auto it = names.begin(); it != names.end();) {
            // Of the eight rolls, 0 marks the entry as leaving by clearing its flag alone, 1
            // renames it, and the rest leave it as it is.
            const unsigned roll = random() % 8;
            if (roll == 0) {
                it->order.ranked = false;
                ++it; // taken out below, after the update
            } else {
                if (roll == 1)
                    changed.push_back(named(*it, pick()));
                ++it;
            }
        }
        for (unsigned added = random() % 3; added > 0; --added)
            changed.push_back(named(names.emplace_back(), pick()));
        // A name that is neither changed nor ranked is one going away.
        std::vector<common::RankedName *> going;
        for (Named &entry : names)
            if (!entry.order.ranked && std::find(changed.begin(), changed.end(), &entry.order) == changed.end())
                going.push_back(&entry.order);
        // Only changed entries are passed; leaving ones are known by their cleared flag. They are
        // erased after the call, so that the pointers the ranking was given earlier still lead to
        // live objects while it works.
        ranking.update(changed);
        std::erase_if(names, [&](const Named &entry) {
            return std::find(going.begin(), going.end(), &entry.order) != going.end();
        });

        std::vector<int> kept;
        std::vector<common::RankedName> fresh;
        // Pointers to the elements are collected while the vector fills, so it must not
        // reallocate; without the reserve the earlier ones would dangle.
        fresh.reserve(names.size());
        std::vector<common::RankedName *> freshNames;
        for (const Named &entry : names) {
            EXPECT_TRUE(entry.order.ranked);
            kept.push_back(entry.order.rank);
            fresh.push_back({.key = entry.order.key});
            freshNames.push_back(&fresh.back());
        }
        common::NameRanking afresh;
        afresh.rankAll(freshNames);
        std::vector<int> expected;
        for (const common::RankedName &name : fresh)
            expected.push_back(name.rank);
        ASSERT_EQ(kept, expected);
    }
}
