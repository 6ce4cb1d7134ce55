#include "gui/samples/searchindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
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

namespace {

// What the index must find: entries whose name or one tag holds the text, as
// UTF-16 units compare.
std::vector<int> plainSearch(const std::vector<SearchFields> &fields, const std::vector<int> &from,
                             const QString &query)
{
    std::vector<int> found;
    for (const int entry : from) {
        const SearchFields &f = fields[std::size_t(entry)];
        if (f.name.contains(query)
            || std::any_of(f.tags.begin(), f.tags.end(), [&](const QString &tag) { return tag.contains(query); }))
            found.push_back(entry);
    }
    return found;
}

} // namespace

// Texts beyond ASCII (two- and three-byte characters, characters outside the
// basic plane and surrogates typed on their own), searched over all entries
// and over a few, and after edits that move texts around in the index: the
// index finds exactly what a plain search of the fields finds.
TEST_F(SearchIndexTest, AgreesWithAPlainSearchForAnyTextThroughEdits)
{
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString emoji = QString(high) + low;
    fields = {
        {QStringLiteral("café crème"), {QStringLiteral("süß")}},
        {QStringLiteral("kick ") + emoji, {QStringLiteral("漢字"), QStringLiteral("drum")}},
        {QString(high) + QStringLiteral("lone"), {}},
        {QStringLiteral("snare ") + QString(low), {QStringLiteral("é")}},
        {QStringLiteral("€uro ÿ"), {QStringLiteral("ĀĂ")}},
        {QString(), {QStringLiteral("x")}},
        {QStringLiteral("plain"), {}},
    };
    index.rebuild(int(fields.size()));
    const std::vector<QString> queries = {
        QStringLiteral("é"), QStringLiteral("é c"), QStringLiteral("ß"), QStringLiteral("漢"), QStringLiteral("字"),
        QStringLiteral("€"), QStringLiteral("ÿ"), QStringLiteral("Ā"), QStringLiteral("ĀĂ"), QString(high),
        QString(low), emoji, QStringLiteral(" ") + high, QString(high) + QStringLiteral("l"), QStringLiteral("e "),
        QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("ain"), QStringLiteral("cafe"), QStringLiteral("Ã"),
        // The bytes of "é" and "ÿ" but not their characters.
        QString(QChar(0xC3)), QString(QChar(0xA9)),
    };
    const auto expectPlain = [&](const char *when) {
        std::vector<int> every(fields.size());
        std::iota(every.begin(), every.end(), 0);
        for (const QString &query : queries) {
            EXPECT_EQ(index.filtered(every, query), plainSearch(fields, every, query))
                << when << " all " << query.toStdString();
            for (int entry = 0; entry < int(fields.size()); ++entry)
                EXPECT_EQ(index.filtered({entry}, query), plainSearch(fields, {entry}, query))
                    << when << " entry " << entry << " " << query.toStdString();
        }
    };
    expectPlain("at first");
    // Edited texts leave their old place; enough of them and the index
    // packs what is left.
    for (int round = 0; round < 12; ++round) {
        const int entry = round % int(fields.size());
        fields[std::size_t(entry)].name = round % 2 ? QStringLiteral("é renamed %1").arg(round) : emoji + QString::number(round);
        const int edited[] = {entry};
        if (round % 4 == 3)
            fields.push_back({QStringLiteral("added ĀĂ %1").arg(round), {QString(low)}});
        index.update(edited, int(fields.size()));
        expectPlain(QStringLiteral("after edit %1").arg(round).toLatin1().constData());
    }
}

// A name typed key by key changes one entry's text at a time: over a large
// index, the haystack takes each edit in where it is, never moved to a
// larger copy (a copy of every text within one keystroke).
TEST(SearchIndexEdits, AFewEditsLeaveTheHaystackWhereItIs)
{
    constexpr int kEntries = 20000;
    std::vector<SearchFields> fields;
    for (int i = 0; i < kEntries; ++i)
        fields.push_back({QStringLiteral("sample %1").arg(i), {QStringLiteral("drum")}});
    SearchIndex index([&](int entry) -> const SearchFields & { return fields[std::size_t(entry)]; });
    index.rebuild(kEntries);
    std::vector<int> all(kEntries);
    std::iota(all.begin(), all.end(), 0);
    const auto where = [&] {
        // The job's hold on the haystack goes with it.
        const SearchIndex::Job job = index.job(all, QStringLiteral("x"));
        return std::pair(static_cast<const void *>(job.haystack.get()),
                         static_cast<const void *>(job.haystack->bytes.data()));
    };
    const auto before = where();
    // A name typed and erased again, a few times over.
    QString name = fields[7].name;
    for (int round = 0; round < 10; ++round) {
        for (const QChar c : QStringLiteral(" renamed")) {
            name.append(c);
            fields[7].name = name;
            const int edited[] = {7};
            index.update(edited, kEntries);
        }
        for (int i = 0; i < 8; ++i) {
            name.chop(1);
            fields[7].name = name;
            const int edited[] = {7};
            index.update(edited, kEntries);
        }
    }
    EXPECT_EQ(where(), before);
    EXPECT_EQ(index.filtered(all, QStringLiteral("sample 7 ")), std::vector<int>{});
    EXPECT_EQ(index.filtered(all, QStringLiteral("sample 7")).size(), 1111u);
}
