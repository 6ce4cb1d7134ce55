/*
 * Opens library screens on a fixture's store and preview player, drives them with synthetic key,
 * mouse, wheel and drop events or with direct store calls, and checks what the screen, its table
 * model and its inspector then show. A test first fills the store, then opens a screen through the
 * fixture, makes a change, lets the event loop run where work is queued, and compares. The column
 * tests also build a second, fresh screen on the same store and demand equal section widths. Fonts
 * and the model's limit for building rows at once are process-wide, so tests that change them
 * depend on putting them back.
 */
#include "samplestest.h"

#include "gui/common/drawntexts.h"
#include "gui/common/folderpicker.h"
#include "gui/common/fontpoints.h"
#include "gui/common/sortheaderview.h"
#include "gui/samples/celltextmeasure.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "support/desktoplook.h"
#include "support/samplerecord.h"
#include "support/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <functional>
#include <limits>
#include <random>

using namespace tarnwick;
using tarnwick::testing::buttonNamed;
using tarnwick::testing::dropFiles;
using namespace tarnwick::gui::samples;

namespace {

// Tests hold the returned screen in a local, so it is destroyed at the end of the test body,
// before the fixture's store and player that it was built on.
class LibraryViewTest : public tarnwick::testing::SamplesTest
{
protected:
    // On a library with a full set beside the test's samples, unless the
    // test is about a library without one.
    std::unique_ptr<LibraryView> view(const library::LibraryScope &scope, bool fullSet = true)
    {
        // The samples a test sets go into the store before this runs, and the set's samples join
        // them: one sample beside a full set counts as 101 in the titles test. Code that later
        // indexes the store relies on the test's own samples coming first.
        if (fullSet)
            withFullSet();
        auto view = std::make_unique<LibraryView>(store(), m_player, scope);
        // Sized before it is shown, so the first layout has this width. Tests that need another
        // window resize the screen after they get it.
        view->resize(1100, 700);
        view->show();
        // Header positions and cell rectangles are read for clicks, so the window has to be up
        // first. It is EXPECT and not ASSERT because ASSERT returns without a value, which a
        // function that returns a pointer can't do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
};

// The inspector's controls end inside its column; a text too long for its
// row is cut short with the whole of it in its tool tip.
void expectInspectorFits(LibraryView &screen)
{
    auto *column = screen.findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    ASSERT_NE(column, nullptr);
    // Mapped into the screen's coordinates, the same as each child's rectangle below, so that
    // right edges compare directly. The viewport is taken rather than the scroll area, since a
    // vertical scroll bar or the frame takes width away from the contents.
    const QRect pane(column->viewport()->mapTo(&screen, QPoint(0, 0)), column->viewport()->size());
    EXPECT_LE(pane.right(), screen.rect().right());
    for (QWidget *each : screen.inspector()->findChildren<QWidget *>()) {
        // The inspector keeps widgets of forms it isn't showing, and a hidden or zero-width widget
        // has no place in the layout worth checking.
        if (!each->isVisible() || each->width() <= 0)
            continue;
        const QRect rect(each->mapTo(&screen, QPoint(0, 0)), each->size());
        EXPECT_LE(rect.right(), pane.right())
            << each->metaObject()->className() << " " << each->objectName().toStdString() << " "
            << (qobject_cast<QLabel *>(each) ? qobject_cast<QLabel *>(each)->text().toStdString() : "");
    }
    for (QLabel *label : screen.inspector()->findChildren<QLabel *>()) {
        // Left out are labels that the width check doesn't suit: a wrapping label breaks its text
        // over lines, and a label with a pixmap draws no text.
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            continue;
        const QString text = label->text();
        // Measured with the label's own font against its contents rectangle, which leaves out
        // margins and frame. A text wider than that passes only if it ends in an ellipsis and the
        // label has a tool tip.
        const bool fits = label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
        EXPECT_TRUE(fits || (text.endsWith(QChar(0x2026)) && !label->toolTip().isEmpty()))
            << text.toStdString() << " in " << label->contentsRect().width() << " px";
    }
}

} // namespace

// One store serves the whole table of cases. Each case replaces its samples and opens a new
// screen, so a count or title can only come from that case's scope and samples.
TEST_F(LibraryViewTest, TitlesCountsAndEmptyStates)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    struct Case
    {
        const char *what;
        library::LibraryScope scope;
        std::vector<library::Sample> samples;
        QString title;
        QString subtitle;
        QString emptyTitle; // empty: the table shows
        bool offersImport;
        // Left out of a case it stays false, so the case runs on just the samples it lists.
        bool fullSet = false;
    };
    // The fourth case counts its one sample plus the set's 100. The folder that's gone uses a
    // fresh id that no stored folder has, and the title falls back to "Folder". In the last case
    // "K" is tagged kick and "L" kicks, yet the count is 1: a tag matches as a whole word, not as
    // a prefix.
    const std::vector<Case> cases = {
        {"empty library", library::LibraryScope::all(), {}, QStringLiteral("All Samples"), QStringLiteral("0 samples"),
         QStringLiteral("No Samples"), true},
        {"one sample", library::LibraryScope::all(), {sample(QStringLiteral("A"))}, QStringLiteral("All Samples"),
         QStringLiteral("1 sample"), {}, true},
        {"two samples", library::LibraryScope::all(), {sample(QStringLiteral("A")), sample(QStringLiteral("B"))},
         QStringLiteral("All Samples"), QStringLiteral("2 samples"), {}, true},
        {"a full set beside a sample", library::LibraryScope::all(), {sample(QStringLiteral("A"))},
         QStringLiteral("All Samples"), QStringLiteral("101 samples"), {}, true, true},
        {"empty folder", library::LibraryScope::folder(drums.id), {sample(QStringLiteral("A"))},
         QStringLiteral("Drums"), QStringLiteral("0 samples"), QStringLiteral("Empty Folder"), true, true},
        {"a folder that's gone", library::LibraryScope::folder(QUuid::createUuid()), {}, QStringLiteral("Folder"),
         QStringLiteral("0 samples"), QStringLiteral("Empty Folder"), true},
        {"empty tag", library::LibraryScope::tag(QStringLiteral("kick")), {}, QStringLiteral("#kick"),
         QStringLiteral("0 samples"), QStringLiteral("No “kick” Samples"), false},
        {"tag", library::LibraryScope::tag(QStringLiteral("kick")),
         {sample(QStringLiteral("K"), 1, {QStringLiteral("kick")}), sample(QStringLiteral("L"), 1, {QStringLiteral("kicks")})},
         QStringLiteral("#kick"), QStringLiteral("1 sample"), {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces what the case before left: the two-sample case shows 2, not 3. It comes before
        // the screen is made, which adds the full set if the case wants one.
        store().setSamples(c.samples);
        auto screen = view(c.scope, c.fullSet);
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("title"))->text(), c.title);
        EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("subtitle"))->text(), c.subtitle);
        EXPECT_EQ(screen->isShowingEmptyState(), !c.emptyTitle.isEmpty());
        if (!c.emptyTitle.isEmpty()) {
            EXPECT_EQ(screen->emptyState()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), c.emptyTitle);
            // The import button is a child of the empty state only where the scope offers it. A
            // tag's empty state has none, so the lookup gives null there.
            EXPECT_EQ(screen->emptyState()->findChild<QPushButton *>(QStringLiteral("importSamples")) != nullptr,
                      c.offersImport);
        }
        // Only a folder has wording of its own; a tag shares the tool tip of the whole library.
        EXPECT_EQ(screen->importButton()->toolTip(), c.scope.kind == library::LibraryScope::Kind::folder
                                                         ? QStringLiteral("Import audio files into this folder")
                                                         : QStringLiteral("Import audio files"));
    }
}

// A search that finds nothing is not an empty library: the table stays with no rows, and the
// subtitle goes on counting the scope.
TEST_F(LibraryViewTest, SearchKeepsTheTableAndTheCount)
{
    store().setSamples({sample(QStringLiteral("Kick")), sample(QStringLiteral("Snare"))});
    auto screen = view(library::LibraryScope::all());
    // Checks the model's signals and indexes against Qt's rules at each change, and ends the
    // program at the first breach because of the Fatal mode. It must be attached before the typing
    // starts to see the filter work.
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTest::keyClicks(screen->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(screen->model()->rowCount(), 0);
    EXPECT_FALSE(screen->isShowingEmptyState());
    // The count is of the scope, not of the rows the search leaves: 0 rows are listed here while
    // the subtitle says 2 plus the set's samples.
    EXPECT_EQ(screen->subtitle(), QStringLiteral("%1 samples").arg(2 + tarnwick::testing::kFullSetSamples));
    // The search ignores case: "SN" finds "Snare". One row in the result also means that no name
    // in the full set holds these letters.
    screen->setQuery(QStringLiteral("SN"));
    EXPECT_EQ(screen->model()->rowCount(), 1);

    // Clicking a column that doesn't sort leaves the order alone.
    SampleTableView *table = screen->table();
    // A press close to a section's border takes hold of the resize handle instead of the section,
    // so the point lies a few pixels inside. A header takes its mouse events on its viewport,
    // which is why the click goes there.
    const int x = table->horizontalHeader()->sectionViewportPosition(SampleTableModel::tagsColumn) + 5;
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // The list opens sorted by the date added, and a click on Tags leaves that standing.
    EXPECT_EQ(screen->model()->sortColumn(), SampleTableModel::addedColumn);
    const int nameX = table->horizontalHeader()->sectionViewportPosition(SampleTableModel::nameColumn) + 5;
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(nameX, 5));
    // The first click on another sortable column switches to it and starts ascending; a second
    // click would turn the order round.
    EXPECT_EQ(screen->model()->sortColumn(), SampleTableModel::nameColumn);
    EXPECT_EQ(screen->model()->sortOrder(), Qt::AscendingOrder);
}

// The screen holds its selection as sample ids, and the table's selected rows are the part of it
// that is listed. That is why a row can leave under a search and come back selected.
TEST_F(LibraryViewTest, SelectionSurvivesStoreChangesAndSearches)
{
    const library::Sample a = sample(QStringLiteral("Alpha"));
    const library::Sample b = sample(QStringLiteral("Beta"));
    const library::Sample c = sample(QStringLiteral("Gamma"));
    store().setSamples({a, b, c});
    auto screen = view(library::LibraryScope::all());
    screen->setSelection({a.id, c.id});
    EXPECT_EQ(screen->table()->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(screen->inspector()->form(), SampleInspector::Form::several);
    // A renamed sample outside the selection changes the listing but must not disturb the two
    // selected rows.
    store().rename(b.id, QStringLiteral("Beta 2"));
    EXPECT_EQ(screen->table()->selectionModel()->selectedRows().size(), 2);
    // "alp" lists Alpha alone, so the table selects one row, while the screen still remembers
    // Gamma. Clearing the query brings Gamma's row back selected, which gives 2 again.
    screen->setQuery(QStringLiteral("alp"));
    EXPECT_EQ(screen->table()->selectionModel()->selectedRows().size(), 1);
    screen->setQuery(QString());
    EXPECT_EQ(screen->table()->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(screen->selection(), (QSet<QUuid>{a.id, c.id}));

    // Clicking a row selects it alone.
    SampleTableView *table = screen->table();
    // Looked up by id, since the list isn't in the order the samples were given to the store.
    const int row = screen->model()->rowOf(b.id);
    const QRect cell = table->visualRect(screen->model()->index(row, SampleTableModel::nameColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(screen->selection(), QSet<QUuid>{b.id});
    EXPECT_EQ(screen->inspector()->form(), SampleInspector::Form::single);
}

// Filtering has to go through layout changes. A model reset would make the view drop its selection
// and lose its place.
TEST_F(LibraryViewTest, TypingFiltersWithoutAResetKeepingScrollAndSelection)
{
    // Every tenth sample is a "Beta"; the rest are "Alpha".
    std::vector<library::Sample> samples;
    // The remainder is 5 for 5, 15 and so on up to 395, which makes 40 Betas and 360 Alphas.
    for (int i = 0; i < 400; ++i)
        samples.push_back(sample((i % 10 == 5 ? QStringLiteral("Beta %1") : QStringLiteral("Alpha %1")).arg(i)));
    store().setSamples(samples);
    auto screen = view(library::LibraryScope::all());
    SampleTableModel *model = screen->model();
    SampleTableView *table = screen->table();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // 201 leaves a remainder of 1, so it is an Alpha and stays listed; 195 leaves 5, so it is a
    // Beta that the search hides. These are references into the vector, which must not be changed
    // from here on.
    const library::Sample &alpha = samples[201];
    const library::Sample &beta = samples[195];
    screen->setSelection({alpha.id, beta.id});
    table->scrollTo(model->index(model->rowOf(alpha.id), SampleTableModel::nameColumn),
                    QAbstractItemView::PositionAtCenter);
    QScrollBar *scroll = table->verticalScrollBar();
    const int position = scroll->value();
    // The list has to be away from the top, or the later check that the scroll position is kept
    // would hold for a view that jumped to the top.
    ASSERT_GT(position, 0);
    // Spied on from here, after the store was filled and the screen opened, so the counts cover
    // nothing but the typing and the sort.
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);

    QTest::keyClicks(screen->searchField(), QStringLiteral("alpha"));
    EXPECT_EQ(model->rowCount(), 360);
    EXPECT_EQ(resets.count(), 0);
    // One layout change for each of the five keys of "alpha", even for the first "a", which the
    // Betas contain too.
    EXPECT_EQ(layouts.count(), 5);
    EXPECT_EQ(scroll->value(), position);
    // The Beta row is hidden and so leaves the table's selection, though the screen still holds
    // its id. The check after the erasing relies on that.
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(model->rowOf(alpha.id), {}));

    // Erasing brings the rows back, the hidden one still selected.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(screen->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(model->rowCount(), 400 + tarnwick::testing::kFullSetSamples);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(scroll->value(), position);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(screen->selection(), (QSet<QUuid>{alpha.id, beta.id}));

    // Sorting moves the rows in one layout change too.
    model->sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    // The sort has moved the row, so it is looked up again: the selection must have followed the
    // sample and not the row number.
    EXPECT_TRUE(table->selectionModel()->isRowSelected(model->rowOf(beta.id), {}));
}

// Three rounds on one screen: cancel, delete two with one playing, and delete one while another
// plays. Each round starts from the state the one before left.
TEST_F(LibraryViewTest, DeletingAsksFirstAndStopsThePreview)
{
    const library::Sample a = sample(QStringLiteral("A"));
    const library::Sample b = sample(QStringLiteral("B"));
    const library::Sample c = sample(QStringLiteral("C"));
    store().setSamples({a, b, c});
    auto screen = view(library::LibraryScope::all());

    // Nothing selected: the button is off and the key opens nothing.
    EXPECT_FALSE(screen->deleteButton()->isEnabled());
    screen->table()->setFocus();
    QTest::keyClick(screen->table(), Qt::Key_Delete);
    EXPECT_EQ(screen->deleteDialog(), nullptr);

    // One sample: its own question; cancelling changes nothing.
    screen->setSelection({a.id});
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    // The key click returns with the dialog still open, so the dialog runs no event loop of its
    // own. The test can therefore read its texts and press its buttons from here.
    QTest::keyClick(screen->table(), Qt::Key_Delete);
    ASSERT_NE(screen->deleteDialog(), nullptr);
    EXPECT_EQ(screen->deleteDialog()->text(), QStringLiteral("Delete this sample?"));
    EXPECT_EQ(screen->deleteDialog()->informativeText(),
              QStringLiteral("The library copy is removed and the sample is cleared from every set. Your original "
                             "files aren't touched."));
    screen->deleteDialog()->button(QMessageBox::Cancel)->click();
    // The dialog goes away a little later, through the event loop. Waiting until the screen has
    // none makes sure the next question read below is a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->deleteDialog() == nullptr; }));
    EXPECT_EQ(store().samples().size(), 3u + tarnwick::testing::kFullSetSamples);

    // Two, one of them playing: the preview stops before they go.
    m_player.toggle(b.id, *store().sampleFilePath(b));
    // Confirms that the preview runs before the deletion. Otherwise the later check that nothing
    // plays would hold without anything having been stopped.
    ASSERT_EQ(m_player.playingID(), b.id);
    screen->setSelection({a.id, b.id});
    screen->deleteButton()->click();
    ASSERT_NE(screen->deleteDialog(), nullptr);
    EXPECT_EQ(screen->deleteDialog()->text(), QStringLiteral("Delete 2 samples?"));
    // No wait follows: the player has stopped and the samples are out of the store by the time the
    // click returns. Only the file's removal comes later.
    buttonNamed(screen->deleteDialog(), QStringLiteral("Delete"))->click();
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    // Asserted rather than expected, because the next line reads the first sample, which an empty
    // library doesn't have. With A and B gone, C has moved up to the front.
    ASSERT_EQ(store().samples().size(), 1u + tarnwick::testing::kFullSetSamples);
    EXPECT_EQ(store().samples().front().id, c.id);
    EXPECT_TRUE(screen->selection().isEmpty());
    EXPECT_EQ(screen->inspector()->form(), SampleInspector::Form::none);
    // The file goes once the save that forgets it is on disk.
    store().waitForSaves();
    EXPECT_FALSE(QFile::exists(QDir(store().samplesFolderPath()).filePath(a.fileName)));

    // Deleting another sample leaves the preview playing.
    const library::Sample d = sample(QStringLiteral("D"));
    // Replaces the whole library, the full set included, so just C and D are left for the last
    // round.
    store().setSamples({c, d});
    m_player.toggle(d.id, *store().sampleFilePath(d));
    // Asks for the ids it is given, whatever is selected: nothing is at this point.
    screen->requestDelete({c.id});
    ASSERT_NE(screen->deleteDialog(), nullptr);
    buttonNamed(screen->deleteDialog(), QStringLiteral("Delete"))->click();
    EXPECT_EQ(m_player.playingID(), d.id);
}

// Both cases run on the same samples in this order, and the second depends on the tag that the
// first one added.
TEST_F(LibraryViewTest, NewTagAlertAddsOneTag)
{
    const library::Sample a = sample(QStringLiteral("A"));
    const library::Sample b = sample(QStringLiteral("B"));
    const library::Sample c = sample(QStringLiteral("C"));
    store().setSamples({a, b, c});
    auto screen = view(library::LibraryScope::all());
    struct Case
    {
        QSet<QUuid> ids;
        QString typed;
        QString message;
        std::vector<QString> expectedTags;
    };
    // A comma doesn't split the text: "Big Drums, Loud" becomes the single tag "big drums, loud",
    // in lower case. Three blanks add nothing, so sample A still has just the tag of the first
    // case. The message gives a number for several samples and none for one.
    const std::vector<Case> cases = {
        {{a.id, b.id, c.id}, QStringLiteral("Big Drums, Loud"), QStringLiteral("Adds the tag to 3 samples."),
         {QStringLiteral("big drums, loud")}},
        {{a.id}, QStringLiteral("   "), QStringLiteral("Adds the tag to the selected sample."),
         {QStringLiteral("big drums, loud")}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed.toStdString());
        screen->requestNewTag(k.ids);
        QDialog *dialog = screen->newTagDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Tag"));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("message"))->text(), k.message);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("tag")), k.typed);
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
            if (button->text() == QStringLiteral("Add"))
                button->click();
        // The old dialog has to be gone before the next turn asks for a tag, or that turn would
        // read and fill the one that is closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->newTagDialog() == nullptr; }));
        EXPECT_EQ(store().sample(a.id)->tags, k.expectedTags);
    }
    // C took part in the first case only. Its one tag shows that the text reached the whole set of
    // ids and was added once.
    EXPECT_EQ(store().sample(c.id)->tags, std::vector<QString>{QStringLiteral("big drums, loud")});
}

TEST_F(LibraryViewTest, DroppedFilesLandInTheScope)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    struct Case
    {
        const char *what;
        library::LibraryScope scope;
        // No value means the dropped samples belong in no folder, as on a tag's screen.
        std::optional<QUuid> folder;
        bool tagged;
    };
    const std::vector<Case> cases = {
        {"tag", library::LibraryScope::tag(QStringLiteral("live")), std::nullopt, true},
        {"folder", library::LibraryScope::folder(drums.id), drums.id, false},
    };
    // Counts on across the cases, so the four files get different names, from Take 1 to Take 4.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = view(c.scope);
        const QString one = userFile(QStringLiteral("Take %1.wav").arg(++n));
        const QString two = userFile(QStringLiteral("Take %1.wav").arg(++n));
        // Read after the screen was opened, since that adds the full set to the store. A count
        // taken earlier would be wrong by the set's samples.
        const size_t before = store().samples().size();
        dropFiles(screen.get(), {one, two});
        // The import runs on after the drop. The count shows that both samples are in, and the
        // second condition that the import has ended, so neither is enough alone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().samples().size() == before + 2 && !store().isImporting(); }));
        // Imported samples are appended to the store, so the two new ones are those from the old
        // count to the end.
        for (size_t i = before; i < store().samples().size(); ++i) {
            const library::Sample &s = store().samples()[i];
            EXPECT_EQ(s.folderID, c.folder);
            EXPECT_EQ(std::find(s.tags.begin(), s.tags.end(), QStringLiteral("live")) != s.tags.end(), c.tagged);
        }
        // The scope holds just the two dropped samples: the full set's samples are neither tagged
        // live nor in the folder.
        EXPECT_EQ(screen->model()->scopeCount(), 2);
    }
}

// Files dropped on a screen sorted by name, once its samples were deleted or
// moved out, take their places by name, in either direction.
TEST_F(LibraryViewTest, DroppedFilesTakeTheirPlacesByNameOnceTheScopeWasEmpty)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder elsewhere = folder(QStringLiteral("Elsewhere"));
    store().setFolders({drums, elsewhere});
    struct Case
    {
        const char *what;
        library::LibraryScope scope;
        std::optional<QUuid> folder;
        // True empties the scope by moving its samples to the other folder, where they stay in the
        // store; false deletes them.
        bool moved;
        Qt::SortOrder order;
        QString expected;
    };
    // Numbers in names sort by value, so Kick 2 comes before Kick 10. Compared letter by letter it
    // would be the other way round, as "1" comes before "2".
    const QString ascending = QStringLiteral("Bass | Kick 2 | Kick 10 | snare");
    const QString descending = QStringLiteral("snare | Kick 10 | Kick 2 | Bass");
    const std::vector<Case> cases = {
        {"all samples, deleted, A-Z", library::LibraryScope::all(), std::nullopt, false, Qt::AscendingOrder,
         ascending},
        {"all samples, deleted, Z-A", library::LibraryScope::all(), std::nullopt, false, Qt::DescendingOrder,
         descending},
        {"a folder, deleted, A-Z", library::LibraryScope::folder(drums.id), drums.id, false, Qt::AscendingOrder,
         ascending},
        {"a folder, moved out, Z-A", library::LibraryScope::folder(drums.id), drums.id, true, Qt::DescendingOrder,
         descending},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const library::Sample hat = sample(QStringLiteral("Hat 3"), 1.0, {}, c.folder);
        const library::Sample clap = sample(QStringLiteral("Clap"), 1.0, {}, c.folder);
        // Drops the files that the case before imported, so each case starts with its own two
        // samples.
        store().setSamples({hat, clap});
        // All Samples empties only in a library without a full set.
        auto screen = view(c.scope, c.scope.kind == library::LibraryScope::Kind::folder);
        SampleTableView *table = screen->table();
        // Sorted by a click on "Name", and for Z-A another one.
        QHeaderView *header = table->horizontalHeader();
        // The middle of the section, well away from the resize handles at its borders.
        const QPoint name(header->sectionViewportPosition(SampleTableModel::nameColumn)
                              + header->sectionSize(SampleTableModel::nameColumn) / 2,
                          header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        if (c.order == Qt::DescendingOrder)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        ASSERT_EQ(screen->model()->sortColumn(), SampleTableModel::nameColumn);
        ASSERT_EQ(screen->model()->sortOrder(), c.order);
        if (c.moved)
            store().moveSamples({hat.id, clap.id}, elsewhere.id);
        else
            store().remove({hat.id, clap.id});
        // The scope must really be empty before the drop. The point is that the sort chosen on a
        // list with rows still holds once the rows are gone.
        ASSERT_EQ(table->model()->rowCount(), 0);

        QStringList files;
        // Dropped in an order that is neither ascending nor descending by name, so an unsorted
        // list would match neither expected text.
        for (const char *file : {"Kick 10.wav", "snare.wav", "Kick 2.wav", "Bass.wav"})
            files.append(userFile(QString::fromLatin1(file)));
        // Counted as a difference because the store needn't be empty here: the moved samples and
        // the full set may still be in it.
        const std::size_t before = store().samples().size();
        dropFiles(screen.get(), files);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().samples().size() == before + 4 && !store().isImporting(); }));
        QStringList shown;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            shown.append(table->model()->index(row, SampleTableModel::nameColumn).data().toString());
        EXPECT_EQ(shown.join(QStringLiteral(" | ")), c.expected);
    }
}

// Two rows are selected beforehand, so the preview has to take the row under the pointer and not
// the first of the selection.
TEST_F(LibraryViewTest, DoubleClickPreviewsOneSample)
{
    const library::Sample a = sample(QStringLiteral("A"));
    const library::Sample b = sample(QStringLiteral("B"));
    store().setSamples({a, b});
    auto screen = view(library::LibraryScope::all());
    screen->setSelection({a.id, b.id});
    SampleTableView *table = screen->table();
    const int row = screen->model()->rowOf(b.id);
    const QRect cell = table->visualRect(screen->model()->index(row, SampleTableModel::nameColumn));
    int doubles = 0;
    QObject::connect(table, &QAbstractItemView::doubleClicked, [&] { ++doubles; });
    // A plain click comes before the double click, as with a real mouse, and on its own it must
    // not start a preview.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // One gesture may send the signal just once; anything that reacts by toggling would otherwise
    // start the preview and stop it again.
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(m_player.playingID(), b.id);

    // The play symbol toggles its own row.
    const QRect play = table->visualRect(screen->model()->index(row, SampleTableModel::playColumn));
    // B is playing from the double click, so this click stops it, and the cell's tool tip goes
    // back to offering "Play".
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, play.center());
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    EXPECT_EQ(screen->model()->index(row, SampleTableModel::playColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Play"));
}

TEST_F(LibraryViewTest, ToolbarImportsAndTogglesTheInspector)
{
    store().setSamples({sample(QStringLiteral("A"))});
    auto screen = view(library::LibraryScope::all());
    QWidget *column = screen->findChild<QWidget *>(QStringLiteral("inspectorColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(screen->isInspectorShown());
    EXPECT_TRUE(column->isVisible());
    screen->inspectorButton()->click();
    EXPECT_FALSE(screen->isInspectorShown());
    EXPECT_FALSE(column->isVisible());
    screen->inspectorButton()->click();
    EXPECT_TRUE(column->isVisible());

    // Starts from the other target, so the check below fails unless the button itself points the
    // import at samples.
    store().setAudioImportTarget(library::AudioImportTarget::sources);
    screen->importButton()->click();
    EXPECT_TRUE(store().isImporterPresented());
    EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::samples);

    EXPECT_FALSE(screen->importProgress()->isVisible());
    {
        // The work counts as running for as long as this object lives, so it needs a name: an
        // unnamed one would end in the same statement, before the check.
        const library::LibraryStore::WorkUnderWay importing(store(), library::LibraryStore::Work::sampleImport);
        EXPECT_TRUE(screen->importProgress()->isVisible());
        {
            // A second import ending first leaves the first one shown.
            const library::LibraryStore::WorkUnderWay second(store(), library::LibraryStore::Work::setImport);
        }
        EXPECT_TRUE(screen->importProgress()->isVisible());
    }
    EXPECT_FALSE(screen->importProgress()->isVisible());
}

// A kept screen for folders and tags over a large library: each scope shows
// its table at once (never the empty state, no count) while a worker makes
// its rows; an empty scope shows its empty state once the worker found
// nothing; a parked screen drops its rows and follows the store no further.
TEST_F(LibraryViewTest, AKeptScreensRowsComeFromAWorker)
{
    // The limit is static and shared by every model in the process. It is kept here so that the
    // end of the test can put it back.
    const std::size_t limit = SampleTableModel::buildAtOnceLimit();
    // With a limit of 0, even this handful of samples is built on a worker, which brings out the
    // loading state without needing a large library.
    SampleTableModel::setBuildAtOnceLimit(0);
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    // Kick has both the tag and the folder, Snare just the folder, Kick 2 just the tag, so the two
    // scopes overlap in one sample. Rows come newest first, which puts Kick 2 before Kick and
    // Snare before Kick in the expected lists.
    store().setSamples({sample(QStringLiteral("Kick"), 1.0, {QStringLiteral("kick")}, drums.id),
                        sample(QStringLiteral("Snare"), 1.0, {}, drums.id),
                        sample(QStringLiteral("Kick 2"), 1.0, {QStringLiteral("kick")})});
    auto screen = view(library::LibraryScope::tag(QStringLiteral("kick")));
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy loading(screen.get(), &LibraryView::loadingChanged);
    struct Case
    {
        const char *what;
        library::LibraryScope scope;
        QStringList rows;
        QString emptyTitle;
    };
    const std::vector<Case> cases = {
        {"a tag", library::LibraryScope::tag(QStringLiteral("kick")), {QStringLiteral("Kick 2"), QStringLiteral("Kick")}, {}},
        {"a tag nothing has", library::LibraryScope::tag(QStringLiteral("none")), {}, QStringLiteral("No “none” Samples")},
        {"a folder", library::LibraryScope::folder(drums.id), {QStringLiteral("Snare"), QStringLiteral("Kick")}, {}},
    };
    // The screen was opened on the first case's scope, so that case skips the switch and checks
    // the first load itself.
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            // A selection and a search are left behind on purpose: the switch to another scope has
            // to clear both, as the checks below demand.
            screen->setSelection({store().samples()[0].id});
            screen->setQuery(QStringLiteral("k"));
            screen->showScope(c.scope);
        }
        first = false;
        // The checks from here to the wait look at the state between asking for rows and getting
        // them: no rows, no count and no empty state, since it isn't known yet whether the scope
        // is empty.
        EXPECT_TRUE(screen->isLoading());
        EXPECT_TRUE(screen->property("loading").toBool());
        EXPECT_FALSE(screen->isShowingEmptyState());
        EXPECT_EQ(screen->model()->rowCount(), 0);
        // Blank and not "0 samples", which would claim a result that the worker hasn't delivered.
        EXPECT_EQ(screen->subtitle(), QString());
        EXPECT_TRUE(screen->selection().isEmpty());
        EXPECT_TRUE(screen->searchField()->text().isEmpty());
        EXPECT_FALSE(screen->deleteButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 5000));
        EXPECT_FALSE(loading.isEmpty());
        QStringList rows;
        for (int row = 0; row < screen->model()->rowCount(); ++row)
            rows.append(screen->model()->index(row, SampleTableModel::nameColumn).data().toString());
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(screen->subtitle(), c.rows.size() == 1 ? QStringLiteral("1 sample")
                                                         : QStringLiteral("%1 samples").arg(c.rows.size()));
        // Only now, with the worker done, can a scope without rows be called empty; the tag that
        // nothing has goes from a blank table to its empty state here.
        EXPECT_EQ(screen->isShowingEmptyState(), !c.emptyTitle.isEmpty());
        if (!c.emptyTitle.isEmpty()) {
            EXPECT_EQ(screen->emptyState()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), c.emptyTitle);
            EXPECT_EQ(screen->emptyState()->findChild<QPushButton *>(QStringLiteral("importSamples")), nullptr);
        }
        EXPECT_EQ(screen->title(), c.scope.kind == library::LibraryScope::Kind::folder ? QStringLiteral("Drums")
                                                                                       : QStringLiteral("#") + c.scope.tagName);
        EXPECT_EQ(screen->importButton()->toolTip(), c.scope.kind == library::LibraryScope::Kind::folder
                                                         ? QStringLiteral("Import audio files into this folder")
                                                         : QStringLiteral("Import audio files"));
        // Nothing is selected, and the table and the inspector agree.
        EXPECT_TRUE(screen->selection().isEmpty());
        EXPECT_TRUE(screen->table()->selectionModel()->selectedRows().isEmpty());
    }

    screen->park();
    EXPECT_TRUE(screen->model()->isParked());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->model()->rowCount(), 0);
    // Two kinds of change reach the store while the screen is parked: an edit of one sample and a
    // replacement of the whole list. Neither may bring rows back.
    store().rename(store().samples()[1].id, QStringLiteral("Snare 2"));
    store().setSamples({store().samples()[0], store().samples()[1]});
    // Gives queued notices time to arrive, so that a screen still following the store would have
    // started loading or listed rows by the checks below.
    QTest::qWait(20);
    EXPECT_EQ(screen->model()->rowCount(), 0);
    EXPECT_FALSE(screen->isLoading());
    // Without this, models in later tests of the same process would build on a worker as well and
    // not have their rows at once.
    SampleTableModel::setBuildAtOnceLimit(limit);
}

// Under a desktop's larger font the inspector still fits its column: its
// cards and fields end inside it, and a value too long for its row is cut
// short with the whole text in its tool tip.
TEST_F(LibraryViewTest, InspectorFitsItsColumnAtTheDesktopsFontSize)
{
    library::SourceAudio recording;
    recording.id = QUuid::createUuid();
    recording.name = QStringLiteral("Rehearsal Room Recording With A Long Descriptive Name 2026-12-17");
    recording.sampleRate = 96000;
    // Sixty seconds at 96000 frames a second.
    recording.frameCount = 96000 * 60;
    store().setSources({recording});
    library::Sample cut = sample(QStringLiteral("Warm Analogue Pad With A Rather Long Name From The Session"), 2.0);
    cut.sampleRate = 96000;
    cut.channels = 2;
    cut.region = library::SampleRegion{recording.id, 96000, 96000 * 3};
    library::Sample plain = sample(QStringLiteral("Kick"), 1.0);
    plain.sampleRate = 96000;
    plain.channels = 2;
    // The set is full of distinct samples, as a user keeps the device.
    std::vector<library::Sample> samples{cut, plain};
    library::SampleSet set = library::SampleSet::make(QStringLiteral("Saturday Night Live Set With A Long Name"));
    // Slots 3 and 12 are left for the two samples under test, so 98 takes and those two fill the
    // 100 slots with distinct samples.
    for (int slot = 0; slot < 100; ++slot) {
        if (slot == 3 || slot == 12)
            continue;
        samples.push_back(sample(QStringLiteral("Take %1").arg(slot)));
        set.slots[size_t(slot)] = samples.back().id;
    }
    set.slots[3] = cut.id;
    set.slots[12] = plain.id;
    store().setSamples(samples);
    store().setSets({set});
    library::ImportRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Big Drum Collection Volume Two");
    record.sampleIDs = {cut.id, plain.id};
    store().setImports({record});

    // The font belongs to the whole application, so it is kept here and put back both after the
    // first block and when the test ends.
    const QFont original = QApplication::font();
    {
        SCOPED_TRACE("the desktop's font grows while the screen shows");
        QFont small(QStringLiteral("Sans Serif"));
        small.setPointSizeF(9);
        QApplication::setFont(small);
        auto screen = view(library::LibraryScope::all());
        screen->resize(700, 700);
        screen->setSelection({cut.id});
        QTest::qWait(20);
        QFont large = small;
        large.setPointSizeF(14);
        // Changed while the screen is up, so the inspector has to lay itself out again. The loops
        // further down instead open each screen under a font that is already set.
        QApplication::setFont(large);
        QTest::qWait(20);
        expectInspectorFits(*screen);
        QApplication::setFont(original);
    }
    // Puts the font back when the test is left by any way out, including an ASSERT in the loops,
    // which returns at once.
    struct Restore
    {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};
    // Four font sizes, two widths and two samples make 16 screens, each opened new under its font.
    // The cut sample has a region in a recording and long texts; the plain one has neither.
    for (const qreal points : {9.0, 11.0, 12.0, 14.0}) {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPointSizeF(points);
        QApplication::setFont(font);
        for (const int width : {700, 1100}) {
            for (const library::Sample &shown : {cut, plain}) {
                SCOPED_TRACE(QStringLiteral("%1 pt, %2 px wide, %3").arg(points).arg(width).arg(shown.name).toStdString());
                auto screen = view(library::LibraryScope::all());
                screen->resize(width, 700);
                screen->setSelection({shown.id});
                QTest::qWait(20);
                ASSERT_EQ(screen->inspector()->form(), SampleInspector::Form::single);
                expectInspectorFits(*screen);
                // The table keeps its columns in view where the window has
                // the room of a usual desktop and its font.
                if (width >= 1100 && points <= 12) {
                    // Checked only where there is room for it: at 700 px, or at 14 points, the
                    // table may scroll sideways.
                    EXPECT_FALSE(screen->table()->horizontalScrollBar()->isVisible());
                }
            }
        }
    }
}

// At 1320x860 under the desktop's larger fonts the inspector's texts too
// long for it are cut with an ellipsis, never mid-letter: the folder a
// picker shows, for one sample and for several; and the Name field shows a
// long name from its start, while the user's typing keeps its cursor.
TEST_F(LibraryViewTest, InspectorTextsTooLongForItEndInAnEllipsis)
{
    // The first name is exactly how the second begins, so a text cut near that point could stand
    // for either folder. The tool tip tells them apart.
    const library::Folder jam = folder(QStringLiteral("Jam Session Recordings"));
    const library::Folder room = folder(QStringLiteral("Jam Session Recordings From The Old Rehearsal Room"));
    store().setFolders({jam, room});
    const QString longName = QStringLiteral("Warm Analogue Pad With A Rather Long Name From The Session Take 12");
    const library::Sample pad = sample(longName, 1.0, {}, jam.id);
    const library::Sample kick = sample(QStringLiteral("Kick"), 1.0, {}, room.id);
    const library::Sample snare = sample(QStringLiteral("Snare"), 1.0, {}, room.id);
    store().setSamples({pad, kick, snare});

    struct Case
    {
        const char *what;
        QSet<QUuid> selection;
    };
    const std::vector<Case> cases{{"a sample of a long name", {pad.id}},
                                  {"a sample in a folder of a long name", {kick.id}},
                                  {"two samples in a folder of a long name", {kick.id, snare.id}}};
    for (const qreal points : {12.0, 14.0}) {
        // Declared before the screen, so at the end of each pass the screen is destroyed first and
        // the look after it.
        const tarnwick::testing::WearingLook look({points, tarnwick::testing::palettes().front()});
        auto screen = view(library::LibraryScope::all());
        screen->resize(1320, 860);
        // Counts the cut texts over the three cases, so that the check after the loop can tell
        // whether a text was too long at all.
        int cut = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 pt, %2").arg(points).arg(QLatin1String(c.what)).toStdString());
            screen->setSelection(c.selection);
            QTest::qWait(20);
            int pickers = 0;
            for (gui::FolderPicker *picker : screen->inspector()->findChildren<gui::FolderPicker *>()) {
                // The inspector also holds pickers of forms it isn't showing. Exactly one is
                // visible for each of the three selections, which the count below confirms.
                if (!picker->isVisible())
                    continue;
                ++pickers;
                QStyleOptionComboBox option;
                option.initFrom(picker);
                // The style says how wide the box's text field is once the arrow and frame are
                // taken off. The picker's full width would let a text run under the arrow.
                const int fieldWidth =
                    picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker)
                        .width();
                const QString whole = picker->currentText();
                const QString shown = picker->shownText();
                EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), fieldWidth)
                    << "“" << shown.toStdString() << "” of “" << whole.toStdString() << "”";
                if (shown == whole)
                    continue;
                ++cut;
                // With the ellipsis taken off, the rest must be the beginning of the whole text:
                // "Jam Session Rec…" passes for a name starting with "Jam Session Rec".
                EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)))
                    << "“" << shown.toStdString() << "” of “" << whole.toStdString() << "”";
                // The whole of it in its tool tip.
                const QPoint at = picker->rect().center();
                // Sent directly, so the picker has handled it by the time the call returns and no
                // hover delay has to be waited out.
                QHelpEvent help(QEvent::ToolTip, at, picker->mapToGlobal(at));
                QApplication::sendEvent(picker, &help);
                EXPECT_EQ(QToolTip::text(), whole);
                QToolTip::hideText();
            }
            EXPECT_EQ(pickers, 1);
            // The form for several samples has no name to show, so the two-sample case ends here.
            if (c.selection.size() != 1)
                continue;
            const QLineEdit *name = screen->inspector()->single()->nameField();
            // A line edit scrolls to keep its cursor in view. At 0 it shows the start of a long
            // name; at the end it would show the tail.
            EXPECT_EQ(name->cursorPosition(), 0) << name->text().toStdString();
        }
        EXPECT_GT(cut, 0) << "a folder's name is too long for the inspector";
        const QLineEdit *name = screen->inspector()->single()->nameField();
        // The last case left two samples selected, so the long-named one is chosen again before
        // its width is measured. This confirms that the name really doesn't fit, without which a
        // cursor at 0 would show nothing special.
        screen->setSelection({pad.id});
        QTest::qWait(20);
        EXPECT_GT(name->fontMetrics().horizontalAdvance(longName), name->width()) << "the name is too long for it";
    }
}

// Typing in the Name field keeps the cursor where the user types; once they
// leave the field, it shows the name from its start again.
TEST_F(LibraryViewTest, TheNameFieldShowsItsStartOnceTheUserLeavesIt)
{
    const QString longName = QStringLiteral("Warm Analogue Pad With A Rather Long Name From The Session Take 12");
    const library::Sample pad = sample(longName);
    const library::Sample kick = sample(QStringLiteral("Kick"));
    store().setSamples({pad, kick});
    auto screen = view(library::LibraryScope::all());
    // A widget has the focus only in an active window, so this comes before the focus is checked.
    // A fatal failure inside a helper leaves just the helper; the macro makes it end the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(tarnwick::testing::activateAndWait(screen.get()));
    screen->setSelection({pad.id});
    QTest::qWait(20);
    QLineEdit *name = screen->inspector()->single()->nameField();
    EXPECT_EQ(name->cursorPosition(), 0);
    // The reason matters: a line edit that gets the focus by Tab selects its whole text, and the
    // first key would then replace the name.
    name->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_End);
    QString typed = longName;
    // The name reaches the store at each key. The blank comes first, so for one key the name ends
    // in a space, and it must be stored untrimmed or the letter after it would land in the wrong
    // place.
    for (const QChar key : QStringLiteral(" b")) {
        QTest::keyClicks(name, QString(key));
        typed += key;
        EXPECT_EQ(store().sample(pad.id)->name, typed);
        EXPECT_EQ(name->cursorPosition(), typed.size());
    }
    // In the middle, too.
    QTest::keyClick(name, Qt::Key_Home);
    // From the start, four steps put the cursor behind "Warm". The x goes in at index 4, giving
    // "Warmx Analogue…", and the cursor ends at 5: a field filled anew from the store would have
    // lost that place.
    for (int step = 0; step < 4; ++step)
        QTest::keyClick(name, Qt::Key_Right);
    QTest::keyClicks(name, QStringLiteral("x"));
    typed.insert(4, QLatin1Char('x'));
    EXPECT_EQ(store().sample(pad.id)->name, typed);
    EXPECT_EQ(name->cursorPosition(), 5);
    QTest::keyClick(name, Qt::Key_End);
    // Moving the focus to the table is what makes the field go back to its start, so the checks
    // that follow need the focus gone.
    screen->table()->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(name->hasFocus());
    EXPECT_EQ(name->cursorPosition(), 0);
    EXPECT_EQ(name->text(), typed);
}

namespace {

// A library whose names, tags and folders differ in length, the longest of
// each far down the list (the newest come first): the rows in view at the
// top are not the rows the table lists.
std::vector<library::Sample> unevenLibrary(tarnwick::testing::SampleStore &store)
{
    const library::Folder kit{QUuid::createUuid(), QStringLiteral("Kit"), std::nullopt};
    const library::Folder session{QUuid::createUuid(),
                                  QStringLiteral("Drum Loops From The Long Weekend Sessions 2026"),
                                  std::nullopt};
    // Nested in the session folder, so a path that shows both names is longer than either name
    // alone.
    const library::Folder night{QUuid::createUuid(), QStringLiteral("Second Night"), session.id};
    store.setFolders({kit, session, night});
    std::vector<library::Sample> samples;
    // The plain sample is "Kick i", tagged drum, in Kit. The conditions below replace parts of
    // that, a later one winning over an earlier one. The three special samples don't collide with
    // the patterns: 20, 35 and 50 are no multiples of 13, so each keeps its folder, and 35 and 50
    // keep their tags from the bass pattern.
    for (int i = 0; i < 240; ++i) {
        QString name = QStringLiteral("Kick %1").arg(i);
        std::vector<QString> tags{QStringLiteral("drum")};
        std::optional<QUuid> folder = kit.id;
        if (i % 7 == 3)
            name = QStringLiteral("Snare through the spring reverb %1").arg(i);
        if (i == 20)
            name = QStringLiteral("Warm analogue pad with a rather long name from the session on the coast %1").arg(i);
        if (i % 11 == 5)
            tags = {QStringLiteral("bass"), QStringLiteral("loud")};
        if (i == 35)
            tags = {QStringLiteral("field recording from the long coastal walk"), QStringLiteral("texture")};
        if (i == 50)
            folder = night.id;
        if (i % 13 == 0)
            folder = std::nullopt;
        library::Sample each = tarnwick::testing::sampleRecord(name, 1.0 + i % 5, tags, folder);
        // Dates rise with i, so newest first puts sample 239 above the others and the long texts
        // of 20, 35 and 50 near the bottom of these 240, out of view when the list opens.
        each.dateAdded = 7e8 + i;
        samples.push_back(each);
    }
    store.setSamples(samples);
    // An import's long name widens the inspector's widest form.
    library::ImportRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Big Drum Collection Volume Two");
    record.sampleIDs = {samples.front().id, samples.back().id};
    store.setImports({record});
    // In the order of i, so callers can find the longest name at 20, the longest tags at 35 and
    // the newest sample at the back. It is a copy, which later edits in the store don't reach.
    return samples;
}

QList<int> sectionSizes(const SampleTableView &table)
{
    QList<int> sizes;
    for (int column = 0; column < SampleTableModel::columnCount_; ++column)
        sizes.append(table.horizontalHeader()->sectionSize(column));
    return sizes;
}

// The open screen, scrolled away from the top (to `scrolled` of its length),
// has the columns a new screen listing the same rows has, once `settle`
// (given the new screen) has waited for it.
void expectColumnsOfANewScreen(LibraryView &open, tarnwick::testing::SampleStore &store, audio::PreviewPlayer &player,
                               const char *what, double scrolled, const std::function<void(LibraryView &)> &settle)
{
    QScrollBar *bar = open.table()->verticalScrollBar();
    // A share of the bar's range: 0.5 goes halfway down. The new screen stays at its top, so
    // columns fitted just to the rows in view would differ between the two.
    bar->setValue(int(bar->maximum() * scrolled));
    QCoreApplication::processEvents();
    auto fresh = std::make_unique<LibraryView>(store, player, open.model()->scope());
    fresh->resize(open.size());
    fresh->setQuery(open.model()->query());
    // The new screen has its inspector hidden, so the open one must have it hidden too, or the two
    // tables get different widths.
    fresh->setInspectorShown(false);
    fresh->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
    // Waits for the new screen alone; a caller has to let the open one settle before it calls.
    settle(*fresh);
    // Widths can be compared only if both tables list the same number of rows, so a difference
    // here ends the comparison.
    ASSERT_EQ(fresh->model()->rowCount(), open.model()->rowCount()) << what;
    EXPECT_EQ(sectionSizes(*open.table()), sectionSizes(*fresh->table())) << what;
    EXPECT_EQ(open.table()->widthShowingEveryText(), fresh->table()->widthShowingEveryText()) << what;
}

// The columns that cut a listed text short, by the style's own measure of
// every listed cell.
QStringList cutColumns(SampleTableView &table)
{
    QStringList cut;
    const QAbstractItemModel *model = table.model();
    for (const int column : {int(SampleTableModel::nameColumn), int(SampleTableModel::tagsColumn),
                             int(SampleTableModel::folderColumn)}) {
        int needs = 0;
        // The widest cell of the whole column decides, in view or not. Without rows the need stays
        // 0 and the column doesn't count as cut.
        for (int row = 0; row < model->rowCount(); ++row)
            needs = std::max(needs, static_cast<QAbstractItemView &>(table).sizeHintForIndex(model->index(row, column)).width());
        if (table.columnWidth(column) < needs)
            cut.append(QStringLiteral("%1 %2 px of %3")
                           .arg(model->headerData(column, Qt::Horizontal).toString())
                           .arg(table.columnWidth(column))
                           .arg(needs));
    }
    return cut;
}

} // namespace

// Scrolling moves no column: at the desktop's larger fonts, at a small and a
// large window, with the inspector shown and hidden, every header section and
// the inspector keep their widths through Page Down, wheel steps and a drag
// of the scroll bar; and while the table cuts a text, the inspector is no
// wider than its ideal.
TEST_F(LibraryViewTest, ColumnsStayWhileTheTableScrollsAndTheInspectorGivesWayToCutTexts)
{
    unevenLibrary(store());
    struct Case
    {
        qreal points;
        QSize size;
        bool inspector;
    };
    // Two font sizes, two window sizes, and the inspector shown or hidden make eight cases.
    std::vector<Case> cases;
    for (const qreal points : {12.0, 14.0})
        for (const QSize size : {QSize(1320, 860), QSize(1800, 1100)})
            for (const bool inspector : {true, false})
                cases.push_back({points, size, inspector});
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 pt, %2x%3, inspector %4")
                         .arg(c.points)
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .arg(QLatin1String(c.inspector ? "shown" : "hidden"))
                         .toStdString());
        const tarnwick::testing::WearingLook wearing({c.points, tarnwick::testing::palettes().front()});
        auto screen = view(library::LibraryScope::all());
        screen->resize(c.size);
        screen->setInspectorShown(c.inspector);
        QTest::qWait(20);
        SampleTableView *table = screen->table();
        ASSERT_EQ(table->model()->rowCount(), 240 + tarnwick::testing::kFullSetSamples);
        auto *column = screen->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
        ASSERT_NE(column, nullptr);

        if (c.inspector) {
            // What the column needs beside the inspector itself: a vertical scroll bar and the
            // frame on both sides.
            const int around = column->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, column)
                             + 2 * column->frameWidth();
            // The inspector's least width plus that surround, held between the two bounds. If the
            // bounds came out as 300 and 380 px, a need of 340 would give 340, one of 250 would
            // give 300, and one of 420 would give 380.
            const int ideal = std::min(std::max(gui::fontPoints(300, screen->font()),
                                                screen->inspector()->minimumSizeHint().width() + around),
                                       gui::fontPoints(380, screen->font()));
            const QStringList cut = cutColumns(*table);
            // The bound holds just while a text is cut. With every text shown in full, the
            // inspector may take the width that is left over.
            if (!cut.isEmpty()) {
                EXPECT_LE(column->width(), ideal) << "while the table cuts " << cut.join(QStringLiteral(", ")).toStdString();
            }
        }

        // The widths to hold to, read once the layout has settled and before the first scroll
        // step.
        const QList<int> sections = sectionSizes(*table);
        const int inspectorWidth = column->width();
        int steps = 0;
        int moved = 0;
        std::string first;
        // Run after each scroll step: lets the events through, then compares all sections and the
        // inspector with the widths at the start. Moves are counted rather than reported one by
        // one, and just the first is described, as a single fault could otherwise fail more than
        // 150 steps.
        const auto step = [&](const std::string &what) {
            QCoreApplication::processEvents();
            ++steps;
            const QList<int> now = sectionSizes(*table);
            if (now == sections && column->width() == inspectorWidth)
                return;
            if (moved++ == 0) {
                first = what + ": sections {";
                for (const int size : now)
                    first += " " + std::to_string(size);
                first += " } against {";
                for (const int size : sections)
                    first += " " + std::to_string(size);
                first += " }, inspector " + std::to_string(column->width()) + " against " + std::to_string(inspectorWidth);
            }
        };
        QScrollBar *bar = table->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(table, Qt::Key_PageDown);
            step("Page Down " + std::to_string(i + 1));
        }
        bar->setValue(0);
        step("back at the top");
        // Each event turns the wheel one notch down, 120 units. The check after the loop makes
        // sure that 140 of them reach the end, so the last rows have been in view too.
        for (int i = 0; i < 140; ++i) {
            const QPointF at(table->viewport()->width() / 2.0, table->viewport()->height() / 2.0);
            QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(table->viewport(), &wheel);
            step("wheel step " + std::to_string(i + 1));
        }
        EXPECT_EQ(bar->value(), bar->maximum()) << "the wheel steps scrolled to the end";
        // With the slider held down, the bar behaves as it does while a user drags it, which a
        // table may treat differently from a set value.
        bar->setSliderDown(true);
        for (int i = 0; i <= 10; ++i) {
            // Goes from the end to the top in tenths: i = 0 gives the maximum, i = 3 seven tenths
            // of it, i = 10 gives 0.
            bar->setSliderPosition(bar->maximum() * (10 - i) / 10);
            step("scroll-bar drag frame " + std::to_string(i + 1));
        }
        bar->setSliderDown(false);
        // Letting go is a step of its own, since work put off during a drag would be done now.
        step("scroll bar let go");
        EXPECT_EQ(bar->value(), 0) << "the drag scrolled to the top";
        EXPECT_EQ(moved, 0) << moved << " of " << steps << " scroll steps moved a column, first " << first;
    }
}

// The columns follow what the table lists: after every change (an edit, an
// append, a removal, a search, another scope, another font) the open table,
// scrolled away from the top, has the columns a new table listing the same
// rows has.
TEST_F(LibraryViewTest, ColumnsAfterEveryChangeAreANewTablesColumns)
{
    // The store is changed by the steps below, and this copy isn't; it serves for the ids alone.
    std::vector<library::Sample> samples = unevenLibrary(store());
    const library::Folder kit = store().folders().front();
    const library::Folder night = store().folders()[2];
    const QUuid longName = samples[20].id;
    const QUuid longTags = samples[35].id;
    const QUuid newest = samples.back().id;
    const tarnwick::testing::WearingLook wearing({12.0, tarnwick::testing::palettes().front()});
    // The table alone: the inspector's width has a test of its own.
    auto open = view(library::LibraryScope::all());
    open->resize(1320, 860);
    open->setInspectorShown(false);
    QTest::qWait(20);
    // The first wait lets the open table finish what the change set off, and the function passed
    // along does the same for the new one.
    const auto expectAsNew = [&](const char *what) {
        QTest::qWait(20);
        expectColumnsOfANewScreen(*open, store(), m_player, what, 0.5, [](LibraryView &) { QTest::qWait(20); });
    };
    expectAsNew("at first");
    // The order counts, as each step starts from what the one before left: the longest name is
    // first lengthened and then shortened, so the column has to grow and then shrink to the next
    // longest.
    const struct
    {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"the longest name made longer",
         [&] { store().rename(longName, QStringLiteral("An even longer name for the warm analogue pad from the session on the coast")); }},
        {"the longest name made short", [&] { store().rename(longName, QStringLiteral("Pad")); }},
        {"the longest tags gone", [&] { store().removeTag(QStringLiteral("field recording from the long coastal walk"), {longTags}); }},
        {"a sample moved into the long folder", [&] { store().moveSamples({newest}, night.id); }},
        {"a sample moved out of it", [&] { store().moveSamples({newest}, kit.id); }},
        {"a sample appended",
         [&] {
             library::Sample added = tarnwick::testing::sampleRecord(
                 QStringLiteral("An appended sample whose name is the longest of all the names in the library"), 2.0,
                 {QStringLiteral("appended and tagged at length")}, night.id);
             // Later than the newest of the 240, which has 7e8 + 239, so its row comes before them
             // while the table is scrolled halfway. It is also the last sample in the store, which
             // the removal step counts on.
             added.dateAdded = 7e8 + 1000;
             store().appendSample(added);
         }},
        {"a search for the kicks", [&] { open->setQuery(QStringLiteral("kick")); }},
        {"a kick renamed under the search", [&] { store().rename(samples[1].id, QStringLiteral("Kick renamed at some length")); }},
        {"the search cleared", [&] { open->setQuery(QString()); }},
        {"the appended sample removed", [&] { store().remove({store().samples().back().id}); }},
        {"the folder Kit",
         [&] {
             open->showScope(library::LibraryScope::folder(kit.id));
             // Hidden again after the switch, so that the table has the same room as the one on
             // the new screen.
             open->setInspectorShown(false);
         }},
        {"the desktop's font made larger", [&] {
             QFont font = QApplication::font();
             // Stays in force for the step after it, so going back to all samples is checked at
             // the larger font as well.
             font.setPointSizeF(14);
             QApplication::setFont(font);
         }},
        {"all samples",
         [&] {
             open->showScope(library::LibraryScope::all());
             open->setInspectorShown(false);
         }},
    };
    for (const auto &s : steps) {
        s.change();
        expectAsNew(s.what);
    }
}

// Rows made on a worker, their names measured there, give the columns rows
// made at once give, scrolled anywhere, and so again once the desktop's font
// grows while they show.
TEST_F(LibraryViewTest, RowsMadeOnAWorkerGiveTheColumnsOfRowsMadeAtOnce)
{
    unevenLibrary(store());
    const tarnwick::testing::WearingLook wearing({12.0, tarnwick::testing::palettes().front()});
    const std::size_t limit = SampleTableModel::buildAtOnceLimit();
    // Puts the limit back on each way out of the test, a failed assertion included.
    struct Restore
    {
        std::size_t limit;
        ~Restore() { SampleTableModel::setBuildAtOnceLimit(limit); }
    } restore{limit};
    const auto opened = [&](bool worker) {
        // Set before the screen is made, because its first rows are built by the limit in force
        // then. The limit stays as the last call left it.
        SampleTableModel::setBuildAtOnceLimit(worker ? 0 : limit);
        auto screen = view(library::LibraryScope::all());
        screen->resize(1320, 860);
        screen->setInspectorShown(false);
        return screen;
    };
    const auto columnsOf = [](LibraryView &screen) {
        // The font's notices are posted: the rows may be made again after.
        QTest::qWait(20);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !screen.model()->isBuilding() && !screen.model()->isMeasuring(); }, 10000));
        QTest::qWait(20);
        EXPECT_EQ(screen.model()->rowCount(), 240 + tarnwick::testing::kFullSetSamples);
        // Both values are compared: the widths the columns have, and the width the table would
        // need to show all its texts.
        return std::pair(sectionSizes(*screen.table()), screen.table()->widthShowingEveryText());
    };
    auto onWorker = opened(true);
    const auto expectAsAtOnce = [&](const char *what) {
        // Called just for its waiting: the rows must be in before there is anything to scroll to.
        columnsOf(*onWorker);
        // Scrolled to the rows of the longest tags and folder.
        SampleTableView *table = onWorker->table();
        // Newest first, sample i stands at row 239 - i as long as the set's samples are older: the
        // long tags of 35 at row 204, the long folder of 50 at row 189. Row 196 lies between them,
        // so centring it brings both near.
        table->scrollTo(table->model()->index(196, SampleTableModel::nameColumn), QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
        const auto worked = columnsOf(*onWorker);
        // A second screen on the same store, built at once with the usual limit. It is made after
        // the font change in the second round, while the worker's screen lives through that
        // change.
        auto atOnce = opened(false);
        EXPECT_EQ(worked, columnsOf(*atOnce)) << what;
    };
    expectAsAtOnce("at first");
    // The worker's screen measures its names again on a worker.
    SampleTableModel::setBuildAtOnceLimit(0);
    QFont larger = QApplication::font();
    larger.setPointSizeF(14);
    QApplication::setFont(larger);
    expectAsAtOnce("the desktop's font made larger");
}

// A large library's tag lists are many: tags keep the order they were added
// in, so a few dozen tags make tens of thousands of lists. Every edit and
// every search keystroke measures only the texts it brings, however many
// distinct lists the table shows, and the open table keeps a new table's
// columns through them all.
TEST_F(LibraryViewTest, ManyDistinctTagListsCostAnEditOnlyWhatItBrings)
{
    const library::Folder packs{QUuid::createUuid(), QStringLiteral("Packs"), std::nullopt};
    const library::Folder deep{QUuid::createUuid(),
                               QStringLiteral("A folder whose name is longer than any other folder's name"), std::nullopt};
    store().setFolders({packs, deep});
    QStringList words;
    for (const char *word : {"kick", "snare", "hat", "open hat", "clap", "tom", "rim", "crash", "ride", "shaker",
                             "bass", "sub", "lead", "pad", "vocal", "fx", "riser", "loop", "one shot",
                             "vinyl crackle"})
        words.append(QString::fromLatin1(word));
    // A fixed seed, so the library is the same from run to run.
    std::mt19937 random(5);
    std::vector<library::Sample> samples;
    QSet<QString> lists;
    for (int i = 0; i < 50000; ++i) {
        // Three to five tags in the order they were added.
        QStringList picked = words;
        std::shuffle(picked.begin(), picked.end(), random);
        // Lengths go 3, 4, 5 in turn. Twenty words give 20 × 19 × 18 = 6840 ordered lists of
        // three, but 116280 of four and far more of five, so most of the longer lists are distinct
        // and the total passes 25000.
        picked = picked.mid(0, 3 + i % 3);
        std::vector<QString> tags(picked.begin(), picked.end());
        lists.insert(picked.join(QStringLiteral(", ")));
        // The name begins with the sample's first tag, so a search for "kick" finds about one
        // sample in twenty, some 2500 rows.
        library::Sample each = tarnwick::testing::sampleRecord(
            QStringLiteral("%1 %2").arg(picked.front()).arg(i), 1.0, tags, packs.id);
        each.dateAdded = 7e8 + i;
        samples.push_back(each);
    }
    ASSERT_GE(lists.size(), 25000) << "distinct tag lists";
    store().setSamples(samples);
    const tarnwick::testing::WearingLook wearing({12.0, tarnwick::testing::palettes().front()});
    // Opened without the full set, so the table lists exactly the 50000 samples made here.
    auto open = view(library::LibraryScope::all(), false);
    open->resize(1320, 860);
    open->setInspectorShown(false);
    // Rows, text widths and search results may each still be under way on their own, so all three
    // have to be done; the short wait after that lets posted updates reach the columns.
    const auto settled = [](LibraryView &screen) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !screen.model()->isBuilding() && !screen.model()->isMeasuring()
                    && !screen.model()->isSearching();
            },
            20000));
        QTest::qWait(20);
    };
    settled(*open);
    ASSERT_EQ(open->model()->rowCount(), 50000);
    const auto expectAsNew = [&](const char *what) {
        expectColumnsOfANewScreen(*open, store(), m_player, what, 1.0 / 3, settled);
    };
    expectAsNew("at first");
    // Each step with the most texts it may measure: the new name or list,
    // and nothing for a keystroke.
    const struct
    {
        const char *what;
        // The most texts the step may measure. The step that makes all rows again has the largest
        // number there is, which lifts the bound for it.
        quint64 most;
        std::function<void()> change;
    } steps[] = {
        {"a sample renamed at length", 1,
         [&] { store().rename(samples[10].id, QStringLiteral("A sample renamed to the longest name in the library")); }},
        {"a sample renamed short", 1, [&] { store().rename(samples[10].id, QStringLiteral("Short")); }},
        {"a new tag on one sample", 1,
         [&] { store().addTag(QStringLiteral("a tag longer than every other tag list"), {samples[11].id}); }},
        // The store keeps a sample's tags sorted once it tags it: the
        // list left is a new one.
        {"the new tag gone again", 1,
         [&] { store().removeTag(QStringLiteral("a tag longer than every other tag list"), {samples[11].id}); }},
        {"a sample moved into the long folder", 1, [&] { store().moveSamples({samples[12].id}, deep.id); }},
        {"the long folder renamed longer", 1,
         [&] { store().renameFolder(deep.id, QStringLiteral("The folder renamed to a name longer than it had before")); }},
        // Rows made again on a worker, a folder renamed meanwhile: its rows
        // show the new path's width. Making the rows measures every text.
        {"a folder renamed while the rows are made", std::numeric_limits<quint64>::max(),
         [&] {
             open->showScope(library::LibraryScope::all());
             open->setInspectorShown(false);
             // Once the walk has read the folder's path.
             QCoreApplication::processEvents();
             QCoreApplication::processEvents();
             // The rename has to land while the rows are being made. If they were already
             // finished, the step would repeat the plain folder rename above it.
             EXPECT_TRUE(open->model()->isBuilding());
             store().renameFolder(deep.id, QStringLiteral("Short"));
         }},
        {"the search key k", 0, [&] { open->setQuery(QStringLiteral("k")); }},
        {"the search key i", 0, [&] { open->setQuery(QStringLiteral("ki")); }},
        {"the search key c", 0, [&] { open->setQuery(QStringLiteral("kic")); }},
        {"the search key k again", 0, [&] { open->setQuery(QStringLiteral("kick")); }},
        {"a kick renamed under the search", 1,
         [&] {
             // Picked from the listed rows while the search is on, so the sample is a match. It
             // still matches after the rename, since its new name begins with "kick", and the row
             // stays.
             const QUuid kick = open->model()->idAt(open->model()->rowCount() / 2);
             store().rename(kick, QStringLiteral("kick renamed at some length under the search"));
         }},
        {"a kick tagged anew under the search", 1,
         [&] { store().addTag(QStringLiteral("tagged under the search"), {open->model()->idAt(0)}); }},
        {"a key erased", 0, [&] { open->setQuery(QStringLiteral("kic")); }},
        {"the search cleared", 0, [&] { open->setQuery(QString()); }},
    };
    for (const auto &s : steps) {
        // The count runs on for the whole process, so a step's share is the difference of two
        // readings.
        const quint64 before = CellTextMeasure::measuredSoFar();
        s.change();
        settled(*open);
        // Read once the open screen has settled, to include work done on a worker, and before the
        // comparison opens a new screen, whose own measuring mustn't be charged to the step.
        const quint64 measured = CellTextMeasure::measuredSoFar() - before;
        EXPECT_LE(measured, s.most) << s.what << ": " << measured << " texts measured";
        expectAsNew(s.what);
    }
}

namespace {

// Every title the header shows in full view is drawn whole inside its
// section, or cut short inside it with an ellipsis, never cut mid-letter by
// the section's edge. The titles cut join `cut`.
void expectTitlesWholeOrCut(QTableView &table, QStringList &cut)
{
    QHeaderView *header = table.horizontalHeader();
    const std::vector<gui::DrawnText> drawn = gui::drawnTexts(*header);
    int checked = 0;
    for (int column = 0; column < header->count(); ++column) {
        const QString title = table.model()->headerData(column, Qt::Horizontal).toString();
        const int left = header->sectionViewportPosition(column);
        const int right = left + header->sectionSize(column);
        // Untitled and hidden sections have nothing to check, and a section partly scrolled out of
        // view is cut by the viewport and not by its own width.
        if (title.isEmpty() || header->isSectionHidden(column) || left < 0 || right > header->viewport()->width())
            continue;
        ++checked;
        // A text belongs to the section its middle is in, however it is
        // aligned and whatever it overflows.
        const auto inSection = [&](const gui::DrawnText &each) {
            // The right border belongs to the next section, so a text centred exactly there is
            // counted once.
            return each.rect.center().x() >= left && each.rect.center().x() < right;
        };
        QStringList texts;
        for (const gui::DrawnText &each : drawn)
            if (inSection(each))
                texts.append(each.text);
        // One text for each title. It is asserted because the search below takes its result
        // without a check, and it would find nothing for a section without a text.
        ASSERT_EQ(texts.size(), 1) << "“" << title.toStdString() << "” drawn as “"
                                   << texts.join(QStringLiteral("”, “")).toStdString() << "”";
        const auto it = std::find_if(drawn.begin(), drawn.end(), inSection);
        const QString shown = it->text;
        const bool whole = shown == title;
        const bool ellipsis = shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1));
        // Half a pixel of slack on each side, as the drawn rectangles may have fractions while the
        // sections are whole pixels. The text must pass both ways: its wording and its place.
        EXPECT_TRUE((whole || ellipsis) && it->rect.left() >= left - 0.5 && it->rect.right() <= right + 0.5)
            << "“" << title.toStdString() << "” drawn as “" << shown.toStdString() << "” from " << it->rect.left()
            << " to " << it->rect.right() << " px in its section from " << left << " to " << right << " px";
        if (!whole)
            cut.append(title);
    }
    // Guards against a header that was skipped altogether, which would pass with nothing looked
    // at.
    EXPECT_GE(checked, 3) << "the header shows its titles";
}

} // namespace

// At 1320x860 with the inspector shown under the desktop's larger font, the
// sample table's header shows every title whole or cut with an ellipsis,
// as its cells do; and so does a sortable header whose columns are narrower
// than their titles.
TEST_F(LibraryViewTest, HeaderTitlesShowWholeOrEndInAnEllipsis)
{
    unevenLibrary(store());
    const tarnwick::testing::WearingLook wearing({14.0, tarnwick::testing::palettes().front()});
    auto screen = view(library::LibraryScope::all());
    QStringList cut;
    // The screen alone, and its share of a 1320x860 window beside the
    // sidebar, and less.
    for (const int width : {1320, 1100, 1000, 900}) {
        SCOPED_TRACE(QStringLiteral("%1 px wide").arg(width).toStdString());
        screen->resize(width, 860);
        screen->setInspectorShown(true);
        QTest::qWait(20);
        ASSERT_TRUE(screen->isInspectorShown());
        ASSERT_NO_FATAL_FAILURE(expectTitlesWholeOrCut(*screen->table(), cut));
    }

    // Declared before the table, so the table that shows it is destroyed first.
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Waveform"), QStringLiteral("Folder Name"), QStringLiteral("Date Added")});
    QTableView table;
    table.setHorizontalHeader(new gui::SortHeaderView(&table));
    table.setModel(&model);
    table.horizontalHeader()->setSortIndicatorShown(true);
    // The indicator sits on the last column and takes room there, so its title has even less than
    // the section's width.
    table.horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    // Lowered first, since a section can't be made narrower than the header's minimum.
    table.horizontalHeader()->setMinimumSectionSize(10);
    table.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two thirds of the width of "Waveform": if that is 60 px wide, each section gets 40. The
    // shortest title already doesn't fit, nor do the two longer ones, so three cut titles are
    // expected. The product comes before the division, as these are whole numbers.
    for (int column = 0; column < 3; ++column)
        table.horizontalHeader()->resizeSection(
            column, table.fontMetrics().horizontalAdvance(QStringLiteral("Waveform")) * 2 / 3);
    table.resize(600, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Titles cut on the library screen don't count here, since how many there are depends on the
    // widths tried.
    cut.clear();
    ASSERT_NO_FATAL_FAILURE(expectTitlesWholeOrCut(table, cut));
    EXPECT_EQ(cut.size(), 3) << "the columns are narrower than their titles";
}

// Under a sort by name, a name typed key by key in the inspector moves its
// row, kept listed and selected, from the top of the list to its end and
// back: after every key the row is in view, and the table scrolled only
// where the row would have left the view.
TEST_F(LibraryViewTest, TheRowRenamedInTheInspectorStaysInView)
{
    std::vector<library::Sample> samples;
    // Numbers are padded to three digits, from Kick 001 to Kick 299. With Kick 000 added last, the
    // list has 300 rows and the edited sample is first by name.
    for (int i = 1; i < 300; ++i)
        samples.push_back(tarnwick::testing::sampleRecord(QStringLiteral("Kick %1").arg(i, 3, 10, QLatin1Char('0'))));
    const library::Sample edited = tarnwick::testing::sampleRecord(QStringLiteral("Kick 000"));
    samples.push_back(edited);
    store().setSamples(samples);
    auto screen = view(library::LibraryScope::all(), false);
    ASSERT_NO_FATAL_FAILURE(tarnwick::testing::activateAndWait(screen.get()));
    SampleTableView *table = screen->table();
    SampleTableModel *model = screen->model();
    model->sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    // Sorting the model directly doesn't go through the header, so its indicator is set to match.
    table->horizontalHeader()->setSortIndicator(SampleTableModel::nameColumn, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    ASSERT_EQ(model->rowCount(), 300);
    ASSERT_EQ(model->rowOf(edited.id), 0);
    QScrollBar *bar = table->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(model->index(0, SampleTableModel::nameColumn)).center());
    QTest::qWait(20);
    ASSERT_EQ(table->selectedIDs(), std::vector<QUuid>{edited.id});
    QLineEdit *name = screen->inspector()->single()->nameField();
    name->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(name->hasFocus());

    // The row's distance from the top of the list rather than of the view: the bar's value is
    // added back, so the number doesn't depend on how far the table is scrolled.
    const auto rowTop = [&](int row) { return table->rowViewportPosition(row) + bar->value(); };
    const int room = table->viewport()->height();
    const int high = table->rowHeight(0);
    // The view shows less than a quarter of the list, so a row that goes from one end to the other
    // can't stay in view without scrolling.
    ASSERT_LT(room, 300 * high / 4) << "the table scrolls";
    int scrolls = 0;
    // Types one key and checks what it did: the store has the name, the row is still the
    // selection, it is wholly in view, and the bar moved just if it had to.
    const auto press = [&](char key, const QString &expected) {
        const int before = bar->value();
        QTest::keyClick(name, key);
        QCoreApplication::processEvents();
        ASSERT_EQ(store().sample(edited.id)->name, expected);
        const std::string typed = "after “" + expected.toStdString() + "”";
        ASSERT_EQ(table->selectedIDs(), std::vector<QUuid>{edited.id}) << typed;
        const int row = model->rowOf(edited.id);
        ASSERT_GE(row, 0) << typed;
        const int top = table->rowViewportPosition(row);
        EXPECT_TRUE(top >= 0 && top + high <= room)
            << typed << " its row " << row << " is at " << top << " to " << top + high << " px of a " << room
            << " px view";
        // Where the row's new place would be had the bar stayed put. With a view of 700 px and
        // rows of 24, a row at 600 fits and the bar must not move; one at 690 would be cut, so
        // scrolling is allowed.
        const int then = rowTop(row) - before;
        if (then >= 0 && then + high <= room) {
            EXPECT_EQ(bar->value(), before) << typed << " the table scrolled though the row stayed in view";
        }
        // Adds 1 for a key that moved the bar and 0 for one that didn't.
        scrolls += bar->value() != before;
    };
    const auto type = [&](const QString &text, QString &now) {
        for (const QChar c : text) {
            now += c;
            // The macro hands a fatal failure on from one level to the next, since an ASSERT
            // leaves just the function it is in; without it the typing would go on after a failed
            // key.
            ASSERT_NO_FATAL_FAILURE(press(c.toLatin1(), now));
        }
    };
    QTest::keyClick(name, Qt::Key_End);
    QString now = edited.name;
    // At the top it stays.
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" b"), now));
    // "Kick 000 b" still sorts before "Kick 001", so neither key moves the row.
    EXPECT_EQ(model->rowOf(edited.id), 0);
    // To the end of the list, then back to the top.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    now.clear();
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("Tom 10"), now));
    // The first key does it: "T" alone sorts after each Kick, which puts the row last, at 299. The
    // keys that follow leave it there.
    EXPECT_EQ(model->rowOf(edited.id), 299);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    now.clear();
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("Ant"), now));
    EXPECT_EQ(model->rowOf(edited.id), 0);
    // One scroll for the "T" that sends the row to the end and one for the "A" that brings it
    // back; the other keys find the row in view already.
    EXPECT_EQ(scrolls, 2) << "to the end and back";
    EXPECT_TRUE(name->hasFocus());
}
