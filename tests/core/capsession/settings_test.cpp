// The session's devices, the remembered choices and the meter.
#include "sessionfixture.h"

#include "capture/capturesession_p.h"
#include "support/jacktestkit.h"

#include <QFile>

using namespace tarnwick::capture;
using namespace tarnwick::testing;

namespace {

QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

} // namespace

TEST_F(SessionTest, TriggerChannelAndNoteFromTheSettings)
{
    struct Case
    {
        QVariant channel;
        QVariant note;
        qint64 expectedChannel;
        qint64 expectedNote;
    } cases[] = {
        {{}, {}, 1, 60},
        {10, 36, 10, 36},
        {QStringLiteral("12"), QStringLiteral("200"), 12, 200}, // no range test
        {QStringLiteral("two"), 4.5, 1, 60},                    // not integers: absent
    };
    for (const auto &c : cases) {
        QSettings settings;
        settings.clear();
        if (c.channel.isValid())
            settings.setValue(CaptureSession::midiChannelKey, c.channel);
        if (c.note.isValid())
            settings.setValue(CaptureSession::midiNoteKey, c.note);
        settings.sync();
        const auto session = makeSession(3);
        EXPECT_EQ(session->midiChannel(), c.expectedChannel);
        EXPECT_EQ(session->midiNote(), c.expectedNote);
        // Stored back at once.
        EXPECT_EQ(stored(CaptureSession::midiChannelKey).toLongLong(), c.expectedChannel);
        EXPECT_EQ(stored(CaptureSession::midiNoteKey).toLongLong(), c.expectedNote);
        EXPECT_EQ(session->slot(), 3);
        EXPECT_TRUE(session->inputs().empty()); // nothing listed before activate()
        EXPECT_EQ(session->phase(), CaptureSession::Phase{CaptureSession::Ready{}});
    }
}

TEST_F(SessionTest, RemembersTheInputByName)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    {
        // No saved name: the system's default input is chosen and remembered.
        const auto session = makeSession();
        session->activate();
        ASSERT_TRUE(session->inputID());
        const auto deviceID = deviceInput(*session);
        ASSERT_TRUE(deviceID);
        EXPECT_NE(*session->inputID(), *deviceID);
        EXPECT_EQ(stored(CaptureSession::inputNameKey).toString(), QStringLiteral("system"));
        EXPECT_FALSE(session->errorMessage());

        // Choosing the device: its name is remembered and the channel reset.
        session->setInputChannel(1);
        session->setInputID(deviceID);
        EXPECT_EQ(session->inputChannel(), 0);
        EXPECT_EQ(stored(CaptureSession::inputNameKey).toString(), device->name());
        session->deactivate();
    }
    {
        // The next window opens on the remembered device.
        const auto session = makeSession();
        session->activate();
        EXPECT_EQ(session->inputID(), deviceInput(*session));
        session->deactivate();
    }
    {
        // The remembered device is unplugged: the default input replaces it.
        QSettings().setValue(CaptureSession::inputNameKey, uniqueJackName("gone"));
        const auto session = makeSession();
        session->activate();
        ASSERT_TRUE(session->inputID());
        EXPECT_EQ(stored(CaptureSession::inputNameKey).toString(), QStringLiteral("system"));
        session->deactivate();
    }
}

TEST_F(SessionTest, InputThatCannotBeOpened)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    const auto session = makeSession();
    session->activate();
    const auto deviceID = deviceInput(*session);
    ASSERT_TRUE(deviceID);
    const QString name = device->name();
    device.reset(); // unplugged after it was listed
    session->setInputID(std::nullopt);
    session->setInputID(deviceID);
    const QString expected = QStringLiteral("Couldn't open the audio input: The audio input “%1” is not connected.").arg(name);
    EXPECT_EQ(session->errorMessage(), expected);

    // A capture tries the input again and stops there.
    QCoro::waitFor(session->capture());
    EXPECT_EQ(session->phase(), CaptureSession::Phase{CaptureSession::Ready{}});
    EXPECT_EQ(session->errorMessage(), expected);

    // Another input that opens clears the message.
    session->refreshDevices();
    EXPECT_NE(session->inputID(), deviceID);
    EXPECT_FALSE(session->errorMessage());
    session->deactivate();
}

TEST_F(SessionTest, RemembersTheTriggerDestination)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    const qint32 deviceMidi = MIDIOutput::destinationID(device->midiPortName());
    const qint32 unplugged = MIDIOutput::destinationID(uniqueJackName("gone") + QStringLiteral(":midi_in"));

    {
        // Nothing saved: pressing the part by hand, nothing stored.
        const auto session = makeSession();
        session->refreshDevices();
        EXPECT_FALSE(session->midiDestinationID());
        EXPECT_FALSE(stored(CaptureSession::midiDestinationKey).isValid());
        const auto &listed = session->midiDestinations();
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const MIDIDestination &d) { return d.id == deviceMidi; }));
    }
    {
        // A saved destination that is not connected stays saved.
        QSettings().setValue(CaptureSession::midiDestinationKey, unplugged);
        const auto session = makeSession();
        session->refreshDevices();
        EXPECT_FALSE(session->midiDestinationID());
        EXPECT_EQ(stored(CaptureSession::midiDestinationKey).toLongLong(), unplugged);
    }
    {
        // A saved destination that is listed is chosen.
        QSettings().setValue(CaptureSession::midiDestinationKey, deviceMidi);
        const auto session = makeSession();
        session->refreshDevices();
        EXPECT_EQ(session->midiDestinationID(), deviceMidi);

        // The chosen destination disappears: back to pressing by hand, key removed.
        device.reset();
        session->refreshDevices();
        EXPECT_FALSE(session->midiDestinationID());
        EXPECT_FALSE(stored(CaptureSession::midiDestinationKey).isValid());

        session->setMidiDestinationID(unplugged);
        EXPECT_EQ(stored(CaptureSession::midiDestinationKey).toLongLong(), unplugged);
        session->setMidiChannel(16);
        session->setMidiNote(127);
        EXPECT_EQ(stored(CaptureSession::midiChannelKey).toLongLong(), 16);
        EXPECT_EQ(stored(CaptureSession::midiNoteKey).toLongLong(), 127);
    }
}

TEST_F(SessionTest, MeterFollowsTheInput)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    device->setBackground(0.05f);
    QSettings().setValue(CaptureSession::inputNameKey, device->name());
    const auto session = makeSession();
    session->setInputChannel(1);
    int changes = 0;
    QObject::connect(session.get(), &CaptureSession::levelChanged, [&] { ++changes; });
    session->activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(session->level() - 0.05f) < 1e-6f; }, 5000));
    // A steady level is published once, not at every poll.
    const int settled = changes;
    QTest::qWait(200);
    EXPECT_EQ(changes, settled);

    session->deactivate();
    QTest::qWait(100);
    EXPECT_EQ(session->level(), 0.05f); // the meter stopped with the window
}

TEST(TakeFileHandoff, LastOneDoneDeletesAnUnwantedFile)
{
    struct Case
    {
        const char *order;
        bool kept;
    } cases[] = {
        {"release", true},          // written and still wanted
        {"release abandon", false}, // given up after the writer finished
        {"abandon", true},          // given up while still in use: not deleted under the writer
        {"abandon release", false}, // ... but by the writer when it is done
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        const QString path = folder.filePath(QStringLiteral("take.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        detail::FileHandoff handoff(path);
        for (const QString &step : QString::fromLatin1(c.order).split(QLatin1Char(' '))) {
            if (step == QStringLiteral("release"))
                handoff.release();
            else
                handoff.abandon();
        }
        EXPECT_EQ(QFile::exists(path), c.kept) << c.order;
        QFile::remove(path);
    }
}
