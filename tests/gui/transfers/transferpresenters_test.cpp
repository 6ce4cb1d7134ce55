// The library export, the set export, the set-import result and the
// folder-import request, served by the application's window over a real store.
#include "gui/app/apptest.h"

#include "gui/mainwindow/requestpresenters.h"
#include "gui/transfers/exportprogressview.h"
#include "gui/transfers/librarytransferpresenter.h"
#include "gui/transfers/settransferpresenter.h"

#include "support/wavfactory.h"

#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;
using namespace tarnwick::gui::transfers;

namespace {

// Out of line, so the compiler doesn't see a null it can't rule out.
[[gnu::noinline]] bool isUp(const QWidget *widget)
{
    // The null test lets callers pass a QPointer whose sheet has been deleted, so "hidden" and
    // "gone" both count as not up.
    return widget && widget->isVisible();
}

// Runs the real application and drives it through its store. A test calls start() and
// openWindow(), sets a request on the store, and then looks at what the presenters put up. The
// helpers make samples, find widgets by object name, confirm the file dialog and list what was
// written.
class TransferTest : public tarnwick::testing::AppTest
{
protected:
    // Imports a short WAV file as a sample named after `name`; its id.
    QUuid addSample(const QString &name)
    {
        const QString file = path(QStringLiteral("in/") + name + QStringLiteral(".wav"));
        QDir().mkpath(QFileInfo(file).path());
        // A ramp from 0 to 0.49 that repeats every 50 frames, so the file holds real signal and
        // not silence.
        tarnwick::testing::writeAudio(file, 300, {}, [](qint64 frame, int) { return float(frame % 50) / 100.0f; });
        // The import is asynchronous; without the wait the new sample might not be in the store
        // when its id is read below.
        tarnwick::testing::wait(store().importFiles({file}));
        EXPECT_FALSE(store().samples().empty());
        // The newest sample is taken to be the last one. An empty store gives a null id after a
        // non-fatal failure, because ASSERT macros can't be used in a function that returns a
        // value.
        return store().samples().empty() ? QUuid() : store().samples().back().id;
    }

    LibraryTransferPresenter &libraryTransfer() { return app().presenters().libraryTransfer(); }
    SetTransferPresenter &setTransfer() { return app().presenters().setTransfer(); }

    template <typename T>
    static T *child(QWidget *parent, const char *name)
    {
        // Searches the whole tree below the parent, not just its direct children. A null parent
        // gives null, as does a name that isn't found.
        return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // Picks `target` in the exporter and confirms.
    static void choose(QFileDialog *exporter, const QString &target)
    {
        // A fatal assertion leaves only this helper; the test that called it carries on with its
        // next line.
        ASSERT_NE(exporter, nullptr);
        exporter->setDirectory(QFileInfo(target).path());
        exporter->selectFile(QFileInfo(target).fileName());
        // Typed, as the user would.
        if (auto *name = exporter->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(target).fileName());
        // Makes sure that the dialog resolved the folder and the name to exactly this one path
        // before it is confirmed.
        ASSERT_EQ(exporter->selectedFiles(), QStringList({target}));
        // QFileDialog::accept() is protected, while QDialog declares it public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(exporter)->accept();
    }

    static QStringList filesBelow(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(folder).relativeFilePath(it.next());
        // QDirIterator promises no order, so sorting keeps the lists in failure messages stable.
        files.sort();
        return files;
    }
};

TEST_F(TransferTest, LibraryExportIsWrittenAndShownUntilDone)
{
    start();
    QWidget *window = openWindow();
    addSample(QStringLiteral("Kick"));
    addSample(QStringLiteral("Snare"));
    const QString destination = path(QStringLiteral("out"));
    // The picked folder is there already: the export goes inside it.
    QDir().mkpath(destination);

    store().setLibraryExportRequest(library::LibraryExportRequest{.destination = destination, .folderID = std::nullopt});
    // Taken at once.
    EXPECT_FALSE(store().libraryExportRequest().has_value());
    // The presenter reacts inside the setter, so the job and its sheet can be checked without
    // running the event loop. Only the writing itself is waited for, further down.
    ASSERT_TRUE(libraryTransfer().exportJob().has_value());
    ExportProgressView *sheet = libraryTransfer().exportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(isUp(sheet));
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_EQ(sheet->job().total, 2);
    EXPECT_EQ(child<QLabel>(sheet, "exportTitle")->text(),
              QStringLiteral("Exporting \u201C") + sheet->job().name + QStringLiteral("\u201D"));

    // The result is nested: the optional is filled once the export has ended, and the value inside
    // says whether it succeeded. That is why the path below is read with two dereferences.
    QTRY_VERIFY(sheet->job().result.has_value());
    ASSERT_TRUE(sheet->job().result->has_value()) << sheet->job().result->error().toStdString();
    const QString written = **sheet->job().result;
    // The export made its own folder below the destination, so the path shown is the new folder
    // and not the one that was picked.
    EXPECT_EQ(QFileInfo(written).path(), destination);
    EXPECT_EQ(sheet->done(), 2);
    EXPECT_EQ(child<QLabel>(sheet, "exportCount")->text(), QStringLiteral("2 of 2 files"));
    EXPECT_EQ(child<QLabel>(sheet, "finishedLabel")->text(), QStringLiteral("Exported 2 samples"));
    EXPECT_TRUE(child<QLabel>(sheet, "finishedLabel")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "exportPath")->text(), written);
    EXPECT_EQ(child<QLabel>(sheet, "includesText")->text(), ExportProgressView::includesText(0));
    const QStringList files = filesBelow(written);
    EXPECT_TRUE(files.contains(QStringLiteral("volca-library.json"))) << files.join(u' ').toStdString();
    EXPECT_EQ(files.filter(QStringLiteral(".wav")).size(), 2) << files.join(u' ').toStdString();

    // "Show in File Manager" leaves the sheet open.
    QString revealed;
    // Replaces what the button does with a recorder, so the test sees the folder it is given and
    // no file manager is opened.
    sheet->setReveal([&](const QString &folder) { revealed = folder; });
    child<QPushButton>(sheet, "showButton")->click();
    EXPECT_EQ(revealed, written);
    EXPECT_TRUE(isUp(sheet));

    // Escape doesn't close it; Return is "Done", which does.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(isUp(sheet));
    // Being the default button is what lets Return, sent to the sheet and not to the button,
    // trigger "Done".
    EXPECT_TRUE(child<QPushButton>(sheet, "doneButton")->isDefault());
    QTest::keyClick(sheet, Qt::Key_Return);
    // Closing the sheet drops the job as well, so nothing is left over for the next export.
    EXPECT_FALSE(libraryTransfer().exportJob().has_value());
    EXPECT_EQ(libraryTransfer().exportSheet(), nullptr);
}

TEST_F(TransferTest, LibraryExportOfNothingAndAFailedExport)
{
    start();
    openWindow();

    // An empty library: the bar still has a total, and the export is written.
    const QString destination = path(QStringLiteral("out"));
    // Unlike in the other library exports here, the test doesn't create the destination folder
    // first.
    store().setLibraryExportRequest(library::LibraryExportRequest{.destination = destination, .folderID = std::nullopt});
    ExportProgressView *sheet = libraryTransfer().exportSheet();
    ASSERT_NE(sheet, nullptr);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so the bar gets
    // 1 although the label truthfully says 0 files.
    EXPECT_EQ(child<QProgressBar>(sheet, "exportProgress")->maximum(), 1);
    EXPECT_EQ(child<QLabel>(sheet, "exportCount")->text(), QStringLiteral("0 of 0 files"));
    QTRY_VERIFY(sheet->job().result.has_value());
    ASSERT_TRUE(sheet->job().result->has_value());
    EXPECT_EQ(child<QLabel>(sheet, "finishedLabel")->text(), QStringLiteral("Exported 0 samples"));
    EXPECT_TRUE(QFileInfo::exists(**sheet->job().result + QStringLiteral("/volca-library.json")));
    child<QPushButton>(sheet, "doneButton")->click();
    EXPECT_EQ(libraryTransfer().exportSheet(), nullptr);

    // A destination that is a file can't take a folder: the error is shown.
    addSample(QStringLiteral("Kick"));
    const QString blocked = path(QStringLiteral("blocked"));
    // A plain file now sits at the path where the export needs a folder.
    ASSERT_TRUE(tarnwick::testing::writeFile(blocked, "not a folder"));
    store().setLibraryExportRequest(library::LibraryExportRequest{.destination = blocked, .folderID = std::nullopt});
    sheet = libraryTransfer().exportSheet();
    ASSERT_NE(sheet, nullptr);
    QTRY_VERIFY(sheet->job().result.has_value());
    // Fatal, because error() may be read only when there is no value.
    ASSERT_FALSE(sheet->job().result->has_value());
    EXPECT_TRUE(child<QLabel>(sheet, "failedTitle")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "failedTitle")->text(), QStringLiteral("Export failed"));
    EXPECT_EQ(child<QLabel>(sheet, "exportError")->text(), sheet->job().result->error());
    EXPECT_FALSE(sheet->job().result->error().isEmpty());
    // The failed state has a button of its own, and it has to become the default for Return to
    // close the sheet.
    EXPECT_TRUE(child<QPushButton>(sheet, "closeButton")->isDefault());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(libraryTransfer().exportSheet(), nullptr);
    EXPECT_FALSE(libraryTransfer().exportJob().has_value());
}

TEST_F(TransferTest, ASecondLibraryExportReplacesTheFirstSheet)
{
    start();
    openWindow();
    addSample(QStringLiteral("Kick"));
    const QString destination = path(QStringLiteral("out"));
    QDir().mkpath(destination);

    store().setLibraryExportRequest(library::LibraryExportRequest{.destination = destination, .folderID = std::nullopt});
    // A QPointer turns null if the sheet is deleted. A plain pointer would dangle once the second
    // request has replaced it.
    QPointer<ExportProgressView> first = libraryTransfer().exportSheet();
    ASSERT_TRUE(first);
    // Copied now, since the first sheet may no longer exist when the two ids are compared.
    const QUuid firstID = first->job().id;
    store().setLibraryExportRequest(library::LibraryExportRequest{.destination = destination, .folderID = std::nullopt});
    ExportProgressView *second = libraryTransfer().exportSheet();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_NE(second->job().id, firstID);
    EXPECT_FALSE(isUp(first));
    EXPECT_TRUE(isUp(second));

    // Both writes finish; only the one shown reports, and both folders exist.
    QTRY_VERIFY(second->job().result.has_value());
    // The first export isn't cancelled when its sheet goes, and may end after the second, so its
    // folder is waited for too. Both share a destination and still get separate folders.
    QTRY_COMPARE(QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(libraryTransfer().exportJob()->id, second->job().id);
}

TEST_F(TransferTest, SetExportWritesThePickedFolder)
{
    start();
    withFullSet();
    openWindow();
    const QUuid setID = store().createSet(QStringLiteral("Drums/Live: 2"));
    // The samples go to positions 0 and 5, with a gap between them; exactly two WAV files are
    // expected all the same.
    ASSERT_TRUE(store().assign(addSample(QStringLiteral("Kick")), 0, setID));
    ASSERT_TRUE(store().assign(addSample(QStringLiteral("Snare")), 5, setID));

    // The second round shows that a finished export leaves nothing behind that would keep the same
    // set from being exported again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        store().setExportSetID(setID);
        EXPECT_FALSE(store().exportSetID().has_value());
        // The slash and the colon, which file names can't hold on some systems, each become a
        // hyphen, while the space stays. The name is there at once, before the dialog.
        EXPECT_EQ(setTransfer().exportName(), QStringLiteral("Drums-Live- 2"));
        // The set is prepared asynchronously and the dialog comes up only afterwards, so it has to
        // be waited for.
        QTRY_VERIFY(setTransfer().exporter() != nullptr);
        QFileDialog *exporter = setTransfer().exporter();
        EXPECT_TRUE(isUp(exporter));
        EXPECT_TRUE(setTransfer().exportDocument().has_value());

        const QString target = path(QStringLiteral("Exported %1").arg(round));
        choose(exporter, target);
        // Confirming the dialog writes the folder before accept() returns: the dialog and the
        // document are gone and the files are there, without any waiting.
        EXPECT_EQ(setTransfer().exporter(), nullptr);
        EXPECT_FALSE(setTransfer().exportDocument().has_value());
        EXPECT_EQ(setTransfer().errorAlert(), nullptr);
        const QStringList files = filesBelow(target);
        EXPECT_TRUE(files.contains(QStringLiteral("volca-set.json"))) << files.join(u' ').toStdString();
        EXPECT_EQ(files.filter(QStringLiteral(".wav")).size(), 2) << files.join(u' ').toStdString();
    }

    // A destination already there is never replaced: the failure is said.
    store().setExportSetID(setID);
    QTRY_VERIFY(setTransfer().exporter() != nullptr);
    // This file exists because addSample() wrote it as the source of the first import.
    choose(setTransfer().exporter(), path(QStringLiteral("in/Kick.wav")));
    QMessageBox *alert = setTransfer().errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Set Transfer"));
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't export the set: \u201CKick.wav\u201D already exists."));
    EXPECT_FALSE(setTransfer().exportDocument().has_value());
    // Dismissing the alert has to clear the message too, or the presenter would still hold an
    // error that nobody sees.
    alert->button(QMessageBox::Ok)->click();
    EXPECT_EQ(setTransfer().errorAlert(), nullptr);
    EXPECT_FALSE(setTransfer().errorMessage().has_value());
}

TEST_F(TransferTest, SetExportFailuresUseOneAlert)
{
    start();
    withFullSet();
    openWindow();

    // Proposed names from the set's name.
    const QUuid dots = store().createSet(QStringLiteral("..."));
    ASSERT_TRUE(store().assign(addSample(QStringLiteral("Kick")), 0, dots));
    store().setExportSetID(dots);
    // A name made up only of dots gives no usable file name, so a fixed one is proposed instead.
    EXPECT_EQ(setTransfer().exportName(), QStringLiteral("Volca Set"));
    QTRY_VERIFY(setTransfer().exporter() != nullptr);
    // Cancelling isn't a failure: the prepared document is dropped and no alert appears.
    setTransfer().exporter()->reject();
    EXPECT_EQ(setTransfer().exporter(), nullptr);
    EXPECT_FALSE(setTransfer().exportDocument().has_value());
    EXPECT_EQ(setTransfer().errorAlert(), nullptr);

    // No set: nothing at all.
    store().setExportSetID(QUuid::createUuid());
    EXPECT_FALSE(store().exportSetID().has_value());
    // Gives work that is already queued a chance to run; otherwise the checks for "nothing" could
    // pass just because it was too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(setTransfer().errorAlert(), nullptr);
    EXPECT_EQ(setTransfer().exporter(), nullptr);

    // An empty set.
    const QUuid empty = store().createSet(QStringLiteral("Empty"));
    store().setExportSetID(empty);
    // An empty set is refused before any preparation starts, so the alert is there as soon as the
    // request is set.
    QMessageBox *alert = setTransfer().errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Set Transfer"));
    EXPECT_EQ(alert->text(), QStringLiteral("This set has no samples to export."));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_EQ(setTransfer().errorAlert(), nullptr);
    EXPECT_EQ(setTransfer().exporter(), nullptr);

    // A sample whose file is gone: the preparation fails.
    const QUuid broken = store().createSet(QStringLiteral("Broken"));
    const QUuid lost = addSample(QStringLiteral("Lost"));
    ASSERT_TRUE(store().assign(lost, 0, broken));
    const auto sample = std::find_if(store().samples().begin(), store().samples().end(),
                                     [&](const library::Sample &s) { return s.id == lost; });
    // Removed behind the store's back, after the sample was assigned: the store still lists it,
    // and the loss shows only when the export reads the file.
    ASSERT_TRUE(QFile::remove(*store().sampleFilePath(*sample)));
    store().setExportSetID(broken);
    QTRY_VERIFY(setTransfer().errorAlert() != nullptr);
    EXPECT_TRUE(setTransfer().errorAlert()->text().startsWith(QStringLiteral("Couldn't prepare the export: ")))
        << setTransfer().errorAlert()->text().toStdString();
    // Only the prefix is fixed. The reason after it may vary, so the test asks just that there is
    // one.
    EXPECT_GT(setTransfer().errorAlert()->text().size(), QStringLiteral("Couldn't prepare the export: ").size());
    EXPECT_EQ(setTransfer().exporter(), nullptr);
    // Closes the alert without its button, as Escape does; this has to clear the message just as
    // OK does.
    setTransfer().errorAlert()->reject();
    EXPECT_FALSE(setTransfer().errorMessage().has_value());
}

TEST_F(TransferTest, ImportResultAlertClearsTheSummary)
{
    start();
    QWidget *window = openWindow();
    archive::ImportSummary summary;
    summary.setName = QStringLiteral("Breaks");
    summary.placedInSet = 2;
    summary.missing = {QStringLiteral("c.wav")};
    // The alert is tied to the summary both ways: setting one puts the alert up, and closing the
    // alert clears the summary from the store.
    store().setImportSummary(summary);
    QMessageBox *alert = setTransfer().importAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(isUp(alert));
    EXPECT_EQ(alert->parentWidget(), window);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Imported \u201CBreaks\u201D"));
    // Compared with the function that builds the text, so this checks that the alert uses it and
    // not how it is worded.
    EXPECT_EQ(alert->informativeText(), SetTransferPresenter::describe(summary));

    // A newer summary replaces the one shown.
    archive::ImportSummary newer;
    newer.setName = QStringLiteral("Pads");
    store().setImportSummary(newer);
    alert = setTransfer().importAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Imported \u201CPads\u201D"));

    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(store().importSummary().has_value());
    EXPECT_EQ(setTransfer().importAlert(), nullptr);
}

TEST_F(TransferTest, FolderImportSheetIsUpWhileItsRequestIsSet)
{
    start();
    QWidget *window = openWindow();

    // The sheet the main window plugs in.
    store().setFolderImportRequest(library::FolderImportRequest{.url = path(QStringLiteral("in"))});
    QDialog *sheet = libraryTransfer().folderImportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(isUp(sheet));
    EXPECT_EQ(sheet->parentWidget(), window);
    // Rejecting the sheet has to clear the request in the store, since the sheet is meant to be up
    // exactly while a request is set.
    sheet->reject();
    EXPECT_FALSE(store().folderImportRequest().has_value());
    EXPECT_EQ(libraryTransfer().folderImportSheet(), nullptr);

    // A factory gets the request and the store; a newer request gets a new sheet.
    std::vector<QString> asked;
    // Takes the place of the factory used above. It notes each request's path, which shows that it
    // is called once for each request and in what order.
    libraryTransfer().setFolderImportSheetFactory(
        [&](const library::FolderImportRequest &request, library::LibraryStore &, QWidget *parent) {
            asked.push_back(request.url);
            // The window passed in becomes the parent, so the dialog is deleted with it at the
            // latest.
            auto *dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("FolderImportView"));
            return dialog;
        });
    store().setFolderImportRequest(library::FolderImportRequest{.url = QStringLiteral("/a")});
    // Held in a QPointer because the next request takes this sheet down and may delete it.
    QPointer<QDialog> first = libraryTransfer().folderImportSheet();
    store().setFolderImportRequest(library::FolderImportRequest{.url = QStringLiteral("/b")});
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_FALSE(isUp(first));
    ASSERT_NE(libraryTransfer().folderImportSheet(), nullptr);
    // Taking down the old sheet must not count as the user cancelling, or it would clear the
    // request that has just replaced its own.
    EXPECT_TRUE(store().folderImportRequest().has_value());

    // Cleared elsewhere: the sheet goes.
    store().setFolderImportRequest(std::nullopt);
    EXPECT_EQ(libraryTransfer().folderImportSheet(), nullptr);
}

} // namespace
