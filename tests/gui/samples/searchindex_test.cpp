#include "gui/samples/searchindex.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick::gui::samples;

namespace {

class SearchIndexTest : public ::testing::Test
{
protected:
    std::vector<SearchFields> fields{
        {QStringLiteral("kick"), {QStringLiteral("drum")}},
        {QStringLiteral("snare"), {QStringLiteral("drum"), QStringLiteral("loud")}},
        {QStringLiteral("pad"), {}},
        {QStringLiteral("ab"), {QStringLiteral("cd")}},
    };
    SearchIndex index{[this](int entry) -> const SearchFields & { return fields[std::size_t(entry)]; }};
    const std::vector<int> all{0, 1, 2, 3};

    void SetUp() override { index.rebuild(int(fields.size())); }
};

TEST_F(SearchIndexTest, FindsByNameOrTagButNeverAcrossFieldsOrEntries)
{
    const struct
    {
        QString query;
        std::vector<int> from;
        std::vector<int> found;
    } cases[] = {
        {QStringLiteral("drum"), all, {0, 1}},
        {QStringLiteral("a"), all, {1, 2, 3}},
        // In the order asked for.
        {QStringLiteral("a"), {3, 2}, {3, 2}},
        {QStringLiteral("ouD"), all, {}},
        // The end of one entry and the start of the next are no hit.
        {QStringLiteral("padab"), all, {}},
        {QStringLiteral("kdrum"), all, {}},
        // The separator searched for: field by field, so no hit either.
        {QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), all, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(index.filtered(c.from, c.query), c.found) << c.query.toStdString();
}

TEST_F(SearchIndexTest, UpdatedAndAddedFieldsAreFound)
{
    fields[2].name = QStringLiteral("hat");
    fields.push_back({QStringLiteral("hat2"), {QStringLiteral("top")}});
    const int edited[] = {2};
    index.update(edited, int(fields.size()));
    EXPECT_EQ(index.size(), 5);
    EXPECT_EQ(index.filtered({0, 1, 2, 3, 4}, QStringLiteral("hat")), (std::vector<int>{2, 4}));
    EXPECT_EQ(index.filtered({0, 1, 2, 3, 4}, QStringLiteral("pad")), std::vector<int>{});
    EXPECT_EQ(index.filtered({0, 1, 2, 3, 4}, QStringLiteral("top")), std::vector<int>{4});
    EXPECT_EQ(index.filtered({0, 1, 2, 3, 4}, QStringLiteral("cd")), std::vector<int>{3});
}

TEST_F(SearchIndexTest, NarrowingTakesEarlierRowsBackUntilForgotten)
{
    EXPECT_EQ(index.narrow(all, QStringLiteral("a")), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(index.narrow(all, QStringLiteral("ar")), std::vector<int>{1});
    EXPECT_EQ(index.narrow(all, QStringLiteral("a")), (std::vector<int>{1, 2, 3}));
    fields[0].name = QStringLiteral("kar");
    index.rebuild(int(fields.size()));
    index.forgetSearches();
    EXPECT_EQ(index.narrow(all, QStringLiteral("a")), (std::vector<int>{0, 1, 2, 3}));
}

} // namespace
