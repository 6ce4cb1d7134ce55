// Sends played for real: the JACK test server stands in for the sound card,
// and a recording JACK client stands in for the device, its inputs taking
// what would reach SYNC IN.
#include "audio/jackclient.h"
#include "transfer/testtone.h"
#include "transfer/transfersession.h"
#include "transfer/volcaaudio.h"

#include "sessiontesting.h"
#include "support/jacktestkit.h"
#include "support/printers.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::testing::jackServerAnswers;
using tarnwick::testing::JackRecorder;
using tarnwick::testing::runUntil;
using tarnwick::testing::uniqueJackName;
namespace SignalDecoder = tarnwick::transfer::encoderkit::SignalDecoder;
using Phase = TransferSession::Phase;

namespace {

// Given to the waits that span playback, which runs in real time and so takes as long as the
// signal itself.
constexpr int kTimeout = 30000;

// A program of someone else's that plays into the device.
class OtherClient
{
public:
    // Leaves m_client null when the client can't be opened, which the destructor checks for.
    // JackNoStartServer makes the open fail rather than launch a server of its own, and
    // JackUseExactName makes it fail rather than pick another name.
    OtherClient()
    {
        // Held to the end of the constructor, so opening, registering and activating happen under
        // one lock; the destructor takes the same lock to deactivate and close.
        audio::JackChurnLock lock;
        const QByteArray name = uniqueJackName("other").toUtf8();
        jack_status_t status{};
        m_client = jack_client_open(name.constData(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        // The port is registered and the callback set before activation: JACK refuses a process
        // callback on an active client, and process() reads m_port from its first cycle.
        jack_set_process_callback(m_client, &OtherClient::process, this);
        jack_activate(m_client);
    }
    ~OtherClient()
    {
        if (!m_client)
            return;
        audio::JackChurnLock lock;
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }

    // JACK returns nonzero for a connection that already exists, so asking twice for the same one
    // gives false.
    bool connect(const QString &port) const
    {
        return jack_connect(m_client, jack_port_name(m_port), port.toUtf8().constData()) == 0;
    }
    bool isConnected(const QString &port) const
    {
        return jack_port_connected_to(m_port, port.toUtf8().constData()) != 0;
    }

private:
    // Silence: only its connections matter here.
    static int process(jack_nframes_t frames, void *self)
    {
        // JACK may hand out another buffer in each cycle, so the pointer is fetched anew every
        // time, and the output has to be written in full.
        auto *out = static_cast<float *>(jack_port_get_buffer(static_cast<OtherClient *>(self)->m_port, frames));
        std::fill_n(out, frames, 0.0f);
        return 0;
    }

    jack_client_t *m_client = nullptr;
    jack_port_t *m_port = nullptr;
};

// Frames of two recorded inputs, interleaved as a stereo signal.
std::vector<float> stereo(const JackRecorder &recorder, int left, qint64 from = 0)
{
    // Inputs count from 0 here but from 1 in port names: left = 2 reads in_3 and in_4. With three
    // frames recorded and from = 1, the result is l1, r1, l2, r2. A from at or past the end gives
    // an empty signal.
    const auto l = recorder.recorded(left);
    const auto r = recorder.recorded(left + 1);
    std::vector<float> out;
    for (std::size_t i = std::size_t(from); i < l.size(); ++i)
        out.insert(out.end(), {l[i], r[i]});
    return out;
}

// Compares with exact zero and holds for an empty recording too, so waiting for !silent() means
// waiting for the first nonzero sample to arrive.
bool silent(const std::vector<float> &samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; });
}

// SetUp leaves each test a session in the ready phase, with two parts for slots 4 and 9 and the
// recorder's second pair chosen. A fatal failure directly in SetUp keeps the test body from
// running.
class SessionJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(jackServerAnswers());
        ASSERT_TRUE(folder.isValid());
        // Four inputs make two pairs, so a test can tell the chosen pair from the one that has to
        // stay untouched.
        recorder = std::make_unique<JackRecorder>(uniqueJackName("volca"), 4, 40.0);
        ASSERT_TRUE(recorder->isOpen());
        // The tests count the pause in frames at this rate and compare the tone value by value, so
        // another server rate would break both.
        ASSERT_EQ(recorder->sampleRate(), 44100);

        const auto kick = store.addSample(QStringLiteral("Kick"), 900, 0.6f);
        // Long enough that the stop in the second part lands inside it however
        // slowly a loaded test machine polls.
        const auto snare = store.addSample(QStringLiteral("Snare"), 30000, -0.4f);
        setID = store.addSet({{4, kick.id}, {9, snare.id}});
        // The expected items come from the stored files by way of VolcaAudio::pcm, in the order of
        // the set, so whole decoded transfers can be compared with them.
        expected = {TransferItem::sample(4, *VolcaAudio::pcm(*store.sampleFilePath(kick))),
                    TransferItem::sample(9, *VolcaAudio::pcm(*store.sampleFilePath(snare)))};

        session = std::make_unique<TransferSession>(setID, makeSystemTransferBackend(uniqueJackName("send")));
        session->configure(store, std::nullopt);
        chooseRecorder(1);
        session->prepare(store);
        ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::preparing; }));
        ASSERT_EQ(session->phase().kind, Phase::ready) << session->phase().message.toStdString();
    }

    // Pairs count from 0: pair 0 is outputs 1 and 2, pair 1 is outputs 3 and 4. The device is
    // found by the recorder's unique client name, so other JACK clients can't be picked by
    // mistake.
    void chooseRecorder(int pair)
    {
        const auto &outputs = session->outputs();
        const auto it = std::find_if(outputs.begin(), outputs.end(),
                                     [&](const auto &d) { return d.name == recorder->name(); });
        ASSERT_NE(it, outputs.end());
        EXPECT_EQ(it->channelCount, 4);
        session->setOutputID(it->id);
        session->setOutputPair(pair);
    }

    // n counts from 1, so port(3) is the input whose frames recorded(2) returns.
    QString port(int n) const { return recorder->name() + QStringLiteral(":in_%1").arg(n); }

    // Empty both when the set is gone and when it has no completed send.
    std::optional<double> lastSent() const
    {
        const auto set = store.set(setID);
        return set ? set->lastSent : std::nullopt;
    }

    // Members are destroyed in reverse order, so the session goes first, then the recorder and the
    // store, while the settings and temporary folders outlive them.
    tarnwick::testing::PrivateSettings settings;
    tarnwick::testing::PrivateTemp temp;
    QTemporaryDir folder;
    tarnwick::testing::TestLibrary store{folder.path()};
    // Held by pointer so that SetUp can build it after its checks and a test can take the device
    // away in mid-send.
    std::unique_ptr<JackRecorder> recorder;
    QUuid setID;
    std::vector<TransferItem> expected;
    std::unique_ptr<TransferSession> session;
};

} // namespace

TEST_F(SessionJackTest, TheSendReachesTheChosenPairOnlyInOrderWithThePause)
{
    session->play(store, 0);
    // Waits for the end of playing rather than for finished, so a failed send stops the wait at
    // once and its message is shown.
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    ASSERT_EQ(session->phase().kind, Phase::finished) << session->phase().message.toStdString();
    EXPECT_TRUE(lastSent());

    // Outputs 3 and 4 carry the whole transfer; 1 and 2 stay silent.
    EXPECT_TRUE(silent(recorder->recorded(0)));
    EXPECT_TRUE(silent(recorder->recorded(1)));
    // The span views a temporary vector that lives until the end of this statement, long enough
    // for decode to read it.
    const auto decoded = SignalDecoder::decode(std::span<const float>(stereo(*recorder, 2)));
    ASSERT_TRUE(decoded) << encoderkit::errorMessage(decoded.error()).toStdString();
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ(tarnwick::testing::itemsOfSignals(*decoded), expected);
    // At least the 2.5 s pause between the parts.
    EXPECT_GE((*decoded)[1].firstFrame - (*decoded)[0].endFrame, qint64(2.5 * 44100));
}

TEST_F(SessionJackTest, StopAndResumeContinueFromThePartReached)
{
    session->play(store, 0);
    ASSERT_TRUE(runUntil([&] { return session->currentPart() == 1; }, kTimeout));
    // Into the second part, then stopped.
    const qint64 before = recorder->recordedFrames();
    // Progress is measured in recorded frames, not in wall time; 2048 frames are about 46 ms at
    // 44100 Hz.
    ASSERT_TRUE(runUntil([&] { return recorder->recordedFrames() > before + 2048; }, kTimeout));
    session->stopPlayback();
    session->setPhase(Phase{Phase::stopped});
    EXPECT_EQ(session->currentPart(), 1);
    EXPECT_FALSE(lastSent());

    // Frames before this point hold the first part and the cut-off second one; decoding starts
    // here to leave them out.
    const qint64 resumedAt = recorder->recordedFrames();
    session->play(store, session->currentPart());
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    ASSERT_EQ(session->phase().kind, Phase::finished) << session->phase().message.toStdString();
    EXPECT_TRUE(lastSent());
    const auto decoded = SignalDecoder::decode(std::span<const float>(stereo(*recorder, 2, resumedAt)));
    ASSERT_TRUE(decoded) << encoderkit::errorMessage(decoded.error()).toStdString();
    // One item only: the resumed part is sent again from its beginning, and the first part isn't
    // repeated.
    EXPECT_EQ(tarnwick::testing::itemsOfSignals(*decoded), (std::vector<TransferItem>{expected[1]}));
}

TEST_F(SessionJackTest, ExclusiveUseKeepsOtherProgramsOffThePairWhileSending)
{
    OtherClient other;
    // One connection inside the chosen pair and one outside it, both made before the send so there
    // is something to displace.
    ASSERT_TRUE(other.connect(port(3)));
    ASSERT_TRUE(other.connect(port(1)));

    session->play(store, 1);
    // The first sound shows that the send is under way, so the connections are checked during it
    // and not before.
    ASSERT_TRUE(runUntil([&] { return !silent(recorder->recorded(2)); }, kTimeout));
    EXPECT_FALSE(other.isConnected(port(3)));
    // Outputs outside the pair are not ours to take.
    EXPECT_TRUE(other.isConnected(port(1)));
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    EXPECT_EQ(session->phase().kind, Phase::finished);
    // The connection taken away for the send is back by the time the phase leaves playing.
    EXPECT_TRUE(other.isConnected(port(3)));

    // Without exclusive use the other program stays connected.
    session->setExclusiveOutput(false);
    session->play(store, 1);
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    EXPECT_TRUE(other.isConnected(port(3)));
}

TEST_F(SessionJackTest, ADeviceThatGoesAwayEndsTheSendWithThePartKept)
{
    session->play(store, 1);
    ASSERT_TRUE(runUntil([&] { return !silent(recorder->recorded(2)); }, kTimeout));
    // Destroying the recorder removes its ports while the send plays. It is null from here on, so
    // only the session can be examined.
    recorder.reset();
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    // The whole phase is compared, message included, so a change of wording has to be made here as
    // well.
    EXPECT_EQ(session->phase(), Phase::failure(QStringLiteral(
                                    "Couldn't play to the selected output: The audio output is no longer available.")));
    EXPECT_EQ(session->currentPart(), 1);
    EXPECT_FALSE(lastSent());
}

TEST_F(SessionJackTest, TheTestToneSoundsOnThePair)
{
    session->playTestTone();
    ASSERT_TRUE(session->isPlayingTone()) << session->phase().message.toStdString();
    ASSERT_TRUE(runUntil([&] { return !session->isPlayingTone(); }, kTimeout));
    EXPECT_NE(session->phase().kind, Phase::failed);
    EXPECT_TRUE(silent(recorder->recorded(0)));
    const auto left = recorder->recorded(2);
    EXPECT_EQ(left, recorder->recorded(3));
    const auto start = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(start, left.end());
    // The tone's first value is 0: its second is the first one heard.
    const auto tone = TestTone::samples();
    // The tone is interleaved stereo, so it has size / 2 frames and its left values sit at even
    // indices. With the leading zero left out, start[0] is compared with tone[2], start[1] with
    // tone[4], and so on. The equality is exact, so any gain or rate conversion would fail it.
    ASSERT_GE(left.end() - start, qsizetype(tone.size() / 2 - 1));
    for (std::size_t i = 1; i < tone.size() / 2; ++i)
        ASSERT_EQ(start[qsizetype(i - 1)], tone[2 * i]) << i;
}

TEST_F(SessionJackTest, TheToneAndTheTransferStopEachOther)
{
    // A send stops the tone; while the send plays the tone does nothing.
    session->playTestTone();
    ASSERT_TRUE(session->isPlayingTone()) << session->phase().message.toStdString();
    session->play(store, 1);
    EXPECT_FALSE(session->isPlayingTone());
    session->playTestTone();
    EXPECT_FALSE(session->isPlayingTone());
    EXPECT_EQ(session->phase().kind, Phase::playing);
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::playing; }, kTimeout));
    ASSERT_EQ(session->phase().kind, Phase::finished) << session->phase().message.toStdString();

    // So does a preparation, which then ends ready as usual.
    session->playTestTone();
    ASSERT_TRUE(session->isPlayingTone()) << session->phase().message.toStdString();
    session->prepare(store);
    EXPECT_FALSE(session->isPlayingTone());
    ASSERT_TRUE(runUntil([&] { return session->phase().kind != Phase::preparing; }, kTimeout));
    EXPECT_EQ(session->phase().kind, Phase::ready) << session->phase().message.toStdString();
    EXPECT_FALSE(session->isPlayingTone());
}

// A server at 48 kHz plays the parts converted, at the right speed.
TEST(SessionJackRate, PartsAreConvertedToTheServersRate)
{
    // Declared first so that it is destroyed last, after the session and the recorder. The fixture
    // isn't used because its SetUp insists on 44100 Hz.
    tarnwick::testing::JackTestServer server(0, 2, 48000);
    ASSERT_TRUE(server.isRunning());
    tarnwick::testing::PrivateSettings settings;
    tarnwick::testing::PrivateTemp temp;
    QTemporaryDir folder;
    tarnwick::testing::TestLibrary store(folder.path());
    JackRecorder recorder(uniqueJackName("volca"), 2, 20.0);
    ASSERT_TRUE(recorder.isOpen());
    ASSERT_EQ(recorder.sampleRate(), 48000);

    const auto kick = store.addSample(QStringLiteral("Kick"), 3000, 0.6f);
    const QUuid setID = store.addSet({{4, kick.id}});
    TransferSession session(setID, makeSystemTransferBackend(uniqueJackName("send")));
    session.configure(store, std::nullopt);
    const auto &outputs = session.outputs();
    const auto it = std::find_if(outputs.begin(), outputs.end(), [&](const auto &d) { return d.name == recorder.name(); });
    ASSERT_NE(it, outputs.end());
    session.setOutputID(it->id);
    session.prepare(store);
    ASSERT_TRUE(runUntil([&] { return session.phase().kind != Phase::preparing; }));
    ASSERT_EQ(session.parts().size(), 1u);
    session.play(store, 0);
    ASSERT_TRUE(runUntil([&] { return session.phase().kind != Phase::playing; }, kTimeout));
    ASSERT_EQ(session.phase().kind, Phase::finished) << session.phase().message.toStdString();

    // The signal's span at 48 kHz: from its first sound to its last.
    const auto left = recorder.recorded(0);
    // A threshold instead of exact zero, since rate conversion can leave faint values around the
    // signal.
    const auto first = std::find_if(left.begin(), left.end(), [](float v) { return std::abs(v) > 0.1f; });
    const auto last = std::find_if(left.rbegin(), left.rend(), [](float v) { return std::abs(v) > 0.1f; });
    ASSERT_NE(first, left.end());
    // last is a reverse iterator, so rend() - last is the index of the last loud frame plus one.
    // Loud frames 10 to 19 give 20 - 10 = 10 frames, both ends counted.
    const double heard = double(left.rend() - last - (first - left.begin()));
    // Lead-in and lead-out silence aside, the part sounds for its length.
    const double expected = (session.parts()[0].seconds - 2 * 441.0 / 44100.0) * 48000.0;
    // A part of 1 s should sound for 0.98 * 48000 = 47040 frames, give or take 96. Played
    // unconverted it would last only 43218, far outside the tolerance.
    EXPECT_NEAR(heard, expected, 48000.0 * 0.002);
}
