/*
 * Runs audio imports from the menu action through the file dialog to the samples, recordings and
 * error messages in the store. The fixture writes short files into an "in" folder, and choose()
 * picks them by name in the dialog that a triggered action has opened, so the trigger must come
 * first. An import may still be running when the dialog has closed, which is why the tests wait on
 * the store's counts and its importing flag before they look at results. Text saved under a .wav
 * name serves as input that fails.
 */
#include "apptest.h"

#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/requestpresenters.h"
#include "support/wavfactory.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <cmath>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

class ImporterTest : public tarnwick::testing::AppTest
{
protected:
    // The tone swings between -0.5 and 0.5, with a full wave about every 126 frames (2π / 0.05).
    // Files must be written before choose() names them, since the dialog accepts only existing
    // ones.
    QString wav(const QString &name)
    {
        QDir().mkpath(path(QStringLiteral("in")));
        return tarnwick::testing::writeAudio(path(QStringLiteral("in/") + name), 400, {},
                                             [](qint64 frame, int) { return float(std::sin(frame * 0.05) * 0.5); });
    }

    // Chooses the files in the open audio dialog, as the user would.
    void choose(const QStringList &names)
    {
        auto *dialog = qobject_cast<QFileDialog *>(app().presenters().audioImporter());
        // A fatal check here ends only choose(); the calling test goes on.
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(path(QStringLiteral("in")));
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        // The dialog reads several names from one text when each is in quotes, as in "good.wav"
        // "bad.wav". A single name is passed bare.
        dialog->selectFile(names.size() == 1 ? names.front() : quoted.join(QLatin1Char(' ')));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
        EXPECT_FALSE(store().isImporterPresented());
    }
};

library::Folder folder(const QString &name)
{
    return {QUuid::createUuid(), name, std::nullopt};
}

} // namespace

TEST_F(ImporterTest, SamplesLandInTheFolderShownInTheWindow)
{
    start();
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    wav(QStringLiteral("one.wav"));
    wav(QStringLiteral("two.wav"));
    wav(QStringLiteral("three.wav"));
    ContentView *content = openWindow()->content();

    // The folder is the one the new sample should have. Only a selected folder gives one; all
    // samples and a tag leave it empty.
    struct Case
    {
        SidebarItem selection;
        QString file;
        std::optional<QUuid> folder;
    };
    const std::vector<Case> cases = {
        {SidebarItem::folder(drums.id), QStringLiteral("one.wav"), drums.id},
        {SidebarItem::allSamples(), QStringLiteral("two.wav"), std::nullopt},
        {SidebarItem::tagged(QStringLiteral("chosen")), QStringLiteral("three.wav"), std::nullopt},
    };
    std::size_t count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Set before the import starts, because the target folder comes from what the window
        // shows.
        content->setSelection(c.selection);
        app().fileCommands().importSamples()->trigger();
        choose({c.file});
        ++count;
        // Samples of earlier cases stay in the store, so the awaited count grows from 1 to 3 and
        // the newest sample is the last one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().samples().size() == count; }));
        const library::Sample &sample = store().samples().back();
        EXPECT_EQ(sample.name, QFileInfo(c.file).completeBaseName());
        EXPECT_EQ(sample.folderID, c.folder);
        // The selection gives no tag.
        EXPECT_EQ(std::count(sample.tags.begin(), sample.tags.end(), QStringLiteral("chosen")), 0);
    }
    // The last sample can appear before the import is marked as finished, so the test waits for
    // that too before it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().isImporting(); }));
}

TEST_F(ImporterTest, SeveralFilesAndTheirFailuresInOneAlert)
{
    start();
    wav(QStringLiteral("good.wav"));
    QDir().mkpath(path(QStringLiteral("in")));
    for (const char *name : {"bad.wav", "worse.wav"}) {
        QFile file(path(QStringLiteral("in/")) + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }
    openWindow();
    app().fileCommands().importSamples()->trigger();
    choose({QStringLiteral("good.wav"), QStringLiteral("bad.wav"), QStringLiteral("worse.wav")});
    // Waits for both conditions, as the flag alone would not show that both failures have been
    // recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().isImporting() && store().importErrors().size() == 2; }));
    // The good file is kept although the other two failed.
    EXPECT_EQ(store().samples().size(), 1u);
    QMessageBox *alert = app().presenters().importErrorsAlert();
    ASSERT_NE(alert, nullptr);
    const QStringList lines = alert->informativeText().split(QLatin1Char('\n'));
    // Fatal, because the next checks index both lines. They also expect the failures in the order
    // the files were chosen.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("bad.wav: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("worse.wav: ")));
    // Confirming the alert must clear the errors in the store at once, with no wait before the
    // check.
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(store().importErrors().empty());
}

TEST_F(ImporterTest, SourceAudioOpensOneRecordingOrShowsSeveral)
{
    start();
    wav(QStringLiteral("long.wav"));
    wav(QStringLiteral("longer.wav"));
    QDir().mkpath(path(QStringLiteral("in")));
    {
        // The block closes the file, and so writes out its content, before any import reads it.
        QFile file(path(QStringLiteral("in/broken.wav")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }
    ContentView *content = openWindow()->content();

    struct Case
    {
        QStringList files;
        std::size_t recordings;
        // A function, because the id of a new recording is known only after its import.
        std::function<std::optional<SidebarItem>()> selection;
    };
    // The recordings are running totals: 1, then 1 + 2 = 3, then still 3 after the failure.
    // Importing long.wav a second time makes another recording and does not reuse the first.
    const std::vector<Case> cases = {
        // Exactly one new recording: its editor opens.
        {{QStringLiteral("long.wav")}, 1, [&] { return SidebarItem::source(store().sources().back().id); }},
        // Several: the recordings are shown together.
        {{QStringLiteral("long.wav"), QStringLiteral("longer.wav")}, 3, [] { return SidebarItem::sources(); }},
        // None made (the one file fails): the selection stays.
        {{QStringLiteral("broken.wav")}, 3, [] { return SidebarItem::sources(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        app().fileCommands().importSourceAudio()->trigger();
        ASSERT_EQ(store().audioImportTarget(), library::AudioImportTarget::sources);
        choose(c.files);
        // The target goes back to samples at once, whatever the dialog chose.
        EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::samples);
        // In the last case the total is 3 from the start, so only the importing flag can hold this
        // wait back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store().isImporting() && store().sources().size() == c.recordings; }));
        // Waited for separately, since the selection may change only after the import has
        // finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->selection() == c.selection(); }));
    }
    EXPECT_TRUE(store().samples().empty());
    ASSERT_EQ(store().importErrors().size(), 1u);
    EXPECT_TRUE(store().importErrors().front().startsWith(QStringLiteral("broken.wav: ")));
}

// The filters come from a static function, so no started application is needed. They are joined
// because a pattern may stand in any of them.
TEST_F(ImporterTest, FilterNamesEveryReadableKind)
{
    const QString filter = RequestPresenters::audioFileFilters().join(QLatin1Char(';'));
    for (const char *pattern : {"*.wav", "*.aiff", "*.flac", "*.mp3", "*.ogg", "*.ncw", "*.rx2", "*.rex"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
}
