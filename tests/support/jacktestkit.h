#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tarnwick::testing {

// Succeeds when JACK_DEFAULT_SERVER names a server that answers. Tests with
// sound assert it: without the server that scripts/test starts they fail.
::testing::AssertionResult jackServerAnswers();

// A JACK client name no other test uses (JACK names client sockets after the
// client alone, so parallel tests must never share one). No generated name
// is a prefix of another, as RtAudio matches device names as patterns.
QString uniqueJackName(const char *role);

// A private dummy JACK server of a test's own, made the process's default
// server while it lives.
class JackTestServer
{
public:
    JackTestServer(int captureChannels, int playbackChannels, int sampleRate = 44100);
    ~JackTestServer();
    JackTestServer(const JackTestServer &) = delete;
    JackTestServer &operator=(const JackTestServer &) = delete;

    bool isRunning() const { return m_running; }
    QString name() const { return m_name; }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_previousServer;
    bool m_running = false;
};

// A JACK client that records what reaches its input ports, from activation
// on; to RtAudio it is a device with `inputs` output channels.
class JackRecorder
{
public:
    JackRecorder(const QString &name, int inputs, double capacitySeconds = 10.0);
    ~JackRecorder();
    JackRecorder(const JackRecorder &) = delete;
    JackRecorder &operator=(const JackRecorder &) = delete;

    bool isOpen() const { return m_client != nullptr; }
    QString name() const { return m_name; }
    int sampleRate() const { return m_rate; }
    qint64 recordedFrames() const { return m_frames.load(std::memory_order_acquire); }
    // What reached input `port` so far.
    std::vector<float> recorded(int port) const;

private:
    static int process(unsigned int frames, void *self);

    QString m_name;
    jack_client_t *m_client = nullptr;
    std::vector<jack_port_t *> m_ports;
    std::vector<std::vector<float>> m_buffers;
    std::atomic<qint64> m_frames{0};
    int m_rate = 0;
};

} // namespace tarnwick::testing
