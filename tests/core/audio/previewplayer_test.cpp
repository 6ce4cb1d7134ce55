/*
 * Runs PreviewPlayer on a fake output whose device the test holds and pulls from by hand. Playing,
 * stopping and failing are watched through playingID(), its change signal, the device's state and
 * the console. The end of a preview reaches the player as a notice through the event loop, so
 * tests that wait for it must let events run. Several tests place another action between that
 * notice being sent and its arrival.
 */
#include "audio/previewplayer.h"

#include "support/beforenextcall.h"
#include "support/consolecapture.h"
#include "support/fakeaudiooutput.h"
#include "support/wavfactory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::ConsoleCapture;
using tarnwick::testing::FakeAudioOutput;
using tarnwick::testing::FakeDevice;
using tarnwick::testing::writeAudio;

namespace {

using tarnwick::testing::BeforeNextCall;

class PreviewPlayerTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared: the player needs the device, and the spy
    // needs the player. They go in reverse, so the temporary files outlast the player that may be
    // reading them.
    PreviewPlayerTest()
        : device(std::make_shared<FakeDevice>())
        , player(std::make_unique<FakeAudioOutput>(device))
        , changes(&player, &PreviewPlayer::playingIDChanged)
    {
    }

    QString wav(const char *name, qint64 frames = 400)
    {
        // Samples run from 1/256 to 100/256 and are never zero, so sound can be told from silence.
        return writeAudio(dir.filePath(QString::fromUtf8(name)), frames, AudioSpec{},
                          [](qint64 f, int) { return float(f % 100 + 1) / 256.0f; });
    }

    QString unreadable()
    {
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Begins like a WAV file but has no valid content, so it exists and can be read, yet can't
        // be opened as audio.
        file.write("RIFF, but nothing after it");
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeDevice> device;
    PreviewPlayer player;
    QSignalSpy changes;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

} // namespace

TEST_F(PreviewPlayerTest, ToggleStopsTheSameIdAndSwitchesToAnother)
{
    const QString one = wav("one.wav");
    const QString two = wav("two.wav");

    player.toggle(a, one);
    EXPECT_EQ(player.playingID(), a);
    EXPECT_TRUE(device->isRunning());

    player.toggle(b, two);
    EXPECT_EQ(player.playingID(), b);
    EXPECT_EQ(device->opens(), 2);

    // Only the id counts, whatever file is named.
    player.toggle(b, one);
    EXPECT_EQ(player.playingID(), std::nullopt);
    EXPECT_FALSE(device->isRunning());

    // A new preview passes through silence on its way.
    const std::vector<std::optional<QUuid>> expected{a, std::nullopt, b, std::nullopt};
    // An ASSERT, because the loop below indexes `expected` by the number of signals.
    ASSERT_EQ(changes.count(), int(expected.size()));
    for (int i = 0; i < changes.count(); ++i)
        EXPECT_EQ(changes.at(i).at(0).value<std::optional<QUuid>>(), expected[size_t(i)]) << i;
}

TEST_F(PreviewPlayerTest, PlaysTheFileAndFallsSilentWhenItEnds)
{
    player.play(a, wav("short.wav", 400));
    const auto sound = device->pullSound(10000);
    // The fake output takes two channels, so 400 frames make 800 samples, however many more were
    // asked for.
    EXPECT_EQ(sound.size(), size_t(2 * 400));
    EXPECT_FLOAT_EQ(sound[0], 1.0f / 256.0f);
    // This check runs the event loop while it waits; without that the notice of the end would not
    // be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(player.playingID(), std::nullopt, 10000);
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(PreviewPlayerTest, FailuresLeaveThePlayerSilentWithAConsoleLine)
{
    struct Case
    {
        const char *name;
        // Called only once the good preview is playing. Setting the device's errors any earlier
        // would make that one fail too.
        std::function<QString()> setUp;
        QString expectedPrefix;
    } cases[] = {
        {"unreadable file", [this] { return unreadable(); }, QStringLiteral("Couldn't play broken.wav: ")},
        {"missing file", [this] { return dir.filePath(QStringLiteral("gone.wav")); },
         QStringLiteral("Couldn't play gone.wav: ")},
        {"output that will not open",
         [this] {
             device->openError = QStringLiteral("the server is gone");
             return wav("x.wav");
         },
         QStringLiteral("Couldn't play x.wav: the server is gone")},
        {"output that will not start",
         [this] {
             device->startError = QStringLiteral("device busy");
             return wav("y.wav");
         },
         QStringLiteral("Couldn't play y.wav: device busy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Errors from the case before would otherwise keep the good preview from starting.
        device->openError.reset();
        device->startError.reset();
        player.play(a, wav("good.wav"));
        ASSERT_EQ(player.playingID(), a);
        // Drops the signals of the good start, so the count at the end belongs to the failing
        // toggle alone.
        changes.clear();

        const QString path = c.setUp();
        ConsoleCapture console;
        player.toggle(b, path);
        EXPECT_EQ(player.playingID(), std::nullopt);
        EXPECT_FALSE(device->isRunning());
        ASSERT_EQ(console.lines().size(), 1);
        EXPECT_TRUE(console.lines().first().startsWith(c.expectedPrefix)) << console.lines().first().toStdString();
        // Silent once, from the preview that played before.
        EXPECT_EQ(changes.count(), 1);
    }
}

TEST_F(PreviewPlayerTest, LateFinishOfAReplacedPreviewIsIgnored)
{
    player.play(a, wav("first.wav", 300));
    // Written before the first preview ends, so that the hook below has nothing to do but play it.
    const QString second = wav("second.wav", 30000);
    device->pullSound(10000); // the first preview ends; its notice is on its way
    // Starts b after a has played out but before the player handles a's notice. That notice then
    // arrives while b is playing and must not stop it.
    BeforeNextCall startSecond(&player, [&] { player.play(b, second); });
    QTRY_VERIFY_WITH_TIMEOUT(startSecond.fired(), 10000);
    // Lets the late notice through; checking earlier would pass without testing anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.playingID(), b);
    EXPECT_TRUE(device->isRunning());
}

TEST_F(PreviewPlayerTest, StopWhileSilentNotifiesNobody)
{
    player.stop();
    EXPECT_EQ(changes.count(), 0);
    // Stopping must not open the output either.
    EXPECT_EQ(device->opens(), 0);
}

TEST(PreviewPlayerLifetimeTest, PlayerDestroyedWithANoticeInFlightDropsIt)
{
    QTemporaryDir dir;
    // Shared with the output, so the device can still be asked about its state after the player is
    // gone.
    auto device = std::make_shared<FakeDevice>();
    const QString path = writeAudio(dir.filePath(QStringLiteral("a.wav")), 200, AudioSpec{},
                                    [](qint64, int) { return 0.5f; });
    auto player = std::make_unique<PreviewPlayer>(std::make_unique<FakeAudioOutput>(device));
    player->play(QUuid::createUuid(), path);
    device->pullSound(1000);
    // Give the reader time to post its notice; if it has not, the player's
    // destruction stops it before it does, which must be just as quiet.
    QThread::msleep(50);
    player.reset();
    // Delivers whatever is still queued. A notice that did not die with the player would act on a
    // destroyed object here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(device->isRunning());
}
