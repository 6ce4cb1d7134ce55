/*
 * Checks the inspector beside the samples, along with the tag editor and folder picker, by driving
 * the widgets and comparing them with the store. Data flows both ways: typing, clicking or
 * choosing changes the store, and a change made directly in the store must show in the widgets
 * without selecting again. The selection decides the form, which is a placeholder, one sample's
 * details or a summary of several. Tests fill the store before they build a widget, then switch
 * selections with setIDs on the same widget.
 */
#include "samplestest.h"

#include "gui/common/displaytext.h"
#include "gui/common/folderpicker.h"
#include "gui/common/playbutton.h"
#include "gui/common/tagchip.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/tageditor.h"
#include "library/format.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::samples;

namespace {

class SampleInspectorTest : public tarnwick::testing::SamplesTest
{
protected:
    // The view is shown because isVisible is false for children of a window that was never shown,
    // and the placeholder is checked that way. The ids are set after construction, the same path a
    // later change of selection takes.
    std::unique_ptr<SampleInspector> inspector(const QSet<QUuid> &ids)
    {
        withFullSet();
        auto view = std::make_unique<SampleInspector>(store(), m_player);
        view->resize(300, 900);
        view->setIDs(ids);
        view->show();
        return view;
    }

    // Returns either the tags that the whole selection shares or, with partial set, those that
    // just some of it carries. Reading the layout gives the order on screen; layout items that
    // hold no chip, such as spacers, fail the cast and are skipped.
    static QStringList chips(const TagEditor *editor, bool partial)
    {
        QStringList tags;
        // In layout order.
        QLayout *layout = editor->chipArea()->layout();
        for (int i = 0; i < layout->count(); ++i)
            if (auto *chip = qobject_cast<gui::TagChip *>(layout->itemAt(i)->widget()))
                if (chip->isPartial() == partial)
                    tags.append(chip->tag());
        return tags;
    }

    static QStringList menuTags(const TagEditor *editor)
    {
        QStringList tags;
        for (const QAction *action : editor->existingTagsButton()->menu()->actions())
            tags.append(action->text());
        return tags;
    }

    // A separator in a combo box is a row of its own with empty text, shown here as "-". It counts
    // towards the row indexes that choose() takes.
    static QStringList pickerRows(const FolderPicker *picker)
    {
        QStringList rows;
        for (int i = 0; i < picker->count(); ++i)
            rows.append(picker->itemText(i).isEmpty() ? QStringLiteral("-") : picker->itemText(i));
        return rows;
    }
};

} // namespace

TEST_F(SampleInspectorTest, FormFollowsTheSelection)
{
    const library::Sample a = sample(QStringLiteral("A"), 1.5);
    const library::Sample b = sample(QStringLiteral("B"), 2.25);
    store().setSamples({a, b});
    // An empty selection is valid and leads to the placeholder.
    auto view = inspector({});
    EXPECT_EQ(view->form(), SampleInspector::Form::none);
    EXPECT_TRUE(view->placeholder()->isVisible());

    // The third id belongs to no sample and must not count: two samples remain, and their lengths
    // add up to 1.5 + 2.25 = 3.75 seconds.
    view->setIDs({a.id, b.id, QUuid::createUuid()});
    EXPECT_EQ(view->form(), SampleInspector::Form::several);
    EXPECT_EQ(view->summary()->rowValue(QStringLiteral("Selected")), QStringLiteral("2 samples"));
    EXPECT_EQ(view->summary()->rowValue(QStringLiteral("Total length")), library::Format::duration(3.75));

    view->setIDs({a.id});
    EXPECT_EQ(view->form(), SampleInspector::Form::single);
    EXPECT_EQ(view->single()->sample().id, a.id);

    // The only selected sample is deleted: the placeholder again.
    store().remove({a.id});
    EXPECT_EQ(view->form(), SampleInspector::Form::none);
}

TEST_F(SampleInspectorTest, OneSamplesDetails)
{
    library::SourceAudio recording;
    recording.id = QUuid::createUuid();
    recording.name = QStringLiteral("Jam");
    recording.sampleRate = 48000;
    recording.frameCount = 48000 * 60;
    store().setSources({recording});
    library::Sample plain = sample(QStringLiteral("Long Pad"), 6.5);
    library::Sample cut = sample(QStringLiteral("Cut"), 1.0);
    // Start and end are frames of the recording: at 48000 frames a second, 48000 is 1.0 s and
    // 120000 is 2.5 s. The "Position" row below must come from these and the recording's rate, not
    // from the sample's own length of 1.0 s.
    cut.region = library::SampleRegion{recording.id, 48000, 96000 + 24000};
    library::Sample orphan = sample(QStringLiteral("Orphan"), 1.0);
    // No stored source has this id, so the recording counts as gone.
    orphan.region = library::SampleRegion{QUuid::createUuid(), 0, 10};
    store().setSamples({plain, cut, orphan});
    library::SampleSet live = library::SampleSet::make(QStringLiteral("Live"));
    // Two slots of one set, to check that they share a single row, "Slot 03, 12", with slot
    // numbers padded to two digits. The set "Other" doesn't hold the sample and gets no row.
    live.slots[3] = plain.id;
    live.slots[12] = plain.id;
    library::SampleSet other = library::SampleSet::make(QStringLiteral("Other"));
    store().setSets({live, other});
    library::ImportRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Drum Pack");
    // The record names just this sample, so "Imported with" has a value here and is empty for the
    // cut sample later.
    record.sampleIDs = {plain.id};
    store().setImports({record});

    auto view = inspector({plain.id});
    // Fetched once and used for the later selections too: the inspector keeps this object and
    // gives it new contents.
    SingleSampleInspector *single = view->single();
    // The first section has no title, hence the empty string. "Cut From" is missing because this
    // sample has no region.
    EXPECT_EQ(single->sectionTitles(), (QStringList{QString(), QStringLiteral("Name"), QStringLiteral("Tags"),
                                                    QStringLiteral("Organize"), QStringLiteral("Source File"),
                                                    QStringLiteral("On the Volca")}));
    EXPECT_EQ(single->nameField()->text(), QStringLiteral("Long Pad"));
    EXPECT_EQ(single->findChild<QLabel *>(QStringLiteral("duration"))->text(), library::Format::duration(6.5));
    EXPECT_EQ(single->playButton()->accessibleName(), QStringLiteral("Play Long Pad"));
    EXPECT_EQ(single->section(QStringLiteral("Organize"))->rowValue(QStringLiteral("Imported with")),
              QStringLiteral("Drum Pack"));
    // isHidden asks about the button itself, whatever the state of the widgets around it.
    EXPECT_FALSE(single->editAsSourceButton()->isHidden());
    InspectorSection *volca = single->section(QStringLiteral("On the Volca"));
    EXPECT_EQ(volca->rowValue(QStringLiteral("Converted size")), QStringLiteral("406 KB"));
    EXPECT_EQ(volca->rowValue(QStringLiteral("Share of memory")), percentText(0.1));
    // Pins down percentText as well, as the line above would pass with any wording: a fraction of
    // 0.1 becomes 10.0 with one decimal, in the locale's number format and percent sign.
    EXPECT_EQ(percentText(0.1), QLocale().toString(10.0, 'f', 1) + QLocale().percent());
    EXPECT_EQ(volca->rowValue(QStringLiteral("Live")), QStringLiteral("Slot 03, 12"));
    // The full list of labels proves that no row appears for a set without the sample.
    EXPECT_EQ(volca->rowLabels(), (QStringList{QStringLiteral("Converted size"), QStringLiteral("Share of memory"),
                                              QStringLiteral("Live")}));
    InspectorSection *file = single->section(QStringLiteral("Source File"));
    EXPECT_EQ(file->rowValue(QStringLiteral("File size")), QStringLiteral("1 KB"));
    EXPECT_EQ(file->rowValue(QStringLiteral("Format")), plain.formatDescription());

    // Cut from a recording that's there: where from, and no way to make one.
    view->setIDs({cut.id});
    EXPECT_TRUE(single->sectionTitles().contains(QStringLiteral("Cut From")));
    InspectorSection *from = single->section(QStringLiteral("Cut From"));
    EXPECT_EQ(from->rowValue(QStringLiteral("Recording")), QStringLiteral("Jam"));
    EXPECT_EQ(from->rowValue(QStringLiteral("Position")),
              library::Format::position(1.0) + QStringLiteral(" – ") + library::Format::position(2.5));
    EXPECT_TRUE(single->editAsSourceButton()->isHidden());
    // A row that isn't there reads as an empty string.
    EXPECT_EQ(single->section(QStringLiteral("Organize"))->rowValue(QStringLiteral("Imported with")), QString());
    // When no set holds the sample, one "Sets" row takes the place of the rows named after sets.
    EXPECT_EQ(single->section(QStringLiteral("On the Volca"))->rowValue(QStringLiteral("Sets")),
              QStringLiteral("Not in any set"));
    // The focus names both the recording and the sample, so the source editor can find the region
    // to adjust.
    single->adjustButton()->click();
    ASSERT_TRUE(store().sourceFocus().has_value());
    EXPECT_EQ(store().sourceFocus()->sourceID, recording.id);
    EXPECT_EQ(store().sourceFocus()->sampleID, cut.id);

    // Its recording is gone: neither the section nor the button.
    view->setIDs({orphan.id});
    EXPECT_FALSE(single->sectionTitles().contains(QStringLiteral("Cut From")));
    // The inspector is stricter than the context menu, which still offers "Edit as Source Audio…"
    // for a sample whose recording is gone.
    EXPECT_TRUE(single->editAsSourceButton()->isHidden());
}

TEST_F(SampleInspectorTest, TypingRenamesAtOnce)
{
    const library::Sample a = sample(QStringLiteral("Kick"));
    store().setSamples({a});
    auto view = inspector({a.id});
    QLineEdit *name = view->single()->nameField();
    name->setFocus();
    // Moves the cursor behind the last character without selecting, so the typed text is appended
    // and doesn't replace the name.
    name->end(false);
    QTest::keyClicks(name, QStringLiteral(" 2"));
    // No Return and no loss of focus is needed: the store has the new name as soon as the keys are
    // typed.
    EXPECT_EQ(store().sample(a.id)->name, QStringLiteral("Kick 2"));
    // "Kick 2" has six characters, so the cursor is still at the end. Refreshing the field after a
    // rename must not move it, or further typing would land in the wrong place.
    EXPECT_EQ(name->cursorPosition(), 6);
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    // An empty name is stored as it is, neither refused nor replaced by the old one.
    EXPECT_EQ(store().sample(a.id)->name, QString());
    // A change made elsewhere shows in the field and on the play button.
    store().rename(a.id, QStringLiteral("Snare"));
    EXPECT_EQ(name->text(), QStringLiteral("Snare"));
    EXPECT_EQ(view->single()->sample().name, QStringLiteral("Snare"));
    EXPECT_EQ(view->single()->playButton()->accessibleName(), QStringLiteral("Play Snare"));
    // So does a tag added or taken off elsewhere, with the sections kept.
    const QStringList sections = view->single()->sectionTitles();
    store().addTag(QStringLiteral("loud"), {a.id});
    // With one sample selected, its tags are common by definition, so the chip must not be
    // partial.
    EXPECT_EQ(chips(view->single()->tagEditor(), false), QStringList{QStringLiteral("loud")});
    EXPECT_EQ(view->single()->sample().tags, std::vector<QString>{QStringLiteral("loud")});
    store().removeTag(QStringLiteral("loud"), {a.id});
    EXPECT_TRUE(chips(view->single()->tagEditor(), false).isEmpty());
    EXPECT_TRUE(view->single()->sample().tags.empty());
    EXPECT_EQ(view->single()->sectionTitles(), sections);
    EXPECT_EQ(name->text(), QStringLiteral("Snare"));
}

TEST_F(SampleInspectorTest, TagEditorShowsCommonAndPartialTags)
{
    const library::Sample one = sample(QStringLiteral("One"), 1, {QStringLiteral("kick"), QStringLiteral("loud")});
    const library::Sample two = sample(QStringLiteral("Two"), 1, {QStringLiteral("kick"), QStringLiteral("soft")});
    const library::Sample bare = sample(QStringLiteral("Bare"));
    const library::Sample other = sample(QStringLiteral("Other"), 1, {QStringLiteral("pad")});
    store().setSamples({one, two, bare, other});
    // Tested on its own, without an inspector around it. It is never shown, so the checks below
    // use isHidden, as isVisible would be false throughout.
    TagEditor editor(store());
    struct Case
    {
        const char *what;
        QSet<QUuid> ids;
        QStringList common;
        QStringList partial;
        // The library's tags minus the common ones, sorted. Partial tags stay in the menu so that
        // they can be given to the rest: for One and Two, "kick" is common and left out, while
        // "loud" and "soft" are both chips and menu entries.
        QStringList menu;
    };
    const std::vector<Case> cases = {
        {"one sample", {one.id}, {QStringLiteral("kick"), QStringLiteral("loud")}, {},
         {QStringLiteral("pad"), QStringLiteral("soft")}},
        {"two sharing a tag", {one.id, two.id}, {QStringLiteral("kick")}, {QStringLiteral("loud"), QStringLiteral("soft")},
         {QStringLiteral("loud"), QStringLiteral("pad"), QStringLiteral("soft")}},
        {"no tags", {bare.id}, {}, {}, {QStringLiteral("kick"), QStringLiteral("loud"), QStringLiteral("pad"), QStringLiteral("soft")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        editor.setIDs(c.ids);
        EXPECT_EQ(chips(&editor, false), c.common);
        EXPECT_EQ(chips(&editor, true), c.partial);
        EXPECT_EQ(menuTags(&editor), c.menu);
        // The label stands in for missing chips, so it is hidden as soon as there is a chip of
        // either kind.
        EXPECT_EQ(editor.noTagsLabel()->isHidden(), !c.common.isEmpty() || !c.partial.isEmpty());
    }

    // Every tag of the library common to the selection: no menu.
    editor.setIDs({other.id});
    EXPECT_FALSE(editor.existingTagsButton()->isHidden());
    // Keeps Bare and Other, the third and fourth samples stored above. "pad" is then the library's
    // sole tag and the selected sample has it, so nothing is left to offer. The selection itself
    // stays the same; the button must react to the store.
    store().setSamples({store().samples()[2], store().samples()[3]});
    EXPECT_TRUE(editor.existingTagsButton()->isHidden());
}

TEST_F(SampleInspectorTest, TagEditorAddsAndRemoves)
{
    const library::Sample one = sample(QStringLiteral("One"), 1, {QStringLiteral("kick"), QStringLiteral("loud")});
    const library::Sample two = sample(QStringLiteral("Two"), 1, {QStringLiteral("kick")});
    store().setSamples({one, two});
    auto view = inspector({one.id, two.id});
    TagEditor *editor = view->severalTagEditor();

    // Pieces trimmed, lower-cased, without "#"; empty ones skipped.
    QTest::keyClicks(editor->entryField(), QStringLiteral(" Big Room , , #Snare "));
    QTest::keyClick(editor->entryField(), Qt::Key_Return);
    EXPECT_EQ(editor->entryField()->text(), QString());
    // The new tags join the existing "kick" in alphabetical order, not in the order typed.
    const std::vector<QString> expected = {QStringLiteral("big room"), QStringLiteral("kick"), QStringLiteral("snare")};
    EXPECT_EQ(store().sample(two.id)->tags, expected);
    // A lone comma holds just empty pieces: the field is cleared, but no tag is added.
    QTest::keyClicks(editor->entryField(), QStringLiteral(","));
    QTest::keyClick(editor->entryField(), Qt::Key_Return);
    EXPECT_EQ(editor->entryField()->text(), QString());
    EXPECT_EQ(store().sample(two.id)->tags, expected);

    // A partial tag from the menu goes to both.
    for (QAction *action : editor->existingTagsButton()->menu()->actions())
        if (action->text() == QStringLiteral("loud"))
            action->trigger();
    // Two had "big room", "kick" and "snare", and "loud" makes four.
    EXPECT_EQ(store().sample(two.id)->tags.size(), 4u);

    // Removing a chip removes its tag from all of them.
    store().removeTag(QStringLiteral("loud"), {two.id});
    // Looks the chip up anew on each call, because a change of tags may replace the chips. Hidden
    // ones are passed over, as they are no longer part of what the user sees.
    const auto chipFor = [&](const QString &tag) -> gui::TagChip * {
        for (auto *chip : editor->chipArea()->findChildren<gui::TagChip *>())
            if (chip->tag() == tag && !chip->isHidden())
                return chip;
        return nullptr;
    };
    ASSERT_NE(chipFor(QStringLiteral("loud")), nullptr);
    EXPECT_TRUE(chipFor(QStringLiteral("loud"))->isPartial());
    chipFor(QStringLiteral("loud"))->removeButton()->click();
    const std::vector<QString> oneTags = store().sample(one.id)->tags;
    EXPECT_EQ(std::count(oneTags.begin(), oneTags.end(), QStringLiteral("loud")), 0);
    chipFor(QStringLiteral("kick"))->removeButton()->click();
    EXPECT_EQ(store().sample(one.id)->tags, (std::vector<QString>{QStringLiteral("big room"), QStringLiteral("snare")}));
    EXPECT_EQ(store().sample(two.id)->tags, (std::vector<QString>{QStringLiteral("big room"), QStringLiteral("snare")}));

    // Edits that leave the selection's tags alone keep the chips; a new tag
    // elsewhere still reaches the menu, and a sample added elsewhere keeps
    // the inspector as it is.
    const library::Sample three = sample(QStringLiteral("Three"));
    store().appendSample(three);
    // Held as a pointer, because the check is that the same widget survives. A rebuilt chip with
    // the same tag would look alike but fail the comparison below.
    gui::TagChip *kept = chipFor(QStringLiteral("snare"));
    ASSERT_NE(kept, nullptr);
    store().rename(one.id, QStringLiteral("Uno"));
    store().addTag(QStringLiteral("fresh"), {three.id});
    EXPECT_EQ(chipFor(QStringLiteral("snare")), kept);
    EXPECT_TRUE(menuTags(editor).contains(QStringLiteral("fresh")));
    // Now one of the two selected samples has the tag, so a partial chip must appear for it.
    store().addTag(QStringLiteral("fresh"), {one.id});
    EXPECT_NE(chipFor(QStringLiteral("fresh")), nullptr);
    EXPECT_TRUE(chipFor(QStringLiteral("fresh"))->isPartial());
}

TEST_F(SampleInspectorTest, FolderPickerChoices)
{
    const library::Folder a = folder(QStringLiteral("A"));
    const library::Folder b = folder(QStringLiteral("B"), a.id);
    const library::Folder c = folder(QStringLiteral("C"), b.id);
    // Children come before their parents here, so the picker has to work out the tree order
    // itself.
    store().setFolders({c, b, a});
    const library::Sample top = sample(QStringLiteral("Top"));
    const library::Sample inB = sample(QStringLiteral("In B"), 1, {}, b.id);
    const library::Sample inC = sample(QStringLiteral("In C"), 1, {}, c.id);
    store().setSamples({top, inB, inC});
    FolderPicker picker(store());

    picker.setIDs({top.id});
    // No value means the top level. A selection spread over several folders has its own marker,
    // mixed(), so the two can't be confused.
    EXPECT_EQ(picker.currentFolder(), std::nullopt);
    // The picker indents by three spaces a level, so B gets three and C six; the context menu uses
    // four.
    EXPECT_EQ(pickerRows(&picker), (QStringList{QStringLiteral("None (top level)"), QStringLiteral("A"),
                                                QStringLiteral("   B"), QStringLiteral("      C")}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("None (top level)"));

    picker.setIDs({inB.id});
    EXPECT_EQ(picker.currentFolder(), b.id);
    EXPECT_EQ(picker.currentText(), QStringLiteral("   B"));

    picker.setIDs({inB.id, inC.id});
    EXPECT_EQ(picker.currentFolder(), FolderPicker::mixed());
    // The extra row and its separator appear just for a mixed selection and move the folders down:
    // "A" is row 3 here but row 1 otherwise. That is why the choices below look their row up by
    // text.
    EXPECT_EQ(pickerRows(&picker), (QStringList{QStringLiteral("Multiple folders"), QStringLiteral("-"),
                                                QStringLiteral("None (top level)"), QStringLiteral("A"),
                                                QStringLiteral("   B"), QStringLiteral("      C")}));
    // Choosing "Multiple folders" again changes nothing.
    picker.choose(0);
    EXPECT_EQ(store().sample(inB.id)->folderID, b.id);
    EXPECT_EQ(store().sample(inC.id)->folderID, c.id);
    // Choosing a folder files both there.
    picker.choose(picker.findText(QStringLiteral("A")));
    EXPECT_EQ(store().sample(inB.id)->folderID, a.id);
    EXPECT_EQ(store().sample(inC.id)->folderID, a.id);
    // Both samples now share a folder, so the picker shows its name without another setIDs.
    EXPECT_EQ(picker.currentText(), QStringLiteral("A"));
    picker.choose(picker.findText(QStringLiteral("None (top level)")));
    EXPECT_EQ(store().sample(inC.id)->folderID, std::nullopt);
}
