/*
 * Gives each test its own library root, input folder and temporary directory, all removed when the
 * fixture object is destroyed. SetUp() redirects TMPDIR for the whole process and TearDown() puts
 * it back, so leftovers of a test can be listed without noise from other programs. Inputs are
 * written beside the library root, never into it, which lets tests compare the complete contents
 * of the library folders.
 */
#pragma once

// A real store in a temporary folder, with a private temporary directory, and
// small recordings made in the test.

#include "audio/audioanalyzer.h"
#include "common/uuidtext.h"
#include "library/librarystore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/printers.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace tarnwick::testing::sources {

using tarnwick::testing::TestStore;
using tarnwick::testing::wait;
using tarnwick::testing::readFile;
using tarnwick::testing::writeFile;
using tarnwick::testing::ramp;

using namespace tarnwick::library;

// Stores are locals of the test body, so they are destroyed before TearDown() runs and before the
// folders they write to are removed.
class SourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Temporary folders of the audio layer go here, where the test can
        // see that none is left behind.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toLocal8Bit());
        // Stops the test before its body if the platform takes its temporary path from elsewhere,
        // since checks for leftovers would then look at the wrong folder. The canonical form
        // allows for a temporary folder reached through a symbolic link.
        ASSERT_EQ(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
        QDir().mkpath(inputs());
    }

    void TearDown() override
    {
        // qgetenv() gives an empty array for an unset variable, so empty means the variable has to
        // be removed again.
        m_previousTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_previousTemp);
    }

    // Only the path: SetUp() doesn't create this folder, so a test that needs it before the store
    // has made it must do so itself.
    QString root() const { return m_dir.filePath(QStringLiteral("Quenlo")); }
    QString document() const { return QDir(root()).filePath(QStringLiteral("library.json")); }
    QString sourcesFolder() const { return QDir(root()).filePath(QStringLiteral("Sources")); }
    QString samplesFolder() const { return QDir(root()).filePath(QStringLiteral("Samples")); }
    QString inputs() const { return m_dir.filePath(QStringLiteral("inputs")); }
    QString input(const QString &name) const { return QDir(inputs()).filePath(name); }
    QString tempPath() const { return m_temp.path(); }

    QStringList entries(const QString &folder) const
    {
        // Lists folders as well as files, so a leftover directory is noticed too. Hidden entries
        // are not included, and a missing folder gives an empty list.
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList temporaryEntries() const { return entries(m_temp.path()); }

    // A recording of `frames` frames to import.
    QString writeRecording(const QString &name, qint64 frames, int channels = 2, int rate = 48000,
                           int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        // The name and the format are independent, which is how tests get a WAV file without an
        // extension.
        return tarnwick::testing::writeAudio(input(name), frames, AudioSpec{format, channels, rate}, ramp);
    }

    // Imports one recording and returns it from the store.
    SourceAudio importRecording(TestStore &store, const QString &name, qint64 frames, int channels = 2)
    {
        const auto ids = wait(store.importSources({writeRecording(name, frames, channels)}));
        // Not fatal, because gtest's ASSERT macros can't be used in a function that returns a
        // value. After a failure the caller gets a default recording.
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? SourceAudio{} : store.source(ids.front()).value_or(SourceAudio{});
    }

    // A library sample with its own file in "Samples", not cut from anything.
    Sample addLibrarySample(TestStore &store, const QString &name, qint64 frames,
                            std::vector<QString> tags = {})
    {
        QDir().mkpath(samplesFolder());
        const QUuid id = QUuid::createUuid();
        const QString fileName = common::uuidString(id) + QStringLiteral(".wav");
        const QString path = tarnwick::testing::writeAudio(QDir(samplesFolder()).filePath(fileName), frames,
                                                           AudioSpec{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100}, ramp);
        const auto analysis = audio::AudioAnalyzer::analyze(path, 160);
        EXPECT_TRUE(analysis);
        Sample sample{.id = id, .name = name, .fileName = fileName, .duration = analysis->duration,
                      .sampleRate = analysis->sampleRate, .channels = analysis->channels,
                      .frameCount = analysis->frameCount, .fileSize = QFileInfo(path).size(),
                      .peaks = analysis->peaks, .dateAdded = 7e8, .tags = std::move(tags)};
        // setSamples() replaces the whole list, so the new sample is appended to a copy of the
        // current one.
        std::vector<Sample> list = store.samples();
        list.push_back(sample);
        store.setSamples(std::move(list));
        // Saved so that the sample is still there after a reload.
        EXPECT_TRUE(store.save());
        return sample;
    }

    QTemporaryDir m_dir;
    // Separate from m_dir, so files of the library and the inputs never count as temporary
    // leftovers.
    QTemporaryDir m_temp;
    QByteArray m_previousTemp;
};

} // namespace tarnwick::testing::sources
