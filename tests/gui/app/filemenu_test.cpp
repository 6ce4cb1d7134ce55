/*
 * Checks the File menu from two sides: what a window's menu bar shows (texts, keys, mnemonics) and
 * what the actions held by FileCommands do to the store when triggered. A request goes from the
 * action to the store and on to whoever takes it: the sidebar's folder chooser clears its request
 * as it opens, while the audio importer's flag stays set until it is closed. Tests call start()
 * before they touch app(), store() or a window. Most results are read right after the trigger,
 * without waiting, so the reaction has to be synchronous.
 */
#include "apptest.h"

#include "gui/sidebar/sidebarview.h"

#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/requestpresenters.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;
using namespace tarnwick::gui::sidebar;
using library::FolderPickerPurpose;

namespace {

using FileMenuTest = tarnwick::testing::AppTest;

// Matches the title with its ampersand, so moving the mnemonic to another letter makes this return
// nullptr.
QMenu *fileMenu(MainWindow *window)
{
    for (QAction *action : window->menuBar()->actions())
        if (action->menu() && action->text() == QStringLiteral("&File"))
            return action->menu();
    return nullptr;
}

// Every call draws a new id, so two folders with the same name are still different folders.
library::Folder folder(const QString &name)
{
    return {QUuid::createUuid(), name, std::nullopt};
}

} // namespace

TEST_F(FileMenuTest, ItemsInOrderWithTheirKeys)
{
    start();
    MainWindow *window = openWindow();
    QMenu *menu = fileMenu(window);
    ASSERT_NE(menu, nullptr);

    // A row with an empty title stands for a separator, and its keys are then ignored.
    struct Row
    {
        QString title;
        QString keys;
    };
    // Command reads Ctrl and Option reads Alt; shown in the desktop's own text.
    const std::vector<Row> expected = {
        {QStringLiteral("&New Window"), QStringLiteral("Ctrl+N")},
        {},
        {QStringLiteral("Import &Samples…"), QStringLiteral("Ctrl+Shift+I")},
        {QStringLiteral("Import Samples from &Folder…"), QStringLiteral("Ctrl+Alt+Shift+I")},
        {QStringLiteral("Import Source &Audio…"), QStringLiteral("Ctrl+Shift+L")},
        {QStringLiteral("&Export Library…"), QStringLiteral("Ctrl+Shift+E")},
        {},
        {QStringLiteral("&Bring Over Earlier Library…"), QString()},
        {QStringLiteral("Import Se&t Folder…"), QStringLiteral("Ctrl+Alt+I")},
        {},
        {QStringLiteral("Back &Up from Volca…"), QStringLiteral("Ctrl+Shift+B")},
        {},
        {QStringLiteral("&Close Window"), QStringLiteral("Ctrl+W")},
        {QStringLiteral("&Quit"), QStringLiteral("Ctrl+Q")},
    };
    const QList<QAction *> actions = menu->actions();
    // Fatal on a mismatch, because the loop below uses positions in the expected rows (14, four of
    // them separators) to index the actions and would run past the end of a shorter menu.
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        QAction *action = actions[qsizetype(i)];
        if (expected[i].title.isEmpty()) {
            EXPECT_TRUE(action->isSeparator());
            continue;
        }
        EXPECT_EQ(action->text(), expected[i].title);
        // An action without a shortcut gives an empty text, which equals the null string in the
        // row for the earlier library.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::NativeText), expected[i].keys);
    }
}

TEST_F(FileMenuTest, EachItemSetsItsRequestOnTheStore)
{
    start();
    gui::sidebar::SidebarView *sidebar = openWindow()->content()->sidebarView();
    FileCommands &commands = app().fileCommands();
    // The sidebar's folder chooser takes the request and clears it.
    const auto chooserTook = [&](const FolderPickerPurpose &purpose) {
        QFileDialog *chooser = sidebar->folderChooser();
        // Read before the chooser is rejected, since rejecting hides it and isVisible() would then
        // be false. The rejection below happens even when this check fails, so the next case does
        // not meet an open chooser.
        const bool took = !store().folderPicker() && sidebar->pickerPurpose() == purpose && chooser && chooser->isVisible();
        if (chooser)
            chooser->reject();
        return took;
    };

    // The effect is called once, after the trigger. For folder requests it also closes the
    // chooser, so a second call would return false.
    struct Case
    {
        const char *name;
        QAction *action;
        std::function<bool()> effect;
    };
    const std::vector<Case> cases = {
        {"import samples", commands.importSamples(),
         [&] { return store().isImporterPresented() && store().audioImportTarget() == library::AudioImportTarget::samples; }},
        {"import source audio", commands.importSourceAudio(),
         [&] { return store().isImporterPresented() && store().audioImportTarget() == library::AudioImportTarget::sources; }},
        {"samples from folder", commands.importSamplesFromFolder(), [&] { return chooserTook(FolderPickerPurpose::importSamples()); }},
        {"export library", commands.exportLibrary(),
         [&] { return chooserTook(FolderPickerPurpose::exportLibrary(std::nullopt)); }},
        {"earlier library", commands.bringOverEarlierLibrary(),
         [&] { return chooserTook(FolderPickerPurpose::importPreviousLibrary()); }},
        {"set folder", commands.importSetFolder(), [&] { return chooserTook(FolderPickerPurpose::importSet()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both requests are cleared so that no case passes on what the one before it left behind.
        // The first case leaves the importer presented, which would otherwise already satisfy half
        // of the second case's check.
        store().setFolderPicker(std::nullopt);
        store().setImporterPresented(false);
        // Triggering a disabled action does nothing, so this separates a disabled item from one
        // with the wrong effect. The earlier library item passes because the library is still
        // empty here.
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        EXPECT_TRUE(c.effect());
    }
}

TEST_F(FileMenuTest, ImportItemsOpenTheAudioDialogOnce)
{
    start();
    openWindow();
    app().fileCommands().importSourceAudio()->trigger();
    // No events are processed after the trigger, so the presenter has to open the dialog within
    // the store's change. The cast gives nullptr if it shows some other kind of dialog.
    auto *dialog = qobject_cast<QFileDialog *>(app().presenters().audioImporter());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Source Audio"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // Window modal blocks only the window the dialog belongs to, so other windows stay usable.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // Cancelling closes the request and leaves the target as it was.
    dialog->reject();
    EXPECT_FALSE(store().isImporterPresented());
    EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::sources);
    // The presenter must let go of the dialog by the time reject() returns, not when the object is
    // later deleted.
    EXPECT_EQ(app().presenters().audioImporter(), nullptr);
}

TEST_F(FileMenuTest, BackupAsksForSlotZeroOfTheFirstSetWithANewIdEachTime)
{
    start();
    openWindow();
    QAction *backup = app().fileCommands().backUpFromVolca();

    // Without any set the request is still made, only with no set id.
    store().setSets({});
    backup->trigger();
    ASSERT_TRUE(store().backupRequest().has_value());
    EXPECT_EQ(store().backupRequest()->slot, 0);
    EXPECT_EQ(store().backupRequest()->setID, std::nullopt);
    // Copied out now, because the second trigger replaces the request it is compared with.
    const QUuid first = store().backupRequest()->id;

    const auto a = library::SampleSet::make(QStringLiteral("A"));
    const auto b = library::SampleSet::make(QStringLiteral("B"));
    store().setSets({a, b});
    backup->trigger();
    EXPECT_EQ(store().backupRequest()->setID, a.id);
    EXPECT_NE(store().backupRequest()->id, first);
}

// The item's state is read straight after each change to the store, so it has to follow without an
// event loop turn. Each kind of content is added and, except for the last, removed again, which
// shows that the state is worked out from the present content and does not latch. No window is
// needed for this.
TEST_F(FileMenuTest, EarlierLibraryOnlyWhileTheLibraryIsEmpty)
{
    start();
    QAction *item = app().fileCommands().bringOverEarlierLibrary();
    // A fresh library holds one empty set.
    ASSERT_EQ(store().sets().size(), 1u);
    EXPECT_TRUE(item->isEnabled());

    store().setFolders({folder(QStringLiteral("Drums"))});
    EXPECT_FALSE(item->isEnabled());
    store().setFolders({});
    EXPECT_TRUE(item->isEnabled());

    // A copy: the store sees the edits to it only through setSets().
    library::SampleSet filled = store().sets().front();
    // No sample has this id, so it is the filled slot alone that makes the library count as not
    // empty.
    filled.slots[7] = QUuid::createUuid();
    store().setSets({filled});
    EXPECT_FALSE(item->isEnabled());
    filled.slots[7].reset();
    store().setSets({filled});
    EXPECT_TRUE(item->isEnabled());

    library::SourceAudio source;
    source.id = QUuid::createUuid();
    store().setSources({source});
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(FileMenuTest, ShortcutsWorkInEveryWindowOnTheOneStore)
{
    start();
    MainWindow *first = openWindow();
    MainWindow *second = openWindow();
    for (MainWindow *window : {first, second}) {
        // A key shortcut goes to the active window, so each window is activated before the keys
        // are sent.
        activate(window);
        QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        // The active window's folder chooser opens for it.
        gui::sidebar::SidebarView *sidebar = window->content()->sidebarView();
        // An empty request together with the purpose in this sidebar shows that this window took
        // it.
        EXPECT_EQ(store().folderPicker(), std::nullopt);
        EXPECT_EQ(sidebar->pickerPurpose(), FolderPickerPurpose::exportLibrary(std::nullopt));
        QFileDialog *chooser = sidebar->folderChooser();
        ASSERT_NE(chooser, nullptr);
        // Closed before the next window's turn, because an open chooser could keep the keys from
        // reaching it.
        chooser->reject();
    }
}

TEST_F(FileMenuTest, NewWindowOpensAnotherAtTheDefaultSize)
{
    start();
    MainWindow *window = openWindow();
    EXPECT_EQ(window->size(), MainWindow::kDefaultSize);
    EXPECT_EQ(window->content()->minimumSize(), MainWindow::kMinimumContentSize);
    QMenu *menu = fileMenu(window);
    // The first action is New Window, as the order test above establishes.
    menu->actions().front()->trigger();
    EXPECT_EQ(app().openWindows().size(), 2);
}

TEST_F(FileMenuTest, EveryMenuItemHasItsOwnMnemonic)
{
    start();
    MainWindow *window = openWindow();
    for (QAction *title : window->menuBar()->actions()) {
        ASSERT_NE(title->menu(), nullptr);
        SCOPED_TRACE(title->text().toStdString());
        // A new set for each menu: a letter may return in another menu, but not within the same
        // one.
        QSet<QChar> keys;
        for (QAction *action : title->menu()->actions()) {
            if (action->isSeparator())
                continue;
            const QString text = action->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            // Fails for a text with no ampersand, where indexOf() gives -1, and for one that ends
            // in it, where there is no letter to read.
            ASSERT_TRUE(amp >= 0 && amp + 1 < text.size()) << text.toStdString();
            // Lower case, since mnemonics ignore case: "Import &Samples…" gives s and "Import Se&t
            // Folder…" gives t, so the two do not clash.
            const QChar key = text.at(amp + 1).toLower();
            EXPECT_FALSE(keys.contains(key)) << text.toStdString();
            keys.insert(key);
        }
    }
}
