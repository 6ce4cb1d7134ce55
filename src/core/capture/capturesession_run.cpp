// The capture run: noise floor, trigger, detection, trimming and the take file.
#include "capture/capturesession.h"

#include "capture/captureprocessing.h"
#include "capture/capturesession_p.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnwick::capture {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListeningMs = 300;
// Works with the floor below it: a noise peak of 0.02 gives a threshold of 0.08, while 0.001 would
// give 0.004 and is raised to 0.01.
constexpr float kThresholdFactor = 4.0f;
constexpr float kThresholdFloor = 0.01f;
constexpr auto kWaitWithoutTrigger = std::chrono::seconds(30);
constexpr auto kWaitWithTrigger = std::chrono::seconds(3);
constexpr int kNoteLengthMs = 80;
constexpr int kPollMs = 30;
constexpr double kEndGapSeconds = 0.8;
constexpr double kMaxTakeSeconds = 30.0;
constexpr float kSmallestPeak = 0.03f;
// Stands in for a peak of zero in the too-quiet message, which then reads -100 dB instead of minus
// infinity.
constexpr float kPeakFloor = 0.00001f;
constexpr qint64 kReviewPeaks = 160;

// Full scale (1.0) gives 0 dB and 0.5 about -6 dB. Zero gives minus infinity, so a caller that may
// hold silence raises the peak first.
float decibels(float peak)
{
    return 20.0f * std::log10(peak);
}

} // namespace

QCoro::Task<> CaptureSession::capture()
{
    if (m_capturing)
        co_return;
    // The session can be destroyed while the run is suspended, so members are touched after the
    // await only once this pointer proves it still exists.
    const QPointer<CaptureSession> self(this);
    m_cancelRequested = false;
    setCapturing(true);
    co_await runCapture();
    if (!self)
        co_return;
    m_cancelRequested = false;
    setCapturing(false);
}

void CaptureSession::cancelCapture()
{
    if (!m_capturing)
        return;
    // Only a request: runCapture() reads the flag at the top of its polling loop and does the
    // cleanup there.
    m_cancelRequested = true;
    // A trigger note that sounds is ended at once.
    if (m_soundingNote) {
        // Copied first because the reset destroys the original. The empty field then tells
        // runCapture() not to send a second Note Off.
        const SoundingNote note = *m_soundingNote;
        m_soundingNote.reset();
        m_midi->noteOff(note.channel, note.note, note.destination);
    }
    // The running wait is restarted with zero length, so it ends through its usual path on the
    // next pass of the event loop. Between waits the pointer is null and the flag alone does the
    // work.
    if (m_pauseTimer)
        m_pauseTimer->start(0);
}

// A cancelled wait still returns true, because the session exists and the caller must go on to its
// cancel handling. On false the caller has to return without touching a member.
QCoro::Task<bool> CaptureSession::pause(int ms)
{
    const QPointer<CaptureSession> self(this);
    // Every wait ends early once the run is cancelled.
    if (m_cancelRequested)
        co_return true;
    // Lives in the coroutine's frame, not as a child of the session, so it still fires and resumes
    // the wait after the session is destroyed.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    m_pauseTimer = &timer;
    timer.start(ms);
    // Awaited as a timer, not through its timeout signal: the signal
    // awaiter hands the signal's private tag on as a reference made from
    // nothing, which the undefined-behaviour sanitizer rightly reports.
    co_await timer;
    co_return !self.isNull();
}

QCoro::Task<> CaptureSession::runCapture()
{
    setErrorMessage(std::nullopt);
    discardTakeFile();

    if (!m_engine->isRunning()) {
        restartInput();
        if (!m_engine->isRunning())
            co_return;
    }

    const double rate = m_engine->sampleRate();
    // Recording begins before the listening wait, so the noise peak read after it covers those 300
    // ms.
    m_engine->beginRecording();
    setPhase(Recording{listeningLine});
    if (!co_await pause(kListeningMs))
        co_return;

    const float noisePeak = m_engine->status().noisePeak;
    const float threshold = std::max(kThresholdFactor * noisePeak, kThresholdFloor);
    m_engine->setThreshold(threshold);

    Clock::duration waiting = kWaitWithoutTrigger;
    if (m_midiDestinationID) {
        setPhase(Recording{triggeringLine});
        waiting = kWaitWithTrigger;
        if (const auto destination = m_midi->destination(*m_midiDestinationID)) {
            // The setting counts from 1 and the message from 0, so channel 10 is sent as 9.
            // Clamping before the cast keeps an out-of-range setting from wrapping round.
            const auto channel = static_cast<quint8>(std::clamp<qint64>(m_midiChannel - 1, 0, 255));
            const auto note = static_cast<quint8>(std::clamp<qint64>(m_midiNote, 0, 255));
            m_midi->noteOn(channel, note, *destination);
            // Must be set before the wait below, since cancelCapture() can run during it and needs
            // to know which note to end.
            m_soundingNote = SoundingNote{channel, note, *destination};
            if (!co_await pause(kNoteLengthMs))
                co_return;
            // Cancelling has sent the Note Off already.
            if (m_soundingNote) {
                m_soundingNote.reset();
                m_midi->noteOff(channel, note, *destination);
            }
        }
    } else {
        setPhase(Recording{pressPartLine});
    }
    // Counted from after the trigger note has ended, and it limits only the wait for an onset;
    // once one is found, the two frame limits below take over.
    const Clock::time_point deadline = Clock::now() + waiting;
    const auto endGap = static_cast<qint64>(rate * kEndGapSeconds);
    const auto longestTake = static_cast<qint64>(rate * kMaxTakeSeconds);

    for (;;) {
        if (m_cancelRequested) {
            m_engine->cancelRecording();
            setPhase(Ready{});
            co_return;
        }
        const CaptureEngine::Status status = m_engine->status();
        if (!status.onsetFrame) {
            if (Clock::now() > deadline) {
                m_engine->cancelRecording();
                setErrorMessage(CaptureError::noSignal().message());
                setPhase(Ready{});
                co_return;
            }
        } else {
            setPhase(Recording{recordingLine});
            // At 48000 frames per second the gap is 38400 frames: with the last loud frame at
            // 96000, the take ends once more than 134400 frames are recorded. A sound that does
            // not fade is cut after 30 seconds from its onset.
            const bool soundEnded = status.lastLoudFrame && status.recordedFrames - *status.lastLoudFrame > endGap;
            if (soundEnded || status.recordedFrames - *status.onsetFrame > longestTake)
                break;
        }
        if (!co_await pause(kPollMs))
            co_return;
    }

    std::optional<std::vector<float>> trimmed =
        CaptureProcessing::trim(m_engine->finishRecording(), rate, threshold);
    if (!trimmed) {
        setErrorMessage(CaptureError::nothingAfterTrim().message());
        setPhase(Ready{});
        co_return;
    }
    float peak = 0.0f;
    for (const float value : *trimmed)
        peak = std::max(peak, std::fabs(value));
    // A peak of 0.02, about -34 dB, is refused here; the limit of 0.03 lies near -30.5 dB.
    if (!(peak >= kSmallestPeak)) {
        setErrorMessage(CaptureError::tooQuiet(decibels(std::max(peak, kPeakFloor))).message());
        setPhase(Ready{});
        co_return;
    }

    // The peaks and the duration are taken now because the samples are moved into the worker
    // below.
    std::vector<float> peaks = CaptureProcessing::peaks(*trimmed, kReviewPeaks);
    const double duration = static_cast<double>(trimmed->size()) / rate;
    // The file is written on a worker; a session closed meanwhile leaves its
    // deletion to the worker.
    const auto handoff = std::make_shared<FileHandoff>(CaptureProcessing::newTemporaryTakePath());
    m_writing = handoff;
    const QPointer<CaptureSession> self(this);
    // Made in a statement of its own: g++ 12 destroys temporaries of a
    // co_await expression twice.
    QFuture<audio::AudioResult<void>> writing =
        QtConcurrent::run([samples = std::move(*trimmed), rate, handoff]() {
            auto result = CaptureProcessing::writeWAV(samples, rate, handoff->path);
            // Part of a take is of no use and would only litter the folder.
            if (!result)
                QFile::remove(handoff->path);
            // Comes after the last use of the file: if the session has given it up by now, this
            // call deletes it.
            handoff->release();
            return result;
        });
    const audio::AudioResult<void> written = co_await writing;
    if (!self)
        co_return;
    if (m_writing == handoff)
        m_writing.reset();
    if (handoff->isUnwanted()) {
        // The window closed while the take was written.
        setPhase(Ready{});
        co_return;
    }
    if (!written) {
        setErrorMessage(audio::errorMessage(written.error()));
        setPhase(Ready{});
        co_return;
    }
    // The take's details are set before the phase, so whoever reacts to the change to Review finds
    // them complete.
    setTakeURL(handoff->path);
    setTakeID(QUuid::createUuid());
    setTakePeaks(std::move(peaks));
    setTakeDuration(duration);
    // The peak has passed the loudness check above, so the logarithm is finite.
    setTakePeakDB(decibels(peak));
    setPhase(Review{});
}

// A save under way is not stopped. keep() later compares the take's path with its own and then
// leaves the phase and name alone.
void CaptureSession::retake()
{
    discardTakeFile();
    setPhase(Ready{});
}

} // namespace tarnwick::capture
