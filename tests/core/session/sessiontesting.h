/*
 * Stands in for the library, the settings, the temporary directory and the sound system, so that a
 * transfer session can be tested without hardware. A test fills a TestLibrary with tones and sets,
 * and keeps a FakeSystem that it shares with a FakeBackend; the outputs, hog and watches the
 * backend hands out all work on that same state. The test steers the session through it and reads
 * from it what the session did. Time passes in runUntil() and pullUntil(), which run the event
 * loop on the test's own thread.
 */
#pragma once

#include "library/librarystore.h"
#include "transfer/encoderkit/signaldecoder.h"
#include "transfer/transferbackend.h"
#include "transfer/transfersession.h"

#include "support/fakeaudiooutput.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

namespace tarnwick::testing {

// A store on a temporary library folder whose records a test sets directly.
class TestLibrary : public TestStore
{
public:
    explicit TestLibrary(const QString &folder)
        : TestStore(folder)
    {
    }

    // A library sample with a tone of `frames` frames at 44.1 kHz in "Samples".
    library::Sample addSample(const QString &name, qint64 frames, float level = 0.5f)
    {
        library::Sample sample;
        sample.id = QUuid::createUuid();
        sample.name = name;
        // The file is named after the id, in upper case and without braces, so two samples of the
        // same name don't share a file.
        sample.fileName = sample.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        sample.duration = double(frames) / 44100.0;
        sample.sampleRate = 44100;
        sample.channels = 1;
        sample.frameCount = frames;
        QDir().mkpath(samplesFolderPath());
        writeAudio(QDir(samplesFolderPath()).filePath(sample.fileName), frames,
                   AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100}, [&](qint64 f, int) {
                       // A 330 Hz sine with a period of about 133.6 frames, which starts at 0 and
                       // peaks at `level`.
                       return level * float(std::sin(2 * std::numbers::pi * 330.0 * double(f) / 44100.0));
                   });
        auto all = samples();
        all.push_back(sample);
        setSamples(std::move(all));
        return sample;
    }

    // A new set with the given slots filled.
    QUuid addSet(const std::map<int, QUuid> &filled)
    {
        // All 100 slots start empty, and the keys of `filled` index them unchecked, so they must
        // lie between 0 and 99.
        std::vector<std::optional<QUuid>> slots(100);
        for (const auto &[slot, id] : filled)
            slots[std::size_t(slot)] = id;
        auto set = library::SampleSet::make(QStringLiteral("Set"), std::move(slots));
        auto all = sets();
        all.push_back(set);
        setSets(std::move(all));
        return set.id;
    }
};

// Settings in a folder of the test's own.
class PrivateSettings
{
public:
    PrivateSettings()
    {
        // Names and paths must be set before the default-built QSettings() below, which finds its
        // store through them. They are process-wide and stay set after this object is gone.
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("session"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        QSettings().clear();
    }

private:
    QTemporaryDir m_dir;
};

// A temporary directory of the test's own, so what sends leave there can be counted.
class PrivateTemp
{
public:
    // The directory is made before the variable changes, since m_dir is initialized ahead of this
    // body. The destructor body puts the old value back before m_dir is removed, so TMPDIR doesn't
    // point at a deleted folder in between.
    PrivateTemp()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~PrivateTemp() { qputenv("TMPDIR", m_previous); }

    QStringList transferFolders() const
    {
        return QDir(m_dir.path())
            .entryList({QStringLiteral("volca-transfer-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// A refused take is still listed in `taken`, but leaves `held` as it was. A release is listed
// whatever its id, and clears `held` only on a match: after a take of 3, release(7) gives released
// {7} and held 3.
class FakeHog final : public transfer::AudioHog
{
public:
    bool refuse = false;
    std::vector<transfer::HogTarget> taken;
    std::vector<quint32> released;
    std::optional<quint32> held;

    bool take(const transfer::HogTarget &target) override
    {
        taken.push_back(target);
        if (refuse)
            return false;
        held = target.id;
        return true;
    }
    void release(quint32 id) override
    {
        released.push_back(id);
        if (held == id)
            held.reset();
    }
};

class FakeWatch final : public transfer::DeviceWatch
{
public:
    // The flag is shared with the test, which can set it after the watch was handed out; it is
    // atomic so that it may be read from another thread.
    explicit FakeWatch(std::shared_ptr<std::atomic<bool>> lost)
        : m_lost(std::move(lost))
    {
    }
    bool isLost() const override { return m_lost->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_lost;
};

// The sound system as a test sets it up; shared with the session's backend.
struct FakeSystem
{
    transfer::OutputListing listing;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::vector<audio::OutputTarget> opened;
    FakeHog hog;
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
    int listings = 0;
};

class FakeBackend final : public transfer::TransferBackend
{
public:
    explicit FakeBackend(std::shared_ptr<FakeSystem> system)
        : m_system(std::move(system))
    {
    }

    transfer::OutputListing listOutputs() override
    {
        ++m_system->listings;
        return m_system->listing;
    }
    std::unique_ptr<audio::AudioOutput> output(const audio::OutputTarget &target) override
    {
        m_system->opened.push_back(target);
        return std::make_unique<FakeAudioOutput>(m_system->device);
    }
    transfer::AudioHog &hog() override { return m_system->hog; }
    // The device name is ignored: all watches share one flag and report the loss together.
    std::unique_ptr<transfer::DeviceWatch> watch(const QString &) override
    {
        return std::make_unique<FakeWatch>(m_system->lost);
    }

private:
    std::shared_ptr<FakeSystem> m_system;
};

// An output device as the sound system would list it.
inline audio::AudioInputDevice device(quint32 id, const char *name, qint64 channels)
{
    return audio::AudioInputDevice{id, QString::fromUtf8(name), channels};
}

// Runs the event loop until `done`, for at most `timeoutMs`.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    // `done` is asked before the clock, so a condition that already holds gives true even with a
    // timeout of 0. The short sleep in each round keeps the wait from using up a core.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pulls from the fake device as a sound card would, while the event loop
// runs, until `done`; what the device heard is appended to `heard`.
inline bool pullUntil(FakeDevice &device, std::vector<float> &heard, const std::function<bool()> &done,
                      int timeoutMs = 30000, qint64 block = 256)
{
    // `done` is asked after each block, so at least one block is pulled, and `heard` may run on
    // past the moment the condition came true.
    return runUntil(
        [&] {
            const auto frames = device.pull(block);
            heard.insert(heard.end(), frames.begin(), frames.end());
            return done();
        },
        timeoutMs);
}

// Signals and their records are flattened in order. An erase record becomes an item with a slot
// alone; a record of any other kind is taken as a sample.
inline std::vector<transfer::TransferItem> itemsOfSignals(const std::vector<transfer::encoderkit::DecodedSignal> &all)
{
    std::vector<transfer::TransferItem> items;
    for (const auto &signal : all) {
        for (const auto &record : signal.records) {
            if (record.kind == transfer::encoderkit::DecodedRecord::Kind::erase)
                items.push_back(transfer::TransferItem::erase(record.slot));
            else
                items.push_back(transfer::TransferItem::sample(record.slot, record.samples));
        }
    }
    return items;
}

} // namespace tarnwick::testing
