/*
 * Checks for, starts and listens to JACK servers on behalf of tests. JackTestServer launches
 * jackd, probes it until a client can connect, and only then points JACK_DEFAULT_SERVER at it, so
 * clients opened afterwards without a server name reach it. JackRecorder is such a client: its
 * callback fills buffers allocated up front and publishes the frame count, which recorded() reads
 * from the test's thread. Opening and closing clients here happens under a JackChurnLock.
 */
#include "jacktestkit.h"

#include "audio/jackclient.h"

#include <QCoreApplication>
#include <QThread>

#include <jack/jack.h>

#include <chrono>

namespace tarnwick::testing {

namespace {

using audio::JackChurnLock;

// Opens a short-lived client and closes it again. JackServerName passes the server explicitly, so
// the probe works before JACK_DEFAULT_SERVER names it, and JackNoStartServer keeps the probe from
// starting the very server it looks for.
bool serverAnswers(const QByteArray &server)
{
    JackChurnLock lock;
    jack_status_t status{};
    const QByteArray name = uniqueJackName("probe").toUtf8();
    jack_client_t *client = jack_client_open(name.constData(),
                                             jack_options_t(JackNoStartServer | JackServerName | JackUseExactName),
                                             &status, server.constData());
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

} // namespace

::testing::AssertionResult jackServerAnswers()
{
    const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
    if (server.isEmpty())
        return ::testing::AssertionFailure() << "JACK_DEFAULT_SERVER is not set: run the tests through scripts/test";
    if (!serverAnswers(server))
        return ::testing::AssertionFailure() << "the JACK server \"" << server.constData() << "\" does not answer";
    return ::testing::AssertionSuccess();
}

// Gives names such as "tw4711x1-server". The counter ends at the dash, so "tw4711x1-" is no prefix
// of "tw4711x12-", whatever the roles are.
QString uniqueJackName(const char *role)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("tw%1x%2-%3").arg(QCoreApplication::applicationPid()).arg(++counter).arg(QLatin1String(role));
}

JackTestServer::JackTestServer(int captureChannels, int playbackChannels, int sampleRate)
    : m_name(uniqueJackName("server"))
    , m_previousServer(qgetenv("JACK_DEFAULT_SERVER"))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Options before "-d dummy" go to the server, those after it to the driver. A period of 256
    // frames lasts about 5.8 ms at 44,100 Hz.
    m_process.start(QStringLiteral("jackd"),
                    {QStringLiteral("-n"), m_name, QStringLiteral("--no-realtime"), QStringLiteral("-S"),
                     QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"), QString::number(sampleRate),
                     QStringLiteral("-p"), QStringLiteral("256"), QStringLiteral("-C"),
                     QString::number(captureChannels), QStringLiteral("-P"), QString::number(playbackChannels)});
    if (!m_process.waitForStarted(5000))
        return;
    // A started process does not accept clients at once, so it is probed every 50 ms for up to 10
    // seconds. If none gets through, m_running stays false and the environment is left as it was.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && m_process.state() == QProcess::Running) {
        if (serverAnswers(m_name.toUtf8())) {
            m_running = true;
            break;
        }
        QThread::msleep(50);
    }
    if (m_running)
        qputenv("JACK_DEFAULT_SERVER", m_name.toUtf8());
}

JackTestServer::~JackTestServer()
{
    // Puts back the server found at construction, so servers whose lifetimes overlap must be
    // destroyed in reverse order. An empty value is removed rather than set.
    if (m_previousServer.isEmpty())
        qunsetenv("JACK_DEFAULT_SERVER");
    else
        qputenv("JACK_DEFAULT_SERVER", m_previousServer);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // jackd gets five seconds to end on its own before it is killed.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

JackRecorder::JackRecorder(const QString &name, int inputs, double capacitySeconds)
    : m_name(name)
{
    JackChurnLock lock;
    jack_status_t status{};
    const QByteArray clientName = name.toUtf8();
    m_client = jack_client_open(clientName.constData(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!m_client)
        return;
    m_rate = int(jack_get_sample_rate(m_client));
    // Allocated in full here so that the callback never has to: 10 seconds at 44,100 Hz make
    // 441,000 samples per port.
    const auto capacity = static_cast<size_t>(capacitySeconds * m_rate);
    for (int i = 0; i < inputs; ++i) {
        const QByteArray port = QStringLiteral("in_%1").arg(i + 1).toUtf8();
        m_ports.push_back(jack_port_register(m_client, port.constData(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        m_buffers.emplace_back(capacity, 0.0f);
    }
    jack_set_process_callback(m_client, &JackRecorder::process, this);
    // A failed activation leaves m_client null, so isOpen() is false and the destructor does not
    // close the client twice.
    if (jack_activate(m_client) != 0) {
        jack_client_close(m_client);
        m_client = nullptr;
    }
}

JackRecorder::~JackRecorder()
{
    if (!m_client)
        return;
    JackChurnLock lock;
    jack_deactivate(m_client);
    jack_client_close(m_client);
}

int JackRecorder::process(unsigned int frames, void *self)
{
    auto *recorder = static_cast<JackRecorder *>(self);
    // Relaxed is enough, as this callback is the only writer of m_frames.
    const qint64 at = recorder->m_frames.load(std::memory_order_relaxed);
    if (recorder->m_buffers.empty())
        return 0;
    const auto capacity = qint64(recorder->m_buffers.front().size());
    // The last block is cut to fit: with a capacity of 441,000 and 440,832 frames stored, 168 of
    // the next 256 are kept. After that, input is ignored and the count stays put.
    const qint64 n = std::min<qint64>(frames, capacity - at);
    if (n <= 0)
        return 0;
    for (size_t i = 0; i < recorder->m_ports.size(); ++i) {
        const auto *in = static_cast<const float *>(jack_port_get_buffer(recorder->m_ports[i], frames));
        std::copy_n(in, n, recorder->m_buffers[i].begin() + at);
    }
    // Stored after the copies, with release order, so that a reader who sees the new count also
    // sees the samples below it.
    recorder->m_frames.store(at + n, std::memory_order_release);
    return 0;
}

std::vector<float> JackRecorder::recorded(int port) const
{
    // The count is read once and only that many frames are copied, since the buffer always has its
    // full capacity and the callback may still be writing beyond them. An unknown port makes at()
    // throw.
    const qint64 frames = recordedFrames();
    const auto &buffer = m_buffers.at(size_t(port));
    return std::vector<float>(buffer.begin(), buffer.begin() + frames);
}

} // namespace tarnwick::testing
