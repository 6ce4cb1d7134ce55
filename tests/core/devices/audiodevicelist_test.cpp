/*
 * Checks which devices AudioDeviceList reports for a JACK server, with how many channels and under
 * which ids. The tests change what the server offers, by opening and closing clients or by using
 * another server, then list the devices again for input or output and look one up by name. The
 * list is read afresh after each change, since a list already returned is a plain vector that
 * doesn't follow along.
 */
#include "audio/audiodevicelist.h"

#include "support/jacktestkit.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarnwick::audio;
using tarnwick::testing::jackServerAnswers;
using tarnwick::testing::JackRecorder;
using tarnwick::testing::JackTestServer;
using tarnwick::testing::uniqueJackName;

namespace {

// Returns a copy, not a pointer, so the result stays valid when the list passed in is a temporary.
// The first device with exactly this name wins; no match gives an empty optional.
std::optional<AudioInputDevice> find(const std::vector<AudioInputDevice> &devices, const QString &name)
{
    for (const auto &device : devices)
        if (device.name == name)
            return device;
    return std::nullopt;
}

class AudioDeviceListTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a missing server shows up as just
    // that.
    void SetUp() override { ASSERT_TRUE(jackServerAnswers()); }
};

} // namespace

TEST_F(AudioDeviceListTest, ListsTheServersDeviceWithItsChannelsInEachDirection)
{
    const auto inputs = AudioDeviceList::devices(AudioScope::input);
    const auto outputs = AudioDeviceList::devices(AudioScope::output);
    const auto systemIn = find(inputs, QStringLiteral("system"));
    const auto systemOut = find(outputs, QStringLiteral("system"));
    ASSERT_TRUE(systemIn);
    ASSERT_TRUE(systemOut);
    // The test server has four capture and four playback channels.
    EXPECT_EQ(systemIn->channelCount, 4);
    EXPECT_EQ(systemOut->channelCount, 4);
    // One device, one id, whichever direction it is listed for.
    EXPECT_EQ(systemIn->id, systemOut->id);
}

TEST_F(AudioDeviceListTest, DeviceWithOneDirectionIsListedForThatDirectionOnly)
{
    // A client with three input ports is, to us, a device with three outputs.
    JackRecorder sink(uniqueJackName("sink"), 3);
    ASSERT_TRUE(sink.isOpen());
    const auto outputs = AudioDeviceList::devices(AudioScope::output);
    const auto inputs = AudioDeviceList::devices(AudioScope::input);
    const auto asOutput = find(outputs, sink.name());
    ASSERT_TRUE(asOutput);
    EXPECT_EQ(asOutput->channelCount, 3);
    EXPECT_FALSE(find(inputs, sink.name()));
}

TEST_F(AudioDeviceListTest, OwnServerWithOutputsOnlyOffersNoInputs)
{
    // With no capture channels, "system" must be absent from the inputs, not listed there with a
    // count of 0.
    JackTestServer server(0, 2);
    ASSERT_TRUE(server.isRunning());
    const auto outputs = AudioDeviceList::devices(AudioScope::output);
    const auto inputs = AudioDeviceList::devices(AudioScope::input);
    const auto system = find(outputs, QStringLiteral("system"));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->channelCount, 2);
    EXPECT_FALSE(find(inputs, QStringLiteral("system")));
}

TEST_F(AudioDeviceListTest, IdsStayWithTheirDevicesWhileOthersComeAndGo)
{
    // Held by pointer so that it can be closed halfway through while the second client stays open.
    // Its name is kept apart, as it is needed after the client is gone and to open it again.
    auto first = std::make_unique<JackRecorder>(uniqueJackName("first"), 2);
    JackRecorder second(uniqueJackName("second"), 2);
    ASSERT_TRUE(first->isOpen());
    ASSERT_TRUE(second.isOpen());
    const QString firstName = first->name();

    const auto before = AudioDeviceList::devices(AudioScope::output);
    const auto firstBefore = find(before, firstName);
    const auto secondBefore = find(before, second.name());
    ASSERT_TRUE(firstBefore);
    ASSERT_TRUE(secondBefore);
    EXPECT_NE(firstBefore->id, secondBefore->id);

    // The sound system renumbers the devices after the first one goes.
    first.reset();
    const auto without = AudioDeviceList::devices(AudioScope::output);
    EXPECT_FALSE(find(without, firstName));
    ASSERT_TRUE(find(without, second.name()));
    EXPECT_EQ(find(without, second.name())->id, secondBefore->id);

    // A new client under the old name counts as the same device and must get its former id back.
    first = std::make_unique<JackRecorder>(firstName, 2);
    ASSERT_TRUE(first->isOpen());
    const auto back = find(AudioDeviceList::devices(AudioScope::output), firstName);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, firstBefore->id);
}

TEST_F(AudioDeviceListTest, WithoutAJackServerNeverListsPulsesStandInDevice)
{
    const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("JACK_DEFAULT_SERVER", uniqueJackName("nobody").toUtf8());
    const auto outputs = AudioDeviceList::devices(AudioScope::output);
    const auto inputs = AudioDeviceList::devices(AudioScope::input);
    // The environment belongs to the whole process, so the setting is put back as soon as both
    // lists are read; otherwise later tests would look for a server that isn't there.
    qputenv("JACK_DEFAULT_SERVER", server);
    for (const auto &device : outputs)
        EXPECT_NE(device.name, QStringLiteral("PulseAudio"));
    for (const auto &device : inputs)
        EXPECT_NE(device.name, QStringLiteral("PulseAudio"));
    EXPECT_FALSE(find(outputs, QStringLiteral("system")));
}
