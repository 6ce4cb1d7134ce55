#include "common/filenames.h"
#include "common/locked.h"
#include "common/progresscounter.h"
#include "common/uuidtext.h"

#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tarnwick;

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
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(counter.count(), 4000);
}

TEST(Locked, ReturnsClosureResult)
{
    common::Locked<std::vector<int>> value({1, 2});
    value.withLock([](std::vector<int> &v) { v.push_back(3); });
    EXPECT_EQ(value.withLock([](const std::vector<int> &v) { return v.size(); }), 3u);
}
