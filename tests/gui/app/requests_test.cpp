/*
 * Checks that dialogs follow the requests held in the store. A test sets a value on `store()`,
 * then reads the matching dialog back through `app().presenters()`, mostly without running the
 * event loop in between, so the two must agree as soon as the setter returns. Closing works in
 * both directions: rejecting a sheet empties its request, and emptying the request closes the
 * sheet. With several windows open, `app().windows().server()` tells which one serves, and the
 * tests use the dialog's parent to see that it appeared there.
 */
#include "apptest.h"

#include "gui/common/windowgroup.h"
#include "gui/mainwindow/requestpresenters.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using RequestTest = tarnwick::testing::AppTest;

// Sets the slot alone and leaves the request's other fields as their defaults make them.
library::BackupRequest backupRequest(int slot)
{
    library::BackupRequest request;
    request.slot = slot;
    return request;
}

// Null counts as not up, so a `QPointer` whose dialog has been deleted gives the same answer as a
// dialog that is merely hidden.
[[gnu::noinline]] bool isUp(const QWidget *widget)
{
    return widget && widget->isVisible();
}

// Counts over the whole application rather than one window, as a dialog is a top-level widget even
// when it has a parent. A replaced sheet that is hidden but not yet deleted doesn't count.
int visibleDialogs(const char *name)
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            ++count;
    return count;
}

} // namespace

TEST_F(RequestTest, ASheetIsUpWhileItsRequestIsSet)
{
    start();
    MainWindow *window = openWindow();
    RequestPresenters &presenters = app().presenters();

    // One row for each kind of request, so that all of them go through the same steps. `name` is
    // both the trace label and the object name expected of the sheet, and `sheet` is a function
    // because the presenter's current dialog changes during a run.
    struct Case
    {
        const char *name;
        std::function<void()> request;
        std::function<bool()> isSet;
        std::function<void()> clear;
        std::function<QDialog *()> sheet;
    };
    const QUuid setID = store().sets().front().id;
    QTemporaryDir importFolder;
    // The closures capture by reference and run only in the loop below, so `setID`, `importFolder`
    // and `presenters` have to outlive this list.
    const std::vector<Case> cases = {
        {"CaptureView", [&] { store().setBackupRequest(backupRequest(3)); },
         [&] { return store().backupRequest().has_value(); }, [&] { store().setBackupRequest(std::nullopt); },
         [&] { return presenters.backupSheet(); }},
        {"SendView", [&] { store().setSendRequest(library::SendRequest{.setID = setID, .slots = std::nullopt}); },
         [&] { return store().sendRequest().has_value(); }, [&] { store().setSendRequest(std::nullopt); },
         [&] { return presenters.sendSheet(); }},
        {"FolderImportView",
         [&] { store().setFolderImportRequest(library::FolderImportRequest{.url = importFolder.path()}); },
         [&] { return store().folderImportRequest().has_value(); },
         [&] { store().setFolderImportRequest(std::nullopt); }, [&] { return presenters.folderImportSheet(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.request();
        // No events run between the request and this read: the sheet has to exist by the time the
        // setter returns.
        QDialog *sheet = c.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->objectName(), QLatin1String(c.name));
        EXPECT_TRUE(isUp(sheet));
        EXPECT_EQ(sheet->parentWidget(), window);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

        // Closing the sheet clears the request.
        sheet->reject();
        // Both sides are checked, as a request left set in the store would disagree with a
        // presenter that shows nothing.
        EXPECT_FALSE(c.isSet());
        EXPECT_EQ(c.sheet(), nullptr);

        // A repeat with a new id is presented again.
        c.request();
        // Held weakly because clearing the request may delete the dialog, and `shown` is still
        // read after that.
        QPointer<QDialog> shown = c.sheet();
        ASSERT_FALSE(shown.isNull());
        EXPECT_TRUE(isUp(shown));

        // A request cleared elsewhere closes its sheet.
        c.clear();
        EXPECT_EQ(c.sheet(), nullptr);
        EXPECT_FALSE(isUp(shown));
        // Delivers what closing the sheets has posted before the next kind of request starts.
        QCoreApplication::processEvents();
    }
}

TEST_F(RequestTest, ANewRequestReplacesTheSheetWithoutBeingCleared)
{
    start();
    openWindow();
    store().setBackupRequest(backupRequest(1));
    QPointer<QDialog> first = app().presenters().backupSheet();
    ASSERT_FALSE(first.isNull());

    // Kept in a variable so that the store can be compared with this very request. If closing the
    // first sheet cleared the request as a user's closing does, the store would be empty here
    // instead of holding `second`.
    const library::BackupRequest second = backupRequest(2);
    store().setBackupRequest(second);
    EXPECT_EQ(store().backupRequest(), second);
    ASSERT_NE(app().presenters().backupSheet(), nullptr);
    // Holds also if the first sheet is already deleted: `first.data()` is then null, and the line
    // above has ruled out null for the new one.
    EXPECT_NE(app().presenters().backupSheet(), first.data());
    EXPECT_FALSE(isUp(first));
    EXPECT_EQ(visibleDialogs("CaptureView"), 1);
}

TEST_F(RequestTest, SeveralWindowsServeEachRequestOnceInTheLastActiveWindow)
{
    start();
    MainWindow *first = openWindow();
    MainWindow *second = openWindow();
    // The window that opened last serves.
    EXPECT_EQ(app().windows().server(), second->content());

    store().setBackupRequest(backupRequest(4));
    // Two windows are open, so a count of 2 would mean that each of them had presented the
    // request.
    EXPECT_EQ(visibleDialogs("CaptureView"), 1);
    EXPECT_EQ(app().presenters().backupSheet()->parentWidget(), second);
    app().presenters().backupSheet()->reject();

    // Activation alone moves the serving role: `first` opened earlier, yet takes over from
    // `second` without any window closing.
    activate(first);
    EXPECT_EQ(app().windows().server(), first->content());
    store().setSendRequest(library::SendRequest{.setID = store().sets().front().id, .slots = std::set<int>{1, 2}});
    EXPECT_EQ(visibleDialogs("SendView"), 1);
    EXPECT_EQ(app().presenters().sendSheet()->parentWidget(), first);

    store().addImportError(QStringLiteral("a.wav: bad"));
    EXPECT_EQ(visibleDialogs("importErrorsAlert"), 1);
}

TEST_F(RequestTest, ClosingTheServingWindowClosesItsSheetAndHandsOverTheAlert)
{
    start();
    MainWindow *first = openWindow();
    MainWindow *second = openWindow();
    store().setBackupRequest(backupRequest(5));
    store().addImportError(QStringLiteral("b.wav: unreadable"));
    // The alert starts on the window about to close, otherwise finding it on `first` later would
    // prove no handover.
    ASSERT_EQ(app().presenters().importErrorsAlert()->parentWidget(), second);

    second->close();
    // Waits with the event loop running until the closed window has left the list, since the
    // checks on the new server depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().openWindows().size() == 1; }));
    EXPECT_EQ(app().windows().server(), first->content());
    // Closing the window closed its sheet...
    EXPECT_FALSE(store().backupRequest().has_value());
    // ...while the error lines wait for the window that is left.
    EXPECT_EQ(store().importErrors().size(), 1u);
    // Unlike a fresh request, the handed-over alert may come up later, so this waits for it
    // instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().presenters().importErrorsAlert() != nullptr; }));
    EXPECT_EQ(app().presenters().importErrorsAlert()->parentWidget(), first);
}

TEST_F(RequestTest, ErrorsAlertKeepsLinesAddedWhileItIsUp)
{
    start();
    openWindow();
    // Two failures in a row share one alert, with their lines joined by a newline in the order
    // they were added. The second name carries tags to show that they come through literally.
    store().addImportError(QStringLiteral("one.wav: first"));
    store().addImportError(QStringLiteral("<b>two</b>.wav: second"));
    QMessageBox *alert = app().presenters().importErrorsAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(visibleDialogs("importErrorsAlert"), 1);
    EXPECT_EQ(alert->text(), QStringLiteral("Some files couldn't be imported"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("one.wav: first\n<b>two</b>.wav: second"));
    // Names are shown as written, never as markup.
    auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    // The label is looked up by the object name Qt gives it inside the message box, so the lookup
    // is checked before the label is used.
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);

    store().addImportError(QStringLiteral("three.wav: third"));
    // The same pointer means that the open alert was extended, not replaced by another.
    EXPECT_EQ(app().presenters().importErrorsAlert(), alert);
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("\nthree.wav: third")));

    alert->button(QMessageBox::Ok)->click();
    // Pressing OK empties the stored lines too. Otherwise the next alert would repeat the first
    // three along with the fourth.
    EXPECT_TRUE(store().importErrors().empty());
    EXPECT_EQ(app().presenters().importErrorsAlert(), nullptr);

    // The next failure brings a new alert.
    store().addImportError(QStringLiteral("four.wav: fourth"));
    ASSERT_NE(app().presenters().importErrorsAlert(), nullptr);
    EXPECT_EQ(app().presenters().importErrorsAlert()->informativeText(), QStringLiteral("four.wav: fourth"));
}

TEST_F(RequestTest, SourceFocusSwitchesOnlyTheServingWindow)
{
    start();
    MainWindow *first = openWindow();
    MainWindow *second = openWindow();
    const QUuid set = store().sets().front().id;
    // Both windows start on the same set, so a switch in either one shows up. `second` opened last
    // and is therefore the one that serves.
    first->content()->setSelection(SidebarItem::set(set));
    second->content()->setSelection(SidebarItem::set(set));

    library::SourceAudio source;
    source.id = QUuid::createUuid();
    source.name = QStringLiteral("Field recording");
    store().setSources({source});
    // Set after the source itself is stored, so the focus names a source the store already holds.
    store().setSourceFocus(library::SourceFocus{.sourceID = source.id, .sampleID = std::nullopt});
    EXPECT_EQ(second->content()->selection(), SidebarItem::source(source.id));
    EXPECT_EQ(first->content()->selection(), SidebarItem::set(set));
    // The focus stays for the source editor to apply.
    EXPECT_TRUE(store().sourceFocus().has_value());
    EXPECT_EQ(second->content()->detail()->objectName(), QStringLiteral("SourceEditorView"));

    // Going back to none changes nothing.
    store().setSourceFocus(std::nullopt);
    EXPECT_EQ(second->content()->selection(), SidebarItem::source(source.id));
}
