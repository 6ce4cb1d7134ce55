#pragma once

// A real store in a temporary folder with recordings imported from WAV files
// written here, a preview player and a region player output on fake devices,
// and user settings kept in the temporary folder.

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "support/fakeaudiooutput.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing {

class SourceScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("source-screen-tests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings().clear();
    }

    TestStore &store() { return *m_store; }
    QString libraryPath() const { return m_dir.filePath(QStringLiteral("Library")); }

    // A user's file outside the library: a rising ramp, so ranges differ.
    QString userFile(const QString &name, qint64 frames, int rate = 44100, int channels = 1)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("user")));
        return writeAudio(m_dir.filePath(QStringLiteral("user/") + name), frames,
                          AudioSpec{0x010000 | 0x0002, channels, rate}, ramp);
    }

    // Imports a recording through the store, overview and all.
    library::SourceAudio recording(const QString &name, qint64 frames = 4410, int rate = 44100)
    {
        const auto ids = wait(store().importSources({userFile(name + QStringLiteral(".wav"), frames, rate)}));
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? library::SourceAudio{} : store().source(ids.front()).value_or(library::SourceAudio{});
    }

    // A sample cut from a recording through the store.
    library::Sample cut(const library::SourceAudio &source, qint64 start, qint64 end, const QString &name,
                        std::optional<QUuid> folder = std::nullopt)
    {
        auto made = wait(store().createSample(source.id, start, end, name, folder, {}));
        EXPECT_TRUE(made.has_value());
        return made.value_or(library::Sample{});
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestStore> m_store = std::make_unique<TestStore>(m_dir.filePath(QStringLiteral("Library")));
    std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
    audio::PreviewPlayer m_player{std::make_unique<FakeAudioOutput>(m_device)};
    std::shared_ptr<FakeDevice> m_regionDevice = std::make_shared<FakeDevice>();
};

} // namespace tarnwick::testing
