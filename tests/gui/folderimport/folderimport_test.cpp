// The folder import: its session's counts over hand-made scans, and the sheet
// scanning a real folder and importing it into a real store.
#include "gui/common/elidedcombobox.h"
#include "gui/folderimport/folderimportsession.h"
#include "gui/folderimport/folderimportsheet.h"

#include "library/librarystore.h"
#include "support/desktoplook.h"
#include "support/elidedbox.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/symboltheme.h"
#include "support/widgettesting.h"
#include "support/wavfactory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace tarnwick;
namespace support = tarnwick::testing;
using namespace tarnwick::gui;
using namespace tarnwick::gui::folderimport;
using tarnwick::testing::activateAndWait;
using tarnwick::testing::focusedName;
using archive::FolderScan;
using archive::REXImportMode;
using archive::ScannedFile;
using Kind = FolderImportSession::Phase::Kind;

namespace {

// Makes scanEnded public, so a test can hand the session a scan written by hand and get to the
// review without a disk or a background scan.
class TestSession : public FolderImportSession
{
public:
    using FolderImportSession::FolderImportSession;
    using FolderImportSession::scanEnded;
};

// Runs the event loop until the condition holds and returns false when time runs out. Sleeping
// alone wouldn't do, because results queued for this thread are delivered by its event loop. The
// condition is tested first, so one that already holds returns at once.
bool runUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    // The steady clock doesn't jump when the system time is changed, so neither does the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The 5 ms cap returns control even under a steady stream of events, so that the deadline
        // is still looked at.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Builds the record of a scanned file without touching the disk: "Kick.WAV" becomes "/in/Kick.WAV"
// with the extension "wav". With 100 bytes as the default, size totals can be read off the number
// of files.
ScannedFile file(const QString &path, double duration, qint64 frames = 1000, double rate = 44100,
                 std::optional<int> slices = std::nullopt, qint64 bytes = 100)
{
    // The extension is taken from the last part of the path, so a dot in a folder's name can't be
    // mistaken for it.
    const QString last = path.section(QLatin1Char('/'), -1);
    return ScannedFile{path, QStringLiteral("/in/") + path, last.section(QLatin1Char('.'), -1).toLower(), bytes,
                       duration, frames, rate, slices};
}

// A label that isn't there gives a marker text with its name, so the comparison fails with a
// readable message and not with a null pointer.
QString text(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

TEST(FolderImportSession, ImportListCountsAndDuplicates)
{
    TestSession session(QStringLiteral("/in"));
    // Before a scan has arrived the session answers with empty counts, so it can be asked at any
    // time.
    EXPECT_TRUE(session.extensionCounts().empty());
    EXPECT_EQ(session.sampleCount(), 0);
    EXPECT_FALSE(session.hasREX());

    FolderScan scan;
    scan.root = QStringLiteral("/in");
    // Each file brings an edge: an upper-case extension, a length exactly at the limit with a rate
    // ending in .5, a length just over it, a long loop of 8 slices, a loop without slices, and a
    // file that the manifest gives another name.
    scan.files = {
        file(QStringLiteral("Kick.WAV"), 0.5, 22050, 44100),
        file(QStringLiteral("Drums/Snare.wav"), 30.0, 500, 22050.5),
        file(QStringLiteral("long.aif"), 30.01),
        file(QStringLiteral("loop.rx2"), 40.0, 1000, 44100, 8),
        file(QStringLiteral("empty.rx2"), 1.0, 10, 44100, 0),
        file(QStringLiteral("renamed.wav"), 1.0, 700, 48000),
    };
    // The manifest entry is found by the file's path and names the sample "Clap", which then takes
    // the place of "renamed" in the duplicate key.
    scan.entries[QStringLiteral("renamed.wav")] = {QStringLiteral("renamed.wav"), QStringLiteral("Clap"), {}, {}};
    session.scanEnded(scan);
    EXPECT_EQ(session.phase().kind, Kind::review);
    // Every format found starts out enabled, with "WAV" and "wav" as one.
    EXPECT_EQ(session.enabledExtensions(), (QSet<QString>{"wav", "aif", "rx2"}));
    EXPECT_TRUE(session.hasREX());
    const auto counts = session.extensionCounts();
    ASSERT_EQ(counts.size(), 3u);
    // The format with the most files comes first: three wav files of 100 bytes each, then two rx2
    // files.
    EXPECT_EQ(counts[0], (FolderImportSession::ExtensionCount{"wav", 3, 300}));
    EXPECT_EQ(counts[1], (FolderImportSession::ExtensionCount{"rx2", 2, 200}));

    // Default 30 s: a file exactly at the limit takes part; the long file and
    // the long loop don't; an empty loop counts 1 as a whole loop.
    struct Case
    {
        std::optional<double> limit;
        REXImportMode mode;
        qint64 files;
        qint64 samples;
    };
    // At 30 s, whole loops leave Kick, Snare, empty.rx2 and renamed.wav. As slices, loop.rx2 comes
    // in despite its 40 s, since the limit doesn't apply to slices: 3 plain files + 8 + 0. In both
    // mode the limit applies again. Without a limit that mode counts 4 plain files, 8 slices and
    // the loop itself, and 1 for the empty loop. At 5 s Kick, empty.rx2 and renamed.wav remain.
    for (const Case &c : std::vector<Case>{
             {30.0, REXImportMode::loop, 4, 4},
             {30.0, REXImportMode::slices, 5, 3 + 8 + 0},
             {30.0, REXImportMode::both, 4, 3 + 1},
             {std::nullopt, REXImportMode::both, 6, 4 + 9 + 1},
             {5.0, REXImportMode::loop, 3, 3},
         }) {
        session.setMaxSeconds(c.limit);
        session.setRexMode(c.mode);
        EXPECT_EQ(qint64(session.importList().size()), c.files) << int(c.mode);
        EXPECT_EQ(session.sampleCount(), c.samples) << int(c.mode);
    }

    // Keys: the name lower-cased (the manifest's name when it has one), the
    // frames and the rate rounded half away from zero.
    session.setMaxSeconds(std::nullopt);
    session.setRexMode(REXImportMode::slices);
    // Four files match. Snare's 22050.5 becomes 22051, and loop.rx2 counts once by its whole-loop
    // key although it would be imported as 8 slices. The key made from the file name "renamed"
    // must not add a fifth, since the manifest's name is the one that counts.
    const QSet<QString> known{QStringLiteral("kick|22050|44100"), QStringLiteral("snare|500|22051"),
                              QStringLiteral("clap|700|48000"), QStringLiteral("loop|1000|44100"),
                              QStringLiteral("renamed|700|48000")};
    EXPECT_EQ(session.duplicateCount(known), 4);
    // Unticking a format takes its files out of the counts, not out of what was found.
    session.setExtensionEnabled(QStringLiteral("rx2"), false);
    // The loop's match goes with its format: 4 - 1 = 3.
    EXPECT_EQ(session.duplicateCount(known), 3);
    // Kick, Snare, long.aif and renamed.wav are left; without a limit the long file takes part.
    EXPECT_EQ(session.sampleCount(), 4);
    EXPECT_EQ(session.extensionCounts().size(), 3u);
    EXPECT_TRUE(session.hasREX());
    session.setSkipDuplicates(false);
    // With skipping off nothing is treated as a duplicate, though the keys still match.
    EXPECT_EQ(session.duplicateCount(known), 0);
}

TEST(FolderImportSession, ExpectedImportsNeverGoBelowZero)
{
    // An empty loop imported as slices makes no sample, but its whole-loop
    // key still counts as a duplicate.
    TestSession session(QStringLiteral("/in"));
    FolderScan scan;
    scan.root = QStringLiteral("/in");
    scan.files = {file(QStringLiteral("empty.rx2"), 1.0, 10, 44100, 0)};
    session.scanEnded(scan);
    session.setRexMode(REXImportMode::slices);
    const QSet<QString> known{QStringLiteral("empty|10|44100")};
    ASSERT_EQ(session.sampleCount(), 0);
    ASSERT_EQ(session.duplicateCount(known), 1);
    // 0 samples less 1 duplicate would be -1, which would show up as a negative number in the
    // sheet's texts.
    EXPECT_EQ(session.expectedImports(known), 0);
    session.setRexMode(REXImportMode::both);
    // In both mode the empty loop makes 1 sample, and its own duplicate takes that away again.
    EXPECT_EQ(session.expectedImports(known), 0);
    session.setSkipDuplicates(false);
    // With skipping off the duplicate count is 0, so the one sample is expected after all.
    EXPECT_EQ(session.expectedImports(known), 1);
}

TEST(FolderImportTexts, FinishedScreenLines)
{
    EXPECT_EQ(FolderImportView::importedLine(1), QStringLiteral("1 sample imported."));
    // Zero takes the plural and still gets a line, whereas zero duplicates give an empty text.
    EXPECT_EQ(FolderImportView::importedLine(0), QStringLiteral("0 samples imported."));
    EXPECT_EQ(FolderImportView::duplicatesLine(0), QString());
    EXPECT_EQ(FolderImportView::duplicatesLine(1), QStringLiteral("1 skipped because it's already in your library."));
    EXPECT_EQ(FolderImportView::duplicatesLine(4), QStringLiteral("4 skipped because they're already in your library."));
    // The first number is the recordings linked and the second how many of those were in the
    // library before. Each has its own singular wording.
    EXPECT_EQ(FolderImportView::sourcesParagraph(1, 1),
              QStringLiteral("1 source recording linked, so samples cut from it can be adjusted. One was already in "
                             "your library and reused."));
    EXPECT_EQ(FolderImportView::sourcesParagraph(3, 2),
              QStringLiteral("3 source recordings linked, so samples cut from them can be adjusted. 2 were already in "
                             "your library and reused."));
    EXPECT_EQ(FolderImportView::sourcesParagraph(2, 0),
              QStringLiteral("2 source recordings linked, so samples cut from them can be adjusted."));

    std::vector<QString> lines;
    // Two more than the line lists. The first ten are joined by semicolons, each without its
    // closing full stop, and the other two become "and 2 more".
    for (int i = 1; i <= 12; ++i)
        lines.push_back(QStringLiteral("f%1.wav: Bad.").arg(i));
    QStringList first10;
    for (int i = 1; i <= 10; ++i)
        first10 << QStringLiteral("f%1.wav: Bad").arg(i);
    EXPECT_EQ(FolderImportView::failureLine(lines),
              QStringLiteral("Couldn't import: ") + first10.join(QStringLiteral("; ")) + QStringLiteral(" and 2 more."));
    // Exactly ten, the most that are listed by name, so there must be no "and 0 more".
    lines.resize(10);
    EXPECT_EQ(FolderImportView::failureLine(lines),
              QStringLiteral("Couldn't import: ") + first10.join(QStringLiteral("; ")) + QStringLiteral("."));
    // One full stop is taken off at most: "Odd.." keeps one, and a text without any stays as it
    // is.
    EXPECT_EQ(FolderImportView::failureLine({QStringLiteral("a.wav: Odd.."), QStringLiteral("b.wav: none")}),
              QStringLiteral("Couldn't import: a.wav: Odd.; b.wav: none."));
}

// Gives each test a fresh folder to import from and a fresh store in a folder of its own. The
// sheet isn't opened in SetUp, because some tests open it on a scan made by hand and others fill
// the store or set up a theme first.
class FolderImportSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString in = input.path();
        support::AudioSpec spec;
        // At 8000 frames a second the 800 and 1600 frames below last 0.1 s and 0.2 s, well under
        // every length limit.
        spec.sampleRate = 8000;
        support::writeAudio(in + QStringLiteral("/a.wav"), 800, spec, support::ramp);
        // The subfolder has to exist before a file can be written into it; it later shows that the
        // folder structure is carried over.
        QDir(in).mkpath(QStringLiteral("Drums"));
        support::writeAudio(in + QStringLiteral("/Drums/b.wav"), 1600, spec, support::ramp);
        // 7.2 s.
        support::writeAudio(in + QStringLiteral("/long.wav"), 57600, spec, support::ramp);
        // The .nkx file is of a kind that gets a row of its own as unreadable, while the .txt file
        // is only counted as ignored.
        support::writeFile(in + QStringLiteral("/kit.nkx"), QByteArray("not audio"));
        support::writeFile(in + QStringLiteral("/notes.txt"), QByteArray("hello"));
    }

    // The view takes over the session, so from here on tests reach it through view->session(). A
    // session that already has its scan shows the review straight away; otherwise the sheet starts
    // by scanning.
    FolderImportView *open(std::unique_ptr<FolderImportSession> session)
    {
        view = std::make_unique<FolderImportView>(std::move(session), store);
        view->open();
        return view.get();
    }

    FolderImportView *openOnInput()
    {
        open(std::make_unique<FolderImportSession>(input.path()));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::review; }));
        return view.get();
    }

    // Gives null when the sheet has no such button, so tests of pages that come and go check the
    // pointer first.
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QLatin1String(name)); }

    QTemporaryDir input;
    QTemporaryDir libraryFolder;
    // Members are destroyed in reverse order: the view goes first, then the store it works on, and
    // the temporary folders last. Moving the view above the store would leave it with a dead store
    // for a moment.
    support::TestStore store{libraryFolder.path()};
    std::unique_ptr<FolderImportView> view;
};

TEST_F(FolderImportSheetTest, ReviewOfAScannedFolder)
{
    openOnInput();
    const QString folder = QFileInfo(input.path()).fileName();
    // All five files are counted as scanned, the unreadable and the ignored one included.
    EXPECT_EQ(view->session().scanned(), 5);

    auto *formats = view->findChild<QWidget *>(QStringLiteral("formatsSection"));
    ASSERT_NE(formats, nullptr);
    auto *wav = view->findChild<QCheckBox *>(QStringLiteral("format.wav"));
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->text(), QStringLiteral(".wav"));
    EXPECT_TRUE(wav->isChecked());
    // Only the start is compared, because the files' total size follows the dot.
    EXPECT_TRUE(text(view.get(), "formatCount.wav").startsWith(QStringLiteral("3 files \u00B7 ")));
    auto *nkx = view->findChild<QWidget *>(QStringLiteral("unsupported.nkx"));
    ASSERT_NE(nkx, nullptr);
    // The search starts at the row, as the names "name" and "count" are general ones that other
    // rows may use too.
    EXPECT_EQ(text(nkx, "name"), QStringLiteral("Kontakt sample container"));
    EXPECT_EQ(text(nkx, "count"), QStringLiteral("1 file, can't be read"));
    // Parts that don't apply to this scan aren't built at all, so the lookup itself has to come
    // back empty.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("noAudioFiles")), nullptr);
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("rexSection")), nullptr);
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("sourcesSection")), nullptr);

    // Default limit 30 s: everything goes.
    EXPECT_EQ(text(view.get(), "willImport"), QStringLiteral("3 samples"));
    EXPECT_EQ(button("importButton")->text(), QStringLiteral("Import 3 Samples"));
    EXPECT_TRUE(button("importButton")->isVisibleTo(view.get()));
    // This label exists from the start and is hidden while unneeded, so its visibility is checked
    // and not its presence.
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("overLimit"))->isVisibleTo(view.get()));

    // 5 seconds leaves the 7.2 s file out.
    auto *limit = view->findChild<QComboBox *>(QStringLiteral("lengthLimit"));
    ASSERT_EQ(limit->count(), 6);
    EXPECT_EQ(limit->currentText(), QStringLiteral("30 seconds"));
    EXPECT_EQ(limit->itemText(5), QStringLiteral("No limit"));
    // Index 0 is the 5 second limit and index 5 is none at all, which the session holds as an
    // empty optional.
    limit->setCurrentIndex(0);
    EXPECT_EQ(view->session().maxSeconds(), 5.0);
    // The longest file lasts 7.2 s and is shown as 0:08: the length is rounded up to whole
    // seconds.
    EXPECT_EQ(text(view.get(), "overLimit"), QStringLiteral("1 file is longer and will be skipped (longest 0:08)."));
    EXPECT_EQ(button("importButton")->text(), QStringLiteral("Import 2 Samples"));
    limit->setCurrentIndex(5);
    EXPECT_EQ(view->session().maxSeconds(), std::nullopt);
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("overLimit"))->isVisibleTo(view.get()));

    // Unticking the only readable format takes the button away; Cancel stays.
    wav->click();
    EXPECT_FALSE(view->session().enabledExtensions().contains(QStringLiteral("wav")));
    EXPECT_FALSE(button("importButton")->isVisibleTo(view.get()));
    EXPECT_EQ(text(view.get(), "willImport"), QStringLiteral("0 samples"));
    auto *reviewPage = view->findChild<QWidget *>(QStringLiteral("reviewPage"));
    // The search starts at the review page, so that a Cancel button on another page of the sheet
    // can't answer for it.
    EXPECT_TRUE(reviewPage->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isVisibleTo(view.get()));
    // Ticks the format again, so the rest of the test works on the full review.
    wav->click();

    // Destinations: the new folder and the top level, then the library's folders.
    auto *destination = view->findChild<QComboBox *>(QStringLiteral("destination"));
    ASSERT_EQ(destination->count(), 2);
    EXPECT_EQ(destination->itemText(0), QStringLiteral("New folder \u201C") + folder + QStringLiteral("\u201D"));
    EXPECT_EQ(destination->itemText(1), QStringLiteral("Top level of the library"));
    // The folders are made while the sheet is open, so the picker has to follow the store's
    // changes.
    const QUuid a = store.createFolder(QStringLiteral("A"));
    store.createFolder(QStringLiteral("B"), a);
    const QUuid c = store.createFolder(QStringLiteral("C"));
    // Three folders add four entries. The folders begin at index 3, so an index here is not simply
    // the folder's number plus 2.
    ASSERT_EQ(destination->count(), 6);
    EXPECT_EQ(destination->itemText(3), QStringLiteral("A"));
    // A subfolder comes right after its parent, indented by three spaces, and before the next
    // top-level folder.
    EXPECT_EQ(destination->itemText(4), QStringLiteral("   B"));
    EXPECT_EQ(destination->itemText(5), QStringLiteral("C"));
    destination->setCurrentIndex(5);
    EXPECT_EQ(view->session().destination(), archive::ImportDestination::existing(c));
    destination->setCurrentIndex(0);
    EXPECT_EQ(view->session().destination(), archive::ImportDestination::newFolder());

    const QList<QLabel *> formatsFooter = formats->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : formatsFooter)
        texts << label->text();
    // The one other file is notes.txt, which gives the singular wording. The .nkx file isn't
    // counted there because it has its own row.
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Untick formats you don't want. Kontakt .nki/.nkm files are instrument settings, not audio; .nkx containers "
        "are usually encrypted. Their audio, if it's loose .ncw or .wav files, is listed above. 1 other file (a "
        "preset, document or image) was ignored.")))
        << texts.join(QLatin1Char('\n')).toStdString();
}

// A kind of file that can't be read is marked with the theme's symbol for an
// unreadable file, not with a window's close button.
TEST_F(FolderImportSheetTest, AnUnreadableKindShowsTheThemesUnreadableSymbol)
{
    // Set up before the sheet opens, so the sheet's icons are looked up in this theme. Both
    // symbols are on offer, so a wrong choice is reported by its name and not as a missing icon.
    const support::SymbolTheme theme({QStringLiteral("emblem-unreadable"), QStringLiteral("window-close")});
    openOnInput();
    auto *nkx = view->findChild<QWidget *>(QStringLiteral("unsupported.nkx"));
    ASSERT_NE(nkx, nullptr);
    // The row's other labels hold text, so the one with a picture is the symbol.
    const QLabel *symbol = nullptr;
    for (const QLabel *label : nkx->findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            symbol = label;
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(theme.shownIn(symbol->pixmap()).value_or(QStringLiteral("our own drawing")),
              QStringLiteral("emblem-unreadable"));
}

TEST_F(FolderImportSheetTest, ImportLandsInTheLibraryAndSkipsDuplicates)
{
    // "a" is in the library already: same name, frames and rate.
    support::wait(store.importFiles({input.path() + QStringLiteral("/a.wav")}));
    ASSERT_EQ(store.samples().size(), 1u);

    openOnInput();
    const QString folder = QFileInfo(input.path()).fileName();
    // Three files less the one that is already there.
    EXPECT_EQ(text(view.get(), "willImport"), QStringLiteral("2 samples"));
    EXPECT_EQ(text(view.get(), "alreadyInLibrary"), QStringLiteral("1 skipped"));
    EXPECT_EQ(button("importButton")->text(), QStringLiteral("Import 2 Samples"));
    view->findChild<QCheckBox *>(QStringLiteral("skipDuplicates"))->click();
    EXPECT_EQ(text(view.get(), "willImport"), QStringLiteral("3 samples"));
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("alreadyInLibrary"))->isVisibleTo(view.get()));
    // Skipping is turned on again, because the import below depends on it: "a" must not come in
    // twice.
    view->findChild<QCheckBox *>(QStringLiteral("skipDuplicates"))->click();

    button("importButton")->click();
    // The phase changes within the click itself, before the event loop has run again.
    EXPECT_EQ(view->session().phase().kind, Kind::importing);
    // The total counts the duplicate too: it's a measure of progress, not of new samples. That is
    // why imported() also ends at 3 below, while the finished screen speaks of 2.
    EXPECT_EQ(view->session().importTotal(), 3);
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::finished; }));
    EXPECT_FALSE(view->session().hasWork());
    EXPECT_EQ(view->session().imported(), 3);

    EXPECT_EQ(text(view.get(), "finishedTitleText"), QStringLiteral("Import finished"));
    EXPECT_EQ(text(view.get(), "importedLine"), QStringLiteral("2 samples imported."));
    EXPECT_EQ(text(view.get(), "duplicatesLine"), QStringLiteral("1 skipped because it's already in your library."));
    EXPECT_EQ(text(view.get(), "undoHint"), QStringLiteral("To undo, use Remove Import on \u201C") + folder +
                                                 QStringLiteral("\u201D in the sidebar's Imports section."));
    // Without failures or source recordings these lines aren't built at all.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("failureLine")), nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("sourcesLine")), nullptr);

    // The new folder named after the scanned one, "Drums" below it.
    ASSERT_EQ(store.samples().size(), 3u);
    // The store lists folders of all levels together, so the new one is found by its name and by
    // having no parent.
    std::optional<QUuid> root;
    for (const library::Folder &f : store.folders())
        if (f.name == folder && !f.parentID)
            root = f.id;
    ASSERT_TRUE(root);
    const std::vector<library::Folder> below = store.childFolders(root);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below.front().name, QStringLiteral("Drums"));
    // Each sample must also have its file in the library. "b" belongs in Drums and "long" in the
    // new folder; "a" came in before the sheet was opened, so its folder isn't checked.
    for (const library::Sample &sample : store.samples()) {
        EXPECT_TRUE(QFile::exists(store.samplesFolderPath() + QLatin1Char('/') + sample.fileName)) << sample.fileName.toStdString();
        if (sample.name == QStringLiteral("b")) {
            EXPECT_EQ(sample.folderID, below.front().id);
        }
        if (sample.name == QStringLiteral("long")) {
            EXPECT_EQ(sample.folderID, root);
        }
    }
    // The direct import of "a" left no entry here, so the one import is the sheet's.
    EXPECT_EQ(store.imports().size(), 1u);

    // Done closes the sheet; the folder access ends.
    QPushButton *done = button("doneButton");
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->isDefault());
    done->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->session().accessing());
}

TEST_F(FolderImportSheetTest, ClosingWhileScanningDropsTheScan)
{
    open(std::make_unique<FolderImportSession>(input.path()));
    // Checked straight after opening, before the event loop gets a chance to deliver the scan's
    // result.
    EXPECT_EQ(text(view.get(), "scanningTitle"),
              QStringLiteral("Scanning \u201C") + QFileInfo(input.path()).fileName() + QStringLiteral("\u201D\u2026"));
    EXPECT_TRUE(view->session().hasWork());
    EXPECT_TRUE(view->session().accessing());
    button("cancelButton")->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->session().accessing());
    // However long the scan takes, its result never arrives.
    QThreadPool::globalInstance()->waitForDone();
    // The worker finishes first and the events are run after that. The other way round, a late
    // result would stay in the queue and the checks below would pass without having tested
    // anything.
    QCoreApplication::processEvents();
    // A dropped scan leaves the phase as it was; there is no separate state for it.
    EXPECT_EQ(view->session().phase().kind, Kind::scanning);
    EXPECT_FALSE(view->session().scan());
    // No second scan.
    view->session().start();
    EXPECT_FALSE(view->session().scan());
}

TEST_F(FolderImportSheetTest, StopKeepsWhatWasImported)
{
    openOnInput();
    button("importButton")->click();
    QPushButton *stop = button("stopButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(text(view.get(), "importingTitle"),
              QStringLiteral("Importing from \u201C") + QFileInfo(input.path()).fileName() + QStringLiteral("\u201D"));
    // Escape doesn't leave a running import; only Stop stops it.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->isVisible());
    stop->click();
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::finished; }));
    // The phase carries the result once it's finished, so it's read after the wait.
    const archive::LibraryImportResult result = *view->session().phase().result;
    EXPECT_TRUE(result.cancelled);
    // How far the import gets before the stop is a matter of timing, so no exact number is
    // expected. The count only has to be below 3 and agree with the store and the finished screen.
    EXPECT_LT(result.imported, 3);
    EXPECT_EQ(qint64(store.samples().size()), result.imported);
    EXPECT_EQ(text(view.get(), "finishedTitleText"), QStringLiteral("Import stopped"));
    EXPECT_EQ(text(view.get(), "importedLine"), FolderImportView::importedLine(result.imported));
    // Covers both outcomes: a hint when at least one sample came in, and none when there is
    // nothing to undo.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("undoHint")) != nullptr, result.imported >= 1);
}

// The import button goes as the import starts: the focus goes to Stop, the
// importing screen's one button, and on to Done at the end.
TEST_F(FolderImportSheetTest, EachScreenHandsTheFocusToItsButton)
{
    openOnInput();
    // An ASSERT inside a helper leaves just the helper; this macro ends the test as well, since
    // the focus checks need an active window.
    ASSERT_NO_FATAL_FAILURE(activateAndWait(view.get()));
    QPushButton *import = button("importButton");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(focusedName(view.get()), "importButton");
    std::string whileImporting;
    // The focus is noted inside the signal because it moves on when the import ends. Slots run in
    // the order they were connected, so this one comes after those connected while the view was
    // being built.
    QObject::connect(&view->session(), &FolderImportSession::phaseChanged, view.get(), [&] {
        if (view->session().phase().kind == Kind::importing)
            whileImporting = focusedName(view.get());
    });
    // A key press and not click(), so the button is used through the focus it has and then loses
    // as its page goes.
    QTest::keyClick(import, Qt::Key_Space);
    EXPECT_EQ(whileImporting, "stopButton");
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::finished; }));
    EXPECT_EQ(focusedName(view.get()), "doneButton");
}

TEST_F(FolderImportSheetTest, ReviewOfREXSourcesAndUnreadableFiles)
{
    auto session = std::make_unique<TestSession>(QStringLiteral("/in/Loops"));
    FolderScan scan;
    scan.root = QStringLiteral("/in/Loops");
    scan.files = {file(QStringLiteral("beat.rx2"), 12.0, 1000, 44100, 6), file(QStringLiteral("hit.wav"), 1.0)};
    // 24 files, and one more is put in at index 3, which makes the 25 of the title.
    for (int i = 0; i < 24; ++i)
        scan.unreadable.push_back(QStringLiteral("bad%1.m4a").arg(i));
    // The upper-case ending must still bring up the remark about .ncw files, so the comparison
    // can't depend on case.
    scan.unreadable.insert(scan.unreadable.begin() + 3, QStringLiteral("Drums/Kick.NCW"));
    scan.unsupported = {{QStringLiteral("rex"), 2}, {QStringLiteral("sxt"), 1}};
    scan.otherCount = 3;
    // One manifest entry is enough for the sheet to say that names and tags will be restored.
    scan.entries[QStringLiteral("hit.wav")] = {QStringLiteral("hit.wav"), QStringLiteral("Hit"), {}, {}};
    // Source recordings are kept apart from the files and don't count towards the samples. Their
    // lengths and sizes differ so that the longest can be told apart.
    scan.sources = {file(QStringLiteral("Source Audio/jam.wav"), 125.5, 1000, 44100, std::nullopt, 1500000),
                    file(QStringLiteral("Source Audio/take.wav"), 61.25, 1000, 44100, std::nullopt, 500000)};
    // Has to happen before the session is moved into open(): afterwards this pointer is empty, and
    // the view hands out the base type, where scanEnded can't be reached.
    session->scanEnded(scan);
    open(std::move(session));
    EXPECT_EQ(view->session().phase().kind, Kind::review);
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("reviewPage"))->isVisible());

    EXPECT_EQ(text(view.get(), "unreadableTitle"),
              QStringLiteral("25 files couldn't be opened and will be skipped (some are .ncw files that may be "
                             "encrypted)."));
    const QStringList help = view->findChild<QWidget *>(QStringLiteral("unreadable"))->toolTip().split(QLatin1Char('\n'));
    // The tooltip stops at 20 of the 25 names. Because of the file put in at index 3 the later
    // ones shift by one, so the last is bad18 and not bad19.
    ASSERT_EQ(help.size(), 20);
    EXPECT_EQ(help[3], QStringLiteral("Drums/Kick.NCW"));
    EXPECT_EQ(help[19], QStringLiteral("bad18.m4a"));
    EXPECT_EQ(text(view->findChild<QWidget *>(QStringLiteral("unsupported.sxt")), "name"),
              QStringLiteral("Reason NN-XT patch"));
    QStringList labels;
    for (QLabel *label : view->findChild<QWidget *>(QStringLiteral("formatsSection"))->findChildren<QLabel *>())
        labels << label->text();
    // Each unsupported kind found brings its own sentence: "rex" the one on REX support and "sxt"
    // the one on Reason. Nothing is said about Kontakt formats, as none were found.
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "Untick formats you don't want. REX support isn't installed in this build, so .rx2/.rex files can't be read. "
        "Reason and ReCycle formats need exporting to WAV from Reason first. 3 other files (presets, documents, "
        "images) were ignored.")))
        << labels.join(QLatin1Char('\n')).toStdString();

    // REX loops: the 12 s loop counts against a 5 s limit except as slices.
    auto *rex = view->findChild<QComboBox *>(QStringLiteral("rexMode"));
    ASSERT_NE(rex, nullptr);
    EXPECT_EQ(rex->itemText(0), QStringLiteral("Whole loops"));
    EXPECT_EQ(rex->itemText(1), QStringLiteral("Individual slices"));
    EXPECT_EQ(rex->itemText(2), QStringLiteral("Both"));
    view->findChild<QComboBox *>(QStringLiteral("lengthLimit"))->setCurrentIndex(0);
    // The loop lasts exactly 12.0 s and reads 0:12, so rounding up leaves whole seconds alone.
    EXPECT_EQ(text(view.get(), "overLimit"), QStringLiteral("1 file is longer and will be skipped (longest 0:12)."));
    EXPECT_EQ(view->importButtonTitle(), QStringLiteral("Import 1 Samples"));
    rex->setCurrentIndex(1);
    EXPECT_EQ(view->session().rexMode(), REXImportMode::slices);
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("overLimit"))->isVisibleTo(view.get()));
    // The loop comes back as 6 slices, since the limit doesn't apply to them, and hit.wav makes 7.
    EXPECT_EQ(text(view.get(), "willImport"), QStringLiteral("7 samples"));

    // Source recordings.
    auto *sources = view->findChild<QCheckBox *>(QStringLiteral("includeSources"));
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->text(), QStringLiteral("Import 2 source recordings"));
    EXPECT_TRUE(sources->isChecked());
    sources->click();
    EXPECT_FALSE(view->session().includeSources());
    // 125.5 s is 2 minutes and 5.5 seconds, and it wins over the other recording's 61.25 s. Only
    // the end is compared because the total size stands before it.
    EXPECT_TRUE(text(view.get(), "sourcesSize").endsWith(QStringLiteral(" \u00B7 2:05.500 longest")))
        << text(view.get(), "sourcesSize").toStdString();
    EXPECT_EQ(text(view.get(), "manifestNote"),
              QStringLiteral("This folder was exported from Tarnwick, so names and tags will be restored."));
}

TEST_F(FolderImportSheetTest, AFileThatFailsIsReportedInRed)
{
    auto session = std::make_unique<TestSession>(input.path());
    FolderScan scan;
    scan.root = input.path();
    ScannedFile gone = file(QStringLiteral("gone.wav"), 1.0);
    // The helper places files under "/in/", so the path is set by hand to a name in the real
    // folder at which no file exists.
    gone.url = input.path() + QStringLiteral("/gone.wav");
    scan.files = {gone};
    session->scanEnded(scan);
    open(std::move(session));
    ASSERT_EQ(view->importButtonTitle(), QStringLiteral("Import 1 Samples"));
    view->session().runImport(store);
    // A second call starts nothing.
    view->session().runImport(store);
    // The total is still 1 after two calls, and nothing is done yet, as the event loop hasn't run
    // since.
    EXPECT_EQ(text(view.get(), "importCount"), QStringLiteral("0 of 1 samples"));
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::finished; }));
    const archive::LibraryImportResult result = *view->session().phase().result;
    // A file that can't be read is noted and the import still ends normally; it counts neither as
    // a cancelled import nor as a sample.
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(text(view.get(), "finishedTitleText"), QStringLiteral("Import finished"));
    EXPECT_EQ(text(view.get(), "importedLine"), QStringLiteral("0 samples imported."));
    EXPECT_EQ(text(view.get(), "failureLine"), FolderImportView::failureLine(result.failed));
    EXPECT_TRUE(text(view.get(), "failureLine").startsWith(QStringLiteral("Couldn't import: gone.wav")));
    // Nothing was imported, so there is nothing to undo.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("undoHint")), nullptr);
    EXPECT_TRUE(store.samples().empty());
    EXPECT_EQ(tarnwick::testing::ownDisabledColors(view.get()), QStringList()) << "the red line looks disabled when it is";
}

TEST_F(FolderImportSheetTest, ImportingKeepsItsMarginsAndFinishedTextsKeepTheirLines)
{
    // Twelve files that are gone by the time they're imported: a failure
    // line long enough to wrap over several lines.
    auto session = std::make_unique<TestSession>(input.path());
    FolderScan scan;
    scan.root = input.path();
    for (int i = 0; i < 12; ++i) {
        ScannedFile gone = file(QStringLiteral("a sample with a long name number %1.wav").arg(i), 1.0);
        // Points into the real folder, where none of these files exists, so all twelve fail.
        gone.url = input.path() + QLatin1Char('/') + gone.relativePath;
        scan.files.push_back(gone);
    }
    session->scanEnded(scan);
    open(std::move(session));
    // The smallest size leaves the least room, which is where margins and wrapped texts give way
    // first.
    view->resize(view->minimumSize());
    view->session().runImport(store);
    ASSERT_EQ(view->session().phase().kind, Kind::importing);
    // Layout changes wait in the queue as LayoutRequest events. Sending just these settles the
    // geometry without delivering the import's progress, so the sheet stays on the importing
    // screen while it's measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // 24 on every side of the heading, the bar and the count.
    for (const char *name : {"importingTitle", "importProgress", "importCount"}) {
        SCOPED_TRACE(name);
        auto *widget = view->findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(widget, nullptr);
        // The widgets may sit several levels deep, so their positions are converted to the sheet's
        // coordinates before they're compared with its edges.
        const QRect inSheet(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
        EXPECT_EQ(inSheet.left(), 24);
        EXPECT_GE(inSheet.top(), 24);
        EXPECT_LE(inSheet.bottom(), view->height() - 24);
    }
    auto *bar = view->findChild<QWidget *>(QStringLiteral("importProgress"));
    // The point at x = width() lies just past the bar's last pixel, so what remains to the sheet's
    // edge is exactly the margin. Only the bar is held to this, since it has to fill the width.
    EXPECT_EQ(bar->mapTo(view.get(), QPoint(bar->width(), 0)).x(), view->width() - 24);

    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::finished; }));
    ASSERT_EQ(view->session().phase().result->failed.size(), 12u);
    for (const QSize size : {view->minimumSize(), QSize(600, 640)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        ASSERT_TRUE(runUntil([&] { return view->size() == size; }));
        // The sheet can have its new size before the labels have been given new heights for that
        // width, so the layout gets a little more time.
        QTest::qWait(20);
        EXPECT_EQ(support::clippedWrappingLabels(view.get()), QStringList());
    }
}

TEST_F(FolderImportSheetTest, AFolderWithNothingReadable)
{
    // The fixture's own folder holds readable files, so this test brings one with a single
    // unreadable file and opens the sheet on it directly.
    QTemporaryDir other;
    support::writeFile(other.path() + QStringLiteral("/kit.nkx"), QByteArray("x"));
    view = std::make_unique<FolderImportView>(std::make_unique<FolderImportSession>(other.path()), store);
    view->open();
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Kind::review; }));
    EXPECT_EQ(text(view.get(), "noAudioFiles"), QStringLiteral("No audio files this app can read were found."));
    // The escaped dot keeps the pattern to names such as "format.wav" and away from others that
    // merely begin with "format".
    EXPECT_TRUE(view->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^format\\."))).isEmpty());
    EXPECT_FALSE(button("importButton")->isVisibleTo(view.get()));
    // With nothing to import there is no title at all, rather than one that speaks of 0 samples.
    EXPECT_EQ(view->importButtonTitle(), QString());
}

} // namespace

// At the desktop's larger fonts a destination of a name too long for the
// sheet, made while it shows, is shown whole where the sheet grows to it and
// else cut short with an ellipsis, never a letter cut in half.
TEST_F(FolderImportSheetTest, ADestinationTooLongForThePickerEndsInAnEllipsis)
{
    const QString longName =
        QStringLiteral("Jam Session Recordings From The Old Rehearsal Room, Second Evening, Late Set");
    // Counts the passes in which the name was cut. If it fitted whole at both sizes, the ellipsis
    // would never have been tested, and the check at the end reports that.
    int cut = 0;
    for (const qreal points : {12.0, 14.0}) {
        SCOPED_TRACE(points);
        // Put on before the sheet opens, so the sheet is built and measured with the larger font.
        const tarnwick::testing::WearingLook look({points, tarnwick::testing::palettes().front()});
        openOnInput();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        auto *destination = view->findChild<QComboBox *>(QStringLiteral("destination"));
        ASSERT_NE(destination, nullptr);
        store.createFolder(longName);
        // The second pass adds another folder of the same name. findText returns the first match,
        // which is just as long and serves equally well.
        destination->setCurrentIndex(destination->findText(longName));
        ASSERT_EQ(destination->currentText(), longName);
        // Lets the sheet and the picker settle at their new sizes before the text is examined.
        QCoreApplication::processEvents();
        if (tarnwick::testing::expectWholeOrCutWithEllipsis(destination))
            ++cut;
        // The look is a local and ends with this pass, while the view belongs to the fixture. The
        // sheet is therefore closed here, before the font changes back, and the next pass builds a
        // new one.
        view.reset();
    }
    EXPECT_GT(cut, 0) << "the name is too long for the sheet";
}
