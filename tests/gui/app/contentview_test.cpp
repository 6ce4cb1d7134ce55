/*
 * Drives a window's content area through the running application and checks which screen, banner,
 * note or offer it shows. A test calls `start()` for the store and application, then
 * `openWindow()`, changes the selection or the store, and reads the result back from the content
 * view. The store and the selection are the two inputs: screens follow both, and the store's
 * import folder in turn follows the selection. What a launch is to find, such as a damaged library
 * file or a held load, has to be set up before `start()`. The settings outlive the application
 * within a test, which is how a second launch is tried.
 */
#include "apptest.h"

#include "gui/common/windowgroup.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/errorbanner.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/setview.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/sources/sourceeditorview.h"
#include "gui/sources/sourcesview.h"
#include "support/widgettesting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <atomic>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;
using namespace tarnwick::gui::sidebar;

namespace {

using tarnwick::testing::buttonNamed;

using ContentViewTest = tarnwick::testing::AppTest;

// The new id keeps two folders apart even when their names are equal.
library::Folder folder(const QString &name)
{
    return {QUuid::createUuid(), name, std::nullopt};
}

// Has just an id and a name, with no audio behind it: enough for a row and a title.
library::SourceAudio recording(const QString &name)
{
    library::SourceAudio source;
    source.id = QUuid::createUuid();
    source.name = name;
    return source;
}

library::Sample sampleIn(const QString &name, const QUuid &folderID)
{
    // Counts on through the whole test run, so each sample is dated one later than the last (7e8 +
    // 1, 7e8 + 2 and so on) and newest first has one definite order.
    static int added = 0;
    library::Sample sample;
    sample.id = QUuid::createUuid();
    sample.name = name;
    sample.fileName = sample.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    sample.folderID = folderID;
    sample.dateAdded = 7e8 + ++added;
    return sample;
}

// Makes the folders on the way, as it runs before the store has made its own. The file is closed
// on return, so a store started next reads the full content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The title of the detail screen: a library view, a recordings list or editor, or a set editor.
QString detailTitle(ContentView *content)
{
    if (auto *library = qobject_cast<samples::LibraryView *>(content->detail()))
        return library->title();
    if (auto *list = qobject_cast<sources::SourcesView *>(content->detail()))
        return list->title();
    if (auto *editor = qobject_cast<sources::SourceEditorView *>(content->detail()))
        return editor->title();
    if (auto *set = qobject_cast<seteditor::SetView *>(content->detail()))
        return set->title();
    // An unknown screen gives an empty title, which fails the caller's comparison without a crash.
    return {};
}

} // namespace

// Checks the state of a window nobody has touched yet: selection, screen, import folder, splash
// and banners.
TEST_F(ContentViewTest, NewWindowStartsOnAllSamplesWithTheSplash)
{
    start();
    // A leftover import folder that no window chose, so that the check for none below shows the
    // window cleared it.
    store().setImportFolderID(QUuid::createUuid());
    MainWindow *window = openWindow();
    ContentView *content = window->content();
    EXPECT_EQ(content->selection(), SidebarItem::allSamples());
    EXPECT_EQ(content->detail()->objectName(), QStringLiteral("LibraryView"));
    EXPECT_EQ(detailTitle(content), QStringLiteral("All Samples"));
    // A new window starts with no import folder.
    EXPECT_EQ(store().importFolderID(), std::nullopt);
    ASSERT_NE(content->splash(), nullptr);
    EXPECT_TRUE(content->splash()->isShowing());
    // The splash covers the whole content area, not just its middle.
    EXPECT_EQ(content->splash()->geometry(), content->rect());
    EXPECT_FALSE(content->loadErrorBanner()->isVisible());
    EXPECT_FALSE(content->saveErrorBanner()->isVisible());
}

// Goes through the kinds of selection and the screen each opens, then checks what a screen keeps
// and what it forgets when the selection moves.
TEST_F(ContentViewTest, DetailFollowsTheSelection)
{
    start();
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, keys});
    const library::SourceAudio take = recording(QStringLiteral("Jam"));
    store().setSources({take});
    // A copy, so it stays good when the store's own list changes. `front()` relies on a new store
    // having a set already.
    const library::SampleSet set = store().sets().front();
    ContentView *content = openWindow()->content();

    struct Case
    {
        SidebarItem item;
        QString screen;
        QString title;
    };
    // Folders, tags and All Samples share one kind of screen and differ by title; a tag's gets a
    // "#" in front. All Samples comes last, so it is tested as a return from another screen.
    const std::vector<Case> cases = {
        {SidebarItem::folder(drums.id), QStringLiteral("LibraryView"), QStringLiteral("Drums")},
        {SidebarItem::tagged(QStringLiteral("kick")), QStringLiteral("LibraryView"), QStringLiteral("#kick")},
        {SidebarItem::set(set.id), QStringLiteral("SetView"), set.name},
        {SidebarItem::sources(), QStringLiteral("SourcesView"), QStringLiteral("Source Audio")},
        {SidebarItem::source(take.id), QStringLiteral("SourceEditorView"), QStringLiteral("Jam")},
        {SidebarItem::allSamples(), QStringLiteral("LibraryView"), QStringLiteral("All Samples")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        content->setSelection(c.item);
        EXPECT_EQ(content->detail()->objectName(), c.screen);
        EXPECT_EQ(detailTitle(content), c.title);
        // Colours of the screen's own keep the style's look of what is turned off.
        EXPECT_EQ(tarnwick::testing::ownDisabledColors(content), QStringList());
    }

    // None is shown like All Samples.
    content->setSelection(std::nullopt);
    EXPECT_EQ(detailTitle(content), QStringLiteral("All Samples"));

    // Another folder's screen starts over as a fresh one would: no search,
    // newest first, nothing selected; the same folder keeps its screen.
    store().setSamples({sampleIn(QStringLiteral("Kick"), drums.id), sampleIn(QStringLiteral("Snare"), drums.id),
                        sampleIn(QStringLiteral("Rhodes"), keys.id)});
    // Cast anew on each call, because a selection may put another widget in the detail's place. It
    // gives null when the detail is not a library view.
    const auto shownLibrary = [&] { return qobject_cast<samples::LibraryView *>(content->detail()); };
    content->setSelection(SidebarItem::folder(drums.id));
    ASSERT_NE(shownLibrary(), nullptr);
    // Search, sort and selection are all moved off their defaults here, so that anything carried
    // over to Keys shows.
    shownLibrary()->setQuery(QStringLiteral("kick"));
    shownLibrary()->model()->sort(samples::SampleTableModel::nameColumn, Qt::AscendingOrder);
    shownLibrary()->setSelection({store().samples()[0].id});
    content->setSelection(SidebarItem::folder(keys.id));
    ASSERT_NE(shownLibrary(), nullptr);
    EXPECT_EQ(shownLibrary()->title(), QStringLiteral("Keys"));
    EXPECT_TRUE(shownLibrary()->searchField()->text().isEmpty());
    EXPECT_EQ(shownLibrary()->model()->sortColumn(), samples::SampleTableModel::addedColumn);
    EXPECT_TRUE(shownLibrary()->selection().isEmpty());
    // Keys holds Rhodes alone; a search for "kick" carried over would leave no row.
    EXPECT_EQ(shownLibrary()->model()->rowCount(), 1);
    // Matches no sample, so Drums would show 0 rows instead of its 2 if this search came along.
    shownLibrary()->setQuery(QStringLiteral("zzz"));
    content->setSelection(SidebarItem::folder(drums.id));
    QWidget *again = content->detail();
    ASSERT_NE(shownLibrary(), nullptr);
    EXPECT_TRUE(shownLibrary()->searchField()->text().isEmpty());
    EXPECT_EQ(shownLibrary()->model()->rowCount(), 2);
    store().setFolders({drums, keys, folder(QStringLiteral("Pads"))});
    // The same widget, not just an equal one: adding Pads changes the folder list but not the
    // folder shown.
    EXPECT_EQ(content->detail(), again);
}

// Once the library is in, the window makes its kept screens while idle, one
// a turn: opening one for the first time shows the one made, parked and
// hidden until then, started over on what was asked for.
TEST_F(ContentViewTest, KeptScreensAreMadeWhileIdleAndShownWhenOpened)
{
    start();
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, keys});
    store().setSamples({sampleIn(QStringLiteral("Kick"), drums.id), sampleIn(QStringLiteral("Rhodes"), keys.id)});
    const library::SampleSet set = store().sets().front();
    ContentView *content = openWindow()->content();
    // Finds a screen that exists but isn't the one shown. All Samples is itself a `LibraryView`,
    // so leaving out the detail is what tells the parked one from it.
    const auto made = [&](const char *screen) {
        QWidget *found = nullptr;
        for (QWidget *child : content->findChildren<QWidget *>())
            if (child->objectName() == QLatin1String(screen) && child != content->detail())
                found = child;
        return found;
    };
    // Making them takes several turns of the event loop. The parked library view isn't waited for
    // by name, but must be there by the time these two are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return made("SetView") && made("SourcesView"); }, 5000));
    QWidget *setView = made("SetView");
    QWidget *scoped = made("LibraryView");
    QWidget *sources = made("SourcesView");
    ASSERT_NE(scoped, nullptr);
    for (QWidget *screen : {setView, scoped, sources})
        EXPECT_FALSE(screen->isVisible()) << screen->objectName().toStdString();
    EXPECT_EQ(detailTitle(content), QStringLiteral("All Samples"));

    content->setSelection(SidebarItem::set(set.id));
    // Comparing pointers shows that the parked widget was used and no new one made.
    EXPECT_EQ(content->detail(), setView);
    EXPECT_EQ(detailTitle(content), set.name);
    content->setSelection(SidebarItem::folder(drums.id));
    EXPECT_EQ(content->detail(), scoped);
    EXPECT_EQ(detailTitle(content), QStringLiteral("Drums"));
    auto *library = qobject_cast<samples::LibraryView *>(scoped);
    ASSERT_NE(library, nullptr);
    // The rows may come after the screen is shown, so the count is read once the view says it has
    // loaded: 1, as only Kick is in Drums.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->property("loading").toBool(); }, 5000));
    EXPECT_EQ(library->model()->rowCount(), 1);
    content->setSelection(SidebarItem::sources());
    EXPECT_EQ(content->detail(), sources);
}

// Several windows share the store's one import folder. The test moves selections in two windows
// and checks whose counts.
TEST_F(ContentViewTest, ImportFolderFollowsTheServingWindowsSelection)
{
    start();
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, keys});
    MainWindow *first = openWindow();

    first->content()->setSelection(SidebarItem::folder(drums.id));
    EXPECT_EQ(store().importFolderID(), drums.id);
    first->content()->setSelection(SidebarItem::tagged(QStringLiteral("kick")));
    // A tag is no folder, so there is none to import into.
    EXPECT_EQ(store().importFolderID(), std::nullopt);
    // Set back to Drums, so that the second window's effect below is a visible change from a
    // folder to none.
    first->content()->setSelection(SidebarItem::folder(drums.id));

    // A window that opens takes over, with its own All Samples.
    MainWindow *second = openWindow();
    EXPECT_EQ(store().importFolderID(), std::nullopt);
    second->content()->setSelection(SidebarItem::folder(keys.id));
    EXPECT_EQ(store().importFolderID(), keys.id);

    // A background window's selection doesn't move it...
    first->content()->setSelection(SidebarItem::allSamples());
    EXPECT_EQ(store().importFolderID(), keys.id);
    // Has no effect yet, but the window must remember it: activating the window applies this
    // selection.
    first->content()->setSelection(SidebarItem::folder(drums.id));

    // ...until that window is the active one again.
    activate(first);
    EXPECT_EQ(store().importFolderID(), drums.id);
}

// Removes items from the store while one is selected. Each kind is tried twice: first something
// else goes and the selection stays, then the selected item goes and the selection falls back.
TEST_F(ContentViewTest, SelectionMovesAwayFromWhatIsGone)
{
    start();
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, keys});
    const library::SourceAudio a = recording(QStringLiteral("A"));
    const library::SourceAudio b = recording(QStringLiteral("B"));
    store().setSources({a, b});
    const library::SampleSet one = library::SampleSet::make(QStringLiteral("One"));
    const library::SampleSet two = library::SampleSet::make(QStringLiteral("Two"));
    store().setSets({one, two});
    withFullSet();
    ContentView *content = openWindow()->content();

    // Deleting another folder keeps the selection; deleting the selected one shows All Samples.
    content->setSelection(SidebarItem::folder(drums.id));
    // Keys goes and Drums stays; the next call takes Drums as well.
    store().setFolders({drums});
    EXPECT_EQ(content->selection(), SidebarItem::folder(drums.id));
    store().setFolders({});
    EXPECT_EQ(content->selection(), SidebarItem::allSamples());
    // The import folder must go with the folder, or it would name one that no longer exists.
    EXPECT_EQ(store().importFolderID(), std::nullopt);

    content->setSelection(SidebarItem::source(a.id));
    store().setSources({a});
    EXPECT_EQ(content->selection(), SidebarItem::source(a.id));
    store().setSources({b});
    // A recording falls back to the recordings list, not to All Samples as folders and sets do.
    EXPECT_EQ(content->selection(), SidebarItem::sources());

    content->setSelection(SidebarItem::set(two.id));
    store().setSets({two});
    EXPECT_EQ(content->selection(), SidebarItem::set(two.id));
    // Swaps Two for One: a set is still there, but the selection goes to All Samples rather than
    // to a neighbour.
    store().setSets({one});
    EXPECT_EQ(content->selection(), SidebarItem::allSamples());

    // A tag is not repaired here.
    content->setSelection(SidebarItem::tagged(QStringLiteral("gone")));
    store().setSamples({});
    store().setFolders({folder(QStringLiteral("New"))});
    // With no samples left nothing can bear the tag, yet the selection stays on it.
    EXPECT_EQ(content->selection(), SidebarItem::tagged(QStringLiteral("gone")));
}

// Checks both directions: a row made current in the sidebar changes the selection, and a selection
// set in code moves the sidebar's current row.
TEST_F(ContentViewTest, SidebarRowsSelect)
{
    start();
    ContentView *content = openWindow()->content();
    auto *view = qobject_cast<QAbstractItemView *>(content->sidebar());
    ASSERT_NE(view, nullptr);
    // The first top-level row is a section; under it row 0 is All Samples and row 1 the
    // recordings.
    const QModelIndex library = view->model()->index(0, 0);
    view->setCurrentIndex(view->model()->index(1, 0, library));
    EXPECT_EQ(content->selection(), SidebarItem::sources());
    view->setCurrentIndex(view->model()->index(0, 0, library));
    EXPECT_EQ(content->selection(), SidebarItem::allSamples());

    // A selection made elsewhere shows in the sidebar.
    content->setSelection(SidebarItem::sources());
    EXPECT_EQ(view->currentIndex(), view->model()->index(1, 0, library));
}

TEST_F(ContentViewTest, DamagedLibraryShowsTheLoadBanner)
{
    // Has to be written before `start()`, which by default loads the library as it makes the
    // store.
    writeFile(libraryPath() + QStringLiteral("/library.json"), "{ not json");
    // The offer is not marked as made, so the end of the test can show that a library that failed
    // to load uses it up.
    start(false);
    ContentView *content = openWindow()->content();
    ASSERT_TRUE(store().loadError().has_value());
    EXPECT_TRUE(content->loadErrorBanner()->isVisible());
    EXPECT_EQ(content->loadErrorBanner()->text(), *store().loadError());
    const QRect banner = content->loadErrorBanner()->geometry();
    EXPECT_TRUE(content->rect().contains(banner));
    // One pixel of leeway, since integer halves of odd and even widths can differ by one.
    EXPECT_NEAR(banner.center().x(), content->rect().center().x(), 1);
    // The banner's top edge lies in the lower half of the content area.
    EXPECT_GT(banner.top(), content->height() / 2);

    // The offer is used up without showing.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->previousLibraryOffer(), nullptr);
    EXPECT_TRUE(QSettings().value(PreviousLibraryOffer::kOfferedKey).toBool());
}

// Two windows are open because the save belongs to the store they share: both have to show its
// failure, and both have to clear.
TEST_F(ContentViewTest, FailedSaveShowsABannerUntilASaveSucceeds)
{
    start();
    MainWindow *first = openWindow();
    MainWindow *second = openWindow();
    // A folder where the document goes makes the save fail.
    ASSERT_TRUE(QDir().mkpath(libraryPath() + QStringLiteral("/library.json/x")));
    EXPECT_FALSE(store().save());
    for (MainWindow *window : {first, second}) {
        ErrorBanner *banner = window->content()->saveErrorBanner();
        EXPECT_TRUE(banner->isVisible());
        EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Couldn't save library: ")));
        // Longer than the prefix alone, so some reason follows it.
        EXPECT_GT(banner->text().size(), QStringLiteral("Couldn't save library: ").size());
    }
    // With the folder out of the way, the next save can write its file under that name.
    ASSERT_TRUE(QDir(libraryPath() + QStringLiteral("/library.json")).removeRecursively());
    EXPECT_TRUE(store().save());
    EXPECT_FALSE(first->content()->saveErrorBanner()->isVisible());
    EXPECT_FALSE(second->content()->saveErrorBanner()->isVisible());
}

// Follows the offer from its first showing to the folder chooser, then checks that it stays away
// in another window and after a relaunch.
TEST_F(ContentViewTest, EarlierLibraryIsOfferedOnceOnAnEmptyLibrary)
{
    start(false);
    ContentView *content = openWindow()->content();
    // The offer comes some time after the window is shown, so the test has to let events run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->previousLibraryOffer() != nullptr; }));
    QMessageBox *offer = content->previousLibraryOffer();
    EXPECT_EQ(offer->text(), QStringLiteral("Bring Over Your Library?"));
    EXPECT_TRUE(offer->informativeText().startsWith(QStringLiteral("This version keeps its library in a new place.")));
    // Already set while the question is still open: showing it is what uses it up, whatever the
    // answer.
    EXPECT_TRUE(QSettings().value(PreviousLibraryOffer::kOfferedKey).toBool());
    buttonNamed(offer, QStringLiteral("Choose Library Folder…"))->click();
    // The sidebar's folder chooser takes the request at once.
    EXPECT_EQ(store().folderPicker(), std::nullopt);
    EXPECT_EQ(content->sidebarView()->pickerPurpose(), library::FolderPickerPurpose::importPreviousLibrary());
    QFileDialog *chooser = content->sidebarView()->folderChooser();
    ASSERT_NE(chooser, nullptr);
    chooser->reject();

    // Neither a second window nor a second launch asks again.
    ContentView *another = openWindow()->content();
    QCoreApplication::processEvents();
    EXPECT_EQ(another->previousLibraryOffer(), nullptr);
    // Ends the first launch, its store included, before the next opens the same folder. The
    // settings stay, and with them the mark that the offer was made.
    m_app.reset();
    start(false);
    ContentView *relaunched = openWindow()->content();
    QCoreApplication::processEvents();
    EXPECT_EQ(relaunched->previousLibraryOffer(), nullptr);
}

// Two launches: in the first the offer is turned down, in the second the library has something in
// it, so no question is asked.
TEST_F(ContentViewTest, NotNowAndANonEmptyLibraryUseTheOfferUp)
{
    start(false);
    ContentView *content = openWindow()->content();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->previousLibraryOffer() != nullptr; }));
    buttonNamed(content->previousLibraryOffer(), QStringLiteral("Not Now"))->click();
    // Turning the offer down asks for no folder.
    EXPECT_EQ(store().folderPicker(), std::nullopt);

    m_app.reset();
    // Without the mark, the folder added below is the one thing left to keep the offer away.
    QSettings().remove(PreviousLibraryOffer::kOfferedKey);
    start(false);
    // Added before the window opens, so the library is no longer empty when the offer looks at it.
    store().setFolders({folder(QStringLiteral("Kept"))});
    ContentView *full = openWindow()->content();
    QCoreApplication::processEvents();
    EXPECT_EQ(full->previousLibraryOffer(), nullptr);
    EXPECT_TRUE(QSettings().value(PreviousLibraryOffer::kOfferedKey).toBool());
}

// A click in a corner, away from the middle, is enough to dismiss the splash.
TEST_F(ContentViewTest, SplashTakesClicksAndHides)
{
    start();
    ContentView *content = openWindow()->content();
    SplashOverlay *splash = content->splash();
    QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(20, 20));
    // The splash counts as not showing at once, but its widget may stay visible for a while as it
    // leaves; hence the wait of up to 2 seconds.
    EXPECT_FALSE(splash->isShowing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 2000));
}

// Holds a load in the background before it reads the library while closed.
class LoadGate
{
public:
    // The hook is set for the store class, not for one store, so a gate has to exist before the
    // launch it is to hold.
    LoadGate()
    {
        library::LibraryStore::setBackgroundLoadHook([this] {
            while (m_closed.load())
                QThread::msleep(1);
        });
    }
    // Opens first, so that a load still waiting can go on, then takes the hook away. As a local of
    // the test, the gate goes before `TearDown()` destroys the application.
    ~LoadGate()
    {
        m_closed = false;
        library::LibraryStore::setBackgroundLoadHook({});
    }
    void open() { m_closed = false; }

private:
    // Atomic because the test opens the gate on its own thread while the load reads it on another.
    // It starts closed.
    std::atomic<bool> m_closed{true};
};

// Writes a library with one sample, launches with the load held, and checks the window before and
// after the gate opens. Last, an edit has to reach the disk.
TEST_F(ContentViewTest, TheWindowShowsWhileTheLibraryLoadsAndTakesNoEditsUntilItIsIn)
{
    library::Sample kick;
    kick.id = QUuid::createUuid();
    kick.name = QStringLiteral("Kick");
    kick.fileName = kick.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    kick.peaks.assign(160, 0.5f);
    {
        // In a block of its own, so this store is gone before the application opens the same
        // folder.
        tarnwick::testing::TestStore earlier(libraryPath());
        earlier.setSamples({kick});
        ASSERT_TRUE(earlier.save());
    }

    // Made before `start()`, so the load cannot slip past it; the loading state would otherwise
    // last too short a time to be checked reliably.
    LoadGate gate;
    // The offer waits for the library: this one is not empty.
    start(false, library::LibraryStore::Loading::inBackground);
    MainWindow *window = openWindow();
    ContentView *content = window->content();
    ASSERT_TRUE(store().isLoading());
    // The launch card shows as ever; once it is gone, a note says why the
    // window is empty, and nothing in it takes input.
    EXPECT_TRUE(content->splash()->isShowing());
    // Hidden by hand, because the test is about the note beneath it.
    content->splash()->hide();
    EXPECT_TRUE(content->loadingNote()->isVisible());
    EXPECT_FALSE(content->sidebar()->isEnabled());
    EXPECT_FALSE(content->detail()->isEnabled());
    // Separators are actions too, but have no enabled state worth checking.
    for (QAction *action : app().fileCommands().actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(content->previousLibraryOffer(), nullptr);
    // The mark is not set either: the offer is still waiting, not used up.
    EXPECT_FALSE(QSettings().value(PreviousLibraryOffer::kOfferedKey, false).toBool());

    gate.open();
    // The load ends on another thread, and the window hears of it through the event loop, which
    // this wait keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().isLoading(); }));
    EXPECT_FALSE(content->loadingNote()->isVisible());
    EXPECT_TRUE(content->sidebar()->isEnabled());
    EXPECT_TRUE(content->detail()->isEnabled());
    EXPECT_TRUE(app().fileCommands().importSamples()->isEnabled());
    EXPECT_FALSE(app().fileCommands().bringOverEarlierLibrary()->isEnabled());
    auto *library = qobject_cast<samples::LibraryView *>(content->detail());
    ASSERT_NE(library, nullptr);
    // The screen that was empty during the load now has the sample without being opened again.
    EXPECT_EQ(library->model()->rowCount(), 1);
    // The offer has looked at the loaded library and is used up.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->previousLibraryOffer(), nullptr);
    EXPECT_TRUE(QSettings().value(PreviousLibraryOffer::kOfferedKey).toBool());

    store().rename(kick.id, QStringLiteral("Renamed"));
    // Saves may run in the background; reading the file back before they end could find the old
    // name.
    store().waitForSaves();
    // The same folder as `libraryPath()`, read by a second store, so the name checked below comes
    // from the disk and not from memory.
    tarnwick::testing::TestStore again(path(QStringLiteral("Quenlo")));
    ASSERT_EQ(again.samples().size(), 1u);
    EXPECT_EQ(again.samples()[0].name, QStringLiteral("Renamed"));
}

// Two launches that load in the background: a damaged file has to give the banner and no offer,
// and a missing one the offer.
TEST_F(ContentViewTest, ALoadInTheBackgroundStillShowsItsErrorBannerAndOffersOnAnEmptyLibrary)
{
    {
        writeFile(libraryPath() + QStringLiteral("/library.json"), "{ not json");
        start(false, library::LibraryStore::Loading::inBackground);
        ContentView *content = openWindow()->content();
        // The error is known only when the load has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store().isLoading(); }));
        ASSERT_TRUE(store().loadError().has_value());
        EXPECT_TRUE(content->loadErrorBanner()->isVisible());
        EXPECT_EQ(content->loadErrorBanner()->text(), *store().loadError());
        EXPECT_FALSE(content->loadingNote()->isVisible());
        QCoreApplication::processEvents();
        // A library that could not be read is not taken for an empty one.
        EXPECT_EQ(content->previousLibraryOffer(), nullptr);
    }
    m_app.reset();
    // The first launch may have used the offer up, so its mark is removed for the second.
    QSettings().remove(PreviousLibraryOffer::kOfferedKey);
    // Done with the first application gone, so that the next launch finds no library file and
    // starts empty.
    ASSERT_TRUE(QFile::remove(libraryPath() + QStringLiteral("/library.json")));
    start(false, library::LibraryStore::Loading::inBackground);
    ContentView *content = openWindow()->content();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->previousLibraryOffer() != nullptr; }));
    // The offer came after the load, as it has to know that the library is empty.
    EXPECT_FALSE(store().isLoading());
}

// Changes what it can on the All Samples screen, leaves for a set, renames a sample there, and
// checks that the return shows a fresh screen with the new name.
TEST_F(ContentViewTest, AllSamplesStartsOverOnEveryReturnAndFollowsEditsMadeElsewhere)
{
    start();
    std::vector<library::Sample> samples;
    for (const char *name : {"Kick", "Snare", "Hat"}) {
        library::Sample sample;
        sample.id = QUuid::createUuid();
        sample.name = QString::fromLatin1(name);
        sample.fileName = sample.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        // Dated 7e8, 7e8 + 1 and 7e8 + 2, so newest first gives Hat, Snare, Kick.
        sample.dateAdded = 7e8 + double(samples.size());
        samples.push_back(sample);
    }
    store().setSamples(samples);
    const library::SampleSet set = store().sets().front();
    ContentView *content = openWindow()->content();
    // Looked up on each call, so the checks after the return concern whatever screen is shown
    // then.
    auto library = [&] { return qobject_cast<samples::LibraryView *>(content->detail()); };
    ASSERT_NE(library(), nullptr);
    library()->searchField()->setText(QStringLiteral("a"));
    library()->model()->sort(samples::SampleTableModel::nameColumn, Qt::AscendingOrder);
    // "a" is in Snare and Hat but not in Kick.
    EXPECT_EQ(library()->model()->rowCount(), 2);
    library()->setSelection({samples[1].id});
    library()->setInspectorShown(false);
    // Opens the question and leaves it unanswered, so the screen is left with a deletion pending.
    library()->requestDelete({samples[1].id});
    ASSERT_NE(library()->deleteDialog(), nullptr);

    content->setSelection(SidebarItem::set(set.id));
    // Made while All Samples is not shown: the screen has to pick up the change all the same.
    store().rename(samples[0].id, QStringLiteral("Kick Renamed"));
    content->setSelection(SidebarItem::allSamples());
    ASSERT_NE(library(), nullptr);
    samples::SampleTableModel *model = library()->model();
    // A new screen: no search, newest first, the edit made in the set editor shown.
    EXPECT_TRUE(library()->searchField()->text().isEmpty());
    EXPECT_EQ(model->sortColumn(), samples::SampleTableModel::addedColumn);
    EXPECT_EQ(model->sortOrder(), Qt::DescendingOrder);
    ASSERT_EQ(model->rowCount(), 3);
    // Row 2 is the oldest sample, Kick, under its new name. A sort by name left over would put
    // Snare there.
    EXPECT_EQ(model->index(2, samples::SampleTableModel::nameColumn).data().toString(),
              QStringLiteral("Kick Renamed"));
    EXPECT_TRUE(library()->selection().isEmpty());
    // The view's own selection is checked beside the table's, as clearing one need not clear the
    // other.
    EXPECT_TRUE(library()->table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(library()->isInspectorShown());
    // The question asked before leaving went with the screen, and deleted nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(library()->deleteDialog(), nullptr);
    EXPECT_EQ(store().samples().size(), 3u);
}
