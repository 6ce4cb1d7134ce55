/*
 * Checks the order standardLess gives to names, by sorting a mixed list and by comparing two names
 * that differ only in case.
 */
#include "common/standardorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tarnwick::common::standardLess;

TEST(StandardOrder, SortsLikeAFileManager)
{
    std::vector<QString> names = {QStringLiteral("Take 10"), QStringLiteral("take"), QStringLiteral("Take 9"),
                                  QStringLiteral("Take"),    QStringLiteral("b"),    QStringLiteral("A"),
                                  QStringLiteral("Ａ2")};
    std::stable_sort(names.begin(), names.end(), standardLess);
    // Case and width are ignored (equal names keep their order), digits
    // compare by value.
    const std::vector<QString> expected = {QStringLiteral("A"),      QStringLiteral("Ａ2"),     QStringLiteral("b"),
                                           QStringLiteral("take"),   QStringLiteral("Take"),    QStringLiteral("Take 9"),
                                           QStringLiteral("Take 10")};
    EXPECT_EQ(names, expected);
    // Names that differ only in case must be less in neither direction. That makes them equal to
    // the sort, which is why "take" stays ahead of "Take" above, as in the input.
    EXPECT_FALSE(standardLess(QStringLiteral("Kick"), QStringLiteral("kick")));
    EXPECT_FALSE(standardLess(QStringLiteral("kick"), QStringLiteral("Kick")));
}
