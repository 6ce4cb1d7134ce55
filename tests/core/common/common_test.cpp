#include "archive/setarchive.h"
#include "common/locked.h"
#include "common/progresscounter.h"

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
        EXPECT_EQ(archive::SetArchive::safeName(QString::fromUtf8(c.name), QStringLiteral("Sample")),
                  QString::fromUtf8(c.expected))
            << c.name;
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
