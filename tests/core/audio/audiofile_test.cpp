/*
 * Checks that a failed open reports the reason for its own file, even while other threads open
 * files too. One thread first collects the messages of a missing file and of a text file as the
 * reference. Six threads then repeat those opens, mixed with opens of a good file, and count
 * mismatches that the main thread reads after joining them.
 */
#include "audio/audiofile.h"

#include "support/printers.h"
#include "support/wavfactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tarnwick;

// Files that can't be opened, opened on several threads at once: each
// failure carries its own file's reason, never another's.
TEST(AudioFile, FailedOpensOnSeveralThreadsKeepTheirOwnReasons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    const QString text = dir.filePath(QStringLiteral("text.wav"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }
    const QString good = tarnwick::testing::writeAudio(dir.filePath(QStringLiteral("good.wav")), 100,
                                                       tarnwick::testing::AudioSpec{},
                                                       [](qint64, int) { return 0.25f; });
    const QString paths[] = {missing, text};
    QString alone[2];
    for (int i = 0; i < 2; ++i) {
        auto opened = audio::AudioFile::openRead(paths[i]);
        ASSERT_FALSE(opened);
        alone[i] = opened.error().message;
    }
    // Compares what follows the file's part of the message. If both reasons were alike, a mix-up
    // between threads could go unseen.
    ASSERT_NE(alone[0].mid(alone[0].indexOf(QStringLiteral(": "))), alone[1].mid(alone[1].indexOf(QStringLiteral(": "))));

    std::vector<std::thread> threads;
    // One element per thread, so no lock is needed, and join() comes before the main thread reads
    // them.
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // Neighbouring threads are one step apart: in round 0 thread 0 opens the missing
                // file, thread 1 the text and thread 2 the good one.
                const int i = (t + round) % 3;
                if (i == 2) {
                    wrong[std::size_t(t)] += !audio::AudioFile::openRead(good).has_value();
                    continue;
                }
                auto opened = audio::AudioFile::openRead(paths[i]);
                wrong[std::size_t(t)] += opened || opened.error().message != alone[i];
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (const int w : wrong)
        EXPECT_EQ(w, 0);
}
