// The folder scan without REX support in the process: what it lists, counts
// and skips, the manifests it reads, and its order.

#include "archive/folderscanner.h"
#include "archive/librarymanifest.h"
#include "archive/setmanifest.h"
#include "audio/rex/rexdecoder.h"

#include "core/ncw/ncwbuilder.h"
#include "folderfixtures.h"
#include "support/printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using namespace tarnwick::archive;
using namespace tarnwick::testing::folders;
using tarnwick::common::ProgressCounter;

namespace {

// Builds the bytes of an NCW file in memory. The rate is set to 48000 after makeFile() and before
// build() encodes it, so a test that gets 48000 back knows the scan read it from the file. Zero
// frames gives a file with nothing in it to measure.
QByteArray ncwFile(quint32 frames)
{
    namespace ncw = tarnwick::testing::ncw;
    ncw::Config config;
    config.frames = frames;
    ncw::File file = ncw::makeFile(config);
    file.rate = 48000;
    return ncw::build(file).bytes;
}

// Keeps the order of the list, so comparing the result checks the scan's order as well as what it
// found.
std::vector<QString> pathsOf(const std::vector<ScannedFile> &files)
{
    std::vector<QString> paths;
    for (const auto &f : files)
        paths.push_back(f.relativePath);
    return paths;
}

// Takes the list by value and returns it sorted, for results whose order a test leaves open. Both
// the expected and the actual list go through it.
std::vector<QString> sorted(std::vector<QString> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Leaves the last field empty; the tests here look entries up by file and compare their names.
SetManifest::SampleEntry entry(const QString &file, const QString &name, std::vector<QString> tags = {})
{
    return SetManifest::SampleEntry{file, name, std::move(tags), std::nullopt};
}

// Encodes a manifest with a fixed export time, so the result doesn't depend on when the test runs.
// Without `sources` the field stays unset, which is not the same as an empty list of recordings.
// value() throws if the encoding failed, so no half-made manifest is written.
QByteArray setManifest(std::vector<SetManifest::SampleEntry> samples,
                       std::optional<std::vector<SetManifest::SourceEntry>> sources = std::nullopt)
{
    SetManifest manifest;
    manifest.name = QStringLiteral("Set");
    manifest.exported = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    manifest.samples = std::move(samples);
    manifest.sources = std::move(sources);
    return manifest.encoded().value();
}

// The counterpart for the library manifest, which is given no name. Both helpers take the same
// entry types, and a test may store either kind of manifest under either file name.
QByteArray libraryManifest(std::vector<SetManifest::SampleEntry> samples,
                           std::optional<std::vector<SetManifest::SourceEntry>> sources = std::nullopt)
{
    LibraryManifest manifest;
    manifest.exported = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    manifest.samples = std::move(samples);
    manifest.sources = std::move(sources);
    return manifest.encoded().value();
}

class FolderScannerTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. The expectation that .rx2 files count
    // as unsupported holds only while REX support is absent.
    void SetUp() override { ASSERT_FALSE(tarnwick::audio::REXDecoder::isAvailable()); }

    QString at(const QString &relative) const { return QDir(root()).filePath(relative); }
    // Lies inside the temporary folder, so tests can put things beside it that a scan must not
    // reach. The fixture doesn't create it: the tests do so with the files they write, and
    // AMissingFolderGivesAnEmptyScan needs it to be absent.
    QString root() const { return dir.filePath(QStringLiteral("Scanned")); }

    // Counts with a ProgressCounter of its own on each call, so `visited` gets the items of this
    // scan alone, read once the scan has returned.
    FolderScan scan(qint64 *visited = nullptr) const
    {
        ProgressCounter progress;
        FolderScan result = FolderScanner::scan(root(), progress);
        if (visited)
            *visited = progress.count();
        return result;
    }

    QTemporaryDir dir;
};

} // namespace

// Fills one folder with files of many kinds, scans it once and checks which list or count each
// kind ends up in. Several files pair a promising extension with content that can't be used, so
// the extension alone can't decide.
TEST_F(FolderScannerTest, ClassifiesWhatTheFolderHolds)
{
    // Importable.
    wav(at(QStringLiteral("Kick.wav")), 300);
    wav(at(QStringLiteral("Drums/Take 10.wav")), 200);
    // The extension is in capitals and the rate differs from the other WAV files. The checks on
    // `take2` want "wav" and 22050: the extension is lower-cased and the rate comes from the file.
    wav(at(QStringLiteral("Drums/Take 2.WAV")), 250, 22050);
    audioFile(at(QStringLiteral("Pad.aiff")), 480, 48000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2);
    audioFile(at(QStringLiteral("Bass.flac")), 400, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    audioFile(at(QStringLiteral("Lead.mp3")), 4410, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    writeFile(at(QStringLiteral("Vox.ncw")), ncwFile(1000));
    // Promise audio, can't be measured.
    writeFile(at(QStringLiteral("Empty bytes.wav")), {});
    // Written with zero frames. It must be reported as unreadable, not listed as a sample of
    // length 0.
    wav(at(QStringLiteral("No frames.wav")), 0);
    writeFile(at(QStringLiteral("Text.wav")), "just some text\n");
    writeFile(at(QStringLiteral("Text.mp3")), "just some text\n");
    writeFile(at(QStringLiteral("Drums/Song.m4a")), QByteArray(4096, '\x01'));
    writeFile(at(QStringLiteral("Silent.ncw")), ncwFile(0));
    writeFile(at(QStringLiteral("Broken.ncw")), "not an ncw file");
    // Known, not supported; REX counts here while its library is missing.
    writeFile(at(QStringLiteral("Loops/Amen.rx2")), "rex");
    // Differs from the file above in the case of its extension; both count under the one key
    // "rx2".
    writeFile(at(QStringLiteral("Loops/Think.RX2")), "rex");
    writeFile(at(QStringLiteral("Piano.nki")), "nki");
    writeFile(at(QStringLiteral("Bank.sf2")), "sf2");
    writeFile(at(QStringLiteral("Theme.ogg")), "ogg");
    // Other files; JSON files are neither counted nor listed.
    writeFile(at(QStringLiteral("notes.txt")), "notes");
    writeFile(at(QStringLiteral("cover.png")), "png");
    writeFile(at(QStringLiteral("README")), "no extension");
    writeFile(at(QStringLiteral("data.json")), "{}");
    // Never visited: hidden items, package insides, links, special files.
    wav(at(QStringLiteral(".hidden.wav")), 100);
    wav(at(QStringLiteral(".git/objects/x.wav")), 100);
    wav(at(QStringLiteral("Synth.vst3/Contents/Resources/demo.wav")), 100);
    wav(at(QStringLiteral("Player.app/Contents/click.wav")), 100);
    // Lies beside the scanned folder, so only the links below lead to it.
    wav(dir.filePath(QStringLiteral("Outside/secret.wav")), 100);
    link(dir.filePath(QStringLiteral("Outside/secret.wav")), at(QStringLiteral("outside.wav")));
    // If this link were followed, secret.wav would be listed under "Outside folder".
    link(dir.filePath(QStringLiteral("Outside")), at(QStringLiteral("Outside folder")));
    // The target is inside the scanned folder, so following this link would list the same audio
    // twice.
    link(at(QStringLiteral("Kick.wav")), at(QStringLiteral("Kick alias.wav")));
    link(at(QStringLiteral("gone.wav")), at(QStringLiteral("Dangling.wav")));
    // Opening a FIFO to read blocks until something opens it to write. The scan has to tell it
    // from a regular file without opening it, although its name ends in .wav.
    ASSERT_EQ(mkfifo(QFile::encodeName(at(QStringLiteral("pipe.wav"))).constData(), 0600), 0);

    qint64 visited = 0;
    const FolderScan result = scan(&visited);

    EXPECT_EQ(result.root, root());
    // Compared in order. "Take 2" comes before "Take 10" because digits compare as numbers, and
    // the files in Drums stand where that name sorts, between Bass and Kick, not ahead of or after
    // the top level.
    EXPECT_EQ(pathsOf(result.files),
              (std::vector<QString>{QStringLiteral("Bass.flac"), QStringLiteral("Drums/Take 2.WAV"),
                                    QStringLiteral("Drums/Take 10.wav"), QStringLiteral("Kick.wav"),
                                    QStringLiteral("Lead.mp3"), QStringLiteral("Pad.aiff"), QStringLiteral("Vox.ncw")}));
    EXPECT_EQ(sorted(result.unreadable),
              sorted({QStringLiteral("Empty bytes.wav"), QStringLiteral("No frames.wav"), QStringLiteral("Text.wav"),
                      QStringLiteral("Text.mp3"), QStringLiteral("Drums/Song.m4a"), QStringLiteral("Silent.ncw"),
                      QStringLiteral("Broken.ncw")}));
    // The keys are lower-cased extensions. The counts add up to the 5 unsupported files: 1 + 1 + 2
    // + 1.
    EXPECT_EQ(result.unsupported, (std::map<QString, qint64>{{QStringLiteral("nki"), 1},
                                                             {QStringLiteral("ogg"), 1},
                                                             {QStringLiteral("rx2"), 2},
                                                             {QStringLiteral("sf2"), 1}}));
    EXPECT_EQ(FolderScanner::unsupportedNames().at(QStringLiteral("rx2")), QStringLiteral("REX loop"));
    // notes.txt, cover.png and README: a name without an extension counts as another file too.
    EXPECT_EQ(result.otherCount, 3);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_TRUE(result.sources.empty());
    // 7 importable, 7 unreadable, 5 unsupported, 3 other, 1 JSON.
    EXPECT_EQ(visited, 23);

    const auto find = [&](const QString &path) {
        return *std::find_if(result.files.begin(), result.files.end(),
                             [&](const ScannedFile &f) { return f.relativePath == path; });
    };
    const ScannedFile kick = find(QStringLiteral("Kick.wav"));
    // Compares the whole record. The duration is compared as an exact double, so it has to be the
    // frames divided by the rate: 300 / 44100, about 6.8 ms.
    EXPECT_EQ(kick, (ScannedFile{.relativePath = QStringLiteral("Kick.wav"),
                                 .url = QFileInfo(at(QStringLiteral("Kick.wav"))).absoluteFilePath(),
                                 .ext = QStringLiteral("wav"),
                                 .bytes = QFileInfo(at(QStringLiteral("Kick.wav"))).size(),
                                 .duration = 300.0 / 44100.0,
                                 .frames = 300,
                                 .sampleRate = 44100,
                                 .rexSlices = std::nullopt}));
    const ScannedFile take2 = find(QStringLiteral("Drums/Take 2.WAV"));
    EXPECT_EQ(take2.ext, QStringLiteral("wav"));
    EXPECT_EQ(take2.frames, 250);
    EXPECT_EQ(take2.sampleRate, 22050);
    const ScannedFile pad = find(QStringLiteral("Pad.aiff"));
    EXPECT_EQ(pad.frames, 480);
    // 480 frames / 48000 per second = 0.01 s. The two channels don't change this, as a frame holds
    // one value for each channel.
    EXPECT_EQ(pad.duration, 0.01);
    const ScannedFile vox = find(QStringLiteral("Vox.ncw"));
    EXPECT_EQ(vox.frames, 1000);
    EXPECT_EQ(vox.sampleRate, 48000);
    EXPECT_EQ(vox.ext, QStringLiteral("ncw"));
    // MP3 coding pads the audio, so the count needn't be the 4410 frames that were written. The
    // test asks only that something was measured.
    EXPECT_GT(find(QStringLiteral("Lead.mp3")).frames, 0);
}

// The manifest adds to the visited count but not to `otherCount`: 3 items visited, 2 of them other
// files.
TEST_F(FolderScannerTest, AManifestAndOtherFilesOnly)
{
    writeFile(at(QStringLiteral("volca-library.json")), libraryManifest({}));
    writeFile(at(QStringLiteral("notes.txt")), "notes");
    writeFile(at(QStringLiteral("cover.png")), "png");

    qint64 visited = 0;
    const FolderScan result = scan(&visited);
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.unreadable.empty());
    EXPECT_EQ(result.otherCount, 2);
    EXPECT_EQ(visited, 3);
}

TEST_F(FolderScannerTest, AMissingFolderGivesAnEmptyScan)
{
    qint64 visited = 0;
    const FolderScan result = scan(&visited);
    // Only `root` may be set; the other members must keep their default values.
    EXPECT_EQ(result, FolderScan{.root = root()});
    EXPECT_EQ(visited, 0);
}

// Writes up to two manifests for each case and compares the merged entries. "Drums/Kick.wav" in
// the library manifest and "drums/kick.wav" in the set manifest meet under one lower-cased key,
// where the set's name, "Set kick", wins. Entries found in just one manifest are kept, and
// recordings from both end up side by side.
TEST_F(FolderScannerTest, ManifestEntries)
{
    using Sources = std::vector<SetManifest::SourceEntry>;
    struct Case
    {
        const char *what;
        // Written byte for byte as volca-library.json, and the next field as volca-set.json. An
        // unset value means that file doesn't exist.
        std::optional<QByteArray> libraryJSON;
        std::optional<QByteArray> setJSON;
        std::map<QString, QString> names; // lower-cased file -> entry name
        // The keys in the order the result yields them: "other" stands before "take" although Take
        // comes from the library manifest.
        std::vector<QString> sourceKeys;
    } cases[] = {
        {"the set manifest's entry stands",
         libraryManifest({entry(QStringLiteral("Drums/Kick.wav"), QStringLiteral("Library kick")),
                          entry(QStringLiteral("Snare.wav"), QStringLiteral("Snare"))}),
         setManifest({entry(QStringLiteral("drums/kick.wav"), QStringLiteral("Set kick"))}),
         {{QStringLiteral("drums/kick.wav"), QStringLiteral("Set kick")},
          {QStringLiteral("snare.wav"), QStringLiteral("Snare")}},
         {}},
        {"a later entry of one manifest replaces an earlier one", std::nullopt,
         setManifest({entry(QStringLiteral("A.wav"), QStringLiteral("first")),
                      entry(QStringLiteral("a.WAV"), QStringLiteral("second"))}),
         {{QStringLiteral("a.wav"), QStringLiteral("second")}},
         {}},
        {"a set manifest file holding a library manifest", std::nullopt,
         libraryManifest({entry(QStringLiteral("A.wav"), QStringLiteral("from library"))}),
         {{QStringLiteral("a.wav"), QStringLiteral("from library")}},
         {}},
        {"manifests of another format or no JSON at all", QByteArray(R"({"format":"something else"})"),
         QByteArray("not json"),
         {},
         {}},
        {"the library manifest's recordings come first",
         libraryManifest({}, Sources{{QStringLiteral("Source Audio/Take.wav"), QStringLiteral("Take"), {}}}),
         setManifest({}, Sources{{QStringLiteral("Source Audio/Other.wav"), QStringLiteral("Other"), {}}}),
         {},
         {QStringLiteral("source audio/other.wav"), QStringLiteral("source audio/take.wav")}},
        {"without recordings in the library manifest, the set's", libraryManifest({}),
         setManifest({}, Sources{{QStringLiteral("Source Audio/Other.wav"), QStringLiteral("Other"), {}}}),
         {},
         {QStringLiteral("source audio/other.wav")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one temporary folder, so a manifest left by the case before would be
        // read again.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        if (c.libraryJSON)
            writeFile(at(QStringLiteral("volca-library.json")), *c.libraryJSON);
        if (c.setJSON)
            writeFile(at(QStringLiteral("volca-set.json")), *c.setJSON);

        const FolderScan result = scan();
        // Cut down to key and name, so the table needn't spell out whole entries.
        std::map<QString, QString> names;
        for (const auto &[key, value] : result.entries)
            names[key] = value.name;
        EXPECT_EQ(names, c.names);
        std::vector<QString> sourceKeys;
        for (const auto &[key, value] : result.sourceEntries)
            sourceKeys.push_back(key);
        EXPECT_EQ(sourceKeys, c.sourceKeys);
    }
}

// The manifest spells its paths in another case than the disk does. They still match, and the
// listed paths keep the disk's spelling. A file named as a recording moves to `sources` and is
// absent from `files`.
TEST_F(FolderScannerTest, RecordingsNamedByTheManifestAreListedApart)
{
    wav(at(QStringLiteral("Drums/kick.wav")), 100);
    wav(at(QStringLiteral("Drums/Snare.wav")), 100);
    wav(at(QStringLiteral("Source Audio/take.wav")), 500);
    wav(at(QStringLiteral("Source Audio/B take.wav")), 500);
    writeFile(at(QStringLiteral("volca-library.json")),
               libraryManifest({entry(QStringLiteral("Drums/Kick.WAV"), QStringLiteral("Kick"), {QStringLiteral("drums")})},
                               std::vector<SetManifest::SourceEntry>{
                                   {QStringLiteral("Source Audio/Take.wav"), QStringLiteral("Take"), {}},
                                   {QStringLiteral("Source Audio/b TAKE.wav"), QStringLiteral("B"), {}}}));

    const FolderScan result = scan();
    // In byte order "Snare" would come before "kick", because capitals sort first. The scan's
    // order ignores case.
    EXPECT_EQ(pathsOf(result.files), (std::vector<QString>{QStringLiteral("Drums/kick.wav"), QStringLiteral("Drums/Snare.wav")}));
    // Ordered by name, not as the manifest lists them: it names Take first.
    EXPECT_EQ(pathsOf(result.sources),
              (std::vector<QString>{QStringLiteral("Source Audio/B take.wav"), QStringLiteral("Source Audio/take.wav")}));
    // Keys are lower-cased on both sides.
    ASSERT_TRUE(result.entries.contains(result.files.front().relativePath.toLower()));
    EXPECT_EQ(result.entries.at(QStringLiteral("drums/kick.wav")).name, QStringLiteral("Kick"));
}

TEST_F(FolderScannerTest, AManifestLinkedFromOutsideIsNotRead)
{
    writeFile(dir.filePath(QStringLiteral("elsewhere.json")),
               setManifest({entry(QStringLiteral("A.wav"), QStringLiteral("Named from outside"))}));
    // The link has the right name and leads to a valid manifest, so being a link is the one reason
    // to ignore it. The sample beside it is still listed.
    link(dir.filePath(QStringLiteral("elsewhere.json")), at(QStringLiteral("volca-set.json")));
    wav(at(QStringLiteral("A.wav")), 100);

    const FolderScan result = scan();
    EXPECT_TRUE(result.entries.empty());
    EXPECT_EQ(result.files.size(), 1u);
}

// Numbers compare by value, so 2 comes before 10. Case is ignored in folder names too, which
// leaves "a/b.wav" and "A/c.wav" to be decided by b and c. A full-width K equals a plain one.
TEST_F(FolderScannerTest, TheFileManagersOrder)
{
    struct Case
    {
        QString a;
        QString b;
        int order; // -1: a first, 0: neither, 1: b first
    } cases[] = {
        {QStringLiteral("Take 2.wav"), QStringLiteral("Take 10.wav"), -1},
        {QStringLiteral("a/b.wav"), QStringLiteral("A/c.wav"), -1},
        {QStringLiteral("kick.wav"), QStringLiteral("Kick.wav"), 0},
        {QStringLiteral("Ｋick.wav"), QStringLiteral("Kick.wav"), 0},
        {QStringLiteral("b.wav"), QStringLiteral("A.wav"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.a + QStringLiteral(" | ") + c.b).toStdString());
        // Both directions are asked, since one answer can't tell "equal" from "after": order -1
        // needs true then false, order 0 needs false twice.
        EXPECT_EQ(FolderScanner::standardLess(c.a, c.b), c.order < 0);
        EXPECT_EQ(FolderScanner::standardLess(c.b, c.a), c.order > 0);
    }

    // Names that compare equal keep the order the walk met them in.
    wav(at(QStringLiteral("x/Take 1.wav")), 100);
    // Needs a file system that tells case apart: "x" and "X" have to be two folders for the 4
    // files expected below.
    wav(at(QStringLiteral("X/take 1.wav")), 100);
    wav(at(QStringLiteral("Take 3.wav")), 100);
    wav(at(QStringLiteral("take 03.wav")), 100);
    const FolderScan result = scan();
    ASSERT_EQ(result.files.size(), 4u);
    // Compares each file with the one before it, hence the start at 1. A tie passes; only a step
    // backwards fails.
    for (size_t i = 1; i < result.files.size(); ++i)
        EXPECT_FALSE(FolderScanner::standardLess(result.files[i].relativePath, result.files[i - 1].relativePath));
}

TEST_F(FolderScannerTest, NamesThatAreNotUTF8AreFoundNotDropped)
{
    // Old sample packs name files in other encodings ("café" in Latin-1);
    // made through the raw file API, since a QString can't name them.
    QDir().mkpath(at(QStringLiteral("plain")));
    wav(at(QStringLiteral("plain.wav")), 100);
    // The root is turned into the file system's own bytes, and the raw names are appended to it as
    // bytes, without passing through a QString.
    const QByteArray rootBytes = QFile::encodeName(root());
    const auto rawPath = [&](const char *relative) { return rootBytes + '/' + QByteArray(relative); };
    // The hex escape ends at the "t", which is no hex digit, so the name is f, byte E9, t, e. In
    // UTF-8 E9 must be followed by continuation bytes, and "t" isn't one.
    ASSERT_EQ(::mkdir(rawPath("f\xe9te").constData(), 0755), 0);
    // The fixture helpers take a QString, so the file is written under a plain name first and then
    // renamed.
    wav(at(QStringLiteral("staging.wav")), 200);
    ASSERT_EQ(::rename(QFile::encodeName(at(QStringLiteral("staging.wav"))).constData(),
                       rawPath("f\xe9te/caf\xe9.wav").constData()),
              0);
    writeFile(at(QStringLiteral("staging.ncw")), ncwFile(300));
    ASSERT_EQ(::rename(QFile::encodeName(at(QStringLiteral("staging.ncw"))).constData(),
                       rawPath("loop\xff.ncw").constData()),
              0);

    qint64 visited = 0;
    const FolderScan result = scan(&visited);
    // Two WAV files and one NCW file; the two folders don't add to the count.
    EXPECT_EQ(visited, 3);
    const QString replacement(QChar(0xFFFD));
    // Each byte that can't be decoded shows as one U+FFFD, so the listed path no longer leads to
    // the file. This is an ASSERT because files[0] is read next.
    ASSERT_EQ(pathsOf(result.files),
              (std::vector<QString>{QStringLiteral("f") + replacement + QStringLiteral("te/caf") + replacement
                                        + QStringLiteral(".wav"),
                                    QStringLiteral("plain.wav")}));
    // The renamed file has 200 frames and plain.wav has 100, so the audio was opened by its real
    // name and not by the path shown.
    EXPECT_EQ(result.files[0].frames, 200);
    // The NCW decoder can't open such a name: it is listed, not dropped.
    EXPECT_EQ(result.unreadable, std::vector<QString>{QStringLiteral("loop") + replacement + QStringLiteral(".ncw")});
    // QTemporaryDir can't see these names to remove them.
    std::filesystem::remove_all(rootBytes.toStdString());
}

TEST_F(FolderScannerTest, AManifestThatIsNoRegularFileOrFarTooLargeIsNotRead)
{
    wav(at(QStringLiteral("kick.wav")), 100);
    // A FIFO would block the scan for ever; a sparse manifest of 3 GB would
    // be read until memory ran out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("volca-library.json"))).constData(), 0600), 0);
    {
        // Has a block of its own so that the file is closed before the scan starts.
        QFile sparse(at(QStringLiteral("volca-set.json")));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // Growing a file this way writes no data, so it takes hardly any space where the file
        // system supports holes. The cast comes before the shift because 3 << 30 doesn't fit a
        // 32-bit int.
        ASSERT_TRUE(sparse.resize(qint64(3) << 30));
    }
    const FolderScan result = scan();
    // The sample is still found, so ignoring both manifests doesn't end the scan.
    EXPECT_EQ(pathsOf(result.files), std::vector<QString>{QStringLiteral("kick.wav")});
    EXPECT_TRUE(result.entries.empty());
}
