/*
 * Drives a transfer session against a fake audio system and a temporary sample library, from
 * choosing an output through preparing to playing. Preparations run in the global thread pool and
 * their results are waited for with runUntil; playback moves on when the test pulls frames from
 * the fake device. Sessions, their backends and the test share one FakeSystem, which supplies the
 * device list and the errors and records what was opened and held. Choices of output live in
 * QSettings, so they pass from one session to the next. Playback tests start from a session that
 * already holds two prepared parts.
 */
#include "transfer/testtone.h"
#include "transfer/transfersession.h"
#include "transfer/volcaaudio.h"

#include "sessiontesting.h"
#include "support/printers.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::testing::device;
using tarnwick::testing::FakeBackend;
using tarnwick::testing::FakeSystem;
using tarnwick::testing::pullUntil;
using tarnwick::testing::runUntil;
namespace SignalDecoder = tarnwick::transfer::encoderkit::SignalDecoder;
using Phase = TransferSession::Phase;

namespace {

// The order of the members matters: the store is built from the path of the folder, so the folder
// has to be declared before it and is destroyed after it.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Each session gets a backend of its own, but all of them share the fixture's system. The test
    // can therefore change the listing or read the records while the session owns the backend.
    std::unique_ptr<TransferSession> makeSession(const QUuid &setID)
    {
        return std::make_unique<TransferSession>(setID, std::make_unique<FakeBackend>(system));
    }

    // Prepares and waits for the outcome.
    static void prepare(TransferSession &session, library::LibraryStore &store)
    {
        session.prepare(store);
        // A failed ASSERT here leaves only this helper, not the test, so callers check the phase
        // they need afterwards. A preparation that fails at once satisfies the condition straight
        // away.
        ASSERT_TRUE(runUntil([&] { return session.phase().kind != Phase::preparing; }));
    }

    tarnwick::testing::PrivateSettings settings;
    tarnwick::testing::PrivateTemp temp;
    QTemporaryDir folder;
    tarnwick::testing::TestLibrary store{folder.path()};
    // Shared with the backends, so it can still be read after a session is gone.
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
};

} // namespace

// --- Choosing and remembering the output -------------------------------------------

TEST_F(SessionTest, RefreshChoosesTheOutputByThePartsRules)
{
    // Two devices have the same name, which shows that a remembered name picks the first match
    // (2), while a current choice is kept by its ID (3).
    const std::vector<audio::AudioInputDevice> three = {device(1, "Speakers", 2), device(2, "Interface", 8),
                                                        device(3, "Interface", 4)};
    const struct
    {
        const char *what;
        std::vector<audio::AudioInputDevice> listed;
        std::optional<quint32> defaultID;
        std::optional<QString> remembered;
        // The order the cases show: the current output if still listed, then the remembered name,
        // then the system default if listed, then the first device, and none when the list is
        // empty.
        std::optional<quint32> current;
        std::optional<quint32> expected;
    } cases[] = {
        {"current output still listed", three, 1, QStringLiteral("Interface"), 3, 3},
        {"remembered name, first of that name", three, 1, QStringLiteral("Interface"), std::nullopt, 2},
        {"current gone, remembered name", three, 1, QStringLiteral("Interface"), 9, 2},
        {"remembered unplugged: system default", three, 3, QStringLiteral("Mixer"), std::nullopt, 3},
        {"no default: first listed", three, std::nullopt, QStringLiteral("Mixer"), std::nullopt, 1},
        {"default not listed: first listed", three, 7, std::nullopt, std::nullopt, 1},
        {"nothing listed any more", {}, 1, QStringLiteral("Interface"), 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Choosing an output stores its name, so without this a case would start with what the one
        // before it left behind.
        QSettings().clear();
        if (c.remembered)
            QSettings().setValue(QLatin1String(TransferSession::kOutputNameKey), *c.remembered);
        system->listing = OutputListing{c.listed, c.defaultID};
        auto session = makeSession(QUuid::createUuid());
        // The choice can only be made while the device is listed, so the list is extended for the
        // moment, the output chosen, and the list of the case put back. That is how device 9
        // becomes a current output that has gone.
        if (c.current) {
            // A choice made while other devices were listed.
            system->listing.devices.push_back(device(*c.current, "Earlier", 2));
            system->listing.devices.push_back(device(1, "Speakers", 2));
            session->refreshOutputs();
            session->setOutputID(*c.current);
            system->listing = OutputListing{c.listed, c.defaultID};
            // Choosing the current output has just replaced the stored name, so the name of the
            // case is written again.
            if (c.remembered)
                QSettings().setValue(QLatin1String(TransferSession::kOutputNameKey), *c.remembered);
        }
        session->refreshOutputs();
        EXPECT_EQ(session->outputs(), c.listed);
        EXPECT_EQ(session->outputID(), c.expected);
        // A fallback choice replaces the remembered name; no output removes it.
        const QVariant name = QSettings().value(QLatin1String(TransferSession::kOutputNameKey));
        if (c.expected) {
            const auto it = std::find_if(c.listed.begin(), c.listed.end(),
                                         [&](const auto &d) { return d.id == *c.expected; });
            // With "Mixer" remembered but unplugged and device 3 as the default, the stored name
            // becomes "Interface". The lookup finds an entry because each expected ID in the table
            // is in its list.
            EXPECT_EQ(name.toString(), it->name);
        } else {
            EXPECT_FALSE(name.isValid());
        }
    }
}

TEST_F(SessionTest, ThePairIsRememberedPerDeviceInOneKeyWhateverItsName)
{
    // The second name holds a slash, a backslash and a percent sign. QSettings takes both kinds of
    // slash for group separators, so such a name can't be used as a key unescaped.
    system->listing = OutputListing{{device(1, "Interface", 6), device(2, "USB/Audio\\2 %", 4)}, 1};
    {
        auto session = makeSession(QUuid::createUuid());
        session->refreshOutputs();
        EXPECT_EQ(session->outputPair(), 0);
        session->setOutputPair(1);
        // The key is spelled out rather than built with outputPairKey, so a change to the stored
        // form, which would lose existing settings, fails here.
        EXPECT_EQ(QSettings().value(QStringLiteral("transfer.outputPair.Interface")).toInt(), 1);
        session->setOutputID(2);
        // Device 2 has no pair stored yet, so it starts at 0 and doesn't take over the 1 of device
        // 1.
        EXPECT_EQ(session->outputPair(), 0);
        session->setOutputPair(1);
        EXPECT_EQ(QSettings().value(QStringLiteral("transfer.outputName")).toString(),
                  QStringLiteral("USB/Audio\\2 %"));
    }
    // One plain key, no settings group made of the name's parts.
    QSettings stored;
    EXPECT_EQ(stored.childGroups(), QStringList());
    // The slash becomes %2F, the backslash %5C and the percent sign %25, while the space stays.
    // Escaping the percent sign too keeps a name that really contains "%2F" from sharing a key
    // with one that contains a slash.
    EXPECT_TRUE(stored.contains(QStringLiteral("transfer.outputPair.USB%2FAudio%5C2 %25")));
    EXPECT_EQ(TransferSession::outputPairKey(QStringLiteral("USB/Audio\\2 %")),
              QStringLiteral("transfer.outputPair.USB%2FAudio%5C2 %25"));
    EXPECT_EQ(TransferSession::outputPairKey(QStringLiteral("Interface")), QStringLiteral("transfer.outputPair.Interface"));

    // A later session restores both choices.
    auto again = makeSession(QUuid::createUuid());
    again->refreshOutputs();
    EXPECT_EQ(again->outputID(), 2u);
    EXPECT_EQ(again->outputPair(), 1);
    // Going back to the first device brings back the pair stored for it, not the one just used.
    again->setOutputID(1);
    EXPECT_EQ(again->outputPair(), 1);

    // Stored pairs that the device cannot have give pair 0.
    const struct
    {
        // A stored pair counts if it is at least 0 and below channels / 2 in whole numbers. Six
        // channels have pairs 0 to 2, so 3 falls back to 0; five channels have pairs 0 and 1, as
        // the odd channel makes none.
        qint64 channels;
        int stored;
        int expected;
    } cases[] = {{6, 3, 0}, {6, 2, 2}, {5, 1, 1}, {5, 2, 0}, {8, -1, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels * 100 + c.stored);
        QSettings().setValue(QStringLiteral("transfer.outputPair.Box"), c.stored);
        QSettings().setValue(QStringLiteral("transfer.outputName"), QStringLiteral("Box"));
        // There is no system default, so the device is found by the remembered name. Each case
        // takes a new session, which has no choice of its own yet.
        system->listing = OutputListing{{device(5, "Box", c.channels)}, std::nullopt};
        auto session = makeSession(QUuid::createUuid());
        session->refreshOutputs();
        EXPECT_EQ(session->outputPair(), c.expected);
    }
}

TEST_F(SessionTest, NoOutputRemovesTheRememberedName)
{
    system->listing = OutputListing{{device(1, "Speakers", 2)}, 1};
    auto session = makeSession(QUuid::createUuid());
    session->refreshOutputs();
    EXPECT_TRUE(QSettings().contains(QStringLiteral("transfer.outputName")));
    // Choosing no output is remembered as well: the key is removed, not left with an empty name.
    session->setOutputID(std::nullopt);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("transfer.outputName")));
}

// --- Choices and preparing -------------------------------------------------------------

TEST_F(SessionTest, ConfigureSelectsTheSendableSlotsOnce)
{
    const auto a = store.addSample(QStringLiteral("A"), 300);
    // Slots 1 to 4 are filled and 4 is protected, so 1, 2 and 3 can be sent.
    const QUuid setID = store.addSet({{1, a.id}, {2, a.id}, {3, a.id}, {4, a.id}});
    store.setProtectedSlots({4});
    system->listing = OutputListing{{device(1, "Speakers", 2)}, 1};

    auto session = makeSession(setID);
    // Slot 7 is empty in this set and drops out of the request, leaving 2.
    session->configure(store, std::set<int>{2, 7});
    EXPECT_EQ(session->selectedSlots(), (std::set<int>{2}));
    EXPECT_EQ(session->outputID(), 1u);
    // Only the first call counts. A second one with no request would otherwise select all three
    // sendable slots and list the outputs again.
    session->configure(store, std::nullopt);
    EXPECT_EQ(session->selectedSlots(), (std::set<int>{2}));
    EXPECT_EQ(system->listings, 1);

    auto all = makeSession(setID);
    all->configure(store, std::nullopt);
    // With no request the selection is what can be sent, without the protected slot 4.
    EXPECT_EQ(all->selectedSlots(), (std::set<int>{1, 2, 3}));
}

TEST_F(SessionTest, PreparingSkipsProtectedAndEmptySlotsAndErasesInRunsFirst)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 400);
    const auto snare = store.addSample(QStringLiteral("Snare"), 300);
    // Slots 3 and 12 hold samples, 3 is protected, 40 is empty.
    std::map<int, QUuid> filled = {{3, kick.id}, {12, snare.id}};
    // Fills the rest of the hundred slots and leaves 5, 20 to 26 and 40 empty. Those nine give one
    // run of eight erases and one of a single slot.
    for (int slot = 0; slot < 100; ++slot) {
        if (slot != 5 && slot != 40 && (slot < 20 || slot > 26) && slot != 3 && slot != 12)
            filled[slot] = kick.id;
    }
    const QUuid setID = store.addSet(filled);
    store.setProtectedSlots({3});

    auto session = makeSession(setID);
    // One slot of each kind: 3 is protected, 12 can be sent and 40 is empty. Only 12 may reach a
    // part.
    session->setSelectedSlots({3, 12, 40});
    prepare(*session, store);
    ASSERT_EQ(session->phase().kind, Phase::ready) << session->phase().message.toStdString();
    ASSERT_EQ(session->parts().size(), 1u);
    EXPECT_EQ(session->parts()[0].label, QStringLiteral("Slot 12: Snare"));
    EXPECT_EQ(QFileInfo(session->parts()[0].url).fileName(), QStringLiteral("part-1.wav"));
    EXPECT_EQ(session->preparedSlots(), (std::vector<int>{12}));
    EXPECT_TRUE(session->preparedErases().empty());
    // The path is kept because the session forgets it when the choices change, and the file has to
    // be looked for afterwards.
    const auto first = session->streamURL();

    session->setSelectedSlots({12, 13});
    session->setEraseEmptySlots(true);
    EXPECT_EQ(session->phase().kind, Phase::idle);
    // The prepared files go as soon as a choice changes, not when the next preparation starts.
    EXPECT_FALSE(QFileInfo::exists(*first));
    prepare(*session, store);
    ASSERT_EQ(session->phase().kind, Phase::ready);
    QStringList labels;
    for (const auto &part : session->parts())
        labels << part.label;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Erase slots 05–26"), QStringLiteral("Erase slot 40"),
                                   QStringLiteral("Slot 12: Snare"), QStringLiteral("Slot 13: Kick")}));
    // Slot 3 is filled and protected, so it is neither sent nor erased.
    EXPECT_EQ(session->preparedErases(), (std::vector<int>{5, 20, 21, 22, 23, 24, 25, 26, 40}));
    EXPECT_EQ(session->preparedSlots(), (std::vector<int>{12, 13}));
    EXPECT_EQ(session->currentPart(), 0);
    double seconds = 0;
    for (const auto &part : session->parts())
        seconds += part.seconds;
    // Four parts have three pauses of 2.5 s between them.
    EXPECT_NEAR(session->streamSeconds(), seconds + 3 * 2.5, 1e-9);

    // The last part holds slot 13's sample at the session's quality.
    session->setQuality(8);
    // The change of quality discarded the second transfer, so the parts have to be prepared anew
    // before they are read.
    prepare(*session, store);
    const auto decoded = SignalDecoder::decodeWAV(session->parts().back().url);
    ASSERT_TRUE(decoded);
    auto values = *VolcaAudio::pcm(*store.sampleFilePath(kick));
    for (auto &v : values)
        v = SignalDecoder::reducedValue(v, 8);
    EXPECT_EQ(tarnwick::testing::itemsOfSignals(*decoded), (std::vector<TransferItem>{TransferItem::sample(13, values)}));
    // The transfers before this one went when the choices changed, so after this call no folder at
    // all may be left.
    session->discardStream();
    EXPECT_TRUE(temp.transferFolders().isEmpty());
}

TEST_F(SessionTest, PreparingFailsWithTheUsersMessage)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 300);
    const auto gone = store.addSample(QStringLiteral("Gone"), 300);
    // Only the file is deleted. The library still lists the sample, so the slot passes the
    // selection and the failure comes from reading.
    QFile::remove(*store.sampleFilePath(gone));
    // Slot 3 points to an ID that the library doesn't know, so it is neither empty nor sendable.
    const QUuid setID = store.addSet({{1, kick.id}, {2, gone.id}, {3, QUuid::createUuid()}});
    std::set<int> protectedSlots = {0};
    // Protecting 0 and 4 to 99 leaves 1, 2 and 3, which are all assigned. Erasing empty slots
    // therefore finds nothing to do.
    for (int slot = 4; slot < 100; ++slot)
        protectedSlots.insert(slot);
    store.setProtectedSlots(protectedSlots);

    auto session = makeSession(setID);
    // Nothing that can be sent: an empty slot, a slot whose sample is gone
    // from the library, no empty unprotected slot to erase.
    session->setSelectedSlots({0, 3});
    session->setEraseEmptySlots(true);
    // Called directly instead of through the waiting helper: this failure must be set before
    // prepare returns, without a worker.
    session->prepare(store);
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral("Nothing selected to send.")));

    // A sample whose file was deleted: the reader's message, no folder left.
    session->setSelectedSlots({1, 2});
    session->setEraseEmptySlots(false);
    prepare(*session, store);
    EXPECT_EQ(session->phase().kind, Phase::failed);
    EXPECT_FALSE(session->phase().message.isEmpty());
    EXPECT_TRUE(session->parts().empty());
    EXPECT_TRUE(temp.transferFolders().isEmpty());

    // A set that no longer exists leaves the phase as it was.
    auto orphan = makeSession(QUuid::createUuid());
    orphan->setSelectedSlots({1});
    orphan->prepare(store);
    EXPECT_EQ(orphan->phase().kind, Phase::idle);
}

TEST_F(SessionTest, ChangingAChoiceDiscardsThePreparedTransferUnlessPlaying)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 300);
    const QUuid setID = store.addSet({{1, kick.id}});
    auto session = makeSession(setID);
    session->setSelectedSlots({1});
    prepare(*session, store);
    ASSERT_EQ(session->phase().kind, Phase::ready);
    // A copy of the path, as the session's own is cleared by the discard.
    const QString stream = *session->streamURL();

    // Setting a value that is already in place must not count as a change. Otherwise a control
    // that merely writes its value again would throw away a finished preparation.
    QSignalSpy phases(session.get(), &TransferSession::phaseChanged);
    session->setQuality(16);
    session->setSelectedSlots({1});
    session->setEraseEmptySlots(false);
    EXPECT_EQ(phases.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(stream));

    session->setQuality(12);
    EXPECT_EQ(session->phase().kind, Phase::idle);
    // The whole folder has to go, with the parts in it, not just the joined file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stream).path()));
    EXPECT_FALSE(session->streamURL());
    EXPECT_TRUE(session->parts().empty());
    EXPECT_EQ(session->streamSeconds(), 0.0);

    // While playing, a change is taken but discards nothing.
    prepare(*session, store);
    session->play(store, 0);
    ASSERT_EQ(session->phase().kind, Phase::playing);
    // The parts in use must outlive the change, since the send is still reading them. The new
    // quality applies to the next preparation.
    session->setQuality(8);
    EXPECT_EQ(session->phase().kind, Phase::playing);
    EXPECT_EQ(session->parts().size(), 1u);
    session->stopPlayback();
    session->discardStream();
}

TEST_F(SessionTest, AResultThatArrivesTooLateIsDroppedWithItsFolder)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 20000);
    const QUuid setID = store.addSet({{1, kick.id}, {2, kick.id}, {3, kick.id}});

    // The choices change while the preparation runs.
    {
        auto session = makeSession(setID);
        session->setSelectedSlots({1, 2, 3});
        session->prepare(store);
        ASSERT_EQ(session->phase().kind, Phase::preparing);
        // Narrows the selection while the worker is busy. The session goes back to idle at once,
        // without waiting for the worker.
        session->setSelectedSlots({1});
        EXPECT_EQ(session->phase().kind, Phase::idle);
        // waitForDone blocks without running the event loop, so the worker has ended but anything
        // it queued for this thread is still waiting. The line below then runs the loop for 200
        // ms, so that a late result would show.
        QThreadPool::globalInstance()->waitForDone();
        runUntil([] { return false; }, 200);
        EXPECT_EQ(session->phase().kind, Phase::idle);
        EXPECT_TRUE(session->parts().empty());
        EXPECT_TRUE(temp.transferFolders().isEmpty());
    }
    // A newer preparation supersedes a running one: only its result counts.
    {
        auto session = makeSession(setID);
        session->setSelectedSlots({1, 2, 3});
        // Both preparations use the same choices, so their results look alike; only the number and
        // the name of the remaining folders tell which one was kept.
        session->prepare(store);
        session->prepare(store);
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(runUntil([&] { return session->phase().kind == Phase::ready; }));
        runUntil([] { return false; }, 200);
        EXPECT_EQ(temp.transferFolders().size(), 1);
        // The one remaining folder has to be the one the session points to, not that of the first
        // preparation.
        EXPECT_EQ(temp.transferFolders().front(), QFileInfo(QFileInfo(*session->streamURL()).path()).fileName());
        session->discardStream();
    }
    // The session goes (the sheet closed) while the preparation runs.
    {
        auto session = makeSession(setID);
        session->setSelectedSlots({1, 2, 3});
        session->prepare(store);
        // The worker outlives the session here. It must not reach back into it, and its folder
        // must go although nobody is left to take the result.
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        runUntil([] { return false; }, 200);
        EXPECT_TRUE(temp.transferFolders().isEmpty());
    }
}

// --- Playing ------------------------------------------------------------------------

namespace {

// Starts each test with two prepared parts, slots 4 and 9, at the default quality, and with
// "Speakers" as the chosen output. Having two parts gives exactly one pause to look at.
class PlaybackTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        const auto kick = store.addSample(QStringLiteral("Kick"), 600, 0.6f);
        const auto snare = store.addSample(QStringLiteral("Snare"), 400, -0.3f);
        setID = store.addSet({{4, kick.id}, {9, snare.id}});
        // Uses the converted samples without reduction, which is what the default quality of 16
        // bits sends.
        expected = {TransferItem::sample(4, *VolcaAudio::pcm(*store.sampleFilePath(kick))),
                    TransferItem::sample(9, *VolcaAudio::pcm(*store.sampleFilePath(snare)))};
        system->listing = OutputListing{{device(1, "Speakers", 2), device(2, "Interface", 8)}, 1};
        session = makeSession(setID);
        session->configure(store, std::nullopt);
        prepare(*session, store);
        ASSERT_EQ(session->phase().kind, Phase::ready);
    }

    // The progress expected at a given fraction of a part, with the earlier parts and the pause
    // after each counted in. If the parts lasted 1 s and 2 s, the stream would last 5.5 s, and
    // half of part 1 would be (1 + 2.5 + 1) / 5.5, about 0.82.
    double progressAt(int part, double fraction) const
    {
        double base = 0;
        for (int k = 0; k < part; ++k)
            base += session->parts()[std::size_t(k)].seconds + 2.5;
        return (base + session->parts()[std::size_t(part)].seconds * fraction) / session->streamSeconds();
    }

    // Looks the set up afresh on each call, so a stamp written by the session is seen.
    std::optional<library::SampleSet> set() const
    {
        for (const auto &s : store.sets())
            if (s.id == setID)
                return s;
        return std::nullopt;
    }

    QUuid setID;
    std::vector<TransferItem> expected;
    // Declared in the derived fixture, so it is destroyed before the store, the settings and the
    // temporary folder of the base.
    std::unique_ptr<TransferSession> session;
};

} // namespace

TEST_F(PlaybackTest, PartsPlayInOrderOnOneStreamAndTheSetIsStampedAtTheEnd)
{
    std::vector<float> heard;
    session->play(store, 0);
    EXPECT_EQ(session->phase().kind, Phase::playing);
    EXPECT_EQ(session->progress(), 0.0);
    // Nothing plays by itself: the send advances as frames are pulled, and what the device
    // received is added to the vector.
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->currentPart() == 1; }));
    // Reaching the second part isn't enough; the set is stamped only when the whole send is
    // through.
    EXPECT_FALSE(set()->lastSent);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind != Phase::playing; }));

    EXPECT_EQ(session->phase().kind, Phase::finished);
    // After the last part the index stands one past the end, 2 for two parts.
    EXPECT_EQ(session->currentPart(), 2);
    EXPECT_EQ(session->progress(), 1.0);
    EXPECT_TRUE(set()->lastSent);
    // One stream for the whole send, on the chosen output.
    EXPECT_EQ(system->device->opens(), 1);
    // Reopening or restarting the device between the parts would raise one of these counts above
    // one.
    EXPECT_EQ(system->device->starts(), 1);
    EXPECT_FALSE(system->device->isRunning());
    ASSERT_EQ(system->opened.size(), 1u);
    EXPECT_EQ(system->opened[0].deviceName, QStringLiteral("Speakers"));
    EXPECT_EQ(system->opened[0].firstChannel, 0);

    // Decodes what the device heard, so the check covers the way from the files through playback
    // and not only the files.
    const auto decoded = SignalDecoder::decode(std::span<const float>(heard));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ(tarnwick::testing::itemsOfSignals(*decoded), expected);
    // The device hears silence between the parts, never a gap inside one.
    EXPECT_GT((*decoded)[1].firstFrame, (*decoded)[0].endFrame);
}

TEST_F(PlaybackTest, ProgressFollowsTheFramesTheDeviceTook)
{
    // Starting from a later part counts the earlier ones and their pauses.
    session->play(store, 1);
    EXPECT_DOUBLE_EQ(session->progress(), progressAt(1, 0));
    EXPECT_EQ(session->currentPart(), 1);
    // play returns before the device runs, so the test has to wait before it pulls.
    ASSERT_TRUE(runUntil([&] { return system->device->isRunning(); }));

    // Half of the part's frames pulled: the next poll shows half of it.
    const qint64 frames = qint64(std::llround(session->parts()[1].seconds * 44100));
    system->device->pull(frames / 2);
    // Progress is taken over by a poll, not by the pull itself, so the loop runs long enough for
    // one to come.
    runUntil([] { return false; }, 250);
    // Uses the whole number of frames pulled, so an odd count doesn't shift the expected value.
    EXPECT_NEAR(session->progress(), progressAt(1, double(frames / 2) / double(frames)), 1e-9);
    EXPECT_EQ(session->phase().kind, Phase::playing);

    std::vector<float> heard;
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind != Phase::playing; }));
    EXPECT_EQ(session->progress(), 1.0);
    EXPECT_EQ(session->phase().kind, Phase::finished);

    // An index past the parts, or no parts, does nothing.
    session->setPhase(Phase{Phase::ready});
    // With two parts, 2 is the first index past the end. Neither this nor -1 may disturb the
    // phase.
    session->play(store, 2);
    session->play(store, -1);
    EXPECT_EQ(session->phase().kind, Phase::ready);
    auto empty = makeSession(setID);
    empty->play(store, 0);
    EXPECT_EQ(empty->phase().kind, Phase::idle);
}

TEST_F(PlaybackTest, StopKeepsThePartReachedAndResumePlaysItAgain)
{
    std::vector<float> heard;
    session->play(store, 0);
    // Stopped during the pause after the first part: part 0 is still the one reached.
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->progress() >= progressAt(0, 1); }));
    // stopPlayback is followed by an explicit phase here, and the wait below shows that no
    // leftover poll or pause changes that phase again.
    session->stopPlayback();
    session->setPhase(Phase{Phase::stopped});
    EXPECT_EQ(session->currentPart(), 0);
    EXPECT_FALSE(system->device->isRunning());
    runUntil([] { return false; }, 300);
    EXPECT_EQ(session->phase().kind, Phase::stopped);

    session->play(store, session->currentPart());
    // Playing part 0 again counts from the start of the stream, although the stop came after all
    // of its frames had been played.
    EXPECT_DOUBLE_EQ(session->progress(), 0.0);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->currentPart() == 1; }));
    // Stopped during the second part: resuming plays it from its start.
    system->device->pull(300);
    session->stopPlayback();
    session->setPhase(Phase{Phase::stopped});
    EXPECT_EQ(session->currentPart(), 1);
    // A new vector, so that the decoder sees only the resumed send and not the pieces heard before
    // the stop.
    std::vector<float> resumed;
    session->play(store, 1);
    EXPECT_DOUBLE_EQ(session->progress(), progressAt(1, 0));
    ASSERT_TRUE(pullUntil(*system->device, resumed, [&] { return session->phase().kind == Phase::finished; }));
    const auto decoded = SignalDecoder::decode(std::span<const float>(resumed));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(tarnwick::testing::itemsOfSignals(*decoded), (std::vector<TransferItem>{expected[1]}));
    // The resumed send covered the second part only, yet it reached the end of the parts, and that
    // is what stamps the set.
    EXPECT_TRUE(set()->lastSent);
}

TEST_F(PlaybackTest, DiscardingThePartsStopsTheSendPlayingThem)
{
    std::vector<float> heard;
    session->play(store, 0);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return system->device->isRunning(); }));
    system->device->pull(300);
    // Called in the middle of a part, so playback has to end before the files go. Unlike a change
    // of choice, an explicit discard doesn't spare a running send.
    session->discardStream();
    EXPECT_FALSE(system->device->isRunning());
    EXPECT_EQ(session->phase().kind, Phase::idle);
    EXPECT_TRUE(session->parts().empty());
    EXPECT_TRUE(temp.transferFolders().isEmpty());
    // Polls and pauses that were due find nothing left to play.
    runUntil([] { return false; }, 500);
    EXPECT_EQ(session->phase().kind, Phase::idle);
    EXPECT_FALSE(set()->lastSent);
}

TEST_F(PlaybackTest, ThePairChoosesTheFirstChannel)
{
    const struct
    {
        // The first channel is twice the pair, but no higher than channels - 2 and no lower than
        // 0. Pair 5 of 8 channels would start at 10 and is held at 6; pair 1 of 3 channels would
        // start at 2 and moves back to 1.
        qint64 channels;
        int pair;
        int firstChannel;
    } cases[] = {{8, 2, 4}, {8, 5, 6}, {8, 0, 0}, {3, 0, 0}, {3, 1, 1}, {2, 1, 0}, {1, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels * 10 + c.pair);
        system->listing = OutputListing{{device(7, "Box", c.channels)}, 7};
        session->refreshOutputs();
        ASSERT_EQ(session->outputID(), 7u);
        // The setter takes any pair; the sheet offers only the device's.
        session->setOutputPair(c.pair);
        // Cleared so that entry 0 belongs to this case, as the records add up over the whole test.
        system->opened.clear();
        session->play(store, 1);
        ASSERT_TRUE(runUntil([&] { return !system->opened.empty(); }));
        EXPECT_EQ(system->opened[0].deviceName, QStringLiteral("Box"));
        EXPECT_EQ(system->opened[0].firstChannel, c.firstChannel);
        session->stopPlayback();
    }
    // No output chosen: the default output.
    session->setOutputID(std::nullopt);
    system->opened.clear();
    session->play(store, 1);
    ASSERT_TRUE(runUntil([&] { return !system->opened.empty(); }));
    // An empty name stands for the default output.
    EXPECT_EQ(system->opened[0].deviceName, QString());
    session->stopPlayback();
}

TEST_F(PlaybackTest, ExclusiveUseIsAskedOnlyWhenWantedAndGivenBack)
{
    session->setOutputID(2);
    session->setOutputPair(1);
    std::vector<float> heard;
    session->play(store, 1);
    // Checked straight after play, without running the event loop: exclusive use is asked for
    // before play returns.
    ASSERT_EQ(system->hog.taken.size(), 1u);
    EXPECT_EQ(system->hog.taken[0], (HogTarget{2, QStringLiteral("Interface"), 2, 2}));
    EXPECT_EQ(system->hog.held, 2u);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind == Phase::finished; }));
    EXPECT_FALSE(system->hog.held);
    // Given back exactly once, when the send ended, and for the device it was taken on.
    EXPECT_EQ(system->hog.released, (std::vector<quint32>{2}));

    // Held by another program: the send goes on without it.
    system->hog.refuse = true;
    session->play(store, 1);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind == Phase::finished; }));
    // The refused request is recorded as the second one, but nothing was held, so the count of
    // releases stays at one.
    EXPECT_EQ(system->hog.taken.size(), 2u);
    EXPECT_EQ(system->hog.released.size(), 1u);

    system->hog.refuse = false;
    session->setExclusiveOutput(false);
    session->play(store, 1);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind == Phase::finished; }));
    // Still two: with the option off the output isn't asked for at all.
    EXPECT_EQ(system->hog.taken.size(), 2u);
}

TEST_F(PlaybackTest, AnOutputThatFailsEndsTheSendWithThePartKept)
{
    system->device->openError = QStringLiteral("The audio output “Speakers” is not available.");
    session->play(store, 0);
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }));
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral("Couldn't play to the selected output: The audio "
                                                              "output “Speakers” is not available.")));
    // The parts survive the failure, so the same transfer can be played again without preparing
    // it, as the next attempt does.
    EXPECT_EQ(session->parts().size(), 2u);

    system->device->openError.reset();
    system->device->startError = QStringLiteral("Busy.");
    session->play(store, 0);
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }));
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral("Couldn't play to the selected output: Busy.")));
    // The device opened but didn't start. Exclusive use has to be given back on this path as well.
    EXPECT_FALSE(system->hog.held);

    // The device goes away during the second part.
    system->device->startError.reset();
    std::vector<float> heard;
    session->play(store, 0);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->currentPart() == 1; }));
    system->device->pull(200);
    // The flag only marks the output as gone. The session has to notice it by itself, since no
    // pull or call reports it.
    system->lost->store(true);
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }));
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral("Couldn't play to the selected output: The audio "
                                                              "output is no longer available.")));
    // The part reached is kept, so a new attempt can begin with it instead of from the start.
    EXPECT_EQ(session->currentPart(), 1);
    EXPECT_FALSE(system->device->isRunning());
    EXPECT_FALSE(system->hog.held);
    EXPECT_FALSE(set()->lastSent);
}

TEST_F(PlaybackTest, ThePauseBetweenPartsIsCountedInTheStreamsFrames)
{
    // Pulled far faster than real time: only frames count, never a clock.
    std::vector<float> heard;
    session->play(store, 0);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return session->phase().kind != Phase::playing; }));
    ASSERT_EQ(session->phase().kind, Phase::finished);

    // Where each part's sound lies in its own file, and where in what the
    // device heard.
    const auto soundSpan = [](const std::vector<float> &samples, int channels) {
        // Gives the first and last frame that hold any non-zero value, or -1 for both if there is
        // only silence. Dividing the index by the channel count turns a value's position into a
        // frame.
        qint64 first = -1;
        qint64 last = -1;
        for (qint64 i = 0; i < qint64(samples.size()); ++i) {
            if (samples[std::size_t(i)] != 0.0f) {
                if (first < 0)
                    first = i / channels;
                last = i / channels;
            }
        }
        return std::pair{first, last};
    };
    int channels0 = 0;
    int channels1 = 0;
    const auto part0 = tarnwick::testing::readAudio(session->parts()[0].url, &channels0);
    const auto part1 = tarnwick::testing::readAudio(session->parts()[1].url, &channels1);
    const auto [lead0, last0] = soundSpan(part0, channels0);
    const auto [lead1, last1] = soundSpan(part1, channels1);
    // The full length of the file, silence at its ends included, because the pause is counted from
    // the last frame and not from the last sound.
    const qint64 frames0 = qint64(part0.size()) / channels0;
    ASSERT_GE(lead0, 0);
    ASSERT_GE(lead1, 0);

    const auto [firstHeard, lastHeard] = soundSpan(heard, 2);
    // A part may begin with silence that can't be told from what the device played before it.
    // Taking that lead off the first sound heard gives the place of the part's frame 0.
    const qint64 start0 = firstHeard - lead0;
    const qint64 end0 = start0 + frames0;
    // The first sound after part 0's last frame begins part 1.
    qint64 next = -1;
    // Looks for sound only from the end of part 0 onwards, so its own last sounds can't be taken
    // for part 1.
    for (qint64 f = end0; f < qint64(heard.size()) / 2; ++f) {
        if (heard[std::size_t(2 * f)] != 0.0f || heard[std::size_t(2 * f + 1)] != 0.0f) {
            next = f;
            break;
        }
    }
    ASSERT_GE(next, 0);
    // With a lead of 10, an end at 1490 and the next sound at 111750, part 1 begins at 111740 and
    // the pause is 110250 frames, exactly 2.5 s.
    EXPECT_EQ(next - lead1 - end0, qint64(2.5 * 44100));
    // The last sound heard is the last one of part 1, so its end wasn't cut off and nothing
    // sounded after it.
    EXPECT_EQ(lastHeard, next - lead1 + last1);
}

TEST_F(PlaybackTest, AStalledOutputNeverHoldsTheGUIThread)
{
    std::vector<float> heard;
    session->play(store, 0);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return system->device->isRunning(); }));
    // The sound server stops answering: stopping its stream would take 3 s.
    system->device->stopStallMilliseconds = 3000;
    system->lost->store(true);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }));
    // Half the stall. Waiting for the stream to stop on this thread would take 3 s and go over the
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral("Couldn't play to the selected output: The audio "
                                                              "output is no longer available.")));
    // Exclusive use is given back although the stream hasn't stopped yet.
    EXPECT_FALSE(system->hog.held);
    // The stream still goes, once the server lets it.
    EXPECT_TRUE(runUntil([&] { return !system->device->isRunning(); }, 10000));
    // Takes the stall away again, so that a later stop of the device isn't held up.
    system->device->stopStallMilliseconds = 0;
}

// --- The test tone -----------------------------------------------------------------

TEST_F(PlaybackTest, TheTestToneKeepsOutOfTheTransfer)
{
    session->setOutputID(2);
    session->setOutputPair(3);
    session->playTestTone();
    EXPECT_TRUE(session->isPlayingTone());
    // Pair 3 starts at channel 6: the tone uses the chosen output and pair, just as a send would.
    EXPECT_EQ(system->opened.back().firstChannel, 6);
    // The tone never asks for exclusive use, although the option is on by default.
    EXPECT_TRUE(system->hog.taken.empty());
    std::vector<float> heard;
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return !session->isPlayingTone(); }));
    // Every frame of the tone reached the device, on both channels.
    std::vector<float> sound;
    // Drops the silence before the first sound and keeps everything after it, zeros within the
    // tone included. Testing the left value is enough, as both channels of the tone are equal.
    for (std::size_t i = 0; i + 1 < heard.size(); i += 2)
        if (heard[i] != 0.0f || !sound.empty())
            sound.insert(sound.end(), {heard[i], heard[i + 1]});
    const auto tone = TestTone::samples();
    // Also guards the comparison below, which reads from the heard sound without a check of its
    // length.
    ASSERT_GE(sound.size(), tone.size());
    // The first frame of the tone is zero and was dropped with the silence before it, so the
    // comparison starts at its second frame, two values in.
    EXPECT_TRUE(std::equal(tone.begin() + 2, tone.end(), sound.begin()));

    // Pressing it twice restarts it.
    session->playTestTone();
    system->device->pull(1000);
    session->playTestTone();
    // The tone begins with a zero, so a zero after 1000 frames points to a fresh start. The check
    // below rules out that the device is merely silent.
    EXPECT_EQ(system->device->pull(1)[0], 0.0f);
    EXPECT_TRUE(session->isPlayingTone());

    // A send stops it; while the send plays the tone does nothing.
    const int opens = system->device->opens();
    session->play(store, 1);
    EXPECT_FALSE(session->isPlayingTone());
    session->playTestTone();
    EXPECT_FALSE(session->isPlayingTone());
    // Exactly one more opening, that of the send: the press in between opened nothing.
    ASSERT_TRUE(runUntil([&] { return system->device->opens() == opens + 1; }));
    session->stopPlayback();

    // So does a preparation.
    session->setPhase(Phase{Phase::stopped});
    session->playTestTone();
    EXPECT_TRUE(session->isPlayingTone());
    session->prepare(store);
    EXPECT_FALSE(session->isPlayingTone());
    // The tone's device is stopped before prepare returns, not when the worker is done.
    EXPECT_FALSE(system->device->isRunning());
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::preparing; }));

    // A tone that cannot start is reported; the prepared parts stay.
    system->device->openError = QStringLiteral("No audio output is available.");
    // Unlike a send, whose failure is waited for, the tone reports a failed opening before the
    // call returns.
    session->playTestTone();
    EXPECT_EQ(session->phase(),
              Phase::failure(QStringLiteral("Couldn't play to the selected output: No audio output is available.")));
    EXPECT_EQ(session->parts().size(), 2u);
    EXPECT_FALSE(session->isPlayingTone());
}
