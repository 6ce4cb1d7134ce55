// Capture runs against the stand-in device on the JACK test server.
#include "sessionfixture.h"

#include "support/jacktestkit.h"
#include "support/wavfactory.h"

#include <QFile>

#include <sndfile.h>

using namespace tarnwick::capture;
using namespace tarnwick::testing;

namespace {

// Runs whole captures with the fixture's device, which plays its known sound on channel 1, counted
// from 0. Tests differ in how the sound is started: by a MIDI note from the session, or by the
// test calling play() when no destination is set.
class CaptureRun : public SessionTest
{
protected:
    // A session on the device's second output, opened as the window does.
    std::unique_ptr<CaptureSession> openSession(std::optional<qint32> trigger)
    {
        // Stored before the session is made, because the session takes its input and MIDI
        // destination from the settings. The fixture clears them before each test, so without a
        // trigger no destination is found.
        QSettings settings;
        settings.setValue(CaptureSession::inputNameKey, device->name());
        if (trigger)
            settings.setValue(CaptureSession::midiDestinationKey, *trigger);
        auto session = makeSession();
        session->activate();
        session->setInputChannel(1);
        EXPECT_EQ(session->inputID(), deviceInput(*session));
        EXPECT_EQ(session->midiDestinationID(), trigger);
        EXPECT_FALSE(session->errorMessage());
        return session;
    }

    qint32 deviceTrigger() const { return MIDIOutput::destinationID(device->midiPortName()); }
};

const CaptureSession::Phase ready{CaptureSession::Ready{}};
const CaptureSession::Phase review{CaptureSession::Review{}};

} // namespace

TEST_F(CaptureRun, MidiTriggeredTakeUnderReview)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    QSettings().setValue(CaptureSession::midiChannelKey, 10);
    QSettings().setValue(CaptureSession::midiNoteKey, 36);
    const auto session = openSession(deviceTrigger());
    QStringList lines;
    // Connected before capture() so that the first status line is not missed. Comparing the whole
    // list later also shows that no line was repeated or out of order.
    QObject::connect(session.get(), &CaptureSession::phaseChanged, [&] {
        if (const auto *recording = std::get_if<CaptureSession::Recording>(&session->phase()))
            lines.append(recording->status);
    });

    QCoro::waitFor(session->capture());
    ASSERT_EQ(session->phase(), review) << session->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(lines, (QStringList{CaptureSession::listeningLine, CaptureSession::triggeringLine,
                                  CaptureSession::recordingLine}));
    EXPECT_FALSE(session->errorMessage());
    EXPECT_FALSE(session->isCapturing());

    // Note On on channel 10 with velocity 127, a real Note Off after it.
    const auto events = device->midiEvents();
    ASSERT_EQ(events.size(), 2u);
    // The setting counts channels from 1 and the status byte from 0: channel 10 gives 0x90 + 9 =
    // 0x99 for Note On and 0x89 for Note Off.
    EXPECT_EQ(events[0].bytes, (std::vector<unsigned char>{0x99, 36, 0x7F}));
    EXPECT_EQ(events[1].bytes, (std::vector<unsigned char>{0x89, 36, 0x00}));
    EXPECT_EQ(device->notesAnswered(), 1);

    // The take: 3 ms before the sound, the sound, 30 ms after its last sample.
    const size_t expectedFrames = size_t(0.003 * rate) + sound.size() + size_t(0.03 * rate) - 1;
    ASSERT_TRUE(session->takeURL());
    const QString path = *session->takeURL();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("capture-")));
    int channels = 0, fileRate = 0, format = 0;
    const auto written = readAudio(path, &channels, &fileRate, &format);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(fileRate, int(rate));
    // At 48,000 Hz this is 144 + 11,001 + 1,440 - 1 = 12,584 frames. The tail is counted from the
    // last sample's own position, hence the minus one. The length can be exact because the cosine
    // starts and ends on a crest, so its first and last samples are at full level.
    EXPECT_EQ(written.size(), expectedFrames);
    EXPECT_DOUBLE_EQ(session->takeDuration(), double(expectedFrames) / rate);
    // The peak is the amplitude the fixture gave the sound by default, 0.5, or about -6 dBFS.
    EXPECT_FLOAT_EQ(session->takePeakDB(), 20.0f * std::log10(0.5f));
    ASSERT_EQ(session->takePeaks().size(), 160u);
    EXPECT_FLOAT_EQ(*std::max_element(session->takePeaks().begin(), session->takePeaks().end()), 0.5f);

    // Retake drops the file; a new take gets a new id.
    const QUuid firstID = session->takeID();
    session->retake();
    EXPECT_EQ(session->phase(), ready);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(session->takeURL());
    EXPECT_TRUE(session->takePeaks().empty());

    QCoro::waitFor(session->capture());
    ASSERT_EQ(session->phase(), review);
    EXPECT_NE(session->takeID(), firstID);
    // Copied now, as deactivate() clears the session's own path and the test still has to look for
    // the file.
    const QString second = *session->takeURL();
    // Closing the window deletes the take under review.
    session->deactivate();
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(session->takeURL());
}

TEST_F(CaptureRun, PartPressedByHand)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    const auto session = openSession(std::nullopt);
    // With no destination the session asks for the part to be pressed. Playing in answer to that
    // line makes the sound arrive only once the session is waiting for it.
    QObject::connect(session.get(), &CaptureSession::phaseChanged, [&] {
        if (isRecordingWith(*session, CaptureSession::pressPartLine))
            device->play();
    });
    QCoro::waitFor(session->capture());
    ASSERT_EQ(session->phase(), review) << session->errorMessage().value_or(QString()).toStdString();
    // No destination means no note: the sound came from play() alone.
    EXPECT_TRUE(device->midiEvents().empty());
    EXPECT_TRUE(QFile::exists(*session->takeURL()));
    session->deactivate();
}

TEST_F(CaptureRun, NothingHeardAfterTheTrigger)
{
    ASSERT_TRUE(jackServerAnswers());
    // The device hears the note but stays silent; and a destination unplugged
    // since it was chosen gets no note at all. Both end after 3 s.
    openDevice({.answersNoteOn = false});
    // The ID is worked out from a port name, so one can be had for a port that does not exist.
    const qint32 unplugged = MIDIOutput::destinationID(uniqueJackName("gone") + QStringLiteral(":midi_in"));
    struct Case
    {
        qint32 trigger;
        // Two events are the Note On and its Note Off: the note is ended even though no sound came
        // back.
        size_t notesSeen;
    } cases[] = {{deviceTrigger(), 2}, {unplugged, 0}};
    for (const auto &c : cases) {
        const auto session = openSession(deviceTrigger());
        // Changed only after opening, because openSession() expects to read back the destination
        // it stored.
        session->setMidiDestinationID(c.trigger);
        // Both cases share one device whose event list keeps growing. After the first case it
        // already holds two events, so only the difference counts.
        const size_t before = device->midiEvents().size();
        bool triggering = false;
        QObject::connect(session.get(), &CaptureSession::phaseChanged, [&] {
            // Latched, because the phase has moved on by the time the test looks. The line also
            // appears for the unplugged destination, where no note arrives.
            triggering = triggering || isRecordingWith(*session, CaptureSession::triggeringLine);
        });
        QCoro::waitFor(session->capture());
        EXPECT_TRUE(triggering);
        EXPECT_EQ(session->phase(), ready);
        EXPECT_EQ(session->errorMessage(),
                  QStringLiteral("No sound was detected. Check the cable, the Volca's volume and the input channel."));
        EXPECT_EQ(device->midiEvents().size() - before, c.notesSeen);
        EXPECT_FALSE(session->takeURL());
        session->deactivate();
    }
}

TEST_F(CaptureRun, TooQuietTake)
{
    ASSERT_TRUE(jackServerAnswers());
    // 20 * log10(0.02) is -33.98, shown as -34 in the message. Unlike silence, this sound is
    // detected and then turned down for its level, so the user gets different advice.
    openDevice({}, 0.02f);
    const auto session = openSession(deviceTrigger());
    QCoro::waitFor(session->capture());
    EXPECT_EQ(session->phase(), ready);
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Only a very quiet signal came in (peak -34 dBFS). Turn up the "
                                                      "Volca's volume or the interface gain and try again."));
    EXPECT_FALSE(session->takeURL());
    session->deactivate();
}

TEST_F(CaptureRun, CancelAndRunsOneAtATime)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    const auto session = openSession(std::nullopt);
    session->setName(QStringLiteral("kept"));
    bool waiting = false;
    QObject::connect(session.get(), &CaptureSession::phaseChanged, [&] {
        waiting = waiting || isRecordingWith(*session, CaptureSession::pressPartLine);
    });
    // The task is kept, not awaited, so that the test can act while the capture is under way. It
    // is awaited after the cancel.
    auto run = session->capture();
    EXPECT_TRUE(session->isCapturing());
    // A second press while a run is under way does nothing.
    QCoro::waitFor(session->capture());
    // The second call has returned while the first run goes on, so it neither waited for that run
    // nor ended it.
    EXPECT_TRUE(session->isCapturing());
    // Lets events run until the session is waiting for the part, so that the cancel lands in that
    // state and not during an earlier step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting; }, 5000));
    session->cancelCapture();
    QCoro::waitFor(std::move(run));
    EXPECT_EQ(session->phase(), ready);
    // A cancel is the user's own choice and leaves no message, unlike a run in which nothing was
    // heard.
    EXPECT_FALSE(session->errorMessage());
    EXPECT_FALSE(session->isCapturing());
    EXPECT_EQ(session->name(), QStringLiteral("kept"));

    // Cancelled while the note sounds: the Note Off goes out at once.
    session->setMidiDestinationID(deviceTrigger());
    bool triggering = false;
    QObject::connect(session.get(), &CaptureSession::phaseChanged, [&] {
        // Cancels from inside the signal, while capture() is still running. The flag keeps it to
        // one call should the line be announced again.
        if (isRecordingWith(*session, CaptureSession::triggeringLine) && !triggering) {
            triggering = true;
            session->cancelCapture();
        }
    });
    QCoro::waitFor(session->capture());
    EXPECT_TRUE(triggering);
    EXPECT_EQ(session->phase(), ready);
    EXPECT_FALSE(session->errorMessage());
    // The device receives MIDI on the JACK side, so the Note Off may be recorded a little after
    // capture() has finished. The earlier run had no destination and added no events, so two is
    // the total.
    EXPECT_TRUE(waitUntil([&] { return device->midiEvents().size() == 2; }));
    // Channel 1 and note 60 are the defaults, since this test stores neither setting.
    EXPECT_EQ(device->midiEvents().back().bytes, (std::vector<unsigned char>{0x80, 60, 0x00}));
    session->deactivate();
}
