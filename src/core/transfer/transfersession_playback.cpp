/*
 * Plays a prepared set of parts, or a test tone, to the chosen output from the GUI thread, driven
 * by two timers. A send is a small state machine held in one Run: play() sets it up, waitOver()
 * opens the stream, poll() watches frame counts and moves between pause and part, and waitOver()
 * ends each tail by attaching the next part or finishing. The stream stays open throughout, and
 * parts are swapped beneath it through the switcher. Every ending goes through stopPlayback(),
 * which gives the Run away, so no reference to it may be used afterwards.
 */
#include "transfer/transfersession.h"

#include "audio/audiofile.h"
#include "audio/playbackfeed.h"
#include "library/librarystore.h"
#include "transfer/sendsources.h"
#include "transfer/testtone.h"

#include <QSettings>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace tarnwick::transfer {

namespace {

const QString kPlayFailure = QStringLiteral("Couldn't play to the selected output: ");
// Sends and the test tone ask for the signal's own rate; a device that runs
// at another rate (a JACK server) gets the parts converted on the way.
constexpr int kPreferredRate = SignalEncoder::kSignalRate;

} // namespace

// What plays now: a send, from its stream's opening to its last part, or the
// test tone. Going away stops the stream before anything it pulls from.
struct TransferSession::Run
{
    enum class Kind { send, tone };
    // A send goes starting, part, tail, pause, then part again until the last tail ends it. The
    // tone begins at part and goes to toneRelease.
    enum class Stage { starting, part, tail, pause, toneRelease };

    Kind kind = Kind::send;
    Stage stage = Stage::starting;
    // A guarded pointer, because the store may be destroyed while the send is still playing.
    QPointer<library::LibraryStore> store;
    std::unique_ptr<audio::OutputStream> stream;
    // The stream of a send pulls from the switcher, which in turn reads the feed; the tone's
    // stream pulls from its own buffer, with switcher and feed left null.
    std::unique_ptr<PartSwitch> switcher;
    std::unique_ptr<audio::PlaybackFeed> feed;
    std::unique_ptr<BufferSource> tone;
    std::unique_ptr<DeviceWatch> watch;
    // Stays at the part just played during tail and pause, and moves on only when the next part's
    // first frame is due.
    int index = 0;
    // The part's length in frames at the stream's rate.
    qint64 partFrames = 0;
    // The last pull count seen and when it changed. Together they tell a stalled device from a
    // slow poll.
    qint64 lastCycles = -1;
    std::chrono::steady_clock::time_point lastPull;

    ~Run()
    {
        // The stream may be pulling until stop() returns, so its sources are detached and freed
        // only after that. The switcher lets go of the feed before the feed is destroyed.
        if (stream)
            stream->stop();
        if (switcher)
            switcher->detach();
        stream.reset();
        feed.reset();
        switcher.reset();
        tone.reset();
        watch.reset();
    }

    // Counts the pulls of whichever source this run has. The value matters only by whether it
    // changes between polls.
    qint64 cycles() const
    {
        if (switcher)
            return switcher->cycles();
        return tone ? tone->cycles() : 0;
    }
};

TransferSession::TransferSession(const QUuid &setID, QObject *parent)
    : TransferSession(setID, makeSystemTransferBackend(QStringLiteral("tarnwick-transfer")), parent)
{
}

TransferSession::TransferSession(const QUuid &setID, std::unique_ptr<TransferBackend> backend, QObject *parent)
    : QObject(parent)
    , m_setID(setID)
    , m_backend(std::move(backend))
{
    m_pollTimer.setInterval(kPollMilliseconds);
    // One single-shot timer serves the deferred start, the tail and the tone's release; waitOver()
    // tells them apart by the stage, so only one such wait can be pending.
    m_waitTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &TransferSession::poll);
    connect(&m_waitTimer, &QTimer::timeout, this, &TransferSession::waitOver);
}

TransferSession::~TransferSession()
{
    // Whoever owns the session is going too: nothing is told of the changes.
    const QSignalBlocker quiet(this);
    // A preparation still under way finds its ticket dropped and returns without touching the
    // session.
    if (m_preparation)
        m_preparation->drop();
    stopPlayback();
}


// --- Outputs ----------------------------------------------------------------

void TransferSession::refreshOutputs()
{
    OutputListing listing = m_backend->listOutputs();
    // Set before the searches below, which look in m_outputs. Only the devices are moved out of
    // the listing; its default ID is still read further down.
    setOutputs(std::move(listing.devices));

    const QVariant remembered = QSettings().value(QLatin1String(kOutputNameKey));
    const std::optional<QString> name =
        remembered.isValid() ? std::optional<QString>(remembered.toString()) : std::nullopt;
    auto listed = [&](auto predicate) -> std::optional<quint32> {
        const auto it = std::find_if(m_outputs.begin(), m_outputs.end(), predicate);
        return it == m_outputs.end() ? std::nullopt : std::optional<quint32>(it->id);
    };

    // First match wins: the output already chosen, then the remembered name, then the system
    // default, then the first in the list. An empty list leaves nothing chosen, which
    // outputTarget() turns into a target with an empty name.
    std::optional<quint32> chosen;
    if (m_outputID)
        chosen = listed([&](const audio::AudioInputDevice &d) { return d.id == *m_outputID; });
    if (!chosen && name)
        chosen = listed([&](const audio::AudioInputDevice &d) { return d.name == *name; });
    if (!chosen && listing.defaultID && *listing.defaultID != 0)
        chosen = listed([&](const audio::AudioInputDevice &d) { return d.id == *listing.defaultID; });
    if (!chosen && !m_outputs.empty())
        chosen = m_outputs.front().id;
    setOutputID(chosen);

    const audio::AudioInputDevice *output = listedOutput();
    setOutputPair(output ? savedPair(output->name, output->channelCount) : savedPair(std::nullopt, 2));
}

// Returns nothing only when an output is chosen but no longer listed; error must then point to a
// string.
std::optional<audio::OutputTarget> TransferSession::outputTarget(QString *error) const
{
    if (!m_outputID)
        return audio::OutputTarget{QString(), 0, 2, kPreferredRate};
    const audio::AudioInputDevice *output = listedOutput();
    if (!output) {
        *error = QStringLiteral("The chosen audio output is not available.");
        return std::nullopt;
    }
    // With one or two channels the device's own routing applies.
    int first = 0;
    // Pairs count from 0 and the result is held so that two channels remain. On 8 channels pair 2
    // starts at channel 4, while pair 5 would start at 10 and is held to 6. A negative pair counts
    // as 0.
    if (output->channelCount >= 3)
        first = int(std::min<qint64>(output->channelCount - 2, qint64(std::max(m_outputPair, 0)) * 2));
    return audio::OutputTarget{output->name, first, 2, kPreferredRate};
}

// --- Sending ----------------------------------------------------------------

bool TransferSession::isSending() const
{
    // True from play() on, even before the stream has opened.
    return m_run && m_run->kind == Run::Kind::send;
}

// Seconds from the start of the send to the start of a part, with a pause after each earlier part.
// For parts of 10 and 20 seconds, base(1) is 10 plus kPauseSeconds.
double TransferSession::base(int part) const
{
    double seconds = 0;
    for (int k = 0; k < part && k < int(m_parts.size()); ++k)
        seconds += m_parts[std::size_t(k)].seconds + kPauseSeconds;
    return seconds;
}

void TransferSession::play(library::LibraryStore &store, int index)
{
    if (m_parts.empty() || index < 0 || index >= int(m_parts.size()))
        return;
    // Ends any earlier send or tone first, which also gives back a device taken for it.
    stopPlayback();

    if (m_exclusiveOutput && m_outputID) {
        if (const audio::AudioInputDevice *output = listedOutput()) {
            QString unused;
            const auto target = outputTarget(&unused);
            // A mono device has only one channel to take: min(2, 1 - 0) is 1. The target can be
            // read unchecked because the output was just found in the list.
            const int channels = int(std::min<qint64>(2, output->channelCount - target->firstChannel));
            // Without it the transfer plays all the same.
            if (m_backend->hog().take(HogTarget{*m_outputID, output->name, target->firstChannel, channels}))
                m_hoggedDevice = *m_outputID;
        }
    }

    setCurrentPart(index);
    // The divisor is at least one second, so an empty or very short stream can't divide by zero.
    setProgress(base(index) / std::max(1.0, m_streamSeconds));
    setPhase(Phase{Phase::playing});

    m_run = std::make_unique<Run>();
    m_run->kind = Run::Kind::send;
    m_run->store = &store;
    m_run->index = index;
    // The output opens once this call has returned.
    m_run->stage = Run::Stage::starting;
    // A zero timeout fires from the event loop. If stopPlayback() comes first, the timer is
    // stopped and the stream is never opened.
    m_waitTimer.start(0);
}

void TransferSession::startSend()
{
    QString error;
    const auto target = outputTarget(&error);
    if (!target)
        return failPlayback(error);
    auto stream = m_backend->output(*target)->open();
    if (!stream)
        return failPlayback(stream.error().message);
    // One stream for the whole send: between parts it plays silence, so the
    // output stays ours through the pauses.
    m_run->switcher = std::make_unique<PartSwitch>((*stream)->channels());
    // The watch follows the same device name the stream was opened with, and poll() asks it
    // whether that device has gone.
    m_run->watch = m_backend->watch(target->deviceName);
    m_run->stream = std::move(*stream);
    // The stream starts with no part attached; startPart() supplies the first one below.
    if (auto started = m_run->stream->start(*m_run->switcher); !started)
        return failPlayback(started.error().message);
    // The stall clock starts here, so the time spent opening the device doesn't count as a stall.
    m_run->lastPull = std::chrono::steady_clock::now();
    m_run->lastCycles = m_run->cycles();
    m_pollTimer.start();
    startPart(m_run->index);
}

// Opens a part's file and hands it to the running stream after the given number of silent frames.
// On false the failure has been reported and m_run is gone, so callers must not touch the Run
// again. A previous feed must be detached before this call, as its storage is replaced here.
bool TransferSession::attachPart(int index, qint64 afterSilence)
{
    Run &run = *m_run;
    const Part &part = m_parts[std::size_t(index)];
    auto file = audio::AudioFile::openRead(part.url);
    if (!file) {
        failPlayback(file.error().message);
        return false;
    }
    const qint64 frames = file->frames();
    const int fileRate = file->sampleRate();
    const int rate = run.stream->sampleRate();
    auto feed = audio::PlaybackFeed::create(std::move(*file), 0, frames,
                                            audio::PlaybackFeed::Format{rate, run.stream->channels()}, {});
    if (!feed) {
        failPlayback(feed.error().message);
        return false;
    }
    // Progress is counted at the stream's rate, so the length is converted: 44,100 frames at
    // 44,100 Hz become 48,000 on a 48,000 Hz stream.
    run.partFrames = fileRate > 0 ? std::llround(double(frames) * double(rate) / double(fileRate)) : frames;
    run.feed = std::move(*feed);
    run.switcher->attach(*run.feed, afterSilence);
    return true;
}

void TransferSession::startPart(int index)
{
    Run &run = *m_run;
    run.index = index;
    setCurrentPart(index);
    // The stage changes only on success, since a failure has already released the Run that run
    // refers to.
    if (attachPart(index, 0))
        run.stage = Run::Stage::part;
}

bool TransferSession::outputLost(QString *description) const
{
    const Run &run = *m_run;
    if (run.watch && run.watch->isLost()) {
        *description = QStringLiteral("The audio output is no longer available.");
        return true;
    }
    const auto timeout = run.stream ? run.stream->stallTimeout() : std::nullopt;
    // A stall needs both an unchanged count and the full timeout since the last change. A stream
    // that gives no timeout is never judged stalled.
    if (timeout && run.lastCycles == run.cycles() && std::chrono::steady_clock::now() - run.lastPull >= *timeout) {
        *description = QStringLiteral("The audio output stopped playing.");
        return true;
    }
    return false;
}

void TransferSession::poll()
{
    if (!m_run || !m_run->stream) {
        m_pollTimer.stop();
        return;
    }
    Run &run = *m_run;
    QString lost;
    // Asked before the count is refreshed: outputLost() compares the current count with the one
    // from the previous poll, and a changed count clears the suspicion.
    const bool gone = outputLost(&lost);
    if (const qint64 cycles = run.cycles(); cycles != run.lastCycles) {
        run.lastCycles = cycles;
        run.lastPull = std::chrono::steady_clock::now();
    }

    if (run.kind == Run::Kind::tone) {
        if (gone) {
            // A tone that loses its output just ends, with no failure phase; a send reports the
            // loss.
            stopPlayback();
        } else if (run.stage != Run::Stage::toneRelease && run.tone->exhausted()) {
            // The stage change keeps later polls from restarting the release timer.
            run.stage = Run::Stage::toneRelease;
            m_waitTimer.start(kToneReleaseMilliseconds);
        }
        return;
    }

    if (gone)
        return failPlayback(lost);
    if (run.stage == Run::Stage::pause && run.switcher->started()) {
        // The pause is over once the stream has played it: the next part is
        // the current one from its first frame on.
        run.index += 1;
        // Back in the part stage, this same poll goes on to report the new part's progress.
        run.stage = Run::Stage::part;
        setCurrentPart(run.index);
    }
    if (run.stage != Run::Stage::part)
        return;
    // Counted in frames the device has really taken, not from the clock.
    double fraction = 1.0;
    // An exhausted feed counts as complete even if it rendered fewer frames than the rounded
    // estimate, so a part can't hang just short of its end.
    if (!run.feed->exhausted())
        fraction = run.partFrames > 0 ? std::min(1.0, double(run.feed->framesRendered()) / double(run.partFrames))
                                      : 1.0;
    const Part &part = m_parts[std::size_t(run.index)];
    // Halfway through a second part of 20 seconds, this gives base(1) plus 10 seconds, over the
    // whole stream's length.
    setProgress(std::min(1.0, (part.seconds * fraction + base(run.index)) / std::max(1.0, m_streamSeconds)));
    if (fraction >= 1.0) {
        // The stream runs on for the tail before the feed is detached. Leaving the part stage also
        // stops progress updates and keeps the timer from being started again.
        run.stage = Run::Stage::tail;
        m_waitTimer.start(kTailMilliseconds);
    }
}

void TransferSession::waitOver()
{
    if (!m_run)
        return;
    Run &run = *m_run;
    switch (run.stage) {
    case Run::Stage::starting:
        startSend();
        break;
    case Run::Stage::tail:
        // The switcher must let go of the feed before it is destroyed, as the stream is still
        // pulling.
        run.switcher->detach();
        run.feed.reset();
        if (run.index + 1 >= int(m_parts.size())) {
            finishSend();
        } else if (attachPart(run.index + 1, std::llround(kPauseSeconds * run.stream->sampleRate()))) {
            // The part just played stays the current one through the pause.
            run.stage = Run::Stage::pause;
        }
        break;
    // The end of a pause is seen by poll() from the frames played, not by this timer.
    case Run::Stage::pause:
        break;
    case Run::Stage::toneRelease:
        if (m_isPlayingTone)
            stopPlayback();
        break;
    case Run::Stage::part:
        break;
    }
}

void TransferSession::finishSend()
{
    // Copied first because stopPlayback() clears the Run's pointer and gives the Run away. It is
    // tested only at the end, so a store destroyed meanwhile is skipped.
    const QPointer<library::LibraryStore> store = m_run->store;
    stopPlayback();
    setCurrentPart(int(m_parts.size()));
    setProgress(1.0);
    setPhase(Phase{Phase::finished});
    if (store)
        store->markSent(m_setID);
}

void TransferSession::failPlayback(const QString &description)
{
    // Stops first, so the device is given back before the failure is announced.
    stopPlayback();
    setPhase(Phase::failure(kPlayFailure + description));
}

// Safe to call with nothing playing, and leaves the phase for the caller to set.
void TransferSession::stopPlayback()
{
    m_pollTimer.stop();
    m_waitTimer.stop();
    if (m_run) {
        // A stalled sound server can hold stopping and closing a stream for
        // seconds: that happens on a worker, and the GUI thread waits only
        // as long as a stream that answers takes.
        std::shared_ptr<Run> run(m_run.release());
        // Cleared on this thread, so the worker destroys a Run with no tie to the store.
        run->store.clear();
        auto stopped = std::make_shared<std::promise<void>>();
        std::future<void> done = stopped->get_future();
        (void)QtConcurrent::run([run = std::move(run), stopped]() mutable {
            // The Run's destructor stops and closes the stream here; the promise is fulfilled only
            // after that.
            run.reset();
            stopped->set_value();
        });
        // A future taken from a promise doesn't block when destroyed, so after a timeout this
        // function goes on while the worker finishes closing.
        done.wait_for(std::chrono::milliseconds(kStopWaitMilliseconds));
    }
    setPlayingTone(false);
    // Set only when play() managed to take the device, so nothing is released that wasn't taken.
    if (m_hoggedDevice) {
        m_backend->hog().release(*m_hoggedDevice);
        m_hoggedDevice.reset();
    }
}

// --- The test tone --------------------------------------------------------------

void TransferSession::playTestTone()
{
    // The tone never interrupts a send; a tone already sounding is stopped and begins anew.
    if (m_phase.kind == Phase::playing)
        return;
    stopPlayback();
    QString error;
    const auto target = outputTarget(&error);
    if (!target)
        return setPhase(Phase::failure(kPlayFailure + error));
    auto stream = m_backend->output(*target)->open();
    if (!stream)
        return setPhase(Phase::failure(kPlayFailure + stream.error().message));

    const int channels = (*stream)->channels();
    const std::vector<float> tone = TestTone::samples((*stream)->sampleRate());
    if (tone.empty() || channels < 1)
        return;
    // The samples come as interleaved pairs, and the first of each pair is copied to every
    // channel. With 3 channels, frame 1 fills positions 3 to 5 with tone[2].
    std::vector<float> frames(tone.size() / 2 * std::size_t(channels));
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
        std::fill_n(frames.begin() + qsizetype(i) * channels, channels, tone[2 * i]);

    m_run = std::make_unique<Run>();
    m_run->kind = Run::Kind::tone;
    m_run->stage = Run::Stage::part;
    // The buffer has to be in place before start(), since the stream pulls from it from then on.
    m_run->tone = std::make_unique<BufferSource>(std::move(frames), channels);
    m_run->stream = std::move(*stream);
    if (auto started = m_run->stream->start(*m_run->tone); !started) {
        stopPlayback();
        return setPhase(Phase::failure(kPlayFailure + started.error().message));
    }
    // As for a send, the stall clock starts once the stream is running. The phase is left alone:
    // the tone is shown only through setPlayingTone().
    m_run->lastPull = std::chrono::steady_clock::now();
    m_run->lastCycles = m_run->cycles();
    setPlayingTone(true);
    m_pollTimer.start();
}

} // namespace tarnwick::transfer
