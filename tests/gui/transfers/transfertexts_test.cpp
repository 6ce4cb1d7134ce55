// The texts of the export and import-result screens, and the folder a set
// export is written as.
#include "gui/transfers/exportprogressview.h"
#include "gui/transfers/setfolderdocument.h"
#include "gui/transfers/settransferpresenter.h"

#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::transfers;

namespace {

// The first argument counts every exported file, recordings included, so the samples are what is
// left after taking the recordings away: a total of 5 with 2 recordings reads as 3 samples and 2
// source recordings.
TEST(ExportTexts, FinishedLineCountsSamplesApartFromRecordings)
{
    struct Case
    {
        qint64 total;
        qint64 sources;
        QString line;
    };
    // The rows cover each noun's singular and plural on its own, since one can be singular while
    // the other is plural: 3 and 1 give "2 samples and 1 source recording". Zero takes the plural,
    // and with no recordings the second half of the sentence is dropped.
    for (const Case &c : std::vector<Case>{
             {0, 0, QStringLiteral("Exported 0 samples")},
             {1, 0, QStringLiteral("Exported 1 sample")},
             {3, 0, QStringLiteral("Exported 3 samples")},
             {3, 1, QStringLiteral("Exported 2 samples and 1 source recording")},
             {2, 1, QStringLiteral("Exported 1 sample and 1 source recording")},
             {5, 2, QStringLiteral("Exported 3 samples and 2 source recordings")},
         }) {
        // The loop runs on after a mismatch, so the two counts are printed to tell which row
        // failed.
        EXPECT_EQ(ExportProgressView::finishedLine(c.total, c.sources), c.line) << c.total << " " << c.sources;
    }
    // The argument is the number of source recordings. With none, the promise about linked samples
    // must not appear, as there is nothing to link them to.
    EXPECT_EQ(ExportProgressView::includesText(0),
              QStringLiteral("Includes volca-library.json, which restores names and tags when you import this "
                             "folder again."));
    EXPECT_EQ(ExportProgressView::includesText(1),
              QStringLiteral("Includes volca-library.json, which restores names and tags, and keeps samples linked "
                             "to their source recordings, when you import this folder again."));
    // The noun follows the total and has no singular form, so one file still reads "1 of 1 files".
    EXPECT_EQ(ExportProgressView::countLine(0, 0), QStringLiteral("0 of 0 files"));
    EXPECT_EQ(ExportProgressView::countLine(1, 1), QStringLiteral("1 of 1 files"));
}

// A paragraph with nothing to report is left out along with its blank line. The placed count and
// the closing advice stay in all four summaries, even when nothing was placed.
TEST(ImportResultTexts, DescribeBuildsItsParagraphsInOrder)
{
    const QString closing =
        QStringLiteral("You can remove everything this import added from the Imports section of the sidebar.");

    archive::ImportSummary one;
    one.placedInSet = 1;
    EXPECT_EQ(SetTransferPresenter::describe(one),
              QStringLiteral("1 sample placed in the set, under Imports in your library.\n\n") + closing);

    // Fills all the optional parts at once, which pins their order: recordings, extras, missing
    // files, unreadable files, protected slots, then the closing advice.
    archive::ImportSummary all;
    all.placedInSet = 12;
    all.sources = 2;
    all.extras = {QStringLiteral("a.wav"), QStringLiteral("b.wav")};
    all.missing = {QStringLiteral("c.wav")};
    // This reason already ends in a full stop, and the paragraph must not gain a second one.
    all.failed = {QStringLiteral("d.wav: The file contains no audio.")};
    // Slot numbers are padded to two digits, so 3 is shown as 03 while 17 stays as it is.
    all.protectedSlots = {3, 17};
    EXPECT_EQ(SetTransferPresenter::describe(all),
              QStringLiteral("12 samples placed in the set, under Imports in your library.\n\n"
                             "2 source recordings linked under Source Audio, so the samples cut from them can be "
                             "adjusted.\n\n"
                             "Added to the library but not the set: a.wav, b.wav.\n\n"
                             "Missing from the folder, so their slots are empty: c.wav.\n\n"
                             "Couldn't be read: d.wav: The file contains no audio.\n\n"
                             "Slot 03, 17 is protected on your Volca and won't be sent.\n\n") +
                  closing);

    archive::ImportSummary mixed;
    mixed.placedInSet = 0;
    // A single recording changes the end of the sentence too: samples are cut from "it", not
    // "them".
    mixed.sources = 1;
    // Several failures are joined with semicolons, because a reason may hold punctuation of its
    // own. The last one again brings the full stop that ends the paragraph.
    mixed.failed = {QStringLiteral("x.wav: bad"), QStringLiteral("y.wav: worse.")};
    // Slot 0 is a real slot and must be listed as 00, not taken to mean that no slot is protected.
    mixed.protectedSlots = {0};
    EXPECT_EQ(SetTransferPresenter::describe(mixed),
              QStringLiteral("0 samples placed in the set, under Imports in your library.\n\n"
                             "1 source recording linked under Source Audio, so the samples cut from it can be "
                             "adjusted.\n\n"
                             "Couldn't be read: x.wav: bad; y.wav: worse.\n\n"
                             "Slot 00 is protected on your Volca and won't be sent.\n\n") +
                  closing);

    // A recording count below zero is treated like zero: its paragraph is left out rather than
    // showing "-1".
    archive::ImportSummary negative;
    negative.placedInSet = 2;
    negative.sources = -1;
    EXPECT_EQ(SetTransferPresenter::describe(negative),
              QStringLiteral("2 samples placed in the set, under Imports in your library.\n\n") + closing);

    archive::ImportSummary named;
    named.setName = QStringLiteral("Drums");
    EXPECT_EQ(SetTransferPresenter::importTitle(named), QStringLiteral("Imported \u201CDrums\u201D"));
    // With no summary at all the title keeps its quotation marks around an empty name.
    EXPECT_EQ(SetTransferPresenter::importTitle(std::nullopt), QStringLiteral("Imported \u201C\u201D"));
}

// Lists the direct children of a directory, marking directories with a trailing slash so that one
// comparison checks both name and kind. Sorting frees the expected lists from the order of the
// children; it is case-sensitive, which puts "Source Audio/" ahead of "a/".
QStringList childNames(const FileWrapper &directory)
{
    QStringList names;
    for (const FileWrapper &child : directory.children)
        names << child.filedName + (child.isDirectory() ? QStringLiteral("/") : QString());
    names.sort();
    return names;
}

TEST(SetFolderDocument, MakesEachDirectoryOnce)
{
    // Two files share Drums, which must still come out as one directory. The last two paths hold
    // empty pieces, which are dropped: "a//b.wav" becomes b.wav inside a, and "/lead.wav/" becomes
    // a plain file at the root, not a directory.
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("volca-set.json"), "{}"},
        {QStringLiteral("Drums/Kick.wav"), "k"},
        {QStringLiteral("Source Audio/Take.wav"), "t"},
        {QStringLiteral("Drums/Snare.wav"), "s"},
        {QStringLiteral("a//b.wav"), "b"},
        {QStringLiteral("/lead.wav/"), "l"},
    };
    const FileWrapper root = SetFolderDocument::makeWrapper(files);
    EXPECT_TRUE(root.isDirectory());
    EXPECT_EQ(childNames(root), QStringList({QStringLiteral("Drums/"), QStringLiteral("Source Audio/"),
                                             QStringLiteral("a/"), QStringLiteral("lead.wav"),
                                             QStringLiteral("volca-set.json")}));
    // Stops the test here if the directory is absent, since the next lines dereference the
    // pointer.
    ASSERT_NE(root.child(QStringLiteral("Drums")), nullptr);
    EXPECT_EQ(childNames(*root.child(QStringLiteral("Drums"))),
              QStringList({QStringLiteral("Kick.wav"), QStringLiteral("Snare.wav")}));
    EXPECT_EQ(root.child(QStringLiteral("Drums"))->child(QStringLiteral("Kick.wav"))->contents, QByteArray("k"));
    EXPECT_EQ(childNames(*root.child(QStringLiteral("Source Audio"))), QStringList({QStringLiteral("Take.wav")}));
    EXPECT_EQ(childNames(*root.child(QStringLiteral("a"))), QStringList({QStringLiteral("b.wav")}));

    // A file and a directory of one name are both kept.
    const FileWrapper clash = SetFolderDocument::makeWrapper(
        {{QStringLiteral("Kick"), "file"}, {QStringLiteral("Kick/x.wav"), "x"}});
    // The file keeps the plain name and the directory gets the number, so x.wav ends up under
    // "Kick 2".
    EXPECT_EQ(childNames(clash), QStringList({QStringLiteral("Kick"), QStringLiteral("Kick 2/")}));
}

TEST(SetFolderDocument, WritesANewFolderAndNeverReplacesOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SetFolderDocument document{{{QStringLiteral("volca-set.json"), "{}"},
                                      {QStringLiteral("Drums/Kick.wav"), "kick"}}};
    // Nothing exists at this path yet; the write has to create the folder itself as well as Drums
    // inside it.
    const QString target = dir.filePath(QStringLiteral("My Set"));
    ASSERT_TRUE(document.write(target).has_value());
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/volca-set.json")).isFile());
    QFile kick(target + QStringLiteral("/Drums/Kick.wav"));
    ASSERT_TRUE(kick.open(QIODevice::ReadOnly));
    EXPECT_EQ(kick.readAll(), QByteArray("kick"));

    // A ".." piece never reaches outside the folder: the write fails whole.
    const SetFolderDocument escaping{{{QStringLiteral("../escape.wav"), "no"}}};
    // The path would resolve to escape.wav beside the Escaping folder, which is where the next
    // check looks. The listing at the end of the test also shows that no Escaping folder stays
    // behind.
    EXPECT_FALSE(escaping.write(dir.filePath(QStringLiteral("Escaping"))).has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.wav"))));

    // Writing again onto the folder fails and leaves it as it was.
    const SetFolderDocument other{{{QStringLiteral("other.wav"), "o"}}};
    const auto again = other.write(target);
    // Must stop the test on failure, because error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(again.has_value());
    // The message names the folder alone, without the path leading to it.
    EXPECT_EQ(again.error(), QStringLiteral("\u201CMy Set\u201D already exists."));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/other.wav")));
    // Nothing half written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("My Set")}));
}

} // namespace
