/*
 * Exercises the store's edits of existing samples: removing, renaming, moving, tagging and
 * counting tags. Most tests fill a store directly, make an edit, and compare the content in memory
 * with the document a fresh store reads back. Whether an edit saved at all is found by putting a
 * mark in the document's place and seeing if it was overwritten. Saves finish later than the calls
 * that ask for them, so disk checks come after finishSaves(), which several helpers call
 * themselves. Tables of cases cover the change signals, the tag rules and the upkeep of the
 * counts.
 */
#include "libopsfixture.h"

#include "common/nameorder.h"
#include "library/volcaspec.h"

#include <QSignalSpy>

#include <functional>
#include <map>

using namespace tarnwick;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

// Builds a tag list from UTF-8 literals, so "édit" works. It neither sorts nor normalises, so
// expected lists must be written in the order the store keeps.
std::vector<QString> tags(std::initializer_list<const char *> list)
{
    std::vector<QString> result;
    for (const char *tag : list)
        result.push_back(QString::fromUtf8(tag));
    return result;
}

class SamplesTest : public LibOpsTest
{
protected:
    // A sample whose file lies in "Samples".
    Sample withFile(TestStore &store, const QString &name)
    {
        // Only the file is made here. The sample isn't in the store until the test hands it over
        // with setContent() or setSamples().
        Sample sample = sampleRecord(name);
        (void)store;
        EXPECT_TRUE(QDir().mkpath(samplesFolder()));
        writeFile(QDir(samplesFolder()).filePath(sample.fileName), "audio");
        return sample;
    }
    // Tells whether the sample's file is still on disk, by its file name alone, so two samples
    // sharing a name give the same answer.
    bool hasFile(const Sample &sample) const
    {
        // Files go once the save that forgets them is on disk.
        finishSaves();
        return QFileInfo::exists(QDir(samplesFolder()).filePath(sample.fileName));
    }
};

} // namespace

// Removal reaches four places: the sample list, the slots of the sets, the import records and,
// last, the files. Each gets an id that goes and one that stays.
TEST_F(SamplesTest, RemoveClearsSlotsAndImportRecordsThenDeletesFiles)
{
    TestStore store(root());
    const Sample a = withFile(store, QStringLiteral("A"));
    const Sample b = withFile(store, QStringLiteral("B"));
    Sample vanished = sampleRecord(QStringLiteral("Vanished")); // its file is already gone
    // A damaged document where two samples name one file: the file stays
    // for the sample that keeps it.
    Sample twin = withFile(store, QStringLiteral("Twin"));
    Sample twinKept = sampleRecord(QStringLiteral("Twin kept"));
    twinKept.fileName = twin.fileName;
    const QUuid ghost = QUuid::createUuid(); // in a slot, but no sample has it

    SampleSet first = SampleSet::make(QStringLiteral("First"));
    first.slots[0] = a.id;
    // The ghost shows that slots are cleared by the ids handed in, not by the samples found for
    // them.
    first.slots[3] = ghost;
    first.slots[5] = a.id;
    first.slots[6] = b.id;
    SampleSet second = SampleSet::make(QStringLiteral("Second"));
    second.slots[9] = a.id;
    // A date that isn't the default, so that a removal which reset it would fail the comparison
    // further down.
    second.lastSent = 1e8;
    ImportRecord both{.id = QUuid::createUuid(), .name = QStringLiteral("Kit"), .sampleIDs = {a.id, b.id, ghost}};
    ImportRecord onlyA{.id = QUuid::createUuid(), .name = QStringLiteral("One"), .sampleIDs = {a.id}};
    // Slot 5 is protected and also holds A in the first set. Protection doesn't keep a removed
    // sample there; the slot is emptied like the others.
    store.setContent({.samples = {a, b, vanished, twin, twinKept},
                      .sets = {first, second},
                      .protectedSlots = {5},
                      .imports = {both, onlyA}});

    // Four ids, of which only three belong to samples; one of those has no file and another shares
    // its file. None of this may stop the rest of the removal.
    store.remove({a.id, vanished.id, twin.id, ghost});

    EXPECT_EQ(store.samples(), (std::vector<Sample>{b, twinKept}));
    // hasFile() waits for the save first, as the file is deleted only after that.
    EXPECT_FALSE(hasFile(a));
    EXPECT_TRUE(hasFile(b));
    EXPECT_TRUE(hasFile(twinKept));
    // The local copies are turned into the expected result: slots 0, 3 and 5 of the first set and
    // 9 of the second are emptied, while B stays in slot 6.
    first.slots[0] = first.slots[3] = first.slots[5] = std::nullopt;
    second.slots[9] = std::nullopt;
    EXPECT_EQ(store.sets(), (std::vector<SampleSet>{first, second})) << "slots emptied, dates kept";
    ASSERT_EQ(store.imports().size(), 2u);
    // B is all that is left of A, B and the ghost. The record that named only A stays as well,
    // with an empty list.
    EXPECT_EQ(store.imports()[0].sampleIDs, std::vector<QUuid>{b.id});
    EXPECT_EQ(store.imports()[1].sampleIDs, std::vector<QUuid>{});
    // Compares the whole content, so slots and import records must have reached the disk and not
    // just the samples.
    EXPECT_EQ(LibraryStore(root()).content(), store.content());

    // Nothing to remove still writes the library.
    markDocument();
    store.remove({});
    EXPECT_TRUE(savedSinceMark());
}

// A document on disk that still names a sample must still find its file. So files are deleted only
// after a successful save, and this checks both ways in which no save happens.
TEST_F(SamplesTest, RemoveDeletesNoFileUnlessTheSaveSucceeded)
{
    {
        // The document can't be written: a folder stands in its place.
        TestStore store(root());
        const Sample a = withFile(store, QStringLiteral("A"));
        store.setSamples({a});
        // A folder can't be replaced by the document file, which makes the save fail while the
        // rest of the library stays writable.
        ASSERT_TRUE(QDir().mkpath(document()));
        store.remove({a.id});
        finishSaves();
        // The removal stands in memory although it couldn't be saved; saveError() reports the
        // failure and the file is kept.
        EXPECT_TRUE(store.samples().empty());
        EXPECT_TRUE(store.saveError());
        EXPECT_TRUE(hasFile(a));
        // Frees the name again, since the next block writes a damaged file there.
        ASSERT_TRUE(QDir(document()).removeRecursively());
    }
    {
        // A library that couldn't be read saves nothing, so deletes nothing.
        ASSERT_TRUE(writeFile(document(), "{ damaged"));
        TestStore store(root());
        ASSERT_TRUE(store.loadError());
        const Sample a = withFile(store, QStringLiteral("A"));
        store.setSamples({a});
        store.remove({a.id});
        EXPECT_TRUE(store.samples().empty());
        EXPECT_TRUE(hasFile(a));
        // The damaged document must stay byte for byte as it was, so that it can still be repaired
        // by hand.
        EXPECT_EQ(readFile(document()), QByteArray("{ damaged"));
    }
}

TEST_F(SamplesTest, RenameAndMove)
{
    TestStore store(root());
    Sample a = sampleRecord(QStringLiteral("A"));
    Sample b = sampleRecord(QStringLiteral("B"));
    store.setSamples({a, b});

    // The mark must go in before the call under test. savedSinceMark() then tells a save from
    // none, even where the content would look the same.
    markDocument();
    // An id that no sample has changes nothing and so writes nothing.
    store.rename(QUuid::createUuid(), QStringLiteral("nobody"));
    EXPECT_FALSE(savedSinceMark());
    store.rename(a.id, QStringLiteral("  Kick  "));
    EXPECT_TRUE(savedSinceMark());
    // The name is kept exactly as given, with its spaces; rename() doesn't trim.
    EXPECT_EQ(store.samples()[0].name, QStringLiteral("  Kick  "));

    const QUuid folder = QUuid::createUuid();
    // The unknown id is passed over and doesn't stop A from moving, and B, which isn't listed,
    // keeps its place.
    store.moveSamples({a.id, QUuid::createUuid()}, folder);
    EXPECT_EQ(store.samples()[0].folderID, folder);
    EXPECT_EQ(store.samples()[1].folderID, std::nullopt);
    // Marked afresh, because the earlier rename has already replaced the first mark.
    markDocument();
    // No value for the folder takes the sample out of its folder.
    store.moveSamples({a.id}, std::nullopt);
    EXPECT_EQ(store.samples()[0].folderID, std::nullopt);
    EXPECT_TRUE(savedSinceMark());
    EXPECT_EQ(LibraryStore(root()).samples(), store.samples());
}

// samplesChanged() says which samples an edit changed in place, and only
// then: every other change, and a change a listener makes in turn, says that
// anything may have changed or its own.
TEST_F(SamplesTest, SampleChangeSaysWhatAnInPlaceEditChanged)
{
    TestStore store(root());
    const Sample a = sampleRecord(QStringLiteral("A"));
    const Sample b = sampleRecord(QStringLiteral("B"));
    store.setSamples({a, b});
    using Change = SampleChange;
    std::vector<Change> seen;
    // A change to make from inside the next signal. It is emptied by std::exchange() before it is
    // called, so the signal it causes finds nothing to run and the listener doesn't call itself
    // without end.
    std::function<void()> inTurn;
    QObject::connect(&store, &LibraryStore::samplesChanged, [&](const SampleChange &change) {
        seen.push_back(change);
        if (auto next = std::exchange(inTurn, nullptr))
            next();
    });
    // The flag is true when only names changed. A tag edit passes false even though it is made in
    // place as well.
    const auto edit = [](QSet<QUuid> ids, bool namesOnly) { return Change::inPlace(ids, namesOnly); };
    const auto appended = [](std::vector<QUuid> ids) { return Change::added(ids); };
    const Sample added = sampleRecord(QStringLiteral("C"));
    struct Case
    {
        const char *what;
        std::function<void()> change;
        std::vector<Change> expected;
    };
    // The cases run in order on one store and build on each other: "x" is removed from B after an
    // earlier case added it to both. An edit reports only the samples it really changed, so adding
    // "y" to A and B when A has it names B alone.
    const std::vector<Case> cases = {
        {"a rename", [&] { store.rename(a.id, QStringLiteral("Kick")); }, {edit({a.id}, true)}},
        {"a tag added to both", [&] { store.addTag(QStringLiteral("x"), {a.id, b.id}); }, {edit({a.id, b.id}, false)}},
        {"a tag added where it is", [&] { store.addTag(QStringLiteral("y"), {a.id}); store.addTag(QStringLiteral("y"), {a.id, b.id}); },
         {edit({a.id}, false), edit({b.id}, false)}},
        {"a tag removed", [&] { store.removeTag(QStringLiteral("x"), {b.id}); }, {edit({b.id}, false)}},
        {"a sample added", [&] { store.appendSample(added); }, {appended({added.id})}},
        {"a move", [&] { store.moveSamples({a.id}, QUuid::createUuid()); }, {Change::everything()}},
        {"samples replaced", [&] { store.setSamples({b, a}); }, {Change::everything()}},
        {"a change made by a listener of a rename",
         [&] {
             // Set before the rename, whose signal triggers it. The first listener notes the
             // rename, then the move reports everything() while the rename is still being
             // delivered.
             inTurn = [&] { store.moveSamples({b.id}, QUuid::createUuid()); };
             store.rename(b.id, QStringLiteral("Snare"));
         },
         {edit({b.id}, true), Change::everything()}},
    };
    // Whether a change may concern samples beyond their names and tags.
    QSet<QUuid> watched = {a.id};
    std::vector<bool> reaches;
    QObject::connect(&store, &LibraryStore::samplesChanged,
                     [&](const SampleChange &change) { reaches.push_back(change.reaches(watched)); });
    const Sample d = sampleRecord(QStringLiteral("D"));
    store.rename(a.id, QStringLiteral("A2"));
    store.addTag(QStringLiteral("z"), {a.id});
    store.appendSample(sampleRecord(QStringLiteral("E")));
    watched.insert(d.id);
    store.appendSample(d);
    store.moveSamples({b.id}, QUuid::createUuid());
    // Renaming and tagging the watched A don't reach it, nor does adding an unwatched sample.
    // Adding D, watched by then, does, and so does a move, which reports that anything may have
    // changed.
    EXPECT_EQ(reaches, (std::vector<bool>{false, false, false, true, true}));
    reaches.clear();

    // A later listener hears the listener's change first, then the rename
    // still as the rename.
    std::vector<Change> later;
    // Connected after the listener that makes the nested change, and so called after it. The move
    // is delivered in full from inside that listener, before the rename gets this far.
    QObject::connect(&store, &LibraryStore::samplesChanged, [&](const SampleChange &change) { later.push_back(change); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        later.clear();
        c.change();
        EXPECT_EQ(seen, c.expected);
    }
    // Both lists are cleared for each case, so what is left here comes from the last one, the
    // rename with a move inside it.
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], Change::everything());
    EXPECT_EQ(later[1], edit({b.id}, true));
}

// Each case starts from the same three samples in a store of its own, so the order of the cases
// doesn't matter. Beside the resulting tags it checks whether the document was written, which
// isn't the same as whether a tag changed.
TEST_F(SamplesTest, TagOperations)
{
    using Tags = std::vector<std::vector<QString>>;
    struct Case
    {
        const char *what;
        std::function<void(LibraryStore &, const std::vector<QUuid> &)> operation;
        Tags after;
        // Whether the operation writes the document. Removing "HAT" changes no tag and still
        // saves, while adding "#" or renaming "kick" to "#KICK" stops before the save.
        bool saves;
    };
    // The samples overlap on purpose: the third already has "kick", so adding it there must not
    // repeat it, and renaming "snare" to "kick" there must leave one tag, not two.
    const Tags before = {tags({"loop", "old"}), tags({"hat", "snare"}), tags({"hat", "kick", "snare"})};
    const Case cases[] = {
        {"add a tag that needs normalising",
         [](LibraryStore &s, const auto &ids) { s.addTag(QStringLiteral(" #Kick "), {ids[0], ids[1], ids[2]}); },
         {tags({"kick", "loop", "old"}), tags({"hat", "kick", "snare"}), before[2]}, true},
        {"add a tag that normalises to nothing",
         [](LibraryStore &s, const auto &ids) { s.addTag(QStringLiteral("#"), {ids[0]}); }, before, false},
        {"add an empty tag", [](LibraryStore &s, const auto &ids) { s.addTag({}, {ids[0]}); }, before, false},
        {"suggested tags join the present ones",
         [](LibraryStore &s, const auto &ids) { s.autoTag({ids[0]}); },
         {tags({"kick", "loop", "old"}), before[1], before[2]}, true},
        {"remove compares exactly",
         [](LibraryStore &s, const auto &ids) { s.removeTag(QStringLiteral("HAT"), {ids[1], ids[2]}); }, before,
         true},
        {"remove from the listed samples only",
         [](LibraryStore &s, const auto &ids) { s.removeTag(QStringLiteral("hat"), {ids[1]}); },
         {before[0], tags({"snare"}), before[2]}, true},
        {"rename normalises the new tag",
         [](LibraryStore &s, const auto &) { s.renameTag(QStringLiteral("hat"), QStringLiteral(" Hats ")); },
         {before[0], tags({"hats", "snare"}), tags({"hats", "kick", "snare"})}, true},
        {"rename into a tag the sample has merges",
         [](LibraryStore &s, const auto &) { s.renameTag(QStringLiteral("snare"), QStringLiteral("kick")); },
         {before[0], tags({"hat", "kick"}), tags({"hat", "kick"})}, true},
        {"rename to the same tag does nothing",
         [](LibraryStore &s, const auto &) { s.renameTag(QStringLiteral("kick"), QStringLiteral("#KICK")); }, before,
         false},
        {"rename to nothing does nothing",
         [](LibraryStore &s, const auto &) { s.renameTag(QStringLiteral("kick"), QStringLiteral(" # ")); }, before,
         false},
        {"rename a tag nobody carries",
         [](LibraryStore &s, const auto &) { s.renameTag(QStringLiteral("bass"), QStringLiteral("sub")); }, before,
         true},
        {"delete everywhere",
         [](LibraryStore &s, const auto &) { s.deleteTag(QStringLiteral("hat")); },
         {before[0], tags({"snare"}), tags({"kick", "snare"})}, true},
        {"delete a tag nobody carries", [](LibraryStore &s, const auto &) { s.deleteTag(QStringLiteral("bass")); },
         before, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseDir;
        TestStore store(caseDir.path());
        std::vector<Sample> samples;
        std::vector<QUuid> ids;
        // "BD 909" is the name autoTag() works on; it yields "kick", which joins "loop" and "old"
        // in sorted order.
        const char *names[] = {"BD 909", "Snare 2", "Pad"};
        for (size_t i = 0; i < 3; ++i) {
            samples.push_back(sampleRecord(QString::fromUtf8(names[i]), 1.0, before[i]));
            ids.push_back(samples.back().id);
        }
        // A source that carries "hat", the tag that several cases rename, remove or delete. These
        // operations are for samples, so it must come out unchanged.
        SourceAudio source{.id = QUuid::createUuid(), .name = QStringLiteral("Take"), .tags = tags({"hat"})};
        store.setContent({.samples = samples, .sources = {source}});
        const QString document = QDir(caseDir.path()).filePath(QStringLiteral("library.json"));
        // Earlier saves must land before the mark is written, or one could overwrite it and look
        // like a save by the operation. The mark is set by hand because markDocument() works on
        // the fixture's folder, not on this case's.
        finishSaves();
        writeFile(document, "unsaved");

        c.operation(store, ids);
        finishSaves();

        Tags after;
        for (const Sample &sample : store.samples())
            after.push_back(sample.tags);
        EXPECT_EQ(after, c.after);
        // Anything other than the mark means that the document was written again.
        EXPECT_EQ(readFile(document) != "unsaved", c.saves);
        EXPECT_EQ(store.sources(), std::vector<SourceAudio>{source});
    }
}

TEST_F(SamplesTest, TagCounts)
{
    TestStore store(root());
    EXPECT_TRUE(store.tagCounts().empty());
    store.setSamples({sampleRecord(QStringLiteral("a")), sampleRecord(QStringLiteral("b"))});
    // Samples without tags add no entry, so the list is as empty as that of an empty store.
    EXPECT_TRUE(store.tagCounts().empty());

    store.setSamples({sampleRecord(QStringLiteral("1"), 1, tags({"kick"})),
                      sampleRecord(QStringLiteral("2"), 1, tags({"bass", "kick", "édit"})),
                      sampleRecord(QStringLiteral("3"), 1, tags({"kick", "zap"}))});
    // The order is plain and not that of a dictionary: "édit" comes after "zap". "kick" is on all
    // three samples and counts 3.
    EXPECT_EQ(store.tagCounts(), (std::vector<TagCount>{{QStringLiteral("bass"), 1},
                                                        {QStringLiteral("kick"), 3},
                                                        {QStringLiteral("zap"), 1},
                                                        {QStringLiteral("édit"), 1}}));
    EXPECT_EQ(store.allTags(), tags({"bass", "kick", "zap", "édit"}));

    // The counts, once asked for, follow every later change.
    const auto counted = [&] {
        // Counts afresh from the samples, so the expected value doesn't depend on anything the
        // store keeps between calls.
        std::map<QString, qint64> byTag;
        for (const Sample &sample : store.samples())
            for (const QString &tag : sample.tags)
                ++byTag[tag];
        std::vector<TagCount> expected;
        for (const auto &[tag, count] : byTag)
            expected.push_back({tag, count});
        // Sorted again with plainLess(), so that the expected order rests on that rule and not on
        // the map's.
        std::sort(expected.begin(), expected.end(),
                  [](const TagCount &a, const TagCount &b) { return common::plainLess(a.tag, b.tag); });
        return expected;
    };
    // Taken before the changes start, as positions in the list shift once a sample is removed.
    const QUuid first = store.samples()[0].id;
    const QUuid second = store.samples()[1].id;
    // The changes add up on one store. "new" goes on two samples and is then renamed with both.
    // The second sample is removed only after its last use, and replacing all samples comes last
    // because it drops the first one too.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"a tag added", [&] { store.addTag(QStringLiteral("new"), {first, second}); }},
        {"a tag removed", [&] { store.removeTag(QStringLiteral("kick"), {first}); }},
        {"a tag renamed", [&] { store.renameTag(QStringLiteral("new"), QStringLiteral("old")); }},
        {"a sample renamed", [&] { store.rename(first, QStringLiteral("One")); }},
        {"tags suggested by names", [&] { store.rename(second, QStringLiteral("Snare")); store.autoTag({second}); }},
        {"a sample removed", [&] { store.remove({second}); }},
        {"a sample added", [&] { store.appendSample(sampleRecord(QStringLiteral("y"), 1, tags({"pad", "zap"}))); }},
        {"samples replaced", [&] { store.setSamples({sampleRecord(QStringLiteral("x"), 1, tags({"pad"}))}); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        (void)store.tagCounts();
        // The counts were asked for just before, so they exist when the change arrives, and a
        // change that failed to update or drop them would show as an old result.
        change();
        EXPECT_EQ(store.tagCounts(), counted());
    }
}
