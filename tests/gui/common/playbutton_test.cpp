/*
 * Drives the play button with real clicks against a real player and library folder, with only the
 * audio output faked. A click goes from the button to the player, and the button's icon, tooltip
 * and accessible name then follow what the player reports. Two buttons share one player, so
 * starting one sample has to reset the other's button.
 */
#include "gui/common/playbutton.h"

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "support/samplerecord.h"
#include "support/fakeaudiooutput.h"
#include "support/printers.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

class PlayButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder has to exist before sample() writes a file into it.
        QDir().mkpath(m_store.samplesFolderPath());
    }

    // A sample whose file lies in the library's "Samples" folder.
    library::Sample sample(const QString &name)
    {
        // Only the file is written and the record returned; the sample is not added to the store,
        // so the button has to work from the record it is given.
        library::Sample s = tarnwick::testing::sampleRecord(name);
        tarnwick::testing::writeAudio(QDir(m_store.samplesFolderPath()).filePath(s.fileName), 44100, {},
                                      [](qint64, int) { return 0.25f; });
        return s;
    }

    // The order matters: the store is built from the folder's path and the player from the device,
    // and they are destroyed in reverse.
    QTemporaryDir m_dir;
    library::LibraryStore m_store{m_dir.path()};
    // Shared with the fake output, which the player owns, so a test can still count how often the
    // device was opened.
    std::shared_ptr<tarnwick::testing::FakeDevice> m_device = std::make_shared<tarnwick::testing::FakeDevice>();
    audio::PreviewPlayer m_player{std::make_unique<tarnwick::testing::FakeAudioOutput>(m_device)};
};

} // namespace

TEST_F(PlayButtonTest, TogglesThePreviewAndFollowsThePlayer)
{
    const library::Sample kick = sample(QStringLiteral("Kick"));
    const library::Sample snare = sample(QStringLiteral("Snare"));
    PlayButton kickButton(kick, m_store, m_player);
    PlayButton snareButton(snare, m_store, m_player);
    EXPECT_EQ(kickButton.width(), PlayButton::kWidth);
    EXPECT_EQ(kickButton.toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(kickButton.accessibleName(), QStringLiteral("Play Kick"));
    // The cache key identifies the icon's contents, which makes it a cheap way to see that the
    // picture changed.
    const qint64 playIcon = kickButton.icon().cacheKey();

    kickButton.click();
    EXPECT_EQ(m_player.playingID(), kick.id);
    EXPECT_TRUE(kickButton.isPlaying());
    EXPECT_EQ(kickButton.toolTip(), QStringLiteral("Stop"));
    EXPECT_EQ(kickButton.accessibleName(), QStringLiteral("Stop Kick"));
    EXPECT_NE(kickButton.icon().cacheKey(), playIcon);

    // Another sample's button switches playback over.
    snareButton.click();
    EXPECT_EQ(m_player.playingID(), snare.id);
    EXPECT_EQ(kickButton.toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(snareButton.toolTip(), QStringLiteral("Stop"));

    // Pressing the playing one stops it.
    snareButton.click();
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    EXPECT_EQ(snareButton.toolTip(), QStringLiteral("Play"));
}

TEST_F(PlayButtonTest, AFileNameThatLeavesTheLibraryIsNotPlayed)
{
    library::Sample outside = sample(QStringLiteral("Outside"));
    // The added "../" leads one level up, out of the samples folder.
    outside.fileName = QStringLiteral("../") + outside.fileName;
    PlayButton button(outside, m_store, m_player);
    button.click();
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    // The name has to be refused before the device is opened; a playback started and then stopped
    // would also leave no playingID().
    EXPECT_EQ(m_device->opens(), 0);
}
