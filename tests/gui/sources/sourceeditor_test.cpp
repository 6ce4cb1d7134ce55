/*
 * Checks the screen that cuts samples out of one recording, from the arithmetic behind its fields
 * up to whole edits that end in the library. The first group calls pure functions and small
 * widgets without a library. The second opens a SourceEditorView on a test store, waits for the
 * recording's overview to load, then drives the view through keys, buttons and dialogs and reads
 * the result from both the view and the store. Cutting and re-cutting end later than the click
 * that starts them, so those tests wait before they look at the store. Several tests swap the
 * store for a new one on the same folder, to drop what is held in memory.
 */
#include "sourcescreens.h"

#include "audio/regionplayer.h"
#include "gui/sources/cutsamplestable.h"
#include "gui/sources/editorcontrols.h"
#include "gui/sources/mainwaveform.h"
#include "gui/sources/rangefields.h"
#include "gui/sources/sourceeditorview.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/elidedlabel.h"
#include "gui/sources/sourceheader.h"
#include "gui/sources/sourcewidgets.h"
#include "library/format.h"
#include "support/desktoplook.h"
#include "support/elidedbox.h"
#include "support/samplerecord.h"
#include "support/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolButton>

#include <limits>

using namespace tarnwick;
using namespace tarnwick::gui::sources;
using tarnwick::testing::buttonNamed;

namespace {

// Adds editors to the library and preview player that the base fixture supplies. Views are handed
// out as unique_ptr, so a test decides when a screen closes, which some of them depend on.
class SourceEditorTest : public tarnwick::testing::SourceScreensTest
{
protected:
    std::unique_ptr<SourceEditorView> editor(const QUuid &id)
    {
        // The range player gets its own fake output, separate from m_player, so a test can see the
        // two stop each other. Going back has no screen to go to here; it only counts up.
        auto view = std::make_unique<SourceEditorView>(store(), m_player, id, [this] { ++m_backs; },
                                                       std::make_unique<tarnwick::testing::FakeAudioOutput>(m_regionDevice));
        view->resize(1200, 800);
        view->show();
        // Waiting for the window runs the event loop, so a quick overview load may already have
        // ended on return. Callers that need a certain state have to wait for it. EXPECT is used
        // because gtest's ASSERT can't stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // An editor on the recording, its overview read.
    std::unique_ptr<SourceEditorView> loadedEditor(const QUuid &id)
    {
        auto view = editor(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->state() == SourceEditorView::State::loaded; }, 5000));
        // The tester watches the table's model for the rest of the test and aborts on a broken
        // model signal or index. The view is its parent, so it goes away with the view.
        if (view->cutSamples())
            new QAbstractItemModelTester(view->cutSamples()->model(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal, view.get());
        return view;
    }

    // Keys go to the waveform, the widget that has the focus once the overview is loaded, and not
    // to the window.
    void press(SourceEditorView &view, Qt::Key key) { QTest::keyClick(view.waveform(), key); }

    // Waits for a create or update to end.
    void settle(SourceEditorView &view)
    {
        // Work that hasn't ended after 5 seconds fails the test but doesn't stop it, so the checks
        // after this call still run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isWorking(); }, 5000));
    }

    // Compares the whole text, "…" included, and returns null when no button has it, so a changed
    // label shows up as a crash in a caller that clicks the result at once.
    QPushButton *dialogButton(QDialog *dialog, const QString &text)
    {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    int m_backs = 0;
};

} // namespace

// --- Pure rules -------------------------------------------------------------------

TEST(SourceEditorRules, DeviceBytesCountStartedDeviceFramesWhole)
{
    struct Case
    {
        qint64 frames;
        double rate;
        qint64 bytes;
    };
    // Frames are converted to a rate of 31,250 and rounded up, at 2 bytes each: 31,250 frames at
    // 44,100 make 22,144.3 device frames, counted as 22,145, or 44,290 bytes. A rate of 0 gives 0
    // instead of a division by zero.
    for (const Case &c : {Case{1, 44100, 2}, Case{31250, 44100, 44290}, Case{44100, 44100, 62500},
                          Case{31250, 31250, 62500}, Case{0, 44100, 0}, Case{100, 0, 0}}) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(deviceBytes(c.frames, c.rate), c.bytes);
    }
}

TEST(SourceEditorRules, TypedSecondsParseStrictly)
{
    // A default QLocale copies the current default. That default is shared by the whole process,
    // so it has to be put back at the end or later tests would read numbers the German way.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case
    {
        const char *text;
        std::optional<double> value;
    };
    // Blanks around a number and a missing digit on one side of the point are fine. Exponents and
    // group separators are refused even where they would give a finite number, as in "1e3" and
    // "1,000.5".
    const std::vector<Case> cases = {
        {"1.5", 1.5}, {" 2 ", 2.0}, {"-0.25", -0.25}, {".5", 0.5}, {"3.", 3.0}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"1e400", std::nullopt}, {"1e3", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt}, {"1,000.5", std::nullopt}, {"1.2.3", std::nullopt}, {"-", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RangeEdit::parseSeconds(QString::fromUtf8(c.text)), c.value);
    }
    // A German user types a comma; a dot is a group separator there.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(RangeEdit::parseSeconds(QStringLiteral("0,5")), 0.5);
    EXPECT_EQ(RangeEdit::parseSeconds(QStringLiteral("0.005")), std::nullopt);
    // Seconds are written with three decimals and the locale's own decimal sign, so a shown text
    // can be parsed again under the same locale.
    EXPECT_EQ(RangeEdit::secondsText(1.0), QStringLiteral("1,000"));
    QLocale::setDefault(previous);
}

// The setters keep at least 32 frames between start and end and stay within 0 and the total. Where
// both can't hold, the recording's bounds win, as the two short selections at its ends show.
TEST(SourceEditorRules, RangeSettersKeepTheSelectionInTheRecording)
{
    using namespace RangeEdit;
    constexpr qint64 total = 441000;
    const FrameRange one{44100, 88200};
    struct Case
    {
        const char *what;
        FrameRange result;
        FrameRange expected;
    };
    // Far outside the range of a 64-bit integer, where converting a double is undefined in C++.
    // The seconds must therefore be limited while they are still floating point.
    const double huge = 1e300;
    // "start past the end" asks for frame 110,250 and gets 88,200 - 32 = 88,168. "end before start
    // + 32" asks for 4,410 and gets 44,100 + 32 = 44,132. For the selection 0 to 10, the latest
    // start would be 10 - 32 = -22, so it stays at 0.
    const std::vector<Case> cases = {
        {"start 0.5 s", withStart(one, frameFor(0.5, 44100, total), total), {22050, 88200}},
        {"start past the end", withStart(one, frameFor(2.5, 44100, total), total), {88168, 88200}},
        {"negative start", withStart(one, frameFor(-3, 44100, total), total), {0, 88200}},
        {"end beyond the recording", withEnd(one, frameFor(99, 44100, total), total), {44100, total}},
        {"end before start + 32", withEnd(one, frameFor(0.1, 44100, total), total), {44100, 44132}},
        {"length 0", withLength(one, frameFor(0, 44100, total), total), {44100, 44132}},
        {"length past the end", withLength(one, frameFor(60, 44100, total), total), {44100, total}},
        {"a huge finite value is clamped first", withEnd(one, frameFor(huge, 44100, total), total), {44100, total}},
        {"a huge negative one too", withStart(one, frameFor(-huge, 44100, total), total), {0, 88200}},
        {"a short selection near the start", withStart({0, 10}, 5, total), {0, 10}},
        {"a short selection near the end", withEnd({total - 10, total}, total - 5, total), {total - 10, total}},
        {"half a frame goes away from zero", withStart(one, frameFor(0.5 / 44100 + 1, 44100, total), total),
         {44101, 88200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
        EXPECT_LE(c.result.start, c.result.end);
    }
    // NaN compares false with any number, so a plain clamp wouldn't reliably catch it. It has a
    // result of its own, frame 0.
    EXPECT_EQ(frameFor(std::numeric_limits<double>::quiet_NaN(), 44100, total), 0);
}

TEST(SourceEditorRules, RangeFieldsShowAndCommitOnlyEdits)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RangeFields fields;
    fields.show();
    fields.activateWindow();
    // Focus moves only inside an active window, and the commits below depend on a field gaining
    // and losing it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fields));
    std::vector<FrameRange> edits;
    QObject::connect(&fields, &RangeFields::rangeEdited, [&](const FrameRange &r) { edits.push_back(r); });
    // setRange() takes the range in frames, then the sample rate, then the recording's total:
    // 44,100 to 88,200 at 44,100 reads as 1 to 2 seconds.
    fields.setRange({44100, 88200}, 44100, 441000);
    EXPECT_EQ(fields.startField()->text(), QStringLiteral("1.000"));
    EXPECT_EQ(fields.endField()->text(), QStringLiteral("2.000"));
    EXPECT_EQ(fields.lengthField()->text(), QStringLiteral("1.000"));
    EXPECT_EQ(fields.startField()->toolTip(), QStringLiteral("Start in seconds"));

    // Frame 1 reads 0.000; leaving the field untouched keeps frame 1.
    fields.setRange({1, 88200}, 44100, 441000);
    EXPECT_EQ(fields.startField()->text(), QStringLiteral("0.000"));
    fields.startField()->setFocus();
    ASSERT_TRUE(fields.startField()->hasFocus());
    fields.endField()->setFocus();
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(fields.startField()->text(), QStringLiteral("0.000"));

    struct Case
    {
        const char *typed;
        std::optional<FrameRange> edit;
    };
    const std::vector<Case> cases = {
        {"0.5", FrameRange{22050, 88200}}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"1e400", std::nullopt},           {"soon", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        edits.clear();
        fields.setRange({1, 88200}, 44100, 441000);
        fields.startField()->selectAll();
        QTest::keyClicks(fields.startField(), QString::fromUtf8(c.typed));
        QTest::keyClick(fields.startField(), Qt::Key_Return);
        if (c.edit)
            EXPECT_EQ(edits, std::vector<FrameRange>{*c.edit});
        else
            EXPECT_TRUE(edits.empty());
        // The text goes back to the range last given by setRange(), after a refused entry and
        // after an accepted one alike. The field only reports an edit; the owner has to answer
        // with a new range, and nobody does here.
        EXPECT_EQ(fields.startField()->text(), QStringLiteral("0.000"));
    }
    // Leaving a field after an edit commits it.
    edits.clear();
    fields.lengthField()->setFocus();
    fields.lengthField()->selectAll();
    QTest::keyClicks(fields.lengthField(), QStringLiteral("0"));
    fields.startField()->setFocus();
    // The range is still 1 to 88,200 from the last case. Length 0 is raised to the least length of
    // 32, which puts the end at 1 + 32 = 33.
    EXPECT_EQ(edits, (std::vector<FrameRange>{FrameRange{1, 33}}));
    QLocale::setDefault(previous);
}

// Dirty means that the sample being edited has a region and the selection differs from it. A
// cleared selection counts as a difference, while a sample with no region has nothing to differ
// from.
TEST(SourceEditorRules, ControlsDirtyFlag)
{
    library::Sample kick;
    kick.name = QStringLiteral("Kick 1");
    kick.region = library::SampleRegion{QUuid::createUuid(), 100, 200};
    // A copy of the kick without its region, for the last case: an edited sample that can't be
    // compared with any selection.
    library::Sample loose = kick;
    loose.region.reset();
    struct Case
    {
        const char *what;
        std::optional<FrameRange> selection;
        std::optional<library::Sample> editing;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"nothing edited", FrameRange{1, 2}, std::nullopt, false},
        {"the region as it is", FrameRange{100, 200}, kick, false},
        {"an edge moved", FrameRange{101, 200}, kick, true},
        {"the other edge", FrameRange{100, 199}, kick, true},
        {"no selection", std::nullopt, kick, true},
        {"no region", FrameRange{1, 2}, loose, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ControlsState state;
        state.selection = c.selection;
        state.editing = c.editing;
        EXPECT_EQ(state.isDirty(), c.dirty);
    }
}

// --- The screen --------------------------------------------------------------------

TEST_F(SourceEditorTest, RecordingNotFound)
{
    // An id the library doesn't hold. The view must know this from the start, so the state is
    // checked without waiting for a load.
    auto v = editor(QUuid::createUuid());
    EXPECT_EQ(v->state(), SourceEditorView::State::missing);
    EXPECT_EQ(v->currentPage(), v->missingPage());
    EXPECT_EQ(v->missingPage()->title(), QStringLiteral("Recording Not Found"));
    EXPECT_EQ(v->title(), QStringLiteral("Source Audio"));
    EXPECT_EQ(v->subtitle(), QString());
    EXPECT_EQ(v->backButton()->text(), QStringLiteral("All Source Audio"));
    EXPECT_EQ(v->backButton()->toolTip(), QStringLiteral("Back to all source audio"));
    v->backButton()->click();
    EXPECT_EQ(m_backs, 1);
}

TEST_F(SourceEditorTest, ReadingThenTheEditorAndTheSubtitleFollowsTheLibrary)
{
    // 4,410 frames at 44,100 a second last 0.1 seconds, the "0:00.100" in the subtitles below.
    const library::SourceAudio take = recording(QStringLiteral("Take"), 4410);
    // The overview arrives later than the screen.
    auto v = std::make_unique<SourceEditorView>(store(), m_player, take.id, [] {});
    // The view is built by hand because editor() waits for the window, and that runs the event
    // loop, where the load could end before the loading state is seen.
    EXPECT_EQ(v->state(), SourceEditorView::State::loading);
    EXPECT_EQ(v->currentPage(), v->loadingPage());
    v->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->state() == SourceEditorView::State::loaded; }, 5000));
    EXPECT_EQ(v->currentPage(), v->editorPage());
    EXPECT_EQ(v->viewport()->total(), 4410.0);
    EXPECT_TRUE(v->waveform()->hasFocus());
    EXPECT_EQ(v->title(), QStringLiteral("Take"));
    EXPECT_EQ(v->subtitle(), QStringLiteral("0:00.100 · 0 samples cut"));
    // No wait between the change and the check: the subtitle has to follow the store's change
    // before cut() returns. The count also picks between "sample" and "samples".
    const library::Sample first = cut(take, 0, 100, QStringLiteral("a"));
    EXPECT_EQ(v->subtitle(), QStringLiteral("0:00.100 · 1 sample cut"));
    cut(take, 200, 300, QStringLiteral("b"));
    EXPECT_EQ(v->subtitle(), QStringLiteral("0:00.100 · 2 samples cut"));
    store().remove({first.id});
    EXPECT_EQ(v->subtitle(), QStringLiteral("0:00.100 · 1 sample cut"));

    // Deleting the recording while it shows turns the screen at once.
    store().deleteSource(take.id, false);
    EXPECT_EQ(v->state(), SourceEditorView::State::missing);
    EXPECT_EQ(v->currentPage(), v->missingPage());
}

TEST_F(SourceEditorTest, CachedOverviewWithoutAudioOpensButNothingAtAllFails)
{
    const library::SourceAudio kept = recording(QStringLiteral("Kept"), 4410);
    const library::SourceAudio lost = recording(QStringLiteral("Lost"), 4410);
    // Kept loses only its audio and still has its stored overview to draw from. Lost loses both,
    // which leaves nothing to draw or to rebuild an overview from.
    ASSERT_TRUE(QFile::remove(*store().sourceFilePath(kept)));
    ASSERT_TRUE(QFile::remove(*store().sourceFilePath(lost)));
    ASSERT_TRUE(QFile::remove(store().overviewURL(lost)));
    // A new run: nothing in memory.
    m_store = std::make_unique<tarnwick::testing::TestStore>(libraryPath());

    auto opened = editor(kept.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->state() == SourceEditorView::State::loaded; }, 5000));
    auto failed = editor(lost.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->state() == SourceEditorView::State::failed; }, 5000));
    EXPECT_EQ(failed->currentPage(), failed->failedPage());
    EXPECT_EQ(failed->failedPage()->title(), QStringLiteral("Can't Read This Recording"));
    EXPECT_EQ(failed->failedPage()->description(), QStringLiteral("The library copy is missing or damaged."));
}

// A focus request in the store asks the editor of one recording to pick a sample. The editor takes
// requests for its own recording and clears them, even when the sample can't be picked, and leaves
// the others for the screen they are meant for.
TEST_F(SourceEditorTest, FocusRequestsAreServedOnceTheOverviewIsThere)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 44100);
    const library::SourceAudio other = recording(QStringLiteral("Other"), 4410);
    const library::Sample kick = cut(take, 1000, 5000, QStringLiteral("Kick"));
    const library::Sample elsewhere = cut(other, 0, 100, QStringLiteral("Elsewhere"));

    // Set before the screen opens, as another screen does.
    store().setSourceFocus(library::SourceFocus{QUuid::createUuid(), take.id, kick.id});
    auto v = loadedEditor(take.id);
    // Serving the request does what picking the row does: it selects the region, starts adjusting
    // the sample and marks its row. Clearing it afterwards keeps it from being served again.
    EXPECT_EQ(v->selection(), (FrameRange{1000, 5000}));
    EXPECT_EQ(v->editingID(), kick.id);
    EXPECT_EQ(v->tableSelection(), kick.id);
    EXPECT_EQ(v->cutSamples()->selection(), kick.id);
    EXPECT_EQ(store().sourceFocus(), std::nullopt);

    struct Case
    {
        const char *what;
        library::SourceFocus focus;
        bool cleared;
        std::optional<QUuid> editing;
    };
    // In the three cases the kick stays the sample being adjusted. They differ in whether the
    // request is used up: only one that names this recording is.
    const std::vector<Case> cases = {
        {"another recording's focus stays", {QUuid::createUuid(), other.id, elsewhere.id}, false, kick.id},
        {"no sample: cleared, nothing selected", {QUuid::createUuid(), take.id, std::nullopt}, true, kick.id},
        {"a sample of another recording", {QUuid::createUuid(), take.id, elsewhere.id}, true, kick.id},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store().setSourceFocus(c.focus);
        EXPECT_EQ(store().sourceFocus().has_value(), !c.cleared);
        EXPECT_EQ(v->editingID(), c.editing);
        // Removes the request that was left standing, so the next case starts without one.
        store().setSourceFocus(std::nullopt);
    }
}

TEST_F(SourceEditorTest, SpaceAndReturnKeys)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 44100);
    auto v = loadedEditor(take.id);
    audio::RegionPlayer *player = v->regionPlayer();

    struct Case
    {
        const char *what;
        std::optional<FrameRange> selection;
        std::optional<qint64> cursor;
        qint64 from;
        qint64 to;
    };
    // Space plays the selection if there is one, else from the cursor to the recording's end, else
    // from the first visible frame. In the last case the cursor at 300 lies inside the selection
    // and is ignored.
    const std::vector<Case> cases = {
        {"from the first visible frame", std::nullopt, std::nullopt, 0, 44100},
        {"from the cursor", std::nullopt, 300, 300, 44100},
        {"the selection", FrameRange{200, 400}, 300, 200, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        v->setSelection(c.selection);
        v->setCursor(c.cursor);
        press(*v, Qt::Key_Space);
        ASSERT_TRUE(player->isPlaying());
        EXPECT_EQ(player->startFrame(), c.from);
        EXPECT_EQ(player->endFrame(), c.to);
        EXPECT_EQ(v->controls()->playButton()->text(), QStringLiteral("Stop"));
        // The same key stops the range, so each case ends silent and the next press starts playing
        // again.
        press(*v, Qt::Key_Space);
        EXPECT_FALSE(player->isPlaying());
    }

    // A preview starting stops the range; one playing stops when the range starts.
    press(*v, Qt::Key_Space);
    const library::Sample a = cut(take, 0, 441, QStringLiteral("A"));
    // m_player is the preview player shared with other screens. The editor must react to it though
    // the play didn't come from this view.
    m_player.play(a.id, *store().sampleFilePath(a));
    EXPECT_FALSE(player->isPlaying());
    press(*v, Qt::Key_Space);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    press(*v, Qt::Key_Space);

    // Return: nothing without a selection; the naming sheet with one.
    v->setSelection(std::nullopt);
    // The sample cut above isn't being adjusted yet, so with no selection Return has neither a
    // region to name nor one to update.
    press(*v, Qt::Key_Return);
    EXPECT_EQ(v->namingSheet(), nullptr);
    v->setSelection(FrameRange{0, 22050});
    press(*v, Qt::Key_Return);
    ASSERT_NE(v->namingSheet(), nullptr);
    EXPECT_TRUE(v->isNaming());
    // 22,050 frames are half a second. Comparing with Format::duration() ties the sheet to the
    // same wording as the rest of the program.
    EXPECT_EQ(v->namingSheet()->lengthLabel()->text(), library::Format::duration(0.5));
    v->namingSheet()->reject();
    // Polled instead of checked at once, as the sheet may live until the event loop has run after
    // reject().
    QTRY_VERIFY(!v->namingSheet());
    EXPECT_FALSE(v->isNaming());

    // With a sample being adjusted, Return re-cuts it.
    v->selectSample(a.id);
    // Moves the end from 441 to 882, so the selection differs from the sample's stored region and
    // there is something to re-cut.
    v->setSelection(FrameRange{0, 882});
    press(*v, Qt::Key_Return);
    // The update is still running when the key press returns. This is the state the second Return
    // needs, so nothing that runs the event loop may come between the two.
    EXPECT_TRUE(v->isWorking());
    // While it works, Return starts nothing more.
    press(*v, Qt::Key_Return);
    EXPECT_EQ(v->namingSheet(), nullptr);
    settle(*v);
    EXPECT_EQ(store().sample(a.id)->region->endFrame, 882);

    // Escape ends the adjustment; the cursor stays.
    v->setCursor(77);
    press(*v, Qt::Key_Escape);
    EXPECT_EQ(v->selection(), std::nullopt);
    EXPECT_EQ(v->editingID(), std::nullopt);
    EXPECT_EQ(v->tableSelection(), std::nullopt);
    EXPECT_EQ(v->cursor(), 77);
}

TEST_F(SourceEditorTest, ProposedNamesAndTheFolderChoice)
{
    const library::SourceAudio drums = recording(QStringLiteral("Drums"), 44100);
    // The number tried first is the count of cuts from this recording plus one, whatever the cuts
    // are called. With two of them, "Drums" and "x", the proposal is "Drums 3".
    EXPECT_EQ(proposedSampleName(store(), drums), QStringLiteral("Drums 1"));
    cut(drums, 0, 100, QStringLiteral("Drums"));
    cut(drums, 100, 200, QStringLiteral("x"));
    EXPECT_EQ(proposedSampleName(store(), drums), QStringLiteral("Drums 3"));
    const library::SourceAudio other = recording(QStringLiteral("Other"), 4410);
    // Names in use are looked up in the whole library, but by exact case: another recording's
    // "drums 3" doesn't stand in the way, while its "Drums 3" moves the proposal on to 4.
    cut(other, 0, 100, QStringLiteral("drums 3"));
    EXPECT_EQ(proposedSampleName(store(), drums), QStringLiteral("Drums 3"));
    cut(other, 100, 200, QStringLiteral("Drums 3"));
    EXPECT_EQ(proposedSampleName(store(), drums), QStringLiteral("Drums 4"));

    using Choice = RegionFolderChoice;
    const FolderEntry own{QStringLiteral("“Drums”"), Choice::sourceFolder()};
    const FolderEntry top{QStringLiteral("None (top level)"), Choice::topLevel()};
    EXPECT_EQ(folderEntries(store(), drums.name), (std::vector<FolderEntry>{own, top}));
    const QUuid drumsFolder = store().ensureFolder(QStringLiteral("Drums"));
    // A top-level folder with the recording's own name is already offered by the first entry and
    // isn't listed again. The empty entry comes after the two fixed choices as soon as the library
    // has a folder.
    EXPECT_EQ(folderEntries(store(), drums.name), (std::vector<FolderEntry>{own, top, FolderEntry{}}));
    const QUuid kits = store().createFolder(QStringLiteral("Kits"));
    const QUuid acoustic = store().createFolder(QStringLiteral("Acoustic"), kits);
    const QUuid nested = store().createFolder(QStringLiteral("Drums"), acoustic);
    const QUuid inside = store().createFolder(QStringLiteral("Toms"), drumsFolder);
    // Names are indented three spaces a level. Only the top-level "Drums" is left out: Toms inside
    // it keeps its indent, and the "Drums" two levels below Kits is listed, since it is a
    // different folder.
    EXPECT_EQ(folderEntries(store(), drums.name),
              (std::vector<FolderEntry>{own, top, FolderEntry{},
                                        {QStringLiteral("   Toms"), Choice::existing(inside)},
                                        {QStringLiteral("Kits"), Choice::existing(kits)},
                                        {QStringLiteral("   Acoustic"), Choice::existing(acoustic)},
                                        {QStringLiteral("      Drums"), Choice::existing(nested)}}));
}

// Takes one sample through its whole life in a single editor. The steps build on each other: the
// re-cut, the renames and the deletion act on the sample saved in the first step, so they can't be
// reordered.
TEST_F(SourceEditorTest, CutReCutRenameAndDeleteFromTheTable)
{
    const library::SourceAudio take = recording(QStringLiteral("Loop"), 44100);
    auto v = loadedEditor(take.id);
    EXPECT_TRUE(v->cutSamples()->isShowingEmptyState());
    EXPECT_EQ(v->cutSamples()->emptyState()->title(), QStringLiteral("No Samples Yet"));
    EXPECT_EQ(v->controls()->hint()->isVisibleTo(v.get()), true);
    EXPECT_FALSE(v->controls()->createButton()->isEnabled());
    EXPECT_FALSE(v->controls()->zoomToSelectionButton()->isEnabled());

    // Cut: the sheet proposes a name; Save makes the sample in the recording's folder.
    v->setSelection(FrameRange{4410, 8820});
    EXPECT_TRUE(v->controls()->createButton()->isEnabled());
    EXPECT_EQ(v->controls()->playButton()->text(), QStringLiteral("Play Selection"));
    // 4,410 frames become 3,125 at the device's rate and 6,250 bytes, shown as 6 KB.
    EXPECT_EQ(v->controls()->sizeLabel()->text(), QStringLiteral("6 KB on Volca"));
    v->controls()->createButton()->click();
    NewRegionSampleSheet *sheet = v->namingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Loop 1"));
    EXPECT_EQ(sheet->folderPicker()->currentText(), QStringLiteral("“Loop”"));
    // A name of blanks only counts as empty and turns Save off. Blanks around a real name are
    // allowed and are cut off when it is saved.
    sheet->nameField()->setText(QStringLiteral("  \t"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral(" Kick hit "));
    sheet->saveButton()->click();
    settle(*v);
    ASSERT_EQ(store().samples().size(), 1u);
    // A copy, not a reference, so it still holds the first region and file name when the re-cut is
    // compared with it.
    const library::Sample made = store().samples().front();
    EXPECT_EQ(made.name, QStringLiteral("Kick hit"));
    EXPECT_EQ(made.region, (library::SampleRegion{take.id, 4410, 8820}));
    ASSERT_TRUE(made.folderID);
    EXPECT_EQ(store().folder(*made.folderID)->name, QStringLiteral("Loop"));
    // The recording's tags ("loop", suggested at its import) and the name's.
    EXPECT_EQ(made.tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("loop")}));
    // A new sample becomes the one being adjusted straight away, so moving an edge next would
    // offer to update it and not to cut another.
    EXPECT_EQ(v->editingID(), made.id);
    EXPECT_EQ(v->tableSelection(), made.id);
    EXPECT_TRUE(v->controls()->adjustingLabel()->isVisibleTo(v.get()));
    EXPECT_EQ(v->controls()->adjustingLabel()->text(), QStringLiteral("Adjusting “Kick hit”"));
    EXPECT_FALSE(v->cutSamples()->isShowingEmptyState());
    EXPECT_EQ(v->cutSamples()->model()->rowCount(), 1);

    // The folder choice is kept for the next sheet of this recording.
    v->setSelection(FrameRange{0, 441});
    v->startNaming();
    // Index 1 is the top level, the second of the two fixed entries that folderEntries() puts
    // first.
    v->namingSheet()->folderPicker()->setCurrentIndex(1);
    EXPECT_EQ(v->folderChoice(), RegionFolderChoice::topLevel());
    // The sheet is cancelled, not saved, and the choice must last all the same. It is kept by the
    // view and not by the sheet, which is gone by the time the next one opens.
    v->namingSheet()->reject();
    QTRY_VERIFY(!v->namingSheet());
    v->startNaming();
    EXPECT_EQ(v->namingSheet()->folderPicker()->currentText(), QStringLiteral("None (top level)"));
    v->namingSheet()->reject();
    QTRY_VERIFY(!v->namingSheet());

    // Re-cut: picking the row loads its region; moving an edge offers Revert and Update.
    v->setSelection(std::nullopt);
    v->selectSample(made.id);
    EXPECT_EQ(v->selection(), (FrameRange{4410, 8820}));
    v->setSelection(FrameRange{4410, 13230});
    EXPECT_TRUE(v->controls()->revertButton()->isVisibleTo(v.get()));
    EXPECT_EQ(v->controls()->updateButton()->text(), QStringLiteral("Update “Kick hit”"));
    // Revert brings back the stored region and keeps the sample in adjustment. The edge is then
    // moved again, because Update needs a difference to work on.
    v->controls()->revertButton()->click();
    EXPECT_EQ(v->selection(), (FrameRange{4410, 8820}));
    v->setSelection(FrameRange{4410, 13230});
    v->controls()->updateButton()->click();
    settle(*v);
    const library::Sample recut = *store().sample(made.id);
    EXPECT_EQ(recut.region, (library::SampleRegion{take.id, 4410, 13230}));
    // A re-cut writes to a file with a new name and keeps the sample's id. Code that holds on to a
    // file name has to look it up again after an update. The new length is 13,230 - 4,410 = 8,820
    // frames.
    EXPECT_NE(recut.fileName, made.fileName);
    EXPECT_EQ(recut.frameCount, 8820);
    EXPECT_TRUE(v->controls()->adjustingLabel()->isVisibleTo(v.get()));

    // The table's menu: rename trims; blank changes nothing.
    std::unique_ptr<QMenu> menu(v->cutSamples()->makeContextMenu(made.id));
    QStringList items;
    for (QAction *action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Rename…"), QStringLiteral("-"), QStringLiteral("Delete Sample…")}));
    // The second pass types only blanks over "Snare". The dialog still closes as usual, and the
    // old name stays.
    for (const auto &[typed, stored] : {std::pair{QStringLiteral("  Snare  "), QStringLiteral("Snare")},
                                        std::pair{QStringLiteral("   "), QStringLiteral("Snare")}}) {
        menu->actions().first()->trigger();
        ASSERT_NE(v->renameDialog(), nullptr);
        auto *field = tarnwick::testing::namedChild<QLineEdit>(v->renameDialog(), "name");
        field->setText(typed);
        dialogButton(v->renameDialog(), QStringLiteral("Rename"))->click();
        QTRY_VERIFY(!v->renameDialog());
        EXPECT_EQ(store().sample(made.id)->name, stored);
        EXPECT_EQ(v->renaming(), std::nullopt);
    }

    // Delete: the adjusted sample goes, and with it the selection.
    menu->actions().last()->trigger();
    ASSERT_NE(v->deleteDialog(), nullptr);
    // The name in the question is the one given by the rename, though the menu was made before it.
    EXPECT_EQ(v->deleteDialog()->text(), QStringLiteral("Delete “Snare”?"));
    EXPECT_EQ(v->deleteDialog()->informativeText(),
              QStringLiteral("The sample is removed from the library and every set. The recording isn't changed."));
    buttonNamed(v->deleteDialog(), QStringLiteral("Delete"))->click();
    QTRY_VERIFY(!v->deleteDialog());
    EXPECT_FALSE(store().sample(made.id));
    EXPECT_EQ(v->selection(), std::nullopt);
    EXPECT_EQ(v->editingID(), std::nullopt);
    // Deleting a cut leaves the recording alone. With its only sample gone, the table falls back
    // to its empty state.
    EXPECT_TRUE(store().source(take.id));
    EXPECT_TRUE(v->cutSamples()->isShowingEmptyState());
}

TEST_F(SourceEditorTest, TableRowsAndPicking)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 441000);
    const QUuid kicks = store().createFolder(QStringLiteral("Kicks"), store().createFolder(QStringLiteral("Drums")));
    // Cut in the reverse of their order in the recording, so the rows below show sorting by start
    // and not by creation.
    const library::Sample late = cut(take, 132300, 176400, QStringLiteral("Late"));
    const library::Sample early = cut(take, 44100, 132300, QStringLiteral("Early"), kicks);
    const QUuid setA = store().sets().front().id;
    const QUuid setB = store().createSet(QStringLiteral("B"));
    // Two slots in one set and one in another: the sets column names each set once, however many
    // slots the sample fills there.
    store().assign(early.id, 3, setA);
    store().assign(early.id, 7, setA);
    store().assign(early.id, 1, setB);
    auto v = loadedEditor(take.id);
    CutSamplesModel *model = v->cutSamples()->model();
    ASSERT_EQ(model->rowCount(), 2);
    const auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, CutSamplesModel::nameColumn), QStringLiteral("Early"));
    EXPECT_EQ(cell(0, CutSamplesModel::startColumn), library::Format::position(1.0));
    EXPECT_EQ(cell(0, CutSamplesModel::endColumn), library::Format::position(3.0));
    // A nested folder is shown with its path from the top, joined by " / ". A sample in no folder
    // leaves the cell empty.
    EXPECT_EQ(cell(0, CutSamplesModel::folderColumn), QStringLiteral("Drums / Kicks"));
    EXPECT_EQ(cell(0, CutSamplesModel::setsColumn), store().sets().front().name + QStringLiteral(", B"));
    EXPECT_EQ(cell(1, CutSamplesModel::folderColumn), QString());

    // Picking a row selects the region and scrolls it into view.
    v->viewport()->setWidth(800);
    // Zoomed in 16 times, the view holds about 27,562 of the 441,000 frames. The picked region is
    // 44,100 long, so scrolling alone can't bring both of its ends into view; the view has to
    // widen too.
    v->viewport()->zoom(16, 0);
    v->cutSamples()->table()->selectRow(1);
    EXPECT_EQ(v->editingID(), late.id);
    EXPECT_EQ(v->selection(), (FrameRange{132300, 176400}));
    EXPECT_LE(v->viewport()->start(), 132300.0);
    EXPECT_GE(v->viewport()->start() + v->viewport()->length(), 176400.0);
    // Picking the adjusted sample's row again keeps moved edges.
    v->setSelection(FrameRange{132300, 170000});
    v->cutSamples()->table()->selectRow(1);
    EXPECT_EQ(v->selection(), (FrameRange{132300, 170000}));
}

// "Create Sample…" and "Update “…”" wear the accent while they can be
// pressed and the style's disabled look while they can't; no widget of the
// editor keeps its colours when it is turned off.
TEST_F(SourceEditorTest, ProminentButtonsLookDisabledWhenTheyAre)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 44100);
    const library::Sample kick = cut(take, 4410, 8820, QStringLiteral("Kick"));
    auto v = loadedEditor(take.id);
    // The colours are read from the palette's Active and Disabled groups, so the buttons needn't
    // be switched between the two states for the comparison.
    for (QPushButton *button : {v->controls()->createButton(), v->controls()->updateButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QPalette &palette = button->palette();
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), palette.color(QPalette::Active, QPalette::Highlight));
        // Text and background are both compared with their active colours: a button that changed
        // only one of them would still look half pressable.
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText),
                  palette.color(QPalette::Active, QPalette::ButtonText));
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::Button), palette.color(QPalette::Active, QPalette::Button));
    }
    // Selecting a row first makes sure the widgets are also checked with a cut sample picked. The
    // list then names those that set disabled colours of their own and must come back empty.
    v->cutSamples()->setSelection(kick.id);
    EXPECT_EQ(tarnwick::testing::ownDisabledColors(v.get()), QStringList());
}

// Dragging a column's divider far to the left stops at the column's minimum.
TEST_F(SourceEditorTest, CutTableColumnsStopAtTheirMinimums)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 441000);
    cut(take, 44100, 132300, QStringLiteral("Early"));
    auto v = loadedEditor(take.id);
    QTableView *table = v->cutSamples()->table();
    QHeaderView *header = table->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    const std::pair<int, int> minimums[] = {{CutSamplesModel::nameColumn, 120},
                                            {CutSamplesModel::startColumn, 70},
                                            {CutSamplesModel::endColumn, 70},
                                            {CutSamplesModel::lengthColumn, 55}};
    for (const auto &[column, minimum] : minimums) {
        SCOPED_TRACE(column);
        EXPECT_EQ(CutSamplesTable::minimumColumnWidth(column), minimum);
        // Starts 60 pixels above the minimum, so the drag of 300 to the left is sure to run into
        // the limit, even for a column that began at its minimum.
        header->resizeSection(column, minimum + 60);
        // The last pixel of the column lies within the grip for resizing it. The position is taken
        // in the viewport, since the mouse events are sent there.
        const int divider = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
        // Moved in steps, as a real drag is, so the limit has to hold for each move on the way and
        // not only at the release.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(header->viewport(), QPoint(divider - step * 30, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider - 300, y));
        EXPECT_EQ(header->sectionSize(column), minimum);
    }
}

// Under a desktop's larger font, light or dark, the cut samples' times,
// lengths and folders show whole where the editor has the room, before any
// column with nothing to show gets more than its title.
TEST_F(SourceEditorTest, CutTableShowsTimesLengthsAndFoldersWholeAtTheDesktopsFontSize)
{
    // The records are put into the store by hand, with no audio behind them: the table needs only
    // the library's lists, and ten minutes of sound would take long to make.
    library::SourceAudio take;
    take.id = QUuid::createUuid();
    take.name = QStringLiteral("Rehearsal");
    take.sampleRate = 44100;
    take.frameCount = 44100 * 600;
    store().setSources({take});
    const library::Folder jam{QUuid::createUuid(), QStringLiteral("Jam Session 2026"), std::nullopt};
    store().setFolders({jam});
    // Starts 512 seconds in and lasts 33.95, which gives long texts in the time and length
    // columns. The snare starts at 1 second and therefore takes row 0.
    library::Sample bass = tarnwick::testing::sampleRecord(QStringLiteral("Bass line"), 33.95, {}, jam.id);
    bass.region = library::SampleRegion{take.id, 44100 * 512, 44100 * 512 + qint64(33.95 * 44100)};
    library::Sample snare = tarnwick::testing::sampleRecord(QStringLiteral("Snare"), 0.5);
    snare.region = library::SampleRegion{take.id, 44100, 44100 + 22050};
    store().setSamples({bass, snare});

    for (const tarnwick::testing::DesktopLook &look : tarnwick::testing::largerFontLooks()) {
        const tarnwick::testing::WearingLook wearing(look);
        // The editor's width in the window's usual size and in a narrower one.
        for (const int width : {1100, 900}) {
            SCOPED_TRACE(look.name() + ", " + std::to_string(width) + " px");
            // A new table for each look and width, so that no column width carries over from the
            // pass before.
            CutSamplesTable cuts(store(), m_player, take.id);
            cuts.resize(width, 300);
            cuts.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cuts));
            // Lets events posted while the table was shown run before its widths are measured.
            QTest::qWait(10);
            QTableView *table = cuts.table();
            QHeaderView *header = table->horizontalHeader();
            // Makes sure of the rows' order and texts first. Measured on empty cells, the width
            // checks below would pass without proving anything.
            ASSERT_EQ(table->model()->index(0, CutSamplesModel::lengthColumn).data().toString(),
                      library::Format::duration(0.5));
            ASSERT_EQ(table->model()->index(1, CutSamplesModel::lengthColumn).data().toString(),
                      library::Format::duration(33.95));
            ASSERT_EQ(table->model()->index(1, CutSamplesModel::folderColumn).data().toString(), jam.name);
            for (const int column : {int(CutSamplesModel::startColumn), int(CutSamplesModel::endColumn),
                                     int(CutSamplesModel::lengthColumn), int(CutSamplesModel::folderColumn)}) {
                SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
                // QTableView declares sizeHintForColumn() protected, while its base class has it
                // public. The call is virtual, so the cast still reaches the table's own version.
                EXPECT_LE(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column), table->columnWidth(column));
            }
            // The tags and sets, empty here, hold no more than their titles.
            for (const int column : {int(CutSamplesModel::tagsColumn), int(CutSamplesModel::setsColumn)}) {
                SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
                // Asks the style how wide a header with just this title would be, so the limit
                // follows the font and theme in use instead of a fixed number of pixels.
                QStyleOptionHeader option;
                option.initFrom(header);
                option.text = header->model()->headerData(column, Qt::Horizontal).toString();
                EXPECT_LE(table->columnWidth(column),
                          header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width());
            }
            // Every column in view, the name at least its minimum.
            EXPECT_GE(table->columnWidth(CutSamplesModel::nameColumn), 120);
            // The columns together must fit the viewport, so the room for whole times and folders
            // has to come from the other columns and not from scrolling sideways.
            EXPECT_LE(header->length(), table->viewport()->width());
            EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        }
    }
}

TEST_F(SourceEditorTest, HeaderRenamesAsTypedAndAddsTags)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 4410);
    auto v = loadedEditor(take.id);
    SourceHeader *header = v->header();
    // Emptied before the signal is connected, so that the list of names seen starts with the first
    // typed letter.
    header->nameField()->clear();
    std::vector<QString> seen;
    QObject::connect(&store(), &library::LibraryStore::sourcesChanged,
                     [&] { seen.push_back(store().source(take.id)->name); });
    header->nameField()->setFocus();
    QTest::keyClicks(header->nameField(), QStringLiteral("Drum"));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("D"), QStringLiteral("Dr"), QStringLiteral("Dru"),
                                          QStringLiteral("Drum")}));
    EXPECT_EQ(v->title(), QStringLiteral("Drum"));
    header->nameField()->selectAll();
    QTest::keyClick(header->nameField(), Qt::Key_Backspace);
    // An empty name is stored as typed here, unlike in the table's rename dialog, where a blank
    // one changes nothing. Otherwise the user couldn't clear the field to type a new name.
    EXPECT_EQ(store().source(take.id)->name, QString());

    // Saves slower than the budget wait for a pause in the typing; the name
    // in the store follows every keystroke all the same.
    header->setSaveBudget(-1);
    // Writing that is still under way would change the file after it is read into before, and the
    // comparison below would fail for the wrong reason.
    store().waitForSaves();
    const QByteArray before = tarnwick::testing::readFile(store().documentPath());
    QTest::keyClicks(header->nameField(), QStringLiteral("Jam"));
    EXPECT_EQ(store().source(take.id)->name, QStringLiteral("Jam"));
    EXPECT_TRUE(header->isSavePending());
    EXPECT_FALSE(store().isSaving());
    // Name and file part ways on purpose: the store already says "Jam" while the document on disk
    // is unchanged until the pause in the typing has passed.
    EXPECT_EQ(tarnwick::testing::readFile(store().documentPath()), before);
    QTRY_VERIFY(!header->isSavePending());
    store().waitForSaves();
    EXPECT_TRUE(tarnwick::testing::readFile(store().documentPath()).contains("\"Jam\""));
    // Leaving the field saves at once.
    QTest::keyClicks(header->nameField(), QStringLiteral("s"));
    EXPECT_TRUE(header->isSavePending());
    header->tagField()->setFocus();
    // Checked without waiting: losing the focus has to start the pending save at once. Otherwise
    // closing the screen right after typing could lose the last letters.
    EXPECT_FALSE(header->isSavePending());
    store().waitForSaves();
    EXPECT_TRUE(tarnwick::testing::readFile(store().documentPath()).contains("\"Jams\""));

    // Tags are split at commas, trimmed, freed of a leading "#" and put in lower case, and the
    // empty pieces are dropped, so this gives just "kick" and "snare".
    header->tagField()->setText(QStringLiteral(" Kick, #Snare,,  "));
    QTest::keyClick(header->tagField(), Qt::Key_Return);
    EXPECT_EQ(store().source(take.id)->tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("snare")}));
    EXPECT_EQ(header->tagField()->text(), QString());
    EXPECT_EQ(header->chipTags(), (QStringList{QStringLiteral("kick"), QStringLiteral("snare")}));
    EXPECT_TRUE(header->factsLabel()->text().startsWith(QStringLiteral("0:00.100 · ")));
    EXPECT_EQ(header->originLabel()->toolTip(), take.originalPath);
}

TEST_F(SourceEditorTest, AFailedCutShowsTheErrorAndKeepsTheState)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 4410);
    auto v = loadedEditor(take.id);
    // Removed only after the overview is loaded. The editor goes on working from the overview, and
    // the loss comes to light when the cut needs the audio itself.
    ASSERT_TRUE(QFile::remove(*store().sourceFilePath(take)));
    v->setSelection(FrameRange{0, 441});
    v->startNaming();
    v->namingSheet()->saveButton()->click();
    settle(*v);
    ASSERT_TRUE(v->errorMessage());
    // Only the start is compared, as the reason after the colon comes from the failure underneath
    // and may be worded differently.
    EXPECT_TRUE(v->errorMessage()->startsWith(QStringLiteral("Couldn't create the sample: ")));
    ASSERT_NE(v->errorAlert(), nullptr);
    EXPECT_EQ(v->errorAlert()->text(), QStringLiteral("Something Went Wrong"));
    // The selection survives the failure, so the user can try again without marking the region a
    // second time.
    EXPECT_EQ(v->selection(), (FrameRange{0, 441}));
    v->errorAlert()->accept();
    QTRY_VERIFY(!v->errorAlert());
    EXPECT_EQ(v->errorMessage(), std::nullopt);
}

TEST_F(SourceEditorTest, WorkOutlivesTheEditor)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 44100);
    auto v = loadedEditor(take.id);
    v->setSelection(FrameRange{0, 4410});
    v->startNaming();
    v->namingSheet()->saveButton()->click();
    // Destroyed right after the click, while the cut may still be running. The work must not reach
    // back into the view, and its result belongs to the store, which lives on.
    v.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().samples().size() == 1; }, 5000));
    EXPECT_EQ(store().samples().front().region, (library::SampleRegion{take.id, 0, 4410}));

    // An overview load that ends after the screen closed only fills the cache.
    m_store = std::make_unique<tarnwick::testing::TestStore>(libraryPath());
    auto late = editor(take.id);
    late.reset();
    // A fixed pause, since with the view gone there is no state to wait for. It also gives a late
    // callback the time to run and crash, should it still use the view.
    QTest::qWait(200);
    EXPECT_TRUE(store().overviewCache().contains(take.id));
}

TEST_F(SourceEditorTest, SnapSettingPersists)
{
    const library::SourceAudio take = recording(QStringLiteral("Take"), 4410);
    {
        // The first view is closed at the end of this block, so the second one can take the
        // setting only from where it was stored.
        auto v = loadedEditor(take.id);
        EXPECT_TRUE(v->snap());
        EXPECT_TRUE(v->controls()->snapToggle()->isChecked());
        v->controls()->snapToggle()->click();
        EXPECT_FALSE(v->snap());
        // One click has to reach three places: the toggle, the view and the waveform, which is
        // where edges are dragged.
        EXPECT_FALSE(v->waveform()->snap());
    }
    EXPECT_FALSE(QSettings().value(QStringLiteral("snapToZeroCrossings")).toBool());
    auto again = loadedEditor(take.id);
    // Snapping was on in the first view, before anything was stored, so finding it off here shows
    // that the stored value was read and the default not used.
    EXPECT_FALSE(again->snap());
}

// The header shows a long recording name from its start, and again once
// the user, having typed at its end, leaves the field.
TEST_F(SourceEditorTest, HeaderShowsALongNameFromItsStart)
{
    const QString longName =
        QStringLiteral("Rehearsal Room Recording With A Long Descriptive Name From The Saturday Session 2026-12-17");
    const library::SourceAudio take = recording(longName, 4410);
    auto v = loadedEditor(take.id);
    v->resize(800, 800);
    // Typing and losing the focus need an active window. The macro ends the test here if the
    // helper fails, instead of letting the later checks fail for that reason.
    ASSERT_NO_FATAL_FAILURE(tarnwick::testing::activateAndWait(v.get()));
    QLineEdit *name = v->header()->nameField();
    ASSERT_GT(name->fontMetrics().horizontalAdvance(longName), name->width()) << "the name is too long for it";
    // A line edit scrolls to keep its cursor in view, so a cursor at 0 is what makes the start of
    // a long text visible.
    EXPECT_EQ(name->cursorPosition(), 0);
    // Given as a mouse click would, since a line edit entered by the Tab key selects its whole
    // text.
    name->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" b"));
    EXPECT_EQ(store().source(take.id)->name, longName + QStringLiteral(" b"));
    // The cursor stays behind the two typed characters. The name was stored after each key, and
    // that must not set the field again and throw the cursor back to the start.
    EXPECT_EQ(name->cursorPosition(), longName.size() + 2);
    v->header()->tagField()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(name->cursorPosition(), 0);
}

// At the desktop's larger fonts the naming sheet shows a folder of a name too
// long for it cut short with an ellipsis, never a letter cut in half.
TEST_F(SourceEditorTest, ANamingSheetsFolderTooLongForItEndsInAnEllipsis)
{
    const QString longName = QStringLiteral("Jam Session Recordings From The Old Rehearsal Room");
    store().createFolder(longName);
    const library::SourceAudio take = recording(QStringLiteral("Take"), 4410);
    for (const qreal points : {12.0, 14.0}) {
        SCOPED_TRACE(points);
        // Declared before the view, so it is destroyed after it: the view never outlives the font
        // it was built with. Each size gets a new view, and with it a fresh folder choice.
        const tarnwick::testing::WearingLook look({points, tarnwick::testing::palettes().front()});
        auto v = loadedEditor(take.id);
        v->setSelection(FrameRange{0, 441});
        v->startNaming();
        ASSERT_TRUE(v->namingSheet());
        QComboBox *picker = v->namingSheet()->folderPicker();
        // Looked up by its ending, because entries of nested folders start with an indent. If
        // nothing matched, the index would be -1 and the text empty, which the next check catches.
        picker->setCurrentIndex(picker->findText(longName, Qt::MatchEndsWith));
        ASSERT_TRUE(picker->currentText().endsWith(longName));
        // Lets the picker lay itself out and paint the new entry before the helper looks at how
        // the text is cut.
        QCoreApplication::processEvents();
        tarnwick::testing::expectCutWithEllipsis(picker, "the sheet");
        v->namingSheet()->reject();
        QTRY_VERIFY(!v->namingSheet());
    }
}
