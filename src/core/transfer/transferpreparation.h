#pragma once

#include "audio/audioerror.h"
#include "transfer/signalencoder.h"
#include "transfer/transferitem.h"
#include "transfer/volcaaudio.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace tarnwick::transfer {

// One slot that receives a sample: its number, the sample's name and the
// library's copy of its audio.
struct SampleEntry
{
    int slot = 0;
    QString name;
    QString path;

    bool operator==(const SampleEntry &) const = default;
};

// One prepared part of a transfer, played on its own with a pause after it.
struct TransferPart
{
    QUuid id;
    // What the send sheet shows while the part plays.
    QString label;
    // The part's WAV file: "part-" + its number + ".wav".
    QString url;
    // Playing time: the part's frames ÷ 44,100.
    double seconds = 0;

    bool operator==(const TransferPart &) const = default;
};

// Everything a preparation leaves in its "volca-transfer-" folder.
struct PreparedTransfer
{
    std::vector<TransferPart> parts;
    // "transfer.wav": every part in order with 2.5 s of silence between them.
    QString streamURL;
    double streamSeconds = 0;
    // The slots that receive a sample, ascending, and those erased, ascending.
    std::vector<int> preparedSlots;
    std::vector<int> preparedErases;

    bool operator==(const PreparedTransfer &) const = default;
};

// A preparation that was dropped before it ended; never shown to the user.
struct PreparationCancelled
{
    bool operator==(const PreparationCancelled &) const = default;
};

using PreparationError = std::variant<audio::AudioAnalyzerError, audio::AudioFileError, ConverterError,
                                      SignalEncoderError, PreparationCancelled>;

QString errorMessage(const PreparationError &error);

// Shared between the session and the worker that prepares for it. Exactly one
// of them deletes the worker's folder when the result is not wanted: the
// worker when it is dropped while running, the session when it drops a
// finished result that it hasn't taken.
class PreparationTicket
{
public:
    // Session side (GUI thread): the result is no longer wanted.
    void drop();
    // Session side: takes the finished result's folder over; false when the
    // result was dropped (its folder is then gone or going).
    bool claim();
    bool isDropped() const { return m_dropped.load(std::memory_order_acquire); }

    // Worker side: the folder it writes into. False when the preparation was
    // dropped meanwhile; the worker then deletes the folder itself.
    bool adopt(const QString &folder);
    // Worker side: the preparation ended, successfully or not. A dropped
    // preparation's folder is deleted here.
    void finish(bool succeeded);

private:
    enum class State { running, finished, claimed };

    std::mutex m_mutex;
    std::atomic<bool> m_dropped{false};
    State m_state = State::running;
    QString m_folder;
};

namespace TransferPreparation {

inline constexpr int kMaxErasesPerPart = 8;
// 2.5 s of silence between parts in "transfer.wav".
inline constexpr qint64 kPauseFrames = 110250;
inline constexpr auto kFolderPrefix = "volca-transfer-";
inline constexpr auto kStreamFileName = "transfer.wav";

// Labels shown while a part plays.
QString eraseLabel(const std::vector<int> &run);
QString sampleLabel(int slot, const QString &name);

// The erase list cut into runs of up to eight entries, in order.
std::vector<std::vector<int>> eraseRuns(const std::vector<int> &erases);

// The name of part n (from 1).
QString partFileName(int number);

// Converts every sample, then encodes each part into its own WAV file and
// joins those files into "transfer.wav", in a new "volca-transfer-" folder in
// the temporary directory. Runs on a worker thread: touches nothing but its
// arguments and the files it writes. A preparation that fails or is dropped
// leaves no folder behind.
std::expected<PreparedTransfer, PreparationError> run(std::vector<int> erases, std::vector<SampleEntry> entries,
                                                      int quality, std::shared_ptr<PreparationTicket> ticket);

} // namespace TransferPreparation

} // namespace tarnwick::transfer
