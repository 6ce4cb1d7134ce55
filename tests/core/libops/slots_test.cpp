/*
 * Checks the operations that change the slots of one set: protecting, assigning, moving, pasting,
 * clearing and filling. SetUp() gives each test a store with three samples and one empty set,
 * fill() brings the slots to a known state, and with() builds the list expected afterwards. Two
 * tests run tables of cases through that cycle. fill() itself edits the store, so a test that
 * looks at saving must call markDocument() after it and before the operation.
 */
#include "libopsfixture.h"

using namespace tarnwick;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

using Slots = std::vector<std::optional<QUuid>>;

// A set with samples a, b, c at hand and slot 7 protected.
class SlotsTest : public LibOpsTest
{
protected:
    void SetUp() override
    {
        // The members a, b and c are built before this runs, so their ids can go straight into the
        // content.
        store = std::make_unique<TestStore>(root());
        store->setContent({.samples = {a, b, c}, .sets = {SampleSet::make(QStringLiteral("Live"))},
                           .protectedSlots = {7}});
        id = store->sets()[0].id;
        // Saved here, ahead of the marks the tests set, so that this write isn't taken for one of
        // theirs.
        store->save();
    }

    Slots slots() const { return store->set(id)->slots; }
    double modified() const { return store->set(id)->modified; }
    // Fills the given slots, nothing else.
    void fill(const std::vector<std::pair<int, QUuid>> &filled)
    {
        // Starts from 100 empty slots, so whatever an earlier step left behind is dropped. The
        // write goes through restoreSlots(), which ignores protection, and that is how a test can
        // put a sample into slot 7.
        Slots list(100);
        for (const auto &[slot, sample] : filled)
            list[size_t(slot)] = sample;
        store->restoreSlots(list, id);
    }
    // The same list as fill() makes, but without touching the store. Slots that aren't named are
    // expected to be empty, so a comparison also catches a stray write.
    Slots with(const std::vector<std::pair<int, QUuid>> &filled) const
    {
        Slots list(100);
        for (const auto &[slot, sample] : filled)
            list[size_t(slot)] = sample;
        return list;
    }

    const Sample a = sampleRecord(QStringLiteral("a"));
    const Sample b = sampleRecord(QStringLiteral("b"));
    const Sample c = sampleRecord(QStringLiteral("c"));
    std::unique_ptr<TestStore> store;
    QUuid id;
};

} // namespace

TEST_F(SlotsTest, Protection)
{
    markDocument();
    // Indexes just outside 0 to 99 are ignored without a save.
    store->setProtected(100, true);
    store->setProtected(-1, true);
    EXPECT_FALSE(savedSinceMark());
    store->setProtected(7, true);
    EXPECT_TRUE(savedSinceMark()) << "protecting again still saves";
    EXPECT_EQ(store->protectedSlots(), std::set<int>{7});
    store->setProtected(12, true);
    store->setProtected(7, false);
    // Slot 7 was released and 12 added, and a store opened afresh reads the same.
    EXPECT_EQ(LibraryStore(root()).protectedSlots(), std::set<int>{12});
    EXPECT_EQ(store->set(id)->slots, Slots(100)) << "protection touches no set";
}

TEST_F(SlotsTest, AssignAndLookUp)
{
    markDocument();
    // Refused in turn: a protected slot, an index past 99, one below 0, an unknown sample and an
    // unknown set. None of them may save.
    EXPECT_FALSE(store->assign(a.id, 7, id));
    EXPECT_FALSE(store->assign(a.id, 100, id));
    EXPECT_FALSE(store->assign(a.id, -1, id));
    EXPECT_FALSE(store->assign(QUuid::createUuid(), 3, id));
    EXPECT_FALSE(store->assign(a.id, 3, QUuid::createUuid()));
    EXPECT_FALSE(savedSinceMark());

    // The last argument lets the assignment through to a protected slot.
    EXPECT_TRUE(store->assign(a.id, 7, id, true));
    EXPECT_TRUE(store->assign(b.id, 3, id));
    // Assigning to a filled slot replaces what was there, so c takes the place of b.
    EXPECT_TRUE(store->assign(c.id, 3, id));
    EXPECT_EQ(slots(), with({{3, c.id}, {7, a.id}}));
    EXPECT_EQ(LibraryStore(root()).sets(), store->sets());

    EXPECT_EQ(store->sample(3, id), c);
    EXPECT_EQ(store->sample(4, id), std::nullopt);
    // Looking up an index outside the set gives no sample, just like an empty slot.
    EXPECT_EQ(store->sample(150, id), std::nullopt);
    EXPECT_EQ(store->sample(-1, id), std::nullopt);
    EXPECT_EQ(store->sample(3, QUuid::createUuid()), std::nullopt);
    store->remove({c.id});
    EXPECT_TRUE(store->assign(c.id, 3, id) == false);
    // assign() refuses an id without a sample but restoreSlots() takes it as it is. The slot then
    // holds an id while the lookup finds nothing.
    fill({{3, c.id}});
    EXPECT_EQ(store->sample(3, id), std::nullopt) << "the sample is gone";
}

TEST_F(SlotsTest, MovesSwapsAndCopies)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<int, QUuid>> before;
        int from, to;
        bool copy;
        // Both the expected return value and whether the document is saved: a refused move must
        // not write.
        bool moved;
        std::vector<std::pair<int, QUuid>> after;
    };
    const Case cases[] = {
        {"onto a filled slot swaps", {{1, a.id}, {2, b.id}}, 1, 2, false, true, {{1, b.id}, {2, a.id}}},
        {"onto an empty slot", {{1, a.id}}, 1, 3, false, true, {{3, a.id}}},
        {"a copy", {{1, a.id}}, 1, 3, true, true, {{1, a.id}, {3, a.id}}},
        {"out of a protected slot copies", {{7, a.id}}, 7, 9, false, true, {{7, a.id}, {9, a.id}}},
        {"onto a protected slot", {{3, a.id}}, 3, 7, false, false, {{3, a.id}}},
        {"from an empty slot", {{3, a.id}}, 4, 5, false, false, {{3, a.id}}},
        {"onto itself", {{3, a.id}}, 3, 3, true, false, {{3, a.id}}},
        {"past slot 99", {{99, a.id}}, 99, 100, false, false, {{99, a.id}}},
        {"from below slot 0", {{0, a.id}}, -1, 0, false, false, {{0, a.id}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        fill(row.before);
        // Set after fill(), whose own save would otherwise make the refused rows fail.
        markDocument();
        EXPECT_EQ(store->moveSlot(row.from, row.to, id, row.copy), row.moved);
        EXPECT_EQ(slots(), with(row.after));
        EXPECT_EQ(savedSinceMark(), row.moved);
    }
    fill({{1, a.id}});
    EXPECT_FALSE(store->moveSlot(1, 2, QUuid::createUuid()));
}

TEST_F(SlotsTest, PasteTable)
{
    const QUuid gone = QUuid::createUuid();
    // Copying slots 10, 11 and 13, where 11 was empty.
    const std::vector<SlotClip> three = {{0, a.id}, {1, std::nullopt}, {3, b.id}};
    struct Case
    {
        const char *what;
        std::vector<std::pair<int, QUuid>> before;
        std::vector<SlotClip> clips;
        std::vector<int> targets;
        // The slots paste() should report, in ascending order. A slot that a clip empties counts
        // as written.
        std::vector<int> written;
        std::vector<std::pair<int, QUuid>> after;
    };
    // Several clips start at the lowest target: for {60, 40} that is 40, so offsets 0, 1 and 3
    // reach 40, 41 and 43, and 60 is ignored. From 98 they reach 98, 99 and 101, and the last is
    // cut. A single clip goes to every target instead. In the last row 1 + 2147483647 doesn't fit
    // an int, so the range check has to hold without that sum overflowing.
    const Case cases[] = {
        {"clips land at the lowest target", {{41, c.id}}, three, {60, 40}, {40, 41, 43},
         {{40, a.id}, {43, b.id}}},
        {"clips past slot 99 are cut", {}, three, {98}, {98, 99}, {{98, a.id}}},
        {"one clip fills every target, ascending", {}, {{0, c.id}}, {5, 2, 9}, {2, 5, 9},
         {{2, c.id}, {5, c.id}, {9, c.id}}},
        {"an empty clip empties its slot", {{4, a.id}}, {{0, std::nullopt}}, {4}, {4}, {}},
        {"a protected slot is skipped", {{7, c.id}, {8, c.id}}, {{0, a.id}, {1, b.id}, {2, b.id}}, {6}, {6, 8},
         {{6, a.id}, {7, c.id}, {8, b.id}}},
        {"a sample that is gone is skipped", {{4, a.id}}, {{0, gone}, {1, b.id}}, {4}, {5}, {{4, a.id}, {5, b.id}}},
        {"nothing left to write", {{4, a.id}}, {{0, gone}}, {4}, {}, {{4, a.id}}},
        {"only protected targets", {}, {{0, a.id}}, {7}, {}, {}},
        {"no clips", {}, {}, {3}, {}, {}},
        {"no targets", {}, {{0, a.id}}, {}, {}, {}},
        {"a far-off offset", {}, {{0, a.id}, {2147483647, b.id}}, {1}, {1}, {{1, a.id}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        fill(row.before);
        const double before = modified();
        markDocument();
        EXPECT_EQ(store->paste(row.clips, row.targets, id), row.written);
        EXPECT_EQ(slots(), with(row.after));
        EXPECT_EQ(savedSinceMark(), !row.written.empty());
        // With nothing written, the modified date has to stay exactly as it was.
        if (row.written.empty()) {
            EXPECT_EQ(modified(), before);
        }
    }
    EXPECT_TRUE(store->paste({{0, a.id}}, {1}, QUuid::createUuid()).empty());
}

TEST_F(SlotsTest, ClearingAndFilling)
{
    fill({{0, a.id}, {5, b.id}, {9, c.id}});
    store->setProtected(5, true);
    // Three slots are filled, but 5 is protected, which leaves 0 and 9.
    EXPECT_EQ(store->clearableSlotCount(id), 2);
    store->clearAllSlots(id);
    EXPECT_EQ(slots(), with({{5, b.id}}));
    EXPECT_EQ(store->clearableSlotCount(id), 0);
    EXPECT_EQ(store->clearableSlotCount(QUuid::createUuid()), 0);
    const double before = modified();
    markDocument();
    // Clearing a set with nothing left to clear still saves; an unknown set doesn't.
    store->clearAllSlots(id);
    EXPECT_TRUE(savedSinceMark());
    EXPECT_GE(modified(), before);
    markDocument();
    store->clearAllSlots(QUuid::createUuid());
    EXPECT_FALSE(savedSinceMark());

    // Slots 0 and 2 filled, 1 (and 5, 7) protected.
    store->setProtected(5, false);
    store->setProtected(1, true);
    fill({{0, a.id}, {2, b.id}});
    const QUuid gone = QUuid::createUuid();
    // Slots 1 and 7 are protected and 0 and 2 are filled, so the three ids go to 3, 4 and 5.
    // Repeated ids are kept, and an id without a sample is placed as well.
    EXPECT_EQ(store->fillEmptySlots(id, {c.id, gone, c.id}), 3);
    EXPECT_EQ(slots(), with({{0, a.id}, {2, b.id}, {3, c.id}, {4, gone}, {5, c.id}}));
    markDocument();
    // An empty list places nothing but still saves.
    EXPECT_EQ(store->fillEmptySlots(id, {}), 0);
    EXPECT_TRUE(savedSinceMark());
    EXPECT_EQ(store->fillEmptySlots(QUuid::createUuid(), {a.id}), 0);

    // More ids than empty slots: the rest stay out.
    std::vector<QUuid> many(120, a.id);
    fill({});
    // 100 slots less the protected 1 and 7 leave room for 98 of the 120 ids.
    EXPECT_EQ(store->fillEmptySlots(id, many), 98);
    EXPECT_EQ(store->set(id)->slots[1], std::nullopt);
    EXPECT_EQ(store->set(id)->slots[7], std::nullopt);
}

TEST_F(SlotsTest, ClearingManySlotsSavesOnce)
{
    // Slot 7 is protected.
    fill({{0, a.id}, {7, b.id}, {9, c.id}, {50, a.id}});
    int saves = 0;
    QObject::connect(store.get(), &LibraryStore::setsChanged, [&] { ++saves; });
    markDocument();
    // Slots 0 and 9 are cleared. Of the rest, 1 and 99 are empty, 7 is protected, and 100 and -1
    // lie outside the set; they don't hold up the valid ones.
    store->clearSlots({0, 1, 7, 9, 99, 100, -1}, id);
    EXPECT_TRUE(savedSinceMark());
    EXPECT_EQ(saves, 1) << "one change for the whole selection";
    EXPECT_EQ(slots(), with({{7, b.id}, {50, a.id}}));

    // Already empty, protected or out of range: no change, no save (a held
    // Delete key repeats the clear).
    const double before = modified();
    markDocument();
    // Stricter than clearSlot() and clearAllSlots(), which save even when there is nothing to
    // clear.
    store->clearSlots({0, 1, 7, 100}, id);
    store->clearSlots({}, id);
    store->clearSlots({50}, QUuid::createUuid());
    EXPECT_FALSE(savedSinceMark());
    EXPECT_EQ(modified(), before);
    EXPECT_EQ(saves, 1);
}
