/*
 * Drives the sample browser and the set editor around it against a library store, checking which
 * samples are listed, in what order, and what stays selected. The usual path is to put folders and
 * samples into m_store, build a browser or bare model on it, then edit the store or the browser's
 * controls and read the rows back through the model. A small library is in order at once, so its
 * rows are checked right after an edit. From kRankedInBackground samples up, names are read first
 * and sorted on a worker, so those tests wait for isRanking() to turn false before they count on
 * rows. Where a browser is kept while hidden, park() comes before the library changes and
 * startOver() or showSet() after them.
 */
#include "seteditortest.h"

#include "common/nameorder.h"
#include "gui/common/dragimage.h"
#include "gui/common/elidedlabel.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotcell.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SampleBrowser;

// Takes one browser through filtering, folders, dragging, selection and library edits in turn. The
// steps build on each other: later ones count on the filter and folder having been cleared again.
TEST_F(SetEditorTest, BrowserFiltersAndOrders)
{
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    const library::Folder kicks{QUuid::createUuid(), QStringLiteral("Kicks"), drums.id};
    const library::Folder keys{QUuid::createUuid(), QStringLiteral("Keys"), std::nullopt};
    m_store->setFolders({drums, kicks, keys});
    // The names are out of order on purpose and mix letter case and number lengths. "Snare"
    // carries "kick" only as a tag, and the two "Pad" samples differ in duration, so that a row
    // can be told to be the first or the second of them.
    addSamples({record(QStringLiteral("Kick 10"), 1.0, {}, kicks.id),
                record(QStringLiteral("kick 2"), 1.0, {}, drums.id),
                record(QStringLiteral("Snare"), 0.5, {QStringLiteral("kick"), QStringLiteral("tight")}, drums.id),
                record(QStringLiteral("Kick 1"), 1.0, {}, keys.id),
                record(QStringLiteral("Pad"), 2.0, {}, std::nullopt),
                record(QStringLiteral("Pad"), 3.0, {}, keys.id)});
    SampleBrowser browser(*m_store, m_player);
    // Checks the model's signals and indexes through all that follows; in Fatal mode an
    // inconsistency aborts the test run instead of just failing an expectation.
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto names = [&] { return browser.model()->names(); };
    // Digits compare as numbers and letter case is ignored: 1, 2, 10, where a plain text sort
    // would put "Kick 10" before "kick 2".
    EXPECT_EQ(names(), (QStringList{"Kick 1", "kick 2", "Kick 10", "Pad", "Pad", "Snare"}));
    EXPECT_EQ(browser.model()->sampleAt(3)->duration, 2.0) << "equal names keep library order";

    struct Case
    {
        QString query;
        QStringList shown;
    };
    // White space around a query is dropped, so the blank one lists all six samples. A query
    // matches any part of a name or tag in any letter case: "kick" finds "Snare" by its tag,
    // "tigh" finds it by part of "tight", while "KICK 2" leaves out "Kick 10".
    const std::vector<Case> cases = {
        {"   ", {"Kick 1", "kick 2", "Kick 10", "Pad", "Pad", "Snare"}},
        {"kick", {"Kick 1", "kick 2", "Kick 10", "Snare"}},
        {"KICK 2", {"kick 2"}},
        {" \tpad ", {"Pad", "Pad"}},
        {"tigh", {"Snare"}},
        {"nothing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        browser.filterField()->setText(c.query);
        EXPECT_EQ(names(), c.shown);
    }
    // Still under the last case's query, "nothing", with no rows listed. The empty state stands
    // for a library without samples, not for a list without rows.
    EXPECT_FALSE(browser.isShowingEmptyState()) << "a filter matching nothing shows an empty list";

    // A folder lists its whole subtree.
    browser.filterField()->clear();
    QComboBox *menu = browser.folderMenu();
    // The browser itself hasn't been shown, so isVisible() would be false here; isVisibleTo()
    // tells whether the menu would appear along with it.
    EXPECT_TRUE(menu->isVisibleTo(&browser));
    EXPECT_EQ(menu->itemText(0), QStringLiteral("All folders"));
    EXPECT_EQ(menu->itemText(2), QStringLiteral("Drums"));
    // The three leading spaces show nesting: Kicks lies in Drums and follows it directly, ahead of
    // the top-level Keys.
    EXPECT_EQ(menu->itemText(3), QStringLiteral("   Kicks"));
    EXPECT_EQ(menu->itemText(4), QStringLiteral("Keys"));
    browser.chooseFolder(drums.id);
    // "kick 2" and "Snare" lie in Drums itself and "Kick 10" comes in through Kicks. "Kick 1" is
    // in Keys and one "Pad" has no folder, so neither shows.
    EXPECT_EQ(names(), (QStringList{"kick 2", "Kick 10", "Snare"}));
    browser.chooseFolder(kicks.id);
    EXPECT_EQ(names(), (QStringList{"Kick 10"}));
    browser.chooseFolder(std::nullopt);
    EXPECT_EQ(names().size(), 6);

    // Rows drag their samples' ids, one per line.
    QModelIndexList rows = {browser.model()->index(0), browser.model()->index(1)};
    // mimeData() hands over a new object that the caller has to delete.
    std::unique_ptr<QMimeData> data(browser.model()->mimeData(rows));
    // The ids are written in upper case without braces, with a line break between them and none
    // after the last.
    EXPECT_EQ(data->text(), browser.model()->sampleAt(0)->id.toString(QUuid::WithoutBraces).toUpper() + "\n"
                                + browser.model()->sampleAt(1)->id.toString(QUuid::WithoutBraces).toUpper());

    // The selection stays chosen while a filter hides and shows rows.
    const QUuid kick1 = browser.model()->sampleAt(0)->id;
    QSet<QUuid> edited;
    QObject::connect(&browser, &SampleBrowser::selectionEdited, [&](const QSet<QUuid> &ids) { edited = ids; });
    browser.list()->selectionModel()->select(browser.model()->index(0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(edited, QSet<QUuid>{kick1});
    // "Kick 1" has no row under "pad", and a view can't hold a selection on a row that is gone.
    // The browser has to remember the chosen id and select the row again once it is back.
    browser.filterField()->setText(QStringLiteral("pad"));
    browser.filterField()->clear();
    EXPECT_TRUE(browser.list()->selectionModel()->isSelected(browser.model()->index(0)));
    EXPECT_EQ(browser.selection(), QSet<QUuid>{kick1});

    // The order follows renames and new samples; tag edits keep it.
    const QUuid snare = browser.model()->sampleAt(browser.model()->rowCount() - 1)->id;
    // The renamed sample has to move from the last row to near the top, and "Clap 20", added
    // afterwards, has to land behind "Clap 3" by number.
    m_store->rename(snare, QStringLiteral("Clap 3"));
    addSamples({record(QStringLiteral("Clap 20")), record(QStringLiteral("Bell"))});
    m_store->addTag(QStringLiteral("metal"), {snare});
    EXPECT_EQ(names(), (QStringList{"Bell", "Clap 3", "Clap 20", "Kick 1", "kick 2", "Kick 10", "Pad", "Pad"}));
}

// The order is kept up by placing only the changed names; after every kind
// of change it is the order a browser built afresh shows, equal names in
// library order, with and without a filter.
TEST_F(SetEditorTest, BrowserOrderFollowsRenamesAddsAndRemoves)
{
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    m_store->setFolders({drums});
    std::vector<library::Sample> samples;
    // The size before each push decides the folder, so samples at odd positions go to Drums: "kick
    // 1", "Hat 20", "Bass" and "pad". "Pad" and "pad" count as equal names and keep their library
    // order.
    for (const char *name : {"Kick 3", "kick 1", "Snare", "Hat 20", "Hat 3", "Bass", "Pad", "pad"})
        samples.push_back(record(QString::fromLatin1(name), 1.0, {}, samples.size() % 2 ? std::optional(drums.id)
                                                                                      : std::nullopt));
    addSamples(samples);
    // These three models live through all the changes below, one unfiltered, one with a query and
    // one with a folder, so each has to keep its own rows up to date.
    gui::seteditor::SampleBrowserModel kept(*m_store);
    gui::seteditor::SampleBrowserModel filtered(*m_store);
    filtered.setQuery(QStringLiteral("a"));
    gui::seteditor::SampleBrowserModel inFolder(*m_store);
    inFolder.setFolderFilter(drums.id);
    using Tester = QAbstractItemModelTester;
    const Tester keptTester(&kept, Tester::FailureReportingMode::Fatal);
    const Tester filteredTester(&filtered, Tester::FailureReportingMode::Fatal);
    const Tester inFolderTester(&inFolder, Tester::FailureReportingMode::Fatal);
    // Ids are compared along with names, since names alone wouldn't show two equally named samples
    // in the wrong order.
    const auto rows = [](const gui::seteditor::SampleBrowserModel &model) {
        std::vector<std::pair<QUuid, QString>> result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.emplace_back(model.sampleAt(row)->id, model.sampleAt(row)->name);
        return result;
    };
    // Finds the first sample whose name matches exactly, letter case included, so "Pad" doesn't
    // pick "pad" or "PAD". A name not found fails the test and gives a null id.
    const auto idOf = [&](const char *name) {
        for (const library::Sample &sample : m_store->samples())
            if (sample.name == QLatin1String(name))
                return sample.id;
        ADD_FAILURE() << name;
        return QUuid();
    };

    struct Change
    {
        const char *what;
        // Runs when the loop reaches it, not when the table is built, so idOf() looks names up as
        // the earlier changes left them.
        std::function<void()> apply;
    };
    // The changes add up and their order matters: "Hat 20" becomes "PAD" in the third, and it is
    // by that name that a later one removes it.
    const std::vector<Change> changes = {
        {"renamed first", [&] { m_store->rename(idOf("Snare"), QStringLiteral("Aaron")); }},
        {"renamed last", [&] { m_store->rename(idOf("Bass"), QStringLiteral("zz top")); }},
        {"renamed to an equal name", [&] { m_store->rename(idOf("Hat 20"), QStringLiteral("PAD")); }},
        {"renamed by letter case only", [&] { m_store->rename(idOf("kick 1"), QStringLiteral("KICK 1")); }},
        {"renamed within its place", [&] { m_store->rename(idOf("Hat 3"), QStringLiteral("Hat 4")); }},
        {"tagged", [&] { m_store->addTag(QStringLiteral("dark"), {idOf("Pad")}); }},
        {"added out of order",
         [&] {
             addSamples(
                 {record(QStringLiteral("pAd")), record(QStringLiteral("Hat 10")), record(QStringLiteral("Ab"))});
         }},
        {"removed", [&] { m_store->remove({idOf("Kick 3"), idOf("PAD")}); }},
        {"reordered and renamed",
         [&] {
             // Reversing the library swaps the order of equal names: the samples named like "Pad"
             // have to trade rows although their names stay the same. The new "Aaron" also ties
             // with the one renamed from "Snare", all in a single update.
             std::vector<library::Sample> all = m_store->samples();
             std::reverse(all.begin(), all.end());
             all[1].name = QStringLiteral("Aaron");
             m_store->setSamples(all);
         }},
        {"all removed", [&] { m_store->setSamples({}); }},
        {"added again", [&] { addSamples({record(QStringLiteral("Pad")), record(QStringLiteral("Bass"))}); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        // Built after the change, so it has no earlier order to carry over and serves as the
        // reference for the three kept models.
        gui::seteditor::SampleBrowserModel fresh(*m_store);
        EXPECT_EQ(rows(kept), rows(fresh));
        std::vector<std::pair<QUuid, QString>> sorted;
        for (const library::Sample &sample : m_store->samples())
            sorted.emplace_back(sample.id, sample.name);
        // Sorts the store's samples separately, so that a mistake shared by the kept and the fresh
        // model still shows. The sort has to be stable to leave equal names in library order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [collator = common::nameCollator()](const auto &a, const auto &b) {
                             return collator.compare(a.second, b.second) < 0;
                         });
        EXPECT_EQ(rows(fresh), sorted);
        fresh.setQuery(filtered.query());
        EXPECT_EQ(rows(filtered), rows(fresh));
        // The query is cleared before the folder is set because the two filters combine; otherwise
        // the fresh model would list fewer rows than inFolder, which has no query.
        fresh.setQuery({});
        fresh.setFolderFilter(drums.id);
        EXPECT_EQ(rows(inFolder), rows(fresh));
    }
    EXPECT_EQ(kept.names(), (QStringList{"Bass", "Pad"}));
}

// The folder chosen in the menu is deleted: the menu and the list both go
// back to all folders; deleting another folder keeps the choice.
TEST_F(SetEditorTest, BrowserFolderMenuFallsBackWhenItsFolderIsDeleted)
{
    struct Case
    {
        const char *name;
        // When false, Keys is deleted instead, so such a case needs keepAnotherFolder to be true.
        bool deleteChosen;
        bool keepAnotherFolder;
        // The names expected after the deletion. Deleting a folder leaves its samples in the
        // library, so "Kick" and "Snare" still show once the list is back to all folders.
        QStringList listed;
    };
    for (const Case &c : std::vector<Case>{
             {"the chosen folder among others", true, true, {"Kick", "Pad", "Snare"}},
             {"the only folder", true, false, {"Kick", "Pad", "Snare"}},
             {"another folder", false, true, {"Kick", "Snare"}},
         }) {
        SCOPED_TRACE(c.name);
        const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
        const library::Folder keys{QUuid::createUuid(), QStringLiteral("Keys"), std::nullopt};
        m_store->setFolders(c.keepAnotherFolder ? std::vector{drums, keys} : std::vector{drums});
        // The store is shared by the three rounds, so the samples of the round before have to go
        // first.
        m_store->setSamples({});
        addSamples({record(QStringLiteral("Kick"), 1.0, {}, drums.id), record(QStringLiteral("Snare"), 1.0, {}, drums.id),
                    record(QStringLiteral("Pad"), 1.0, {}, c.keepAnotherFolder ? std::optional(keys.id) : std::nullopt)});
        SampleBrowser browser(*m_store, m_player);
        QComboBox *menu = browser.folderMenu();
        const int drumsItem = menu->findData(drums.id);
        // Item 0 is "All folders" and findData() gives -1 for an unknown id, so a real folder has
        // to be above 0.
        ASSERT_GT(drumsItem, 0);
        menu->setCurrentIndex(drumsItem);
        // A combo box emits activated() only when the user picks an item, not on
        // setCurrentIndex(), so the test sends it itself to stand for the pick.
        Q_EMIT menu->activated(drumsItem);
        ASSERT_EQ(browser.model()->names(), (QStringList{"Kick", "Snare"}));

        m_store->deleteFolder(c.deleteChosen ? drums.id : keys.id);
        EXPECT_EQ(browser.model()->names(), c.listed);
        EXPECT_EQ(menu->currentText(), c.deleteChosen ? QStringLiteral("All folders") : QStringLiteral("Drums"));
        EXPECT_EQ(browser.model()->folderFilter(), c.deleteChosen ? std::nullopt : std::optional(drums.id));
    }
}

// The drag image is named by the row the drag starts on (the current row,
// when selected), else by the topmost selected row.
TEST_F(SetEditorTest, BrowserDragIsNamedByItsLeadRow)
{
    addSamples({record(QStringLiteral("A")), record(QStringLiteral("B")), record(QStringLiteral("C"))});
    SampleBrowser browser(*m_store, m_player);
    QListView *list = browser.list();
    // With nothing selected there is no row to name the drag by, which is told by -1.
    EXPECT_EQ(gui::dragLeadRow(*list), -1);
    auto *selection = list->selectionModel();
    selection->select(browser.model()->index(1), QItemSelectionModel::Select);
    selection->select(browser.model()->index(2), QItemSelectionModel::Select);
    // NoUpdate moves the current row without touching the selection, so rows 1 and 2 stay
    // selected. Row 2 is current and selected, and wins over row 1 above it.
    selection->setCurrentIndex(browser.model()->index(2), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(gui::dragLeadRow(*list), 2);
    // Row 0 is now current but not selected, so the answer falls back to the topmost selected row,
    // 1.
    selection->setCurrentIndex(browser.model()->index(0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(gui::dragLeadRow(*list), 1);
}

// Without samples the browser offers an import in place of the list, and the first sample added
// brings the list back without the browser being made again.
TEST_F(SetEditorTest, BrowserOfAnEmptyLibrary)
{
    SampleBrowser browser(*m_store, m_player);
    EXPECT_TRUE(browser.isShowingEmptyState());
    EXPECT_FALSE(browser.folderMenu()->isVisibleTo(&browser)) << "no folders, no menu";
    // The button is looked up by its object name, which has to stay "importSamples" for this to
    // find it.
    auto *import = browser.findChild<QPushButton *>(QStringLiteral("importSamples"));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), QStringLiteral("Import Samples…"));
    import->click();
    EXPECT_TRUE(m_store->isImporterPresented());
    // The importer is told to bring audio in as samples of the library, as well as being opened.
    EXPECT_EQ(m_store->audioImportTarget(), library::AudioImportTarget::samples);
    addSamples({record(QStringLiteral("First"))});
    EXPECT_FALSE(browser.isShowingEmptyState());
}

// Needs a window on screen, since the play button is painted into the row and can be reached only
// by a click at the right spot.
TEST_F(SetEditorTest, BrowserRowsNameTheirPlayButton)
{
    // The folder has to exist before the audio is written into it, and the file has to be there
    // before the click for the preview to start. "Snare" gets no file because it isn't played.
    QDir().mkpath(m_store->samplesFolderPath());
    library::Sample kick = record(QStringLiteral("Kick"));
    writeAudio(QDir(m_store->samplesFolderPath()).filePath(kick.fileName), 400, {}, [](qint64, int) { return 0.2f; });
    addSamples({kick, record(QStringLiteral("Snare"))});
    SampleBrowser browser(*m_store, m_player);
    browser.resize(SampleBrowser::kIdealWidth, 400);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));

    // Screen readers see each row as one element: its name, and the painted
    // play button's label as its description.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(browser.list());
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    ASSERT_NE(table, nullptr);
    // Asks for the cell anew on each call, so the description is read as it stands after the
    // preview starts or stops.
    auto described = [&](int row) {
        QAccessibleInterface *cell = table->cellAt(row, 0);
        if (!cell)
            return QString();
        return cell->text(QAccessible::Name) + QStringLiteral(" | ") + cell->text(QAccessible::Description);
    };
    EXPECT_EQ(described(0), QStringLiteral("Kick | Play Kick"));
    EXPECT_EQ(described(1), QStringLiteral("Snare | Play Snare"));

    // Clicking the play symbol starts the preview; the label follows.
    const QRect row = browser.list()->visualRect(browser.model()->index(0));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list. The point 12 pixels in from the row's left edge, at half its height, has to lie on the
    // play symbol.
    QTest::mouseClick(browser.list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(row.left() + 12, row.center().y()));
    ASSERT_EQ(m_player.playingID(), kick.id);
    EXPECT_EQ(described(0), QStringLiteral("Kick | Stop Kick"));
    EXPECT_EQ(described(1), QStringLiteral("Snare | Play Snare"));
    // Only the description follows the player; the accessible name stays the sample's.
    EXPECT_EQ(browser.model()->index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Kick"));
    m_player.stop();
    EXPECT_EQ(described(0), QStringLiteral("Kick | Play Kick"));
}

// Covers a library just large enough for the worker: edits made before the order is in, and edits
// made after it.
TEST_F(SetEditorTest, BrowserOfALargeLibraryOrdersItOnAWorkerAndCatchesUpWithEdits)
{
    // Exactly this many samples is already enough for the worker; the isRanking() check below
    // depends on it.
    const std::size_t count = gui::seteditor::SampleBrowserModel::kRankedInBackground;
    const std::vector<library::Sample> samples = setTakes(count);

    SampleBrowser browser(*m_store, m_player);
    gui::seteditor::SampleBrowserModel *model = browser.model();
    // The list fills in once the order is made; the library isn't empty.
    EXPECT_TRUE(model->isRanking());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(browser.isShowingEmptyState());
    // An edit meanwhile is in the order that arrives.
    m_store->rename(samples.back().id, QStringLiteral("Aardvark"));
    // Waiting this way keeps the event loop running, which the worker's result needs to reach the
    // model. The limit is 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRanking(); }, 20000));
    ASSERT_EQ(model->rowCount(), int(count));
    EXPECT_EQ(model->sampleAt(0)->name, QStringLiteral("Aardvark"));
    // The renamed last sample was "Take 1", so the takes now begin at 2 behind "Aardvark".
    EXPECT_EQ(model->sampleAt(1)->name, QStringLiteral("Take 2"));
    EXPECT_EQ(model->sampleAt(int(count) - 1)->name, QStringLiteral("Take %1").arg(count));

    // Later edits are placed at once, as in a small library.
    m_store->rename(samples.front().id, QStringLiteral("Abacus"));
    EXPECT_EQ(model->sampleAt(0)->name, QStringLiteral("Aardvark"));
    EXPECT_EQ(model->sampleAt(1)->name, QStringLiteral("Abacus"));
    browser.filterField()->setText(QStringLiteral("take 1"));
    // "Take 1" itself is now "Aardvark", so the first name containing "take 1" is "Take 10".
    EXPECT_EQ(model->sampleAt(0)->name, QStringLiteral("Take 10"));
}

// A large library's order while the browser is parked: one whose names
// were still being read is dropped and made when the browser shows again
// (the set editor made ahead holds none); one already with its worker is
// kept, and listed on showing.
TEST_F(SetEditorTest, AnOrderUnderWayWhenParkedIsListedOnShowing)
{
    const std::size_t count = gui::seteditor::SampleBrowserModel::kRankedInBackground;
    setTakes(count);

    // The two rounds park at different stages: straight after construction, while names are still
    // being read, and after isReadingNames() has turned false, when the worker has them.
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "parked with the worker" : "parked while reading");
        SampleBrowser browser(*m_store, m_player);
        gui::seteditor::SampleBrowserModel *model = browser.model();
        ASSERT_TRUE(model->isReadingNames());
        if (readFirst) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isReadingNames(); }, 20000));
        }
        browser.park();
        if (!readFirst) {
            EXPECT_FALSE(model->isRanking()) << "the order under way is dropped";
        }
        // In the first round this returns at once, as nothing is under way; in the second it lets
        // the worker finish while the browser is still parked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRanking(); }, 20000));
        // A finished order isn't listed while parked; the rows wait for startOver().
        EXPECT_EQ(model->rowCount(), 0);
        browser.startOver();
        // Only the round whose order was dropped has to rank again. The other uses the order
        // finished while parked.
        EXPECT_EQ(model->isRanking(), !readFirst) << "an order made while parked is not made again";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRanking(); }, 20000));
        ASSERT_EQ(model->rowCount(), int(count));
        EXPECT_EQ(model->sampleAt(0)->name, QStringLiteral("Take 1"));
    }
}

// A kept browser hidden while other screens show follows the store no
// further; shown again it starts over (no filter, all folders, nothing
// selected) and, where the library changed meanwhile, lists nothing until a
// worker has put the library in order again.
TEST_F(SetEditorTest, AKeptBrowserCatchesUpOnAWorkerWhenShownAgain)
{
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    m_store->setFolders({drums});
    // Large enough to be put in order on a worker with one sample fewer.
    const std::size_t count = gui::seteditor::SampleBrowserModel::kRankedInBackground + 1;
    std::vector<library::Sample> samples;
    samples.reserve(count);
    // Names run downwards, from "Take count" first to "Take 1" last, so library order is the
    // reverse of name order. Samples at odd positions go to Drums.
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back(record(QStringLiteral("Take %1").arg(count - i), 1.0, {},
                                 i % 2 ? std::optional(drums.id) : std::nullopt));
    m_store->setSamples(samples);
    SampleBrowser browser(*m_store, m_player);
    gui::seteditor::SampleBrowserModel *model = browser.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRanking(); }, 20000));
    ASSERT_EQ(model->rowCount(), int(count));
    // Sets a filter, a folder and a selection, so that each has something to lose when the browser
    // starts over. The chosen sample, at position 1, is in Drums.
    browser.filterField()->setText(QStringLiteral("take 1"));
    browser.chooseFolder(drums.id);
    browser.setSelection({samples[1].id});

    // Shown again with nothing changed: the order stands, the rows are in at once.
    browser.park();
    browser.startOver();
    EXPECT_FALSE(model->isRanking());
    EXPECT_TRUE(browser.filterField()->text().isEmpty());
    EXPECT_EQ(model->folderFilter(), std::nullopt);
    EXPECT_EQ(browser.folderMenu()->currentIndex(), 0);
    EXPECT_TRUE(browser.selection().isEmpty());
    EXPECT_TRUE(browser.list()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(model->rowCount(), int(count));

    // Hidden, the library changes: nothing is put in order meanwhile.
    browser.park();
    m_store->rename(samples.back().id, QStringLiteral("Zebra"));
    // Drops the first sample, the take with the highest number. That leaves kRankedInBackground
    // samples, still enough for the worker.
    m_store->setSamples(std::vector<library::Sample>(m_store->samples().begin() + 1, m_store->samples().end()));
    EXPECT_FALSE(model->isRanking());
    browser.startOver();
    EXPECT_TRUE(model->isRanking());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(browser.isShowingEmptyState());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRanking(); }, 20000));
    ASSERT_EQ(model->rowCount(), int(count) - 1);
    // "Take 1" became "Zebra" while hidden, so the list now starts at "Take 2" and ends with
    // "Zebra". A stale order would show the old names at both ends.
    EXPECT_EQ(model->sampleAt(0)->name, QStringLiteral("Take 2"));
    EXPECT_EQ(model->sampleAt(int(count) - 2)->name, QStringLiteral("Zebra"));
}

// The window keeps one set editor: each set shown starts it over as a new
// screen would, and a hidden one follows the store no further.
TEST_F(SetEditorTest, AKeptSetEditorStartsOverForEachSet)
{
    const auto samples = addSamples({record(QStringLiteral("Kick")), record(QStringLiteral("Snare"))});
    const library::SampleSet other = library::SampleSet::make(QStringLiteral("Other"));
    // The set from the fixture stays in the store next to the new one, because the test comes back
    // to it by m_setID.
    m_store->setSets({*m_store->set(m_setID), other});
    fill({{0, samples[0].id}});
    gui::seteditor::SetView &editor = view();
    // Leaves a slot selection, a browser selection and a filter behind on the first set, all of
    // which have to be gone on the second.
    editor.setSelectedSlots({0, 1});
    editor.browser()->setSelection({samples[1].id});
    editor.browser()->filterField()->setText(QStringLiteral("sn"));

    editor.park();
    editor.showSet(other.id);
    EXPECT_EQ(editor.setID(), other.id);
    EXPECT_EQ(editor.title(), QStringLiteral("Other"));
    EXPECT_EQ(editor.titleLabel()->fullText(), QStringLiteral("Other"));
    EXPECT_TRUE(editor.selectedSlots().empty());
    EXPECT_EQ(editor.anchorSlot(), std::nullopt);
    EXPECT_TRUE(editor.browserSelection().isEmpty());
    EXPECT_TRUE(editor.browser()->filterField()->text().isEmpty());
    // With the filter gone, the two samples added here are listed along with those the fixture
    // already holds.
    EXPECT_EQ(editor.browser()->model()->rowCount(), 2 + kFullSetSamples);
    // Slot 0 was filled in the first set only, so a sample here would be left over from it.
    EXPECT_EQ(editor.cell(0)->state().sample, std::nullopt);
    EXPECT_FALSE(editor.cell(0)->state().isSelected);
    EXPECT_FALSE(editor.cell(1)->state().isSelected);
    // A small library's rows are in at once (its tiles may still be drawn
    // over the next turns).
    EXPECT_FALSE(editor.browser()->model()->isRanking());

    // Back on the first set, with an edit made while it was hidden.
    editor.park();
    m_store->rename(samples[0].id, QStringLiteral("Kick Renamed"));
    editor.showSet(m_setID);
    EXPECT_EQ(editor.title(), QStringLiteral("Live"));
    ASSERT_TRUE(editor.cell(0)->state().sample.has_value());
    // The cell has to take the sample from the store again when the set is shown; a copy from
    // before it was hidden would still say "Kick".
    EXPECT_EQ(editor.cell(0)->state().sample->name, QStringLiteral("Kick Renamed"));
    // Expected in name order. This counts on the fixture's samples being in name order themselves
    // and falling between "Kick Renamed" and "Snare".
    QStringList names{QStringLiteral("Kick Renamed")};
    for (const library::Sample &pad : m_fullSet.samples)
        names.append(pad.name);
    names.append(QStringLiteral("Snare"));
    EXPECT_EQ(editor.browser()->model()->names(), names);
}

namespace {

// What a browser showing the library may list for its filter: the matching
// samples in name order once its order is in, or in library order.
struct Listable
{
    std::vector<QUuid> byName;
    std::vector<QUuid> inLibraryOrder;
};

// Works the expected rows out from the store and the model's filter settings alone, without asking
// the model for its rows, so that the two can be compared.
Listable listable(const library::LibraryStore &store, const gui::seteditor::SampleBrowserModel &model)
{
    const QString query = model.query().trimmed();
    QSet<QUuid> folders;
    if (model.folderFilter())
        folders = store.descendantIDs(*model.folderFilter());
    std::vector<const library::Sample *> kept;
    for (const library::Sample &sample : store.samples()) {
        // A sample without a folder fails any folder filter.
        if (model.folderFilter() && !(sample.folderID && folders.contains(*sample.folderID)))
            continue;
        // One match is enough, in the name or in any tag. A query of white space only was trimmed
        // to nothing above and lets all samples through.
        if (!query.isEmpty() && !sample.name.contains(query, Qt::CaseInsensitive)
            && std::none_of(sample.tags.begin(), sample.tags.end(),
                            [&](const QString &tag) { return tag.contains(query, Qt::CaseInsensitive); }))
            continue;
        kept.push_back(&sample);
    }
    Listable result;
    // Has to come before the sort, which rearranges the same list of pointers.
    for (const library::Sample *sample : kept)
        result.inLibraryOrder.push_back(sample->id);
    const QCollator collator = common::nameCollator();
    std::stable_sort(kept.begin(), kept.end(), [&](const library::Sample *a, const library::Sample *b) {
        return collator.compare(a->name, b->name) < 0;
    });
    for (const library::Sample *sample : kept)
        result.byName.push_back(sample->id);
    return result;
}

} // namespace

// A kept set editor shown again after the library changed while hidden lists
// nothing until the library's new order is in: whatever the user does at
// once (typing a filter, a blank one, choosing a folder or a row, a preview)
// lists only samples the store holds, in an order it can vouch for.
TEST_F(SetEditorTest, AKeptBrowserListsOnlyHeldSamplesUntilItsNewOrderIsIn)
{
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    m_store->setFolders({drums});
    // Large enough to be put in order on a worker even after a removal.
    const std::size_t count = gui::seteditor::SampleBrowserModel::kRankedInBackground + 3000;
    std::vector<library::Sample> library;
    library.reserve(count);
    // The takes' numbers shuffled, so that an order of other positions is
    // no name order.
    for (std::size_t i = 0; i < count; ++i)
        library.push_back(record(QStringLiteral("Take %1").arg(i * 4801 % count + 1), 1.0, {},
                                 i % 2 ? std::optional(drums.id) : std::nullopt));
    // The last sample is held throughout and can be previewed.
    const library::Sample previewed = library.back();
    m_store->setSamples(library);
    QDir().mkpath(m_store->samplesFolderPath());
    const std::optional<QString> previewPath = m_store->sampleFilePath(previewed);
    ASSERT_TRUE(previewPath.has_value());
    writeAudio(*previewPath, 400, {}, [](qint64, int) { return 0.2f; });

    enum class Change { removed, appended, renamed };
    enum class Step { show, filter, blank, typedAndErased, folder, row, preview };
    const std::vector<std::pair<Change, const char *>> changes = {
        {Change::removed, "samples removed"}, {Change::appended, "samples appended"},
        {Change::renamed, "samples renamed"}};
    // Each walk shows the set once. The last one previews first, while the editor is still hidden.
    const std::vector<std::pair<std::vector<Step>, const char *>> walks = {
        {{Step::show, Step::filter}, "a filter"},
        {{Step::show, Step::blank}, "a blank filter"},
        {{Step::show, Step::typedAndErased}, "a filter typed and erased"},
        {{Step::show, Step::folder}, "a folder"},
        {{Step::show, Step::blank, Step::row}, "a blank filter, then a row"},
        {{Step::show, Step::blank, Step::preview}, "a blank filter, then a preview"},
        {{Step::show, Step::typedAndErased, Step::preview}, "a filter typed and erased, then a preview"},
        {{Step::show, Step::filter, Step::blank, Step::folder, Step::row, Step::preview},
         "a filter, a blank one, a folder, a row, a preview"},
        {{Step::preview, Step::show, Step::blank, Step::row}, "a preview while hidden, then a blank filter and a row"},
    };

    // One editor and model serve all 27 walks, three changes by nine, so a filter or choice that
    // outlived a walk would show in the next.
    gui::seteditor::SetView &editor = view();
    SampleBrowser &browser = *editor.browser();
    gui::seteditor::SampleBrowserModel &model = *browser.model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Every row names a sample the store holds, once, and the rows are
    // either none or what the filter lets through, in name or library order.
    const auto expectVouchedFor = [&](const char *when) {
        SCOPED_TRACE(when);
        QSet<QUuid> held;
        for (const library::Sample &sample : m_store->samples())
            held.insert(sample.id);
        std::vector<QUuid> rows;
        QSet<QUuid> seen;
        for (int row = 0; row < model.rowCount(); ++row) {
            const library::Sample *sample = model.sampleAt(row);
            // Stops at the first bad row, so that a wrong order doesn't report thousands of
            // failures.
            if (!sample || !held.contains(sample->id) || seen.contains(sample->id)) {
                ADD_FAILURE() << "row " << row << " of " << model.rowCount() << " names "
                              << (sample ? "a sample listed twice or not held" : "no sample") << "; the store holds "
                              << m_store->samples().size();
                return;
            }
            seen.insert(sample->id);
            rows.push_back(sample->id);
        }
        // Listing nothing is a right answer while the order is still being made.
        if (rows.empty())
            return;
        const Listable expected = listable(*m_store, model);
        // Compared as a plain condition so that a failure prints two counts and not thousands of
        // ids.
        EXPECT_TRUE(rows == expected.byName || rows == expected.inLibraryOrder)
            << rows.size() << " rows listed, " << expected.byName.size() << " samples pass the filter";
    };

    for (const auto &[change, changeName] : changes) {
        for (const auto &[steps, walkName] : walks) {
            SCOPED_TRACE(std::string(changeName) + ", " + walkName);
            // Shown on the whole library, in order.
            m_store->setSamples(library);
            editor.showSet(m_setID);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRanking(); }, 20000));
            ASSERT_EQ(model.rowCount(), int(count));

            // Parked before the change, so that the model has to catch up when shown and can't
            // follow the edits one by one.
            editor.park();
            switch (change) {
            case Change::removed: {
                // Every other pair of the first 6,000: the positions after
                // them move, by different amounts.
                std::vector<library::Sample> kept;
                // Positions 0 and 1 go, 2 and 3 stay, 4 and 5 go, and so on. Sample 2 moves to 0
                // and sample 6 to 2, so shifts grow from 2 to 4 and onwards, and no single offset
                // could repair an old order.
                for (std::size_t i = 0; i < count; ++i)
                    if (i >= 6000 || i % 4 >= 2)
                        kept.push_back(library[i]);
                m_store->setSamples(kept);
                break;
            }
            case Change::appended: {
                std::vector<library::Sample> appended;
                // Putting a 1 before count + i makes numbers above any held so far. The names
                // still contain "take 1" and the samples are in Drums, so they pass both the
                // filter and the folder used in the walks.
                for (int i = 0; i < 300; ++i)
                    appended.push_back(record(QStringLiteral("Take 1%1").arg(count + std::size_t(i)), 1.0, {}, drums.id));
                addSamples(appended);
                break;
            }
            case Change::renamed:
                // These three go to the end, to the front, and in between: "Take 1 Again" belongs
                // right behind "Take 1" and passes the filter "take 1".
                m_store->rename(library[count - 2].id, QStringLiteral("Zebra"));
                m_store->rename(library[10].id, QStringLiteral("Aardvark"));
                m_store->rename(library[11].id, QStringLiteral("Take 1 Again"));
                break;
            }
            for (const Step step : steps) {
                switch (step) {
                case Step::show:
                    editor.showSet(m_setID);
                    EXPECT_TRUE(model.isRanking());
                    expectVouchedFor("shown");
                    break;
                case Step::filter:
                    // Typed key by key, so the filter changes six times, from "t" to "take 1",
                    // while the order is being made.
                    QTest::keyClicks(browser.filterField(), QStringLiteral("take 1"));
                    expectVouchedFor("a filter typed");
                    break;
                case Step::blank:
                    // Cleared first, as a step before may have left "take 1" in the field. The
                    // single space then changes the text but leaves a query that filters nothing.
                    browser.filterField()->clear();
                    QTest::keyClicks(browser.filterField(), QStringLiteral(" "));
                    expectVouchedFor("a blank filter typed");
                    break;
                case Step::typedAndErased:
                    // The query goes from empty to "k" and back to empty, so the model passes
                    // through a filtered state and has to return to an unfiltered one with the
                    // order possibly still missing.
                    QTest::keyClicks(browser.filterField(), QStringLiteral("k"));
                    QTest::keyClick(browser.filterField(), Qt::Key_Backspace);
                    expectVouchedFor("a filter typed and erased");
                    break;
                case Step::folder:
                    browser.chooseFolder(drums.id);
                    expectVouchedFor("a folder chosen");
                    break;
                case Step::row:
                    // The first row clicked, where there is one, and a sample
                    // chosen through the set editor's binding.
                    if (model.rowCount() > 0)
                        browser.list()->selectionModel()->select(model.index(0), QItemSelectionModel::ClearAndSelect);
                    // Replaces the choice made by the click. The sample may have no row yet, so
                    // the browser has to hold the id until it gets one.
                    browser.setSelection({previewed.id});
                    expectVouchedFor("a row chosen");
                    break;
                case Step::preview:
                    // A row's play label follows the player, so starting and stopping reaches the
                    // browser too. In the walk that previews first, this runs with the editor
                    // still parked.
                    m_player.play(previewed.id, *previewPath);
                    EXPECT_EQ(m_player.playingID(), previewed.id);
                    m_player.stop();
                    expectVouchedFor("a preview started and stopped");
                    break;
                }
            }
            // Once the order is in, the rows are the filter's samples in name order.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRanking(); }, 20000));
            std::vector<QUuid> rows;
            for (int row = 0; row < model.rowCount(); ++row) {
                const library::Sample *sample = model.sampleAt(row);
                ASSERT_NE(sample, nullptr);
                rows.push_back(sample->id);
            }
            // Library order was good enough before; now only name order will do.
            EXPECT_EQ(rows, listable(*m_store, model).byName);
            // Without this, an empty list and an empty expectation would count as equal.
            EXPECT_FALSE(rows.empty());
            // A sample chosen meanwhile is selected in its row.
            QSet<QUuid> selected;
            for (const QModelIndex &index : browser.list()->selectionModel()->selectedRows())
                selected.insert(model.sampleAt(index.row())->id);
            QSet<QUuid> listedChoice;
            // A chosen sample may be hidden by the filter, and rowOf() is then negative, so only
            // choices that have a row are expected to be selected in the list.
            for (const QUuid &id : browser.selection())
                if (model.rowOf(id) >= 0)
                    listedChoice.insert(id);
            EXPECT_TRUE(selected == listedChoice);
            // Also shows that the choice was cleared between walks: after one with a row step, the
            // next without it must not still hold the previewed sample.
            EXPECT_EQ(browser.selection().contains(previewed.id),
                      std::find(steps.begin(), steps.end(), Step::row) != steps.end());
        }
    }
}
