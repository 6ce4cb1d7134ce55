#include "capture/midioutput.h"

#include "support/jackdevice.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick::capture;
using tarnwick::testing::JackTestDevice;
using tarnwick::testing::uniqueJackName;
using tarnwick::testing::waitUntil;

using Bytes = std::vector<unsigned char>;

namespace {

Bytes bytes(const MIDIOutput::Message &message)
{
    return Bytes(message.begin(), message.end());
}

std::unique_ptr<JackTestDevice> openDevice(const QString &role)
{
    QString error;
    auto device = JackTestDevice::open(role, {.audioOutputs = 0, .audioInputs = 0}, &error);
    EXPECT_TRUE(device) << error.toStdString();
    return device;
}

} // namespace

TEST(MIDIOutputMessages, BytesTable)
{
    struct Case
    {
        quint8 channel;
        quint8 note;
        Bytes on;
        Bytes off;
    } cases[] = {
        {0, 60, {0x90, 0x3C, 0x7F}, {0x80, 0x3C, 0x00}},
        {15, 127, {0x9F, 0x7F, 0x7F}, {0x8F, 0x7F, 0x00}},
        {16, 60, {0x90, 0x3C, 0x7F}, {0x80, 0x3C, 0x00}}, // only the low four bits of the channel
        {9, 200, {0x99, 72, 0x7F}, {0x89, 72, 0x00}},     // only the low seven bits of the note
        {255, 255, {0x9F, 0x7F, 0x7F}, {0x8F, 0x7F, 0x00}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytes(MIDIOutput::noteOnMessage(c.channel, c.note)), c.on) << int(c.channel) << "/" << int(c.note);
        EXPECT_EQ(bytes(MIDIOutput::noteOffMessage(c.channel, c.note)), c.off) << int(c.channel) << "/" << int(c.note);
    }
}

TEST(MIDIOutputMessages, DestinationIdsAreStable)
{
    // Stored in the settings, so the same name must give the same id in every
    // run and every build: these are the 32-bit FNV-1a values of the names.
    EXPECT_EQ(MIDIOutput::destinationID(QString()), qint32(0x811C9DC5u));
    EXPECT_EQ(MIDIOutput::destinationID(QStringLiteral("a")), qint32(0xE40C292Cu));
    EXPECT_EQ(MIDIOutput::destinationID(QStringLiteral("foobar")), qint32(0xBF9CF968u));
    EXPECT_NE(MIDIOutput::destinationID(QStringLiteral("volca:midi_in")),
              MIDIOutput::destinationID(QStringLiteral("volca:midi_in2")));
}

TEST(MIDIOutputWithoutMIDI, NotReadyListsNothingSendsNothing)
{
    auto check = [](MIDIOutput &out) {
        EXPECT_FALSE(out.isReady());
        EXPECT_FALSE(out.backend());
        EXPECT_TRUE(out.destinations().empty());
        EXPECT_FALSE(out.destination(MIDIOutput::destinationID(QStringLiteral("x:midi_in"))));
        const MIDIDestination somewhere{MIDIOutput::destinationID(QStringLiteral("x:midi_in")), QStringLiteral("x:midi_in")};
        out.noteOn(0, 60, somewhere);
        out.noteOff(0, 60, somewhere);
    };
    {
        MIDIOutput none(uniqueJackName(QStringLiteral("midi")), {});
        check(none);
    }
    {
        // A JACK server that does not answer.
        const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
        qputenv("JACK_DEFAULT_SERVER", uniqueJackName(QStringLiteral("nowhere")).toUtf8());
        MIDIOutput noServer(uniqueJackName(QStringLiteral("midi")), {MIDIOutput::Backend::jack});
        qputenv("JACK_DEFAULT_SERVER", server);
        check(noServer);
    }
    if (!QFile::exists(QStringLiteral("/dev/snd/seq"))) {
        // No ALSA sequencer on this machine: RtMidi's ALSA client throws.
        MIDIOutput noSequencer(uniqueJackName(QStringLiteral("midi")), {MIDIOutput::Backend::alsa});
        check(noSequencer);
    }
}

TEST(MIDIOutputJack, ListsDestinationsByStableId)
{
    auto first = openDevice(QStringLiteral("volca"));
    ASSERT_TRUE(first);
    MIDIOutput out(uniqueJackName(QStringLiteral("midi")));
    ASSERT_TRUE(out.isReady());
    EXPECT_EQ(out.backend(), MIDIOutput::Backend::jack); // preferred while a server answers

    const MIDIDestination expected{MIDIOutput::destinationID(first->midiPortName()), first->midiPortName()};
    auto listed = out.destinations();
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end());
    EXPECT_EQ(out.destination(expected.id), expected);

    // Ports coming and going change the positions, not the id.
    auto second = openDevice(QStringLiteral("other"));
    ASSERT_TRUE(second);
    const MIDIDestination other{MIDIOutput::destinationID(second->midiPortName()), second->midiPortName()};
    EXPECT_EQ(out.destination(other.id), other);
    EXPECT_EQ(out.destination(expected.id), expected);
    MIDIOutput again(uniqueJackName(QStringLiteral("midi")));
    EXPECT_EQ(again.destination(expected.id), expected);

    first.reset();
    EXPECT_FALSE(out.destination(expected.id));
    EXPECT_EQ(out.destination(other.id), other);
}

TEST(MIDIOutputJack, TriggerNoteReachesTheDevice)
{
    auto device = openDevice(QStringLiteral("volca"));
    ASSERT_TRUE(device);
    MIDIOutput out(uniqueJackName(QStringLiteral("midi")));
    const auto destination = out.destination(MIDIOutput::destinationID(device->midiPortName()));
    ASSERT_TRUE(destination);

    struct Case
    {
        quint8 channel;
        quint8 note;
        Bytes on;
        Bytes off;
    } cases[] = {
        {0, 60, {0x90, 0x3C, 0x7F}, {0x80, 0x3C, 0x00}},
        {15, 127, {0x9F, 0x7F, 0x7F}, {0x8F, 0x7F, 0x00}},
        {16, 200, {0x90, 72, 0x7F}, {0x80, 72, 0x00}},
    };
    size_t received = 0;
    for (const auto &c : cases) {
        // Each note goes out when it is sent, on its own: the Note On arrives
        // before the Note Off is sent.
        out.noteOn(c.channel, c.note, *destination);
        ASSERT_TRUE(waitUntil([&] { return device->midiEvents().size() == received + 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        out.noteOff(c.channel, c.note, *destination);
        ASSERT_TRUE(waitUntil([&] { return device->midiEvents().size() >= received + 2; }));
        const auto events = device->midiEvents();
        ASSERT_EQ(events.size(), received + 2) << "only the two notes are sent";
        const auto &on = events[received];
        const auto &off = events[received + 1];
        EXPECT_EQ(on.bytes, c.on);
        EXPECT_EQ(off.bytes, c.off);
        // On the wire they stand as far apart as they were sent: at least
        // 0.08 s by the device's clock, in later cycles of the server. (The
        // server's frame count is no exact measure: a loaded machine delays its
        // cycles, and the frames between two notes then span more time.)
        EXPECT_GE(off.seen - on.seen, std::chrono::milliseconds(80));
        EXPECT_LT(off.seen - on.seen, std::chrono::seconds(5));
        EXPECT_GE(off.frame - on.frame, device->periodFrames());
        received += 2;
    }
}

TEST(MIDIOutputJack, SwitchingAndVanishedDestinations)
{
    auto gone = openDevice(QStringLiteral("gone"));
    auto staying = openDevice(QStringLiteral("stay"));
    ASSERT_TRUE(gone && staying);
    MIDIOutput out(uniqueJackName(QStringLiteral("midi")));
    const auto goneDestination = out.destination(MIDIOutput::destinationID(gone->midiPortName()));
    const auto stayingDestination = out.destination(MIDIOutput::destinationID(staying->midiPortName()));
    ASSERT_TRUE(goneDestination && stayingDestination);

    // Moving on to another destination: each gets its own notes only.
    out.noteOn(0, 60, *goneDestination);
    out.noteOff(0, 60, *goneDestination);
    ASSERT_TRUE(waitUntil([&] { return gone->midiEvents().size() == 2; }));
    out.noteOn(1, 61, *stayingDestination);
    out.noteOff(1, 61, *stayingDestination);
    ASSERT_TRUE(waitUntil([&] { return staying->midiEvents().size() == 2; }));
    EXPECT_EQ(gone->midiEvents().size(), 2u);
    EXPECT_EQ(gone->midiEvents()[1].bytes, (Bytes{0x80, 60, 0x00}));
    EXPECT_EQ(staying->midiEvents()[0].bytes, (Bytes{0x91, 61, 0x7F}));

    gone.reset();
    // The remaining ports moved up; the lookup by name must not pick one of
    // them, so these notes go nowhere...
    out.noteOn(2, 62, *goneDestination);
    out.noteOff(2, 62, *goneDestination);
    // ...and these arrive alone, after the earlier two.
    out.noteOn(3, 63, *stayingDestination);
    out.noteOff(3, 63, *stayingDestination);
    ASSERT_TRUE(waitUntil([&] { return staying->midiEvents().size() >= 4; }));
    const auto events = staying->midiEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].bytes, (Bytes{0x93, 63, 0x7F}));
    EXPECT_EQ(events[3].bytes, (Bytes{0x83, 63, 0x00}));
}
