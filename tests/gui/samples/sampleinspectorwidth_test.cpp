/*
 * Checks that the width the library screen's inspector asks for, after changes to the store or the
 * font, equals what a newly made inspector works out from nothing. Both tests fill the store, open
 * a LibraryView, apply changes, turn the event loop and then compare the two inspectors at several
 * widths. The screen's inspector lives on through the changes, so a stale measurement in it would
 * show as a difference, while the fresh one is made for a single comparison and dropped. Both read
 * the fixture's one store and player, so a change has to be settled before the comparison.
 */
#include "samplestest.h"

#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

class SampleInspectorWidthTest : public tarnwick::testing::SamplesTest
{
protected:
    // The caller owns the view and keeps it alive for as long as its inspector is read. A window
    // that isn't exposed in time is recorded as a failure, but the view is still returned.
    std::unique_ptr<LibraryView> view()
    {
        auto view = std::make_unique<LibraryView>(store(), m_player, library::LibraryScope::all());
        view->resize(1320, 860);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Samples of names that differ in length, each with a file of its own.
    std::vector<library::Sample> samples(int count)
    {
        std::vector<library::Sample> made;
        // The running number keeps the names distinct and i % 7 sets how many x's follow: i = 9
        // gives 9 % 7 = 2, so "Sample 9xx", while i = 14 gives plain "Sample 14".
        for (int i = 0; i < count; ++i)
            made.push_back(sample(QStringLiteral("Sample %1%2").arg(i).arg(QString(i % 7, QLatin1Char('x')))));
        return made;
    }

    // Keeps the order of the samples, so position i in the result is the id of samples[i]; the
    // test that reverses the slots builds on that order.
    static std::vector<QUuid> ids(const std::vector<library::Sample> &samples)
    {
        std::vector<QUuid> result;
        for (const library::Sample &s : samples)
            result.push_back(s.id);
        return result;
    }

    // What the screen's inspector wants, against one that measures all
    // afresh now, at widths that cut some rows and none.
    static void expectAsFresh(const SampleInspector &kept, const SampleInspector &fresh)
    {
        // EXPECT rather than ASSERT lets one run report each width that disagrees, not just the
        // first.
        for (const int within : {150, 220, 280, 340, 420, 520, 4000})
            EXPECT_EQ(kept.wantedWidth(within), fresh.wantedWidth(within)) << "within " << within;
    }

    // One that has measured nothing yet, its widgets' fonts as the screen's
    // are: made under the font the screen was made under, then given the
    // one in use, as the screen's was (its cards, styled by a sheet of
    // their own, keep the font they were made with).
    std::unique_ptr<SampleInspector> unmeasured(const QFont &madeUnder)
    {
        // The font is application-wide, so the one in use is saved first and put back before
        // returning; otherwise the screen under comparison would go on under madeUnder. The
        // inspector has to be constructed between the two calls.
        const QFont now = QApplication::font();
        QApplication::setFont(madeUnder);
        auto fresh = std::make_unique<SampleInspector>(store(), m_player);
        QApplication::setFont(now);
        return fresh;
    }

    // Lets the screen take in what the store told it, as the event loop does.
    static void settle()
    {
        // Several turns, so that work queued while one turn runs has a further turn to run in.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

} // namespace

// A set holding 100 distinct samples, as a user keeps the device full, while
// the library screen shows: filled there, shown over it, and its slots
// changed.
TEST_F(SampleInspectorWidthTest, AFullSetOfDistinctSamplesWhileTheLibraryShows)
{
    struct Case
    {
        const char *what;
        // Before the screen shows.
        bool fullAtStart;
        // May be empty, as in the case that only shows the screen; the loop tests it before the
        // call, since calling an empty std::function throws.
        std::function<void(tarnwick::testing::SampleStore &, const QUuid &set, const std::vector<QUuid> &ids)> change;
    };
    const std::vector<Case> cases = {
        {"filled with every sample", false,
         [](tarnwick::testing::SampleStore &store, const QUuid &set, const std::vector<QUuid> &ids) {
             // A result of 100 means that no sample was left without a slot.
             EXPECT_EQ(store.fillEmptySlots(set, ids), 100);
         }},
        {"shown over a full set", true, {}},
        {"a full set's slots put in another order", true,
         [](tarnwick::testing::SampleStore &store, const QUuid &set, const std::vector<QUuid> &ids) {
             // Slot 0 receives ids[99] and slot 99 receives ids[0]. Each id becomes a filled
             // optional, so the set stays full and just the positions change.
             std::vector<std::optional<QUuid>> slots(ids.rbegin(), ids.rend());
             store.restoreSlots(slots, set);
         }},
    };
    const std::vector<library::Sample> all = samples(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The sets of the case before are cleared first, so a case starts with the same 100
        // samples and one new set. The earlier screen is already gone, as it is local to the loop
        // body.
        store().setSets({});
        store().setSamples(all);
        const QUuid set = store().createSet(QStringLiteral("Friday Live"));
        // Filled before the view is made, so the inspector meets a full set at its first
        // measurement instead of being told of one later.
        if (c.fullAtStart) {
            EXPECT_EQ(store().fillEmptySlots(set, ids(all)), 100);
        }
        auto screen = view();
        // Lets the screen finish with its starting state, so the change that follows reaches an
        // inspector that has already settled.
        settle();
        if (c.change)
            c.change(store(), set, ids(all));
        settle();
        const auto full = std::find_if(store().sets().begin(), store().sets().end(),
                                       [&](const library::SampleSet &s) { return s.id == set; });
        // Stops here when the set is missing, since the lines below dereference the iterator.
        ASSERT_NE(full, store().sets().end());
        const auto filled = [](const std::optional<QUuid> &slot) { return slot.has_value(); };
        // Without this count, a change that left slots empty could still pass, because both
        // inspectors would agree about the emptier set.
        EXPECT_EQ(std::count_if(full->slots.begin(), full->slots.end(), filled), 100);
        expectAsFresh(*screen->inspector(), *unmeasured(QApplication::font()));
    }
}

// The inspector's wanted width follows every change of what its forms could
// show exactly as measuring all afresh gives it: folders, imports, sets and
// recordings made, changed and removed, samples past a count's digits, and
// another font.
TEST_F(SampleInspectorWidthTest, WantedWidthFollowsEveryChangeAsMeasuredAfresh)
{
    const std::vector<library::Sample> all = samples(100);
    store().setSamples(all);
    const QUuid drums = store().createFolder(QStringLiteral("Drums"));
    store().createFolder(QStringLiteral("Keys"));
    library::ImportRecord first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("Pack");
    store().setImports({first});
    const QFont original = QApplication::font();
    // Puts the font back however the test ends, so later tests don't inherit a step's font. Being
    // declared before the screen, it is destroyed after it.
    struct Restore
    {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};
    auto screen = view();
    settle();

    // Filled in by some steps and read by later ones through reference captures, so the steps
    // depend on their order: the second can nest its folder because the first has by then stored
    // an id in `made`.
    QUuid made;
    QUuid inner;
    std::vector<QUuid> chain;
    QUuid set;
    library::ImportRecord longImport;
    longImport.id = QUuid::createUuid();
    longImport.name = QStringLiteral("Big Drum Collection Volume Two (Extended Edition) From The Attic");
    library::SourceAudio recording;
    recording.id = QUuid::createUuid();
    recording.name = QStringLiteral("Jam");
    recording.duration = 12.5;
    recording.sampleRate = 44100;
    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"a folder made at the top level",
         [&] { made = store().createFolder(QStringLiteral("Percussion From The Attic")); }},
        {"a folder made inside another",
         [&] { inner = store().createFolder(QStringLiteral("Hand Drums And Shakers"), made); }},
        {"a folder made deeper still",
         [&] { store().createFolder(QStringLiteral("Frame Drums"), inner); }},
        {"three folders made at once, one inside another",
         [&] {
             // Each returned id is the parent of the next call, giving Drums / Synths / Pads /
             // Warm Analogue Pads From The Modular before the event loop turns once.
             QUuid parent = store().createFolder(QStringLiteral("Synths"), drums);
             parent = store().createFolder(QStringLiteral("Pads"), parent);
             store().createFolder(QStringLiteral("Warm Analogue Pads From The Modular"), parent);
         }},
        {"seventy folders made at once, one inside another",
         [&] {
             // Starts below `inner`, which is itself inside `made`, so the last of the seventy is
             // 2 + 70 = 72 levels deep.
             std::optional<QUuid> parent = inner;
             for (int depth = 0; depth < 70; ++depth) {
                 parent = store().createFolder(QStringLiteral("Level %1").arg(depth), parent);
                 chain.push_back(*parent);
             }
         }},
        {"the seventy removed",
         [&] {
             // Level 0 goes first, with the other 69 still below it, so the removal begins at a
             // parent and not at the empty end of the chain.
             for (const QUuid &id : chain)
                 store().deleteFolder(id);
         }},
        {"a folder renamed",
         [&] { store().renameFolder(drums, QStringLiteral("Drum Machines Of The Eighties And Nineties")); }},
        {"a folder moved below another", [&] { store().moveFolder(made, drums); }},
        {"a folder removed, its subfolders moved up", [&] { store().deleteFolder(made); }},
        {"an import added",
         [&] {
             store().setImports({first, longImport});
         }},
        {"an import renamed",
         [&] {
             // Edits the captured record and keeps its id, so the store sees a known import under
             // a shorter name rather than a new one.
             longImport.name = QStringLiteral("Big Drums");
             store().setImports({first, longImport});
         }},
        {"an import added before the others",
         [&] {
             library::ImportRecord before;
             before.id = QUuid::createUuid();
             before.name = QStringLiteral("Field Recordings Of Trains And Stations Across The Country");
             store().setImports({before, first, longImport});
         }},
        {"imports removed", [&] { store().setImports({longImport}); }},
        {"a set made", [&] { set = store().createSet(QStringLiteral("Saturday Night Live Set With A Long Name")); }},
        {"its slots filled with distinct samples", [&] { EXPECT_EQ(store().fillEmptySlots(set, ids(all)), 100); }},
        {"a sample put in several slots",
         [&] {
             // Ten slots share one sample and slot 0 holds another: 11 filled slots, 89 empty ones
             // and two distinct samples, where the step before had 100 distinct ones.
             std::vector<std::optional<QUuid>> slots(100);
             for (const int slot : {9, 19, 29, 39, 49, 59, 69, 79, 89, 99})
                 slots[size_t(slot)] = all[3].id;
             slots[0] = all[4].id;
             store().restoreSlots(slots, set);
         }},
        {"the set renamed", [&] { store().renameSet(set, QStringLiteral("Short")); }},
        {"another set made and filled",
         [&] {
             const QUuid other = store().createSet(QStringLiteral("Rehearsal"));
             store().fillEmptySlots(other, ids(all));
         }},
        {"the first set removed", [&] { store().deleteSet(set); }},
        {"a recording added", [&] { store().setSources({recording}); }},
        {"the recording renamed",
         [&] {
             store().renameSource(recording.id,
                                  QStringLiteral("Rehearsal Room Recording With A Long Name From The Night Of The "
                                                 "Seventeenth"));
         }},
        {"a longer recording added",
         [&] {
             library::SourceAudio longer = recording;
             longer.id = QUuid::createUuid();
             longer.name = QStringLiteral("Hours");
             longer.duration = 4 * 3600.0;
             // Starts from the store's list because the local `recording` still has its old name;
             // handing that over would undo the rename of the step before.
             std::vector<library::SourceAudio> sources = store().sources();
             sources.push_back(longer);
             store().setSources(sources);
         }},
        {"the first recording removed",
         [&] {
             std::vector<library::SourceAudio> sources = store().sources();
             sources.erase(sources.begin());
             store().setSources(sources);
         }},
        {"samples past a thousand",
         [&] {
             // 100 samples plus 901 copies make 1001, which takes a count from three digits to
             // four. The copies need new ids to be samples of their own.
             std::vector<library::Sample> more = store().samples();
             for (int i = 0; i < 901; ++i) {
                 library::Sample copy = all[size_t(i % 100)];
                 copy.id = QUuid::createUuid();
                 more.push_back(copy);
             }
             store().setSamples(more);
         }},
        {"the font grows",
         [&] {
             QFont large = original;
             large.setPointSizeF(14);
             QApplication::setFont(large);
         }},
        {"a folder made at the larger font", [&] { store().createFolder(QStringLiteral("Vocal Chops"), drums); }},
        {"the font shrinks",
         [&] {
             QFont small = original;
             small.setPointSizeF(9);
             QApplication::setFont(small);
         }},
    };
    // The run moves what is wanted, up and down.
    std::set<int> seen;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        settle();
        // The screen was made under the original font, so that one is passed even after a step has
        // changed the application's font.
        expectAsFresh(*screen->inspector(), *unmeasured(original));
        seen.insert(screen->inspector()->wantedWidth(4000));
        seen.insert(screen->inspector()->wantedWidth(340));
    }
    // Two inspectors that gave one constant width would agree at every step; asking for ten
    // different widths rules that out.
    EXPECT_GE(seen.size(), 10u);
}
