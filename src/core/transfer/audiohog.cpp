#include "transfer/audiohog.h"

#include "audio/rtaudiodevices.h"

#include <QByteArray>
#include <QCoreApplication>

#include <jack/jack.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::transfer {

namespace {

using audio::RtAudioDevices::JackChurnLock;

// A JACK client of our own, for looking at and changing connections. None
// when no JACK server answers.
class JackClient
{
public:
    static std::unique_ptr<JackClient> open(const char *role)
    {
        const QByteArray name = QStringLiteral("tarnwick-%1-%2")
                                    .arg(QLatin1String(role))
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8();
        JackChurnLock lock(RtAudio::UNIX_JACK);
        jack_status_t status{};
        jack_client_t *client = jack_client_open(name.constData(), JackNoStartServer, &status);
        if (!client)
            return nullptr;
        return std::unique_ptr<JackClient>(new JackClient(client));
    }

    ~JackClient()
    {
        JackChurnLock lock(RtAudio::UNIX_JACK);
        jack_client_close(m_client);
    }
    JackClient(const JackClient &) = delete;
    JackClient &operator=(const JackClient &) = delete;

    jack_client_t *get() const { return m_client; }

    // The device's input ports (its outputs, as RtAudio counts them), in
    // the order RtAudio assigns channels to them.
    std::vector<QByteArray> devicePorts(const QString &deviceName) const
    {
        std::vector<QByteArray> result;
        const QByteArray prefix = deviceName.toUtf8() + ':';
        if (const char **ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)) {
            for (const char **p = ports; *p; ++p) {
                if (QByteArray::fromRawData(*p, int(qstrlen(*p))).startsWith(prefix))
                    result.emplace_back(*p);
            }
            jack_free(ports);
        }
        return result;
    }

private:
    explicit JackClient(jack_client_t *client)
        : m_client(client)
    {
    }

    jack_client_t *m_client;
};

class JackHold
{
public:
    static std::optional<JackHold> take(std::unique_ptr<JackClient> client, const HogTarget &target)
    {
        const auto ports = client->devicePorts(target.deviceName);
        if (target.firstChannel < 0 || target.channels < 1
            || std::size_t(target.firstChannel + target.channels) > ports.size())
            return std::nullopt;
        JackHold hold(std::move(client));
        bool complete = true;
        for (int c = 0; c < target.channels; ++c) {
            const QByteArray &port = ports[std::size_t(target.firstChannel + c)];
            jack_port_t *handle = jack_port_by_name(hold.m_client->get(), port.constData());
            if (!handle) {
                complete = false;
                continue;
            }
            const char **sources = jack_port_get_all_connections(hold.m_client->get(), handle);
            if (!sources)
                continue;
            for (const char **s = sources; *s; ++s) {
                if (jack_disconnect(hold.m_client->get(), *s, port.constData()) == 0)
                    hold.m_removed.emplace_back(QByteArray(*s), port);
                else
                    complete = false;
            }
            jack_free(sources);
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
        for (const auto &[source, destination] : m_removed)
            jack_connect(m_client->get(), source.constData(), destination.constData());
    }

private:
    explicit JackHold(std::unique_ptr<JackClient> client)
        : m_client(std::move(client))
    {
    }

    std::unique_ptr<JackClient> m_client;
    std::vector<std::pair<QByteArray, QByteArray>> m_removed;
};

class SystemAudioHog final : public AudioHog
{
public:
    ~SystemAudioHog() override { m_jack.reset(); }

    bool take(const HogTarget &target) override
    {
        if (m_held == target.id)
            return true;
        release(m_held.value_or(0));
        if (auto client = JackClient::open("hog")) {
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
        auto client = JackClient::open("watch");
        if (!client)
            return nullptr;
        std::unique_ptr<JackDeviceWatch> watch(new JackDeviceWatch(std::move(client), deviceName.toUtf8()));
        jack_client_t *c = watch->m_client->get();
        jack_on_shutdown(c, &JackDeviceWatch::shutdown, watch.get());
        jack_set_client_registration_callback(c, &JackDeviceWatch::clientRegistration, watch.get());
        {
            JackChurnLock lock(RtAudio::UNIX_JACK);
            if (jack_activate(c) != 0)
                return nullptr;
        }
        // The device may have gone before the callback was in place.
        if (watch->m_client->devicePorts(deviceName).empty())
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

std::unique_ptr<DeviceWatch> watchSystemDevice(const QString &deviceName)
{
    if (deviceName.isEmpty())
        return nullptr;
    return JackDeviceWatch::watch(deviceName);
}

} // namespace tarnwick::transfer
