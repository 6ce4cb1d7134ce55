// The folder scan with REX support: loops become scanned files with their
// slice count and length, or unreadable files.

#include "archive/folderscanner.h"
#include "audio/rex/rexdecoder.h"

#include "folderfixtures.h"
#include "rexresources.h"
#include "support/printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick::archive;
using namespace tarnwick::testing::rex;
using tarnwick::common::ProgressCounter;
using standin::Failure;
using standin::LoopShape;

// Writes three loops that can be measured and five files that can't, then checks that one scan
// sorts them into files and unreadable. Length follows from rate, tempo and ppqLength, where tempo
// is in thousandths of a BPM and 15360 ppq make one beat.
TEST(FolderScannerREX, LoopsAreMeasuredThroughTheLibrary)
{
    ASSERT_TRUE(tarnwick::audio::REXDecoder::isAvailable());
    QTemporaryDir dir;
    const QDir root(dir.path());
    QDir().mkpath(root.filePath(QStringLiteral("Loops")));

    LoopShape twoBars; // 8 beats at 120 BPM, 44.1 kHz
    // A slice without frames still counts, so rexSlices is 3 below.
    twoBars.sliceFrames = {100, 0, 200};
    writeLoop(root.filePath(QStringLiteral("Loops/Amen.rx2")), twoBars);
    LoopShape waltz;
    waltz.rate = 48000;
    waltz.tempo = 93500;
    waltz.ppqLength = 46080; // 3 beats
    writeLoop(root.filePath(QStringLiteral("Loops/Waltz.REX")), waltz);
    LoopShape recycled;
    recycled.tempo = 100000;
    // About 6.51 beats at 100 BPM, so the length isn't a whole number of beats and the rounding
    // shows in the frame count.
    recycled.ppqLength = 100000;
    writeLoop(root.filePath(QStringLiteral("Take.rcy")), recycled);
    // Loops that can't be measured.
    LoopShape noTempo;
    noTempo.tempo = 0;
    writeLoop(root.filePath(QStringLiteral("Loops/No tempo.rx2")), noTempo);
    LoopShape backwards;
    backwards.tempo = -120000;
    writeLoop(root.filePath(QStringLiteral("Loops/Backwards.rx2")), backwards);
    LoopShape noRate;
    noRate.rate = 0;
    writeLoop(root.filePath(QStringLiteral("Loops/No rate.rx2")), noRate);
    LoopShape refused;
    // This loop's numbers are fine, but the library reports an error when asked for its info, so
    // the scan has nothing to measure.
    refused.failures = {Failure{"infobuffer", 106}};
    writeLoop(root.filePath(QStringLiteral("Loops/Refused.rx2")), refused);
    tarnwick::testing::folders::writeFile(root.filePath(QStringLiteral("Loops/Not a loop.rx2")), "text");

    ProgressCounter progress;
    const FolderScan result = FolderScanner::scan(dir.path(), progress);
    // Unreadable files count towards progress too: 3 measured and 5 not.
    EXPECT_EQ(progress.count(), 8);
    // The text file named .rx2 is not listed here: its extension is a supported one, so it ends up
    // among the unreadable files.
    EXPECT_TRUE(result.unsupported.empty());
    EXPECT_EQ(result.otherCount, 0);

    ASSERT_EQ(result.files.size(), 3u);
    // Eight beats at 120 BPM last 4.0 seconds, and 4 × 44100 gives 176400 frames.
    EXPECT_EQ(result.files[0], (ScannedFile{.relativePath = QStringLiteral("Loops/Amen.rx2"),
                                            .url = root.filePath(QStringLiteral("Loops/Amen.rx2")),
                                            .ext = QStringLiteral("rx2"),
                                            .bytes = QFileInfo(root.filePath(QStringLiteral("Loops/Amen.rx2"))).size(),
                                            .duration = 4.0,
                                            .frames = 176400,
                                            .sampleRate = 44100,
                                            .rexSlices = 3}));
    EXPECT_EQ(result.files[1].relativePath, QStringLiteral("Loops/Waltz.REX"));
    // The extension is stored in lower case, while the relative path keeps the spelling on disk.
    EXPECT_EQ(result.files[1].ext, QStringLiteral("rex"));
    EXPECT_EQ(result.files[1].frames, 92406); // 48000 × 60 × 3 ÷ 93.5, rounded down
    // A loop without slices is still a usable file and not an unreadable one.
    EXPECT_EQ(result.files[1].rexSlices, 0);
    EXPECT_EQ(result.files[2].relativePath, QStringLiteral("Take.rcy"));
    EXPECT_EQ(result.files[2].frames, 172265); // 44100 × 60 × (100000 ÷ 15360) ÷ 100

    std::vector<QString> unreadable = result.unreadable;
    // Sorted in a copy, so the test doesn't depend on the order in which unreadable files are
    // found.
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(unreadable, (std::vector<QString>{QStringLiteral("Loops/Backwards.rx2"), QStringLiteral("Loops/No rate.rx2"),
                                                QStringLiteral("Loops/No tempo.rx2"), QStringLiteral("Loops/Not a loop.rx2"),
                                                QStringLiteral("Loops/Refused.rx2")}));
}
