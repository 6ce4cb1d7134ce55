/*
 * Checks the recordings list from the outside: a test fills a real store, builds the list over it,
 * then reads back what the model, buttons, menus and dialogs show. Most tests use bare records,
 * which need no audio on disk; the drop tests import WAV files written on the spot. The list is
 * not told of changes directly: tests alter the store and expect the list to follow. Imports,
 * closing dialogs and long sample counts finish in the event loop, so the tests wait for them
 * before reading results. Case tables often run against one store, so a later row may start from
 * what an earlier one left.
 */
#include "sourcescreens.h"

#include "gui/sources/sourcesview.h"
#include "gui/sources/sourcetablemodel.h"
#include "common/referencedate.h"
#include "support/desktoplook.h"
#include "support/samplerecord.h"
#include "support/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimeZone>
#include <QToolButton>
#include <QUrl>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui::sources;
using tarnwick::testing::buttonNamed;
using tarnwick::testing::dropFiles;

namespace {

// Adds the list, quick record builders and text readers to the store fixture. The list reports a
// recording to open through a callback that writes into the fixture, so the ids can still be read
// after the list is gone.
class SourcesViewTest : public tarnwick::testing::SourceScreensTest
{
protected:
    // The list comes back shown and exposed, because visibility, column widths and scroll bars
    // mean little before a window is laid out. Fill the store first if a test needs the rows there
    // from the start; changes made later must reach the list by themselves.
    std::unique_ptr<SourcesView> view()
    {
        // The callback captures the fixture and not the list, so a call that comes after the list
        // is destroyed still has a live target.
        auto view = std::make_unique<SourcesView>(store(), [this](const QUuid &id) { m_opened.push_back(id); });
        // The tester is a child of the list and dies with it. In fatal mode a model that breaks
        // the item model rules, for instance with wrong row notices, aborts the run at that point.
        new QAbstractItemModelTester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, view.get());
        // The fixed size matters to the width tests: two lists can be compared column by column
        // because both share out the same 1100 pixels.
        view->resize(1100, 600);
        view->show();
        // A plain expectation, as an ASSERT can't be used in a function that returns a value; a
        // failure is recorded and the list is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // A recording record without files: enough for the list.
    library::SourceAudio record(const QString &name, std::vector<QString> tags = {}, double added = 0,
                                double duration = 10)
    {
        library::SourceAudio source;
        // A fresh id for each record, so two recordings with equal names stay distinct and tests
        // address them by id.
        source.id = QUuid::createUuid();
        source.name = name;
        source.fileName = source.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        source.duration = duration;
        source.sampleRate = 44100;
        source.channels = 2;
        // Frames follow from the duration at 44100 Hz and are cut to a whole number: 10 seconds
        // give 441000, 754.321 seconds give 33265556.
        source.frameCount = qint64(duration * 44100);
        source.fileSize = 1000;
        source.dateAdded = added;
        source.tags = std::move(tags);
        return source;
    }

    // A sample cut from the recording, as a record.
    library::Sample cutRecord(const library::SourceAudio &source, const QString &name)
    {
        library::Sample sample;
        sample.id = QUuid::createUuid();
        sample.name = name;
        // The source id ties the sample to its recording, which is what the counts and the delete
        // dialog go by. The range of frames 0 to 100 is the same for all cuts, as no test here
        // looks at it.
        sample.region = library::SampleRegion{source.id, 0, 100};
        return sample;
    }

    // Reads the rows in the model's present order, so one comparison covers both which recordings
    // pass the filters and how they are sorted.
    std::vector<QString> shownNames(SourcesView &view)
    {
        std::vector<QString> names;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            names.push_back(view.model()->sourceAt(row)->name);
        return names;
    }

    // Separators keep a place in the list as "-", so a position in these texts is also the
    // position in the menu's actions, which the tests use to pick an entry.
    QStringList actionTexts(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Ids in the order the list asked to open them. A test that opens more than once reads the
    // last one or clears the list in between.
    std::vector<QUuid> m_opened;
};

} // namespace

// The query is set on purpose: no row matches it, yet the import state must show because the store
// is empty, not because a filter hid everything.
TEST_F(SourcesViewTest, EmptyLibraryShowsTheImportStateWhateverTheFilters)
{
    auto v = view();
    v->setQuery(QStringLiteral("drum"));
    EXPECT_TRUE(v->isShowingEmptyState());
    EXPECT_EQ(v->title(), QStringLiteral("Source Audio"));
    EXPECT_EQ(v->subtitle(), QStringLiteral("0 recordings"));
    auto *import = tarnwick::testing::namedChild<QPushButton>(v->emptyState(), "importSources");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), QStringLiteral("Import Source Audio…"));
    import->click();
    // The click puts a request in the store, with the kind of import wanted, so the test can read
    // it there without a file dialog.
    EXPECT_TRUE(store().isImporterPresented());
    EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::sources);
    // Asks whether the button would show with its list visible, so the answer doesn't hang on the
    // window itself. With no recordings there are no tags to filter by.
    EXPECT_FALSE(v->tagFilterButton()->isVisibleTo(v.get()));
}

TEST_F(SourcesViewTest, FiltersSortingAndTheCount)
{
    // Dates added, lengths and names each give a different order, so a sort by the wrong column
    // can't pass. By date the values 5, 4, 3, 2, 1 belong to Vox, Bass, kit 2, Pads and Kit 10.
    store().setSources({record(QStringLiteral("Kit 10"), {QStringLiteral("drums")}, 1, 30),
                        record(QStringLiteral("kit 2"), {QStringLiteral("drum")}, 3, 20),
                        record(QStringLiteral("Pads"), {}, 2, 40), record(QStringLiteral("Vox"), {}, 5, 10),
                        record(QStringLiteral("Bass"), {QStringLiteral("low")}, 4, 50)});
    auto v = view();
    EXPECT_FALSE(v->isShowingEmptyState());
    // Newest first by default.
    EXPECT_EQ(shownNames(*v), (std::vector<QString>{QStringLiteral("Vox"), QStringLiteral("Bass"),
                                                    QStringLiteral("kit 2"), QStringLiteral("Pads"),
                                                    QStringLiteral("Kit 10")}));

    struct Case
    {
        const char *what;
        QString query;
        // No value means no tag filter at all, which is not the same as filtering by some tag.
        std::optional<QString> tag;
        std::vector<QString> names;
    };
    // The tags "drums" and "drum" tell the two filters apart: searching for "drum" finds both
    // kits, while the tag filter leaves out Kit 10. In the last case Bass passes the search and
    // kit 2 the tag, but no recording passes both, so the list is empty.
    const std::vector<Case> cases = {
        {"spaces match all", QStringLiteral("  \t"), std::nullopt,
         {QStringLiteral("Vox"), QStringLiteral("Bass"), QStringLiteral("kit 2"), QStringLiteral("Pads"),
          QStringLiteral("Kit 10")}},
        {"search finds names and tags, case aside", QStringLiteral(" KIT "), std::nullopt,
         {QStringLiteral("kit 2"), QStringLiteral("Kit 10")}},
        {"search finds part of a tag", QStringLiteral("drum"), std::nullopt,
         {QStringLiteral("kit 2"), QStringLiteral("Kit 10")}},
        {"the tag filter matches exactly", QString(), QStringLiteral("drum"), {QStringLiteral("kit 2")}},
        {"both", QStringLiteral("bass"), QStringLiteral("drum"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Query and tag are both set in each round, so nothing is carried over from the case
        // before.
        v->setQuery(c.query);
        v->setTagFilter(c.tag);
        EXPECT_EQ(shownNames(*v), c.names);
        // The table stays, and the count is of all recordings.
        EXPECT_FALSE(v->isShowingEmptyState());
        // Still five when the filters leave no row, as in the last case.
        EXPECT_EQ(v->subtitle(), QStringLiteral("5 recordings"));
    }
    // Both filters are lifted so that the sorting below works on all five rows.
    v->setQuery({});
    v->setTagFilter(std::nullopt);

    // Names sort as a file manager lists them: digit runs by value.
    v->model()->sort(SourceTableModel::nameColumn, Qt::AscendingOrder);
    // Case is ignored and 2 comes before 10. Compared character by character, "Kit 10" would come
    // first, since "1" sorts before "2".
    EXPECT_EQ(shownNames(*v), (std::vector<QString>{QStringLiteral("Bass"), QStringLiteral("kit 2"),
                                                    QStringLiteral("Kit 10"), QStringLiteral("Pads"),
                                                    QStringLiteral("Vox")}));
    // Bass is the longest at 50 seconds.
    v->model()->sort(SourceTableModel::lengthColumn, Qt::DescendingOrder);
    EXPECT_EQ(shownNames(*v).front(), QStringLiteral("Bass"));
    // A column that doesn't sort leaves the order.
    v->model()->sort(SourceTableModel::tagsColumn, Qt::AscendingOrder);
    EXPECT_EQ(v->model()->sortColumn(), SourceTableModel::lengthColumn);

    // Replaces all recordings while the list is open; the subtitle follows and takes the singular
    // for one.
    store().setSources({record(QStringLiteral("Solo"))});
    EXPECT_EQ(v->subtitle(), QStringLiteral("1 recording"));
}

TEST_F(SourcesViewTest, TagFilterMenuAndAFilterWhoseTagDisappears)
{
    library::SourceAudio kick = record(QStringLiteral("Kick take"), {QStringLiteral("kick")});
    library::SourceAudio plain = record(QStringLiteral("Plain"));
    // Starts without any tag so that the button is seen to appear, in the same list, once a tagged
    // recording arrives.
    store().setSources({plain});
    auto v = view();
    EXPECT_FALSE(v->tagFilterButton()->isVisibleTo(v.get()));

    store().setSources({plain, kick});
    EXPECT_TRUE(v->tagFilterButton()->isVisibleTo(v.get()));
    EXPECT_EQ(v->tagFilterButton()->text(), QStringLiteral("Tags"));
    // The number in brackets counts the recordings that carry the tag. The tags come after the
    // entry that lifts the filter and a separator, so the last action is "kick".
    EXPECT_EQ(actionTexts(v->tagFilterMenu()), (QStringList{QStringLiteral("All Tags"), QStringLiteral("-"),
                                                            QStringLiteral("kick (1)")}));
    v->tagFilterMenu()->actions().last()->trigger();
    EXPECT_EQ(v->tagFilter(), QStringLiteral("kick"));
    EXPECT_EQ(v->tagFilterButton()->text(), QStringLiteral("#kick"));
    EXPECT_EQ(shownNames(*v), std::vector<QString>{QStringLiteral("Kick take")});

    // The last recording with the tag loses it: the filter clears instead of
    // leaving an empty table with no menu to undo it.
    store().removeSourceTag(QStringLiteral("kick"), {kick.id});
    EXPECT_EQ(v->tagFilter(), std::nullopt);
    // Both recordings are back, which shows that the rows were filtered anew and not just the
    // filter value reset.
    EXPECT_EQ(shownNames(*v).size(), 2u);
    EXPECT_FALSE(v->tagFilterButton()->isVisibleTo(v.get()));
}

TEST_F(SourcesViewTest, ButtonsFollowTheSelection)
{
    const library::SourceAudio a = record(QStringLiteral("A"));
    const library::SourceAudio b = record(QStringLiteral("B"));
    store().setSources({a, b});
    auto v = view();
    // Opening takes exactly one selected recording, deleting takes one or more.
    struct Case
    {
        QSet<QUuid> selection;
        bool open;
        bool remove;
    };
    for (const Case &c : {Case{{}, false, false}, Case{{a.id}, true, true}, Case{{a.id, b.id}, false, true}}) {
        v->setSelection(c.selection);
        EXPECT_EQ(v->openButton()->isEnabled(), c.open);
        EXPECT_EQ(v->deleteButton()->isEnabled(), c.remove);
    }
    v->setSelection({b.id});
    v->openButton()->click();
    EXPECT_EQ(m_opened, std::vector<QUuid>{b.id});
    v->importButton()->click();
    EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::sources);
    // A double-click opens the row.
    const QModelIndex index = v->model()->index(v->model()->rowOf(a.id), SourceTableModel::nameColumn);
    // The signal is sent directly, with no mouse events to aim. The row is looked up by id because
    // both recordings have the same date added, so their order isn't something to rely on.
    Q_EMIT v->table()->doubleClicked(index);
    EXPECT_EQ(m_opened.back(), a.id);
}

TEST_F(SourcesViewTest, DeleteDialogTexts)
{
    const library::SourceAudio lone = record(QStringLiteral("Lone"));
    const library::SourceAudio one = record(QStringLiteral("One cut"));
    const library::SourceAudio two = record(QStringLiteral("Two cuts"));
    store().setSources({lone, one, two});
    // The three recordings have no cut, one cut and two cuts, which covers the dialog's wordings.
    store().setSamples({cutRecord(one, QStringLiteral("a")), cutRecord(two, QStringLiteral("b")),
                        cutRecord(two, QStringLiteral("c"))});
    auto v = view();

    struct Case
    {
        const char *what;
        QSet<QUuid> ids;
        QString title;
        QStringList buttons;
        QString message;
    };
    const QString copyOnly =
        QStringLiteral("The library copy of the recording is removed. Your original file isn't touched.");
    const QString keepText = QStringLiteral(
        "Samples you keep stay in your library and sets, but can no longer be adjusted. Your original file isn't touched.");
    // The count on the button is the sum over the recordings asked about: one cut and two cuts
    // make "3 Samples". An id the store doesn't know gets the word "recording" for its name and is
    // treated as having no cuts.
    const std::vector<Case> cases = {
        {"one without cuts", {lone.id}, QStringLiteral("Delete “Lone”?"), {QStringLiteral("Delete")}, copyOnly},
        {"one with one cut", {one.id}, QStringLiteral("Delete “One cut”?"),
         {QStringLiteral("Delete, Keep Samples"), QStringLiteral("Delete with 1 Sample")}, keepText},
        {"several with cuts", {one.id, two.id}, QStringLiteral("Delete 2 recordings?"),
         {QStringLiteral("Delete, Keep Samples"), QStringLiteral("Delete with 3 Samples")}, keepText},
        {"one that is gone", {QUuid::createUuid()}, QStringLiteral("Delete “recording”?"),
         {QStringLiteral("Delete")}, copyOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        v->requestDelete(c.ids);
        // The request returns while the dialog is still open, so the test can read it and press
        // its buttons.
        QMessageBox *box = v->deleteDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->informativeText(), c.message);
        // Collects the deleting buttons by role, which leaves the cancelling one out of the
        // comparison.
        QStringList destructive;
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                destructive.append(button->text());
        EXPECT_EQ(destructive, c.buttons);
        box->reject();
        // The dialog goes away in the event loop. Waiting here keeps the next case from reading
        // the texts of the old one.
        QTRY_VERIFY(!v->deleteDialog());
    }
    // Each dialog so far was turned down, so nothing may have been deleted.
    EXPECT_EQ(store().sources().size(), 3u);

    // Keeping the samples detaches them; deleting with them removes them.
    v->setSelection({one.id, lone.id});
    // The ids passed in decide what is deleted, not the selection: both recordings are selected
    // and just one goes. The selection then drops the deleted id and keeps the other.
    v->requestDelete({one.id});
    buttonNamed(v->deleteDialog(), QStringLiteral("Delete, Keep Samples"))->click();
    QTRY_VERIFY(!v->deleteDialog());
    EXPECT_FALSE(store().source(one.id));
    EXPECT_EQ(store().samples().size(), 3u);
    EXPECT_EQ(v->selection(), QSet<QUuid>{lone.id});
    v->requestDelete({two.id});
    buttonNamed(v->deleteDialog(), QStringLiteral("Delete with 2 Samples"))->click();
    QTRY_VERIFY(!v->deleteDialog());
    EXPECT_FALSE(store().source(two.id));
    // Of a, b and c, the last two went with their recording. What remains is a, kept when its own
    // recording was deleted.
    EXPECT_EQ(store().samples().size(), 1u);
}

TEST_F(SourcesViewTest, ContextMenuAndNewTag)
{
    library::SourceAudio a = record(QStringLiteral("A"), {QStringLiteral("pad")});
    library::SourceAudio b = record(QStringLiteral("B"), {QStringLiteral("amb"), QStringLiteral("pad")});
    const library::SourceAudio c = record(QStringLiteral("C"));
    store().setSources({a, b, c});
    // The sample brings in "kick", a tag no recording has, to show that the tags offered come from
    // samples as well as recordings.
    library::Sample tagged = cutRecord(a, QStringLiteral("x"));
    tagged.tags = {QStringLiteral("kick"), QStringLiteral("pad")};
    store().setSamples({tagged});
    auto v = view();

    // The caller owns the menu it gets. For no rows it is an empty menu and not null.
    std::unique_ptr<QMenu> none(v->makeContextMenu({}));
    EXPECT_TRUE(none->isEmpty());

    std::unique_ptr<QMenu> single(v->makeContextMenu({a.id}));
    EXPECT_EQ(actionTexts(single.get()), (QStringList{QStringLiteral("Open"), QStringLiteral("-"),
                                                      QStringLiteral("Add Tag"), QStringLiteral("Remove Tag"),
                                                      QStringLiteral("-"), QStringLiteral("Delete…")}));
    // Entries are found by place: Open is 0, the separator 1, Add Tag 2 and Remove Tag 3.
    QMenu *add = single->actions().at(2)->menu();
    EXPECT_EQ(actionTexts(add), (QStringList{QStringLiteral("amb"), QStringLiteral("kick"), QStringLiteral("pad"),
                                             QStringLiteral("-"), QStringLiteral("New Tag…")}));
    // Removing offers the tags the chosen recording has, while adding offers those of the whole
    // library.
    EXPECT_EQ(actionTexts(single->actions().at(3)->menu()), QStringList{QStringLiteral("pad")});

    // Several rows: no Open; a row set without tags: no Remove Tag.
    std::unique_ptr<QMenu> several(v->makeContextMenu({a.id, b.id}));
    EXPECT_EQ(actionTexts(several.get()).first(), QStringLiteral("Add Tag"));
    // Without Open and its separator, Remove Tag moves up to place 1. It lists the tags of both
    // rows together, with the shared "pad" once.
    EXPECT_EQ(actionTexts(several->actions().at(1)->menu()), (QStringList{QStringLiteral("amb"), QStringLiteral("pad")}));
    std::unique_ptr<QMenu> untagged(v->makeContextMenu({c.id}));
    EXPECT_FALSE(actionTexts(untagged.get()).contains(QStringLiteral("Remove Tag")));

    add->actions().at(1)->trigger(); // "kick"
    // "kick" was added last but stands first, as the tags are kept sorted.
    EXPECT_EQ(store().source(a.id)->tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("pad")}));

    // "New Tag…": each comma-separated piece, normalised by the store.
    v->requestNewTag({b.id, c.id});
    QDialog *dialog = v->newTagDialog();
    ASSERT_NE(dialog, nullptr);
    auto *field = tarnwick::testing::namedChild<QLineEdit>(dialog, "tag");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Tag"));
    // The text tries out the clean-up: spaces and the leading "#" go, capitals become small and
    // the empty pieces after the last commas are skipped, which leaves "kick" and "snare".
    field->setText(QStringLiteral(" Kick, #Snare,,"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    for (QAbstractButton *button : buttons->buttons())
        if (button->text() == QStringLiteral("Add"))
            button->click();
    QTRY_VERIFY(!v->newTagDialog());
    EXPECT_EQ(store().source(c.id)->tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("snare")}));
    // The new tags join the ones the recording had, in sorted order.
    EXPECT_EQ(store().source(b.id)->tags, (std::vector<QString>{QStringLiteral("amb"), QStringLiteral("kick"),
                                                               QStringLiteral("pad"), QStringLiteral("snare")}));
}

// A recording opens by itself when the drop added exactly one; with two there is no single one to
// choose, and with none there is nothing to open.
TEST_F(SourcesViewTest, DroppedFilesOpenTheOneRecordingAdded)
{
    auto v = view();
    struct Case
    {
        const char *what;
        QStringList files;
        size_t added;
        bool opens;
    };
    QDir().mkpath(m_dir.filePath(QStringLiteral("user")));
    const QString broken = m_dir.filePath(QStringLiteral("user/broken.wav"));
    // Plain text under an audio file name, so the import starts and then fails on the content.
    ASSERT_TRUE(tarnwick::testing::writeFile(broken, "not audio"));
    const std::vector<Case> cases = {
        {"one file", {userFile(QStringLiteral("One.wav"), 600)}, 1, true},
        {"two files", {userFile(QStringLiteral("Two.wav"), 600), userFile(QStringLiteral("Three.wav"), 600)}, 2, false},
        {"one that fails", {broken}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The library grows from case to case, so the check is on the difference.
        const size_t before = store().sources().size();
        m_opened.clear();
        dropFiles(v.get(), c.files);
        // Imports go on after the drop returns; the store says when the last is done.
        QTRY_VERIFY(!store().isImporting());
        EXPECT_EQ(store().sources().size(), before + c.added);
        if (c.opens)
            EXPECT_EQ(m_opened, std::vector<QUuid>{store().sources().back().id});
        else
            EXPECT_TRUE(m_opened.empty());
    }
    // The two good drops leave no error, and the broken file leaves exactly one.
    EXPECT_EQ(store().importErrors().size(), 1u);
}

TEST_F(SourcesViewTest, ADropOutlivesTheList)
{
    auto v = view();
    dropFiles(v.get(), {userFile(QStringLiteral("Late.wav"), 600)});
    // The list is destroyed right after the drop, before the event loop has had a turn to finish
    // the import. The store has to carry it through alone.
    v.reset();
    QTRY_VERIFY(!store().isImporting());
    // Stops here if nothing was imported, since the next check takes the first recording.
    ASSERT_EQ(store().sources().size(), 1u);
    // The host is still asked; guarding itself is its own affair.
    EXPECT_EQ(m_opened, std::vector<QUuid>{store().sources().front().id});
}

// Over a large library the recordings show at once and the samples cut from
// each are counted a few milliseconds at a time: the column is blank until
// then, a change that moves samples starts the count over, and samples added
// meanwhile are counted in.
TEST_F(SourcesViewTest, CutCountsOfALargeLibraryArriveAfterTheRows)
{
    // Sets the limit to 0 so that three samples already count as a large library. The limit is
    // shared by all models in the program, so the destructor puts the usual one back, even when a
    // failed ASSERT leaves the test early.
    struct CountedOnTheWay
    {
        CountedOnTheWay() { SourceTableModel::setCountedAtOnceLimit(0); }
        ~CountedOnTheWay() { SourceTableModel::setCountedAtOnceLimit(SourceTableModel::kCountedAtOnce); }
    } large;
    // The dates added, 2 and 1, fix the rows: Jam first, Take second.
    const library::SourceAudio jam = record(QStringLiteral("Jam"), {}, 2);
    const library::SourceAudio take = record(QStringLiteral("Take"), {}, 1);
    store().setSources({jam, take});
    store().setSamples({cutRecord(jam, QStringLiteral("A")), cutRecord(jam, QStringLiteral("B")),
                        cutRecord(take, QStringLiteral("C"))});
    const auto counts = [](SourcesView &view) {
        QStringList texts;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            texts.append(view.model()->index(row, SourceTableModel::samplesColumn).data().toString());
        return texts;
    };
    struct Case
    {
        const char *what;
        // Made while the count runs.
        std::function<void()> change;
        QStringList expected;
    };
    // Each case starts from two cuts for Jam and one for Take. The added cut makes it 2 and 2;
    // keeping just the first sample, which is a cut of Jam, makes it 1 and 0; a rename moves
    // nothing.
    const std::vector<Case> cases = {
        {"nothing changes", [] {}, {QStringLiteral("2"), QStringLiteral("1")}},
        {"a cut sample added", [&] { store().appendSample(cutRecord(take, QStringLiteral("D"))); },
         {QStringLiteral("2"), QStringLiteral("2")}},
        {"samples removed", [&] { store().setSamples({store().samples()[0]}); }, {QStringLiteral("1"), QStringLiteral("0")}},
        {"a rename", [&] { store().rename(store().samples()[0].id, QStringLiteral("A2")); },
         {QStringLiteral("2"), QStringLiteral("1")}},
    };
    // A copy of the starting samples. Each round puts it back, which undoes the case before along
    // with the extra sample added at its end.
    const std::vector<library::Sample> samples = store().samples();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store().setSamples(samples);
        // Made without a turn of the event loop, which would count.
        auto screen = std::make_unique<SourcesView>(store(), [](const QUuid &) {});
        // Declared after the list, so it is destroyed first and never watches a dead model.
        QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(shownNames(*screen), (std::vector<QString>{QStringLiteral("Jam"), QStringLiteral("Take")}));
        EXPECT_TRUE(screen->isLoading());
        EXPECT_TRUE(screen->property("loading").toBool());
        // Not counted yet shows as blank and not as 0, which would be a wrong number.
        EXPECT_EQ(counts(*screen), (QStringList{QString(), QString()}));
        // The event loop hasn't run since the list was made, so the change is certain to come
        // before the count is done.
        c.change();
        // Waiting runs the event loop, and that is what moves the count on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 5000));
        EXPECT_EQ(counts(*screen), c.expected);
        // Later additions are counted at once.
        store().appendSample(cutRecord(jam, QStringLiteral("E")));
        EXPECT_FALSE(screen->isLoading());
        // One more than the case ended with for Jam: 2 becomes 3, or 1 becomes 2 after samples
        // were removed.
        EXPECT_EQ(counts(*screen).front(), QString::number(c.expected.front().toInt() + 1));
    }
}

// Under a desktop's larger font, light or dark, the recordings' counts,
// lengths, formats, sizes and dates show whole, and so do their titles; the
// tags, which no recording has here, hold no more than their title.
TEST_F(SourcesViewTest, NumbersFormatsAndDatesShowWholeAtTheDesktopsFontSize)
{
    // The values are picked for long texts: a date late in the year with two-digit parts, a length
    // of over twelve minutes and a large file. The second recording adds one of more than an hour
    // and another sample rate.
    library::SourceAudio rehearsal = record(QStringLiteral("Rehearsal"), {},
                                            common::referenceSeconds(QDateTime(QDate(2026, 12, 17), QTime(21, 50),
                                                                               QTimeZone::utc())),
                                            754.321);
    rehearsal.fileSize = 133'069'000;
    library::SourceAudio take = record(QStringLiteral("Take"), {},
                                       common::referenceSeconds(QDateTime(QDate(2026, 9, 28), QTime(12, 0),
                                                                          QTimeZone::utc())),
                                       3754.5);
    take.sampleRate = 96000;
    store().setSources({rehearsal, take});
    store().setSamples({cutRecord(rehearsal, QStringLiteral("Kick")), cutRecord(rehearsal, QStringLiteral("Snare"))});

    for (const tarnwick::testing::DesktopLook &look : tarnwick::testing::largerFontLooks()) {
        SCOPED_TRACE(look.name());
        // Put on before the list is made, so that the list measures its columns under this look.
        // Being declared first, it also outlasts the list.
        const tarnwick::testing::WearingLook wearing(look);
        auto v = view();
        QTableView *table = v->table();
        QHeaderView *header = table->horizontalHeader();
        // Rehearsal has the two cuts, but either row may be the one showing "2", so the wait
        // doesn't depend on the sort order.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return table->model()->index(0, SourceTableModel::samplesColumn).data().toString() == QStringLiteral("2")
                || table->model()->index(1, SourceTableModel::samplesColumn).data().toString() == QStringLiteral("2");
        }, 5000));
        // Gives the event loop a little more time, so that work put off until after the counts is
        // done before anything is measured.
        QTest::qWait(10);
        // Asks the header's own style for the room a title needs, so the margins the style adds
        // around the text are counted too.
        const auto titleWidth = [&](int column) {
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = header->model()->headerData(column, Qt::Horizontal).toString();
            return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
        };
        for (const int column : {int(SourceTableModel::samplesColumn), int(SourceTableModel::lengthColumn),
                                 int(SourceTableModel::formatColumn), int(SourceTableModel::sizeColumn),
                                 int(SourceTableModel::addedColumn)}) {
            SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            // The cast is needed because QTableView makes this method protected while its base
            // class has it public. The hint is the width the cells' contents ask for.
            EXPECT_LE(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column), table->columnWidth(column));
            EXPECT_LE(titleWidth(column), table->columnWidth(column));
        }
        // With no tags to show, the column may be as wide as its title or the header's smallest
        // section, whichever is larger, and no wider.
        EXPECT_LE(table->columnWidth(SourceTableModel::tagsColumn),
                  std::max(titleWidth(SourceTableModel::tagsColumn), header->minimumSectionSize()));
        EXPECT_GE(table->columnWidth(SourceTableModel::nameColumn), 140);
        // All columns together must fit the window; wide columns that push the rest out of sight
        // would pass the checks above.
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }
}

// A sample appended or the samples replaced tells the table of the counts
// that changed and of no other cell: a sample cut from nothing, or a rename,
// changes no count.
TEST_F(SourcesViewTest, CountNoticesNameOnlyTheCountsThatChanged)
{
    const library::SourceAudio jam = record(QStringLiteral("Jam"), {}, 3);
    const library::SourceAudio take = record(QStringLiteral("Take"), {}, 2);
    const library::SourceAudio solo = record(QStringLiteral("Solo"), {}, 1);
    store().setSources({jam, take, solo});
    const library::Sample first = cutRecord(jam, QStringLiteral("A"));
    store().setSamples({first, cutRecord(jam, QStringLiteral("B")), cutRecord(take, QStringLiteral("C"))});
    // The model is used without a list around it, so the notices recorded come from the model
    // alone.
    SourceTableModel model(store());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The notices name rows by number, so the order is made certain first: Jam is row 0, Take 1
    // and Solo 2.
    ASSERT_EQ(model.idAt(0), jam.id);
    ASSERT_EQ(model.idAt(1), take.id);
    // Notices as "rows first-last, columns first-last".
    QStringList notices;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        notices.append(QStringLiteral("rows %1-%2, columns %3-%4")
                           .arg(from.row())
                           .arg(to.row())
                           .arg(from.column())
                           .arg(to.column()));
    });
    // Column 3 is the one with the sample counts. A range of one row and one column means that a
    // single cell is redrawn.
    const QString takeCount = QStringLiteral("rows 1-1, columns 3-3");
    const QString jamCount = QStringLiteral("rows 0-0, columns 3-3");
    struct Case
    {
        const char *what;
        std::function<void()> change;
        QStringList notices;
        QStringList counts;
    };
    // The cases build on each other. Counts start at 2, 1, 0 and Take's new cut makes them 2, 2,
    // 0; dropping a cut of Jam then gives 1, 2, 0. Changing their order changes the expected
    // numbers.
    const std::vector<Case> cases = {
        {"a sample imported", [&] { store().appendSample(tarnwick::testing::sampleRecord(QStringLiteral("Kick"))); },
         {}, {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}},
        {"a sample cut from Take", [&] { store().appendSample(cutRecord(take, QStringLiteral("D"))); }, {takeCount},
         {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("0")}},
        {"a sample renamed", [&] { store().rename(first.id, QStringLiteral("A2")); }, {},
         {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("0")}},
        {"samples replaced, one of Jam's gone",
         [&] {
             std::vector<library::Sample> samples = store().samples();
             // The first sample is the cut of Jam renamed in the case before; its new name doesn't
             // move it.
             samples.erase(samples.begin());
             store().setSamples(samples);
         },
         {jamCount}, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")}},
        {"samples replaced, no count changing",
         [&] {
             std::vector<library::Sample> samples = store().samples();
             // This sample comes from no recording, so the samples differ after the change but no
             // count does.
             samples.push_back(tarnwick::testing::sampleRecord(QStringLiteral("Snare")));
             store().setSamples(samples);
         },
         {}, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        c.change();
        // Compares the whole list, so a notice too many fails just as a missing one does.
        EXPECT_EQ(notices, c.notices);
        QStringList counts;
        for (int row = 0; row < model.rowCount(); ++row)
            counts.append(model.index(row, SourceTableModel::samplesColumn).data().toString());
        EXPECT_EQ(counts, c.counts);
    }
}

// Through counts growing a digit, recordings coming and going, tags arriving
// and leaving and samples removed, every column of a list kept on screen is
// as wide as in a list made afresh.
TEST_F(SourcesViewTest, ColumnWidthsAfterChangesAreAFreshMeasure)
{
    // Held for the whole test, so the list kept on screen and the fresh ones are measured with the
    // same font.
    const tarnwick::testing::WearingLook wearing(tarnwick::testing::largerFontLooks().back());
    const library::SourceAudio jam = record(QStringLiteral("Jam"), {}, 3, 754.321);
    const library::SourceAudio take = record(QStringLiteral("Take"), {}, 2);
    store().setSources({jam, take});
    store().setSamples({cutRecord(jam, QStringLiteral("A"))});
    auto kept = view();
    // Takes in all columns, including the name column, which shows whether the remaining space is
    // shared out alike.
    const auto widths = [](SourcesView &v) {
        std::vector<int> result;
        for (int column = 0; column < v.model()->columnCount(); ++column)
            result.push_back(v.table()->columnWidth(column));
        return result;
    };
    // Longer, larger and at a higher rate than the others, so its arrival can widen several
    // columns and its removal must let them shrink again.
    library::SourceAudio hour = record(QStringLiteral("Hour"), {}, 4, 3754.5);
    hour.fileSize = 1'333'069'000;
    hour.sampleRate = 96000;
    struct Case
    {
        const char *what;
        std::function<void()> change;
    };
    // Run in order on one store, so what one case adds a later one takes away. Take goes from no
    // cuts to twelve. When the long recording is removed, Take is read back from the store,
    // because the copy made at the start lacks the tag added since.
    const std::vector<Case> cases = {
        {"counts reach two digits",
         [&] {
             for (int i = 0; i < 12; ++i)
                 store().appendSample(cutRecord(take, QStringLiteral("Cut %1").arg(i)));
         }},
        {"a sample imported", [&] { store().appendSample(tarnwick::testing::sampleRecord(QStringLiteral("Kick"))); }},
        {"a recording of more than an hour added", [&] { store().setSources({jam, take, hour}); }},
        {"tags added", [&] { store().addSourceTag(QStringLiteral("rehearsal"), {take.id}); }},
        {"the long recording removed", [&] { store().setSources({jam, *store().source(take.id)}); }},
        {"the tags removed", [&] { store().removeSourceTag(QStringLiteral("rehearsal"), {take.id}); }},
        {"samples removed", [&] { store().setSamples({store().samples().front()}); }},
        {"a recording renamed", [&] { store().renameSource(jam.id, QStringLiteral("Jam Session Recordings 2026")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Lets the kept list do any resizing it has put off until the event loop runs.
        QCoreApplication::processEvents();
        auto fresh = view();
        // Equality catches columns left too wide after a removal as well as those that failed to
        // grow.
        EXPECT_EQ(widths(*kept), widths(*fresh));
    }
}
