#pragma once

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "support/samplerecord.h"
#include "support/fakeaudiooutput.h"
#include "support/fullset.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing {

using SampleStore = TestStore;

// A store in a temporary folder and a preview player on a fake device.
class SamplesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_store->samplesFolderPath());
        // Settings of this test's own: tests run side by side, and a column
        // width one of them sets would be another's remembered width.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    }

    // A sample record with a short WAV file of its own in "Samples", added
    // `order` seconds after the first.
    library::Sample sample(const QString &name, double duration = 1.0, std::vector<QString> tags = {},
                           std::optional<QUuid> folder = std::nullopt)
    {
        library::Sample s = sampleRecord(name, duration, std::move(tags), folder);
        s.frameCount = qint64(duration * 44100);
        s.peaks = std::vector<float>(160, 0.5f);
        s.dateAdded = 1000.0 + m_added++;
        writeAudio(QDir(m_store->samplesFolderPath()).filePath(s.fileName), 400, {},
                   [](qint64, int) { return 0.25f; });
        return s;
    }

    library::Folder folder(const QString &name, std::optional<QUuid> parent = std::nullopt)
    {
        return {QUuid::createUuid(), name, parent};
    }

    // Writes a WAV outside the library, as a user's file to import.
    QString userFile(const QString &name)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("user")));
        return writeAudio(m_dir.filePath(QStringLiteral("user/") + name), 300, {}, [](qint64, int) { return 0.1f; });
    }

    SampleStore &store() { return *m_store; }

    // A full set beside what the test made, once: the views are made on a
    // library that has one.
    void withFullSet()
    {
        if (!hasFullSet(*m_store))
            m_fullSet = addFullSet(*m_store);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SampleStore> m_store = std::make_unique<SampleStore>(m_dir.filePath(QStringLiteral("Library")));
    std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
    audio::PreviewPlayer m_player{std::make_unique<FakeAudioOutput>(m_device)};
    int m_added = 0;
    FullSet m_fullSet;
};

} // namespace tarnwick::testing
