/*
 * Clears existing connections away from the device a transfer plays to, and notices when that
 * device disappears, using small JACK clients of its own. Taking a device opens a client, cuts the
 * connections into the target ports and keeps the client together with the list of what it cut;
 * destroying that hold connects them again. Where no JACK client can be opened, a name starting
 * with "hw:" is accepted without further work and other names are refused. The watch is separate:
 * JACK callbacks set an atomic flag, and isLost() reads it.
 */
#include "transfer/audiohog.h"

#include "audio/jackclient.h"

#include <QByteArray>
#include <QCoreApplication>

#include <jack/jack.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::transfer {

namespace {

using audio::JackClient;

// Our own client's name for one role, unique to this process.
QString clientName(const char *role)
{
    return QStringLiteral("tarnwick-%1-%2").arg(QLatin1String(role)).arg(QCoreApplication::applicationPid());
}

// The device's input ports (its outputs, as RtAudio counts them), in the
// order RtAudio assigns channels to them.
QStringList devicePorts(const JackClient &client, const QString &deviceName)
{
    QStringList result;
    // The colon ends the client part of a JACK port name, so "system" does not also match the
    // ports of "system2".
    const QString prefix = deviceName + QLatin1Char(':');
    for (const QString &port : client.ports(JackClient::Kind::audio, JackClient::Direction::input))
        if (port.startsWith(prefix))
            result.append(port);
    return result;
}

// Owns the client and the pairs it cut, so that each pair is put back once. Moving leaves m_client
// null, which tells the destructor of the moved-from object to do nothing.
class JackHold
{
public:
    static std::optional<JackHold> take(std::unique_ptr<JackClient> client, const HogTarget &target)
    {
        const QStringList ports = devicePorts(*client, target.deviceName);
        // With 4 ports, first channel 2 and 2 channels end at 4 and pass; first channel 3 would
        // end at 5 and is refused before anything is cut.
        if (target.firstChannel < 0 || target.channels < 1 || target.firstChannel + target.channels > ports.size())
            return std::nullopt;
        JackHold hold(std::move(client));
        bool complete = true;
        for (int c = 0; c < target.channels; ++c) {
            const QString &port = ports[target.firstChannel + c];
            // A port can vanish after the list was made; the hold then counts as incomplete.
            if (!hold.m_client->hasPort(port)) {
                complete = false;
                continue;
            }
            for (const QString &source : hold.m_client->connections(port)) {
                // Only pairs that were really cut are noted, so the destructor restores nothing
                // else.
                if (hold.m_client->disconnect(source, port))
                    hold.m_removed.emplace_back(source, port);
                else
                    complete = false;
            }
        }
        if (!complete)
            return std::nullopt; // what was removed is put back as `hold` goes
        return hold;
    }

    JackHold(JackHold &&) = default;
    JackHold &operator=(JackHold &&) = default;

    ~JackHold()
    {
        if (!m_client)
            return;
        // m_client is still open here, because members are destroyed after this body.
        for (const auto &[source, destination] : m_removed)
            m_client->connectNow(source, destination);
    }

private:
    explicit JackHold(std::unique_ptr<JackClient> client)
        : m_client(std::move(client))
    {
    }

    std::unique_ptr<JackClient> m_client;
    std::vector<std::pair<QString, QString>> m_removed;
};

class SystemAudioHog final : public AudioHog
{
public:
    ~SystemAudioHog() override { m_jack.reset(); }

    bool take(const HogTarget &target) override
    {
        if (m_held == target.id)
            return true;
        // The old device is given back before the new one is tried, so a failed take leaves
        // nothing held. With nothing held, the empty m_held differs even from 0 and release()
        // returns at once.
        release(m_held.value_or(0));
        if (auto client = JackClient::open(clientName("hog"))) {
            m_jack = JackHold::take(std::move(client), target);
            if (!m_jack)
                return false;
        } else if (!target.deviceName.startsWith(QLatin1String("hw:"))) {
            // ALSA: only a hardware device is exclusive while open.
            return false;
        }
        m_held = target.id;
        return true;
    }

    void release(quint32 id) override
    {
        if (m_held != id)
            return;
        m_jack.reset();
        m_held.reset();
    }

private:
    std::optional<quint32> m_held;
    std::optional<JackHold> m_jack;
};

class JackDeviceWatch final : public DeviceWatch
{
public:
    static std::unique_ptr<JackDeviceWatch> watch(const QString &deviceName)
    {
        auto client = JackClient::open(clientName("watch"));
        if (!client)
            return nullptr;
        std::unique_ptr<JackDeviceWatch> watch(new JackDeviceWatch(std::move(client), deviceName.toUtf8()));
        jack_client_t *c = watch->m_client->handle();
        // JACK wants callbacks set before activation. The pointer they get stays valid when the
        // unique_ptr is moved, since the object itself stays in place.
        jack_on_shutdown(c, &JackDeviceWatch::shutdown, watch.get());
        jack_set_client_registration_callback(c, &JackDeviceWatch::clientRegistration, watch.get());
        if (!watch->m_client->activate())
            return nullptr;
        // The device may have gone before the callback was in place.
        if (devicePorts(*watch->m_client, deviceName).empty())
            watch->m_lost.store(true);
        return watch;
    }

    ~JackDeviceWatch() override
    {
        // Closing deactivates the client before its callbacks' target goes.
        m_client.reset();
    }

    bool isLost() const override { return m_lost.load(std::memory_order_acquire); }

private:
    JackDeviceWatch(std::unique_ptr<JackClient> client, QByteArray deviceName)
        : m_client(std::move(client))
        , m_deviceName(std::move(deviceName))
    {
    }

    // JACK's notification thread: only flags are set here.
    static void shutdown(void *self) { static_cast<JackDeviceWatch *>(self)->m_lost.store(true); }
    static void clientRegistration(const char *name, int registered, void *self)
    {
        auto *watch = static_cast<JackDeviceWatch *>(self);
        // Arrivals and the departure of other clients are ignored. The flag is never cleared, so a
        // device that returns still counts as lost.
        if (!registered && watch->m_deviceName == name)
            watch->m_lost.store(true);
    }

    std::unique_ptr<JackClient> m_client;
    QByteArray m_deviceName;
    std::atomic<bool> m_lost{false};
};

} // namespace

std::unique_ptr<AudioHog> makeSystemAudioHog()
{
    return std::make_unique<SystemAudioHog>();
}

// Null for an empty name, and also when no JACK client can be opened or activated.
std::unique_ptr<DeviceWatch> watchSystemDevice(const QString &deviceName)
{
    if (deviceName.isEmpty())
        return nullptr;
    return JackDeviceWatch::watch(deviceName);
}

} // namespace tarnwick::transfer
