/*
 * Runs a JACK client that plays stored sounds and logs incoming MIDI. open() builds the whole
 * client before activating it; from then on JACK calls process() once per cycle on a thread of its
 * own. The test talks to that thread through atomics: play() raises a flag that the next cycle
 * takes, and received events are published through a counter. A sound starts either from that flag
 * or from a Note On, and hasPlayed() turns true in the cycle that outputs its last frame.
 */
#include "jackdevice.h"

#include <QCoreApplication>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::testing {

// With role "sampler" and process id 4711 the first call gives "tw-sampler-4711-1-c": the process
// id keeps parallel test processes apart, the counter the calls within one.
QString uniqueJackName(const QString &role)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("tw-%1-%2-%3-c").arg(role).arg(QCoreApplication::applicationPid()).arg(++counter);
}

std::unique_ptr<JackTestDevice> JackTestDevice::open(const QString &role, const Options &options, QString *error)
{
    std::unique_ptr<JackTestDevice> device(new JackTestDevice);
    device->m_options = options;
    // One sound for each output, since process() indexes m_sounds by output channel. A channel
    // never given a sound stays empty.
    device->m_sounds.resize(static_cast<size_t>(std::max(options.audioOutputs, 0)));
    const QString wanted = uniqueJackName(role);
    jack_status_t status{};
    // JackUseExactName makes a name already taken fail instead of being altered, and
    // JackNoStartServer keeps the call from launching a server when none runs.
    device->m_client = jack_client_open(wanted.toUtf8().constData(), jack_options_t(JackNoStartServer | JackUseExactName),
                                        &status);
    if (!device->m_client) {
        if (error)
            *error = QStringLiteral("The JACK test server \"%1\" does not answer (status 0x%2).")
                         .arg(qEnvironmentVariable("JACK_DEFAULT_SERVER"))
                         .arg(static_cast<int>(status), 0, 16);
        return nullptr;
    }
    device->m_name = QString::fromUtf8(jack_get_client_name(device->m_client));
    for (int i = 0; i < options.audioOutputs; ++i)
        device->m_outputs.push_back(jack_port_register(device->m_client, QStringLiteral("out_%1").arg(i + 1).toUtf8(),
                                                       JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (int i = 0; i < options.audioInputs; ++i)
        device->m_inputs.push_back(jack_port_register(device->m_client, QStringLiteral("in_%1").arg(i + 1).toUtf8(),
                                                      JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    if (options.midiInput)
        device->m_midiIn = jack_port_register(device->m_client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Ports and callback are in place before activation, because process() walks m_outputs without
    // a lock as soon as cycles begin. If activation fails, the unique_ptr's destructor closes the
    // client.
    jack_set_process_callback(device->m_client, &JackTestDevice::processCallback, device.get());
    if (jack_activate(device->m_client) != 0) {
        if (error)
            *error = QStringLiteral("The JACK test client could not be activated.");
        return nullptr;
    }
    return device;
}

JackTestDevice::~JackTestDevice()
{
    // The client is null when open() got none. Deactivating ends the callbacks, which use this
    // object's members, before those are destroyed.
    if (m_client) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }
}

double JackTestDevice::sampleRate() const
{
    return jack_get_sample_rate(m_client);
}

qint64 JackTestDevice::periodFrames() const
{
    return jack_get_buffer_size(m_client);
}

void JackTestDevice::setSound(int channel, std::vector<float> samples)
{
    // at() throws std::out_of_range for a channel the device was not opened with.
    m_sounds.at(static_cast<size_t>(channel)) = std::move(samples);
}

std::vector<JackTestDevice::MidiEvent> JackTestDevice::midiEvents() const
{
    std::vector<MidiEvent> result;
    // The acquire load pairs with the release store in process(): slots below the count are
    // completely written and never change again, so they can be copied while the client runs.
    const int count = m_eventCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        result.push_back({std::vector<unsigned char>(m_events[i].bytes, m_events[i].bytes + m_events[i].size),
                          m_events[i].frame, m_events[i].seen});
    return result;
}

int JackTestDevice::processCallback(unsigned int frames, void *self)
{
    return static_cast<JackTestDevice *>(self)->process(frames);
}

int JackTestDevice::process(unsigned int frames)
{
    const jack_nframes_t cycleStart = jack_last_frame_time(m_client);
    qint64 startOffset = -1; // where in this cycle a sound starts
    // exchange() takes the request even while a sound plays, so a play() made then is dropped, not
    // queued.
    if (m_playRequest.exchange(false) && !m_playing)
        startOffset = 0;

    if (m_midiIn) {
        void *buffer = jack_port_get_buffer(m_midiIn, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            const int stored = m_eventCount.load(std::memory_order_relaxed);
            // Once kMaxEvents are stored, later events go unrecorded, though a Note On among them
            // can still start the sound. Messages longer than a slot's four bytes are cut.
            if (stored < kMaxEvents) {
                StoredEvent &slot = m_events[stored];
                slot.size = static_cast<int>(std::min<size_t>(event.size, sizeof slot.bytes));
                std::memcpy(slot.bytes, event.buffer, static_cast<size_t>(slot.size));
                slot.frame = static_cast<qint64>(cycleStart) + event.time;
                slot.seen = std::chrono::steady_clock::now();
                m_eventCount.store(stored + 1, std::memory_order_release);
            }
            // The mask drops the channel, so 0x90 to 0x9F all match. A velocity of 0 means Note
            // Off in MIDI.
            const bool noteOn = event.size >= 3 && (event.buffer[0] & 0xF0) == 0x90 && event.buffer[2] > 0;
            // One start per cycle: a play() request or an earlier note wins, and notes arriving
            // during a sound are neither answered nor counted.
            if (noteOn && m_options.answersNoteOn && !m_playing && startOffset < 0) {
                startOffset = event.time;
                m_notesAnswered.fetch_add(1);
            }
        }
    }

    if (startOffset >= 0) {
        m_playing = true;
        // For a note at offset 100 in a 256-frame cycle the position starts at -100, so f = 100
        // plays sample 0 and the cycle ends at position 156.
        m_position = -startOffset; // the sound's first frame lands at startOffset
        m_playedOut.store(false);
    }
    qint64 longest = 0;
    for (const auto &sound : m_sounds)
        longest = std::max(longest, static_cast<qint64>(sound.size()));

    const float background = m_background.load();
    for (size_t channel = 0; channel < m_outputs.size(); ++channel) {
        auto *out = static_cast<float *>(jack_port_get_buffer(m_outputs[channel], frames));
        const std::vector<float> &sound = m_sounds[channel];
        for (jack_nframes_t f = 0; f < frames; ++f) {
            const qint64 at = m_position + f;
            // Channels with shorter sounds get silence, not the background, until the longest one
            // ends.
            if (m_playing && at >= 0 && at < longest)
                out[f] = at < static_cast<qint64>(sound.size()) ? sound[static_cast<size_t>(at)] : 0.0f;
            else
                out[f] = background;
        }
    }
    if (m_playing) {
        m_position += frames;
        // If every sound is empty, longest is 0 and playback ends in the cycle it began.
        if (m_position >= longest) {
            m_playing = false;
            m_playedOut.store(true);
        }
    }
    return 0;
}

} // namespace tarnwick::testing
