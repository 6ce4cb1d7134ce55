#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace tarnwick::testing {

// A JACK client name unique to this test process: "tw-<role>-<pid>-<n>-c".
// It ends in a letter, so that no name is a prefix of another (RtAudio finds a
// client's ports by a pattern that matches name prefixes).
QString uniqueJackName(const QString &role);

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
template <typename F>
bool waitUntil(F &&condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A client of the JACK test server standing in for the sampler: it plays a
// known sound on its audio outputs when asked or when a Note On arrives on
// its MIDI input, and records every MIDI message it receives with the frame
// at which it arrived.
class JackTestDevice
{
public:
    struct Options
    {
        int audioOutputs = 2;
        int audioInputs = 0;
        bool midiInput = true;
        bool answersNoteOn = true;
    };

    struct MidiEvent
    {
        std::vector<unsigned char> bytes;
        qint64 frame = 0; // the server's frame time of arrival
        std::chrono::steady_clock::time_point seen; // when this client's cycle read it
    };

    // Null, with the reason in `error`, when the server does not answer.
    static std::unique_ptr<JackTestDevice> open(const QString &role, const Options &options, QString *error);
    ~JackTestDevice();
    JackTestDevice(const JackTestDevice &) = delete;
    JackTestDevice &operator=(const JackTestDevice &) = delete;

    QString name() const { return m_name; }
    QString midiPortName() const { return m_name + QStringLiteral(":midi_in"); }
    double sampleRate() const;
    qint64 periodFrames() const;

    // Only while nothing plays.
    void setSound(int channel, std::vector<float> samples);
    // A constant offset on every output while the sound is not playing.
    void setBackground(float level) { m_background.store(level); }
    void play() { m_playRequest.store(true); }
    // True once a sound started has gone out completely.
    bool hasPlayed() const { return m_playedOut.load(); }
    int notesAnswered() const { return m_notesAnswered.load(); }

    std::vector<MidiEvent> midiEvents() const;

private:
    JackTestDevice() = default;
    static int processCallback(unsigned int frames, void *self);
    int process(unsigned int frames);

    static constexpr int kMaxEvents = 256;
    struct StoredEvent
    {
        unsigned char bytes[4] = {};
        int size = 0;
        qint64 frame = 0;
        std::chrono::steady_clock::time_point seen;
    };

    QString m_name;
    Options m_options;
    _jack_client *m_client = nullptr;
    std::vector<_jack_port *> m_outputs;
    std::vector<_jack_port *> m_inputs;
    _jack_port *m_midiIn = nullptr;

    std::vector<std::vector<float>> m_sounds;
    std::atomic<bool> m_playRequest{false};
    std::atomic<bool> m_playedOut{false};
    std::atomic<float> m_background{0.0f};
    std::atomic<int> m_notesAnswered{0};
    bool m_playing = false;   // process thread only
    qint64 m_position = 0;    // process thread only
    StoredEvent m_events[kMaxEvents];
    std::atomic<int> m_eventCount{0};
};

} // namespace tarnwick::testing
