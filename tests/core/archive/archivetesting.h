/*
 * Runs a library store on real folders and fills it with generated audio, so that archive tests
 * work against actual disk contents. SetUp points TMPDIR at a second temporary folder before it
 * creates the store, and TearDown drops the store before it puts TMPDIR back. The sample and
 * recording helpers write an audio file first and then make it known to the store, either by
 * extending its sample list or through its own import. Tests should go through store() each time,
 * because reopen() replaces the object behind it.
 */
#pragma once

// Real stores in temporary folders, a private temporary directory, and small
// audio files and set folders made in the test.

#include "archive/setarchive.h"
#include "audio/audioanalyzer.h"
#include "common/uuidtext.h"
#include "library/librarystore.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include "support/printers.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <map>
#include <memory>

namespace tarnwick::testing::archives {

using tarnwick::testing::TestStore;
using tarnwick::testing::wait;
using tarnwick::testing::readFile;
using tarnwick::testing::writeFile;
using tarnwick::testing::ramp;

using namespace tarnwick::library;
using archive::SetManifest;

class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_temp.isValid());
        // Both folders already exist here, since members are built before SetUp runs, so they lie
        // in the normal temporary location. What asks for the temporary directory after the next
        // line gets m_temp.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        m_store = std::make_unique<TestStore>(libraryFolder());
    }

    void TearDown() override
    {
        // The store goes first, while its folder and the private TMPDIR are still there; the
        // QTemporaryDir members delete their folders later, when the fixture itself is destroyed.
        m_store.reset();
        // An empty saved value stands for both an unset and an empty TMPDIR, and either ends as
        // unset.
        m_previousTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_previousTemp);
    }

    QString libraryFolder() const { return m_dir.filePath(QStringLiteral("Quenlo")); }
    QString at(const QString &relative) const { return m_dir.filePath(relative); }
    TestStore &store() { return *m_store; }

    // A fresh store on the same folder, as the next launch would see it.
    TestStore &reopen()
    {
        // Destroyed before the new one is built: assigning make_unique alone would construct the
        // second store while the first was still alive on the same folder. References from an
        // earlier store() call dangle after this.
        m_store.reset();
        m_store = std::make_unique<TestStore>(libraryFolder());
        return *m_store;
    }

    static QString writeWAV(const QString &path, qint64 frames, int channels = 1, int rate = 44100)
    {
        QDir().mkpath(QFileInfo(path).path());
        return tarnwick::testing::writeAudio(path, frames, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate},
                                             ramp);
    }

    static QString writeAIFF(const QString &path, qint64 frames)
    {
        QDir().mkpath(QFileInfo(path).path());
        return tarnwick::testing::writeAudio(path, frames, AudioSpec{SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000},
                                             ramp);
    }

    // A sample with its own file in "Samples", appended and saved.
    Sample addSample(const QString &name, qint64 frames, std::optional<QUuid> folder = std::nullopt,
                     std::vector<QString> tags = {}, std::optional<SampleRegion> region = std::nullopt,
                     bool aiff = false)
    {
        const QUuid id = QUuid::createUuid();
        const QString fileName = common::uuidString(id) + (aiff ? QStringLiteral(".aiff") : QStringLiteral(".wav"));
        const QString path = QDir(store().samplesFolderPath()).filePath(fileName);
        // The file has to exist before the analysis below, which supplies duration, rate,
        // channels, frame count and peaks. It is a mono 44100 Hz WAV or a stereo 48000 Hz AIFF.
        aiff ? writeAIFF(path, frames) : writeWAV(path, frames);
        const auto analysis = audio::AudioAnalyzer::analyze(path, 160);
        EXPECT_TRUE(analysis.has_value());
        Sample sample{.id = id, .name = name, .fileName = fileName, .duration = analysis->duration,
                      .sampleRate = analysis->sampleRate, .channels = analysis->channels,
                      .frameCount = analysis->frameCount, .fileSize = QFileInfo(path).size(),
                      .peaks = analysis->peaks, .dateAdded = 7e8, .folderID = folder, .tags = std::move(tags),
                      .region = region};
        // setSamples is given a whole list, so the present one is copied and extended.
        std::vector<Sample> list = store().samples();
        list.push_back(sample);
        store().setSamples(std::move(list));
        EXPECT_TRUE(store().save());
        return sample;
    }

    // A recording imported into the library from a WAV of `frames` frames.
    SourceAudio addRecording(const QString &name, qint64 frames)
    {
        const QString path = writeWAV(at(QStringLiteral("inputs/") + name + QStringLiteral(".wav")), frames, 2, 48000);
        const auto ids = wait(store().importSources({path}));
        EXPECT_EQ(ids.size(), 1u);
        // After a failed import the test goes on with a default SourceAudio and a recorded
        // failure, instead of reading the front of an empty list.
        return ids.empty() ? SourceAudio{} : store().source(ids.front()).value_or(SourceAudio{});
    }

    // Writes what a set export would put on disk, as the folder exporter does.
    static void writeFolder(const QString &folder, const std::map<QString, QByteArray> &contents)
    {
        // A failed write ends this function at once, but the calling test carries on unless it
        // checks for the failure.
        for (const auto &[path, bytes] : contents)
            ASSERT_TRUE(writeFile(QDir(folder).filePath(path), bytes)) << path.toStdString();
    }

    static QDateTime fixedDate() { return QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12), Qt::UTC); }

    // A set folder holding the manifest's text and the given audio files.
    QString setFolder(const QString &name, const SetManifest &manifest)
    {
        const QString folder = at(QStringLiteral("sets/") + name);
        QDir().mkpath(folder);
        EXPECT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("volca-set.json")), *manifest.encoded()));
        return folder;
    }

    static SetManifest manifestNamed(const QString &name)
    {
        SetManifest manifest;
        manifest.name = name;
        manifest.exported = fixedDate();
        return manifest;
    }

    std::vector<QString> sampleNames() const
    {
        std::vector<QString> names;
        for (const Sample &sample : m_store->samples())
            names.push_back(sample.name);
        return names;
    }

    // With duplicate names the first in the store's order wins. The result is a copy, so later
    // changes to the store don't show in it.
    std::optional<Sample> sampleNamed(const QString &name) const
    {
        for (const Sample &sample : m_store->samples())
            if (sample.name == name)
                return sample;
        return std::nullopt;
    }

    // The same name can occur under different parents, so both must match; std::nullopt as the
    // parent finds a folder at the top level.
    std::optional<Folder> folderNamed(const QString &name, std::optional<QUuid> parent) const
    {
        for (const Folder &folder : m_store->folders())
            if (folder.name == name && folder.parentID == parent)
                return folder;
        return std::nullopt;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_temp;
    QByteArray m_previousTemp;
    std::unique_ptr<TestStore> m_store;
};

} // namespace tarnwick::testing::archives
