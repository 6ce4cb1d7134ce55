/*
 * Checks how a library store creates, names, duplicates, renames, deletes and reports sets, and
 * how it answers questions about their slots. A test builds a TestStore on root(), edits it
 * through the store's methods and reads the result back from the same store. Some tests open a
 * second LibraryStore on the same root to see what a fresh reader gets. Where saving matters,
 * markDocument() has to run just before the calls in question and savedSinceMark() right after
 * them, because an earlier edit would otherwise count as the save.
 */
#include "libopsfixture.h"

#include "common/referencedate.h"

using namespace tarnwick;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

class SetsTest : public LibOpsTest
{
protected:
    // Keeps the order of the sets, so comparing the result checks position as well as naming.
    static std::vector<QString> names(const std::vector<SampleSet> &sets)
    {
        std::vector<QString> result;
        for (const SampleSet &s : sets)
            result.push_back(s.name);
        return result;
    }
};

} // namespace

TEST_F(SetsTest, CreatingAndDuplicatingNameSetsUniquely)
{
    TestStore store(root());
    // A new store already holds one set, so the list is emptied first to let the expected names
    // start with "Live".
    store.setSets({});
    const double before = common::referenceNow();
    const QUuid live = store.createSet(QStringLiteral("Live"));
    store.createSet(QStringLiteral("Live"));
    const QUuid third = store.createSet(QStringLiteral("Live"));
    store.createSet(QStringLiteral("live"));
    // Numbering starts at 2 for the second use of a name. Case counts, so "live" is free beside
    // "Live" and gets no number.
    EXPECT_EQ(names(store.sets()), (std::vector<QString>{"Live", "Live 2", "Live 3", "live"}));
    const SampleSet created = *store.set(third);
    EXPECT_EQ(created.slots, std::vector<std::optional<QUuid>>(100));
    EXPECT_EQ(created.created, created.modified);
    EXPECT_GE(created.created, before);
    EXPECT_FALSE(created.lastSent);
    EXPECT_EQ(LibraryStore(root()).sets(), store.sets());

    // The copy follows its original, with the same slots and fresh dates.
    store.assign(QUuid(), 0, live); // refused: no such sample
    // Gives "Live 2" a filled slot and a sent date: the copy has to take over the first and drop
    // the second.
    store.mutateSet(store.sets()[1].id, [](SampleSet &s) {
        s.slots[4] = QUuid::createUuid();
        s.lastSent = 5e8;
    });
    // Protecting the filled slot shows that protection doesn't keep it out of the copy.
    store.setProtectedSlots({4});
    // Held by value, so the last check of this block can tell whether duplicating altered the
    // original.
    const SampleSet original = store.sets()[1];
    const auto copy = store.duplicateSet(original.id);
    ASSERT_TRUE(copy);
    ASSERT_EQ(store.sets().size(), 5u);
    const SampleSet &duplicate = store.sets()[2];
    EXPECT_EQ(duplicate.id, *copy);
    EXPECT_EQ(duplicate.name, QStringLiteral("Live 2 copy"));
    EXPECT_EQ(duplicate.slots, original.slots);
    EXPECT_GE(duplicate.created, original.modified);
    EXPECT_EQ(duplicate.created, duplicate.modified);
    EXPECT_FALSE(duplicate.lastSent);
    EXPECT_EQ(store.sets()[1], original);

    // "Live 2 copy" is taken by now, so the next copy is numbered. Copying the copy adds another "
    // copy" to its full name instead of counting on.
    EXPECT_EQ(store.set(*store.duplicateSet(original.id))->name, QStringLiteral("Live 2 copy 2"));
    EXPECT_EQ(store.set(*store.duplicateSet(*copy))->name, QStringLiteral("Live 2 copy copy"));
    markDocument();
    EXPECT_FALSE(store.duplicateSet(QUuid::createUuid()));
    EXPECT_FALSE(savedSinceMark());
}

TEST_F(SetsTest, RenamingDeletingAndMarkingSent)
{
    TestStore store(root());
    const QUuid first = store.sets()[0].id;
    const QUuid second = store.createSet(QStringLiteral("Gig"));
    // Points at the second set, so that deleting the set can be seen to clear the reference while
    // the import itself stays.
    const ImportRecord record{.id = QUuid::createUuid(), .name = QStringLiteral("Set"), .setID = second};
    store.setImports({record});

    const double modified = store.set(first)->modified;
    markDocument();
    // A name that is blank after trimming and an unknown id are both ignored without a save.
    store.renameSet(first, QStringLiteral(" \n "));
    store.renameSet(QUuid::createUuid(), QStringLiteral("Nobody"));
    store.markSent(QUuid::createUuid());
    EXPECT_FALSE(savedSinceMark());
    EXPECT_EQ(store.set(first)->name, QStringLiteral("My Volca"));

    store.renameSet(first, QStringLiteral(" Gig "));
    EXPECT_TRUE(savedSinceMark());
    EXPECT_EQ(store.set(first)->name, QStringLiteral("Gig")) << "another set's name is accepted";
    EXPECT_GT(store.set(first)->modified, modified);

    store.markSent(first);
    const SampleSet sent = *store.set(first);
    ASSERT_TRUE(sent.lastSent);
    // Marking as sent also stamps the set as modified, no earlier than the sent date.
    EXPECT_GE(sent.modified, *sent.lastSent);

    store.deleteSet(second);
    EXPECT_EQ(store.sets().size(), 1u);
    EXPECT_EQ(store.imports()[0].setID, std::nullopt);
    markDocument();
    // Unlike renaming, deleting an unknown id still saves the document.
    store.deleteSet(QUuid::createUuid());
    EXPECT_TRUE(savedSinceMark());
    // The last set may go too, and reopening the library doesn't bring a default one back.
    store.deleteSet(first);
    EXPECT_TRUE(store.sets().empty());
    EXPECT_TRUE(LibraryStore(root()).sets().empty());
}

// setsChanged() says which sets an edit changed in place, or that any may
// have changed when sets come, go or move.
TEST_F(SetsTest, SetChangeSaysWhichSetsChanged)
{
    TestStore store(root());
    const QUuid first = store.sets()[0].id;
    std::vector<SetChange> seen;
    // Connected once the store exists, so the record starts with the edits below, one entry for
    // each of the six.
    QObject::connect(&store, &LibraryStore::setsChanged, [&](const SetChange &change) { seen.push_back(change); });
    const QUuid second = store.createSet(QStringLiteral("Gig"));
    store.renameSet(first, QStringLiteral("Live"));
    store.mutateSet(second, [](SampleSet &set) { set.name = QStringLiteral("Night"); });
    std::vector<SampleSet> sets = store.sets();
    sets[1].name = QStringLiteral("Studio");
    // The same ids in the same order with one changed name count as an edit in place. Swapping the
    // two on the next line changes the order, which is reported as everything().
    store.setSets(sets);
    store.setSets({sets[1], sets[0]});
    store.deleteSet(first);
    const std::vector<SetChange> expected = {SetChange::everything(),        SetChange::inPlace({first}),
                                             SetChange::inPlace({second}),   SetChange::inPlace({second}),
                                             SetChange::everything(),        SetChange::everything()};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(seen[1].reaches(first));
    EXPECT_FALSE(seen[1].reaches(second));
    EXPECT_TRUE(seen[0].reaches(first));
}

TEST_F(SetsTest, RestoringAndClearingSlots)
{
    TestStore store(root());
    const QUuid id = store.sets()[0].id;
    store.setProtectedSlots({7});
    std::vector<std::optional<QUuid>> slots(100);
    slots[7] = QUuid::createUuid();
    slots[8] = QUuid::createUuid();

    markDocument();
    // A slot list is refused unless it has exactly 100 entries; 99 and 101 test both sides of
    // that.
    store.restoreSlots(std::vector<std::optional<QUuid>>(99), id);
    store.restoreSlots(std::vector<std::optional<QUuid>>(101), id);
    // Refused in turn: a protected slot, an index past 99, one below 0 and an unknown set.
    store.clearSlot(7, id);
    store.clearSlot(100, id);
    store.clearSlot(-1, id);
    store.clearSlot(1, QUuid::createUuid());
    EXPECT_FALSE(savedSinceMark());

    store.restoreSlots(slots, id);
    EXPECT_EQ(store.set(id)->slots, slots) << "a protected slot is restored too";
    // clearSlot() respects protection although restoreSlots() doesn't, so slot 7 keeps its id and
    // slot 8 is emptied.
    store.clearSlot(7, id);
    EXPECT_EQ(store.set(id)->slots[7], slots[7]);
    store.clearSlot(8, id);
    EXPECT_EQ(store.set(id)->slots[8], std::nullopt);

    const double modified = store.set(id)->modified;
    markDocument();
    store.clearSlot(8, id);
    EXPECT_TRUE(savedSinceMark()) << "an empty slot is still stamped and saved";
    EXPECT_GE(store.set(id)->modified, modified);
}

TEST_F(SetsTest, Questions)
{
    TestStore store(root());
    const Sample short1 = sampleRecord(QStringLiteral("short"), 2.5);
    const Sample other = sampleRecord(QStringLiteral("other"), 1.0);
    SampleSet first = SampleSet::make(QStringLiteral("First"));
    first.slots[0] = short1.id;
    first.slots[7] = short1.id;
    first.slots[3] = QUuid::createUuid(); // a deleted sample
    SampleSet second = SampleSet::make(QStringLiteral("Second"));
    second.slots[2] = other.id;
    second.slots[5] = other.id;
    second.slots[9] = QUuid::createUuid();
    SampleSet third = SampleSet::make(QStringLiteral("Third"));
    third.slots[9] = short1.id;
    third.slots[1] = short1.id;
    store.setContent({.samples = {short1, other}, .sets = {first, second, third}, .protectedSlots = {5}});

    // Slots 0 and 7 hold the same 2.5 s sample, which counts twice: 2 × 2.5 = 5.0. The id in slot
    // 3 belongs to no sample and adds nothing.
    EXPECT_DOUBLE_EQ(store.usedSeconds(first.id), 5.0);
    EXPECT_DOUBLE_EQ(store.usedSeconds(QUuid::createUuid()), 0.0);
    // Slot 5 drops out because it is protected. Slot 9 stays although its id has no sample, since
    // emptying it is not what decides here.
    EXPECT_EQ(store.sendableSlots(second.id), (std::vector<int>{2, 9}));
    EXPECT_TRUE(store.sendableSlots(QUuid::createUuid()).empty());
    // Sets come in library order with their slots ascending; "Second" doesn't use the sample and
    // is left out.
    EXPECT_EQ(store.setUsage(short1.id),
              (std::vector<SetUsage>{{first, {0, 7}}, {third, {1, 9}}}));
    EXPECT_TRUE(store.setUsage(QUuid::createUuid()).empty());
    EXPECT_EQ(store.uniqueSetName(QStringLiteral("First")), QStringLiteral("First 2"));
}
