#include "transfer/transferpreparation.h"

#include "audio/temporaryfolder.h"
#include "library/volcaspec.h"
#include "transfer/wavjoiner.h"

#include <QDir>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tarnwick::transfer {

QString errorMessage(const PreparationError &error)
{
    return std::visit(
        [](const auto &e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, audio::AudioAnalyzerError>)
                return audio::errorMessage(e);
            else if constexpr (std::is_same_v<E, audio::AudioFileError> || std::is_same_v<E, ConverterError>)
                return e.message;
            else if constexpr (std::is_same_v<E, SignalEncoderError>)
                return transfer::errorMessage(e);
            else
                return {};
        },
        error);
}

namespace {

void removeFolder(const QString &folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

} // namespace

void PreparationTicket::drop()
{
    QString doomed;
    {
        const std::lock_guard lock(m_mutex);
        if (m_dropped.exchange(true, std::memory_order_acq_rel))
            return;
        // A running worker deletes its own folder when it ends; a claimed
        // folder belongs to the session.
        if (m_state == State::finished)
            doomed = std::exchange(m_folder, {});
    }
    removeFolder(doomed);
}

bool PreparationTicket::claim()
{
    const std::lock_guard lock(m_mutex);
    if (m_dropped.load(std::memory_order_acquire) || m_state != State::finished)
        return false;
    m_state = State::claimed;
    m_folder.clear();
    return true;
}

bool PreparationTicket::adopt(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
    return !m_dropped.load(std::memory_order_acquire);
}

void PreparationTicket::finish(bool succeeded)
{
    QString doomed;
    {
        const std::lock_guard lock(m_mutex);
        m_state = State::finished;
        if (!succeeded || m_dropped.load(std::memory_order_acquire))
            doomed = std::exchange(m_folder, {});
    }
    removeFolder(doomed);
}

namespace TransferPreparation {

namespace {

using library::VolcaSpec::slotLabel;

struct Group
{
    QString label;
    std::vector<TransferItem> items;
};

template <typename E>
PreparationError widen(const E &error)
{
    return std::visit([](const auto &e) -> PreparationError { return e; }, error);
}

std::vector<std::size_t> indices(std::size_t count)
{
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

// Encodes one part's items and writes its file; returns its playing time.
// The items are no longer needed once encoded.
std::expected<double, PreparationError> encodePart(std::vector<TransferItem> &items, int quality, const QString &path)
{
    auto signal = SignalEncoder::encode(items, quality);
    items.clear();
    items.shrink_to_fit();
    if (!signal)
        return std::unexpected(signal.error());
    if (auto written = SignalEncoder::writeWAV(*signal, path); !written)
        return std::unexpected(widen(written.error()));
    return double(signal->size() / 2) / double(SignalEncoder::kSignalRate);
}

std::expected<PreparedTransfer, PreparationError> encodeAll(const std::vector<int> &erases,
                                                            const std::vector<SampleEntry> &entries, int quality,
                                                            PreparationTicket &ticket)
{
    std::vector<Group> groups;
    for (const auto &run : eraseRuns(erases)) {
        Group group{eraseLabel(run), {}};
        for (const int slot : run)
            group.items.push_back(TransferItem::erase(slot));
        groups.push_back(std::move(group));
    }
    // Every sample is converted before anything is encoded, so a missing or
    // unreadable file fails the preparation before any part is written. The
    // files are converted side by side, and the first failure in slot order
    // is the one reported, as when they were converted one by one.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    std::vector<QString> paths;
    for (const auto &entry : entries)
        paths.push_back(entry.path);
    auto converted = VolcaAudio::pcmOfAll(paths, pool, [&ticket] { return ticket.isDropped(); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (ticket.isDropped() || !converted[i])
            return std::unexpected(PreparationCancelled{});
        auto &values = *converted[i];
        if (!values)
            return std::unexpected(widen(values.error()));
        groups.push_back(Group{sampleLabel(entries[i].slot, entries[i].name),
                               {TransferItem::sample(entries[i].slot, std::move(*values))}});
        converted[i].reset();
    }

    auto folder = audio::makeTemporaryFolder(QString::fromLatin1(kFolderPrefix));
    if (!folder)
        return std::unexpected(folder.error());
    if (!ticket.adopt(*folder))
        return std::unexpected(PreparationCancelled{});

    const QDir dir(*folder);
    PreparedTransfer result;
    result.streamURL = dir.filePath(QString::fromLatin1(kStreamFileName));

    // The parts are encoded and written side by side too, each signal
    // dropped once its file is written. A part after one that failed is
    // skipped; none before it is, so the failure reported is the first in
    // part order, as when they were written one by one. Meanwhile this thread
    // joins the finished part files, in order, into the stream: each signal
    // is written once, the joined file made from the part files on disk.
    std::vector<QString> partFiles;
    for (std::size_t i = 0; i < groups.size(); ++i)
        partFiles.push_back(dir.filePath(partFileName(int(i) + 1)));
    std::vector<std::optional<std::expected<double, PreparationError>>> written(groups.size());
    std::atomic<std::size_t> firstFailure = groups.size();
    std::mutex mutex;
    std::condition_variable partEnded;
    std::vector<bool> ended(groups.size()); // guarded by `mutex`
    const std::vector<std::size_t> order = indices(groups.size());
    QFuture<void> encoding = QtConcurrent::map(&pool, order.begin(), order.end(), [&](std::size_t i) {
        if (!ticket.isDropped() && i <= firstFailure.load(std::memory_order_acquire)) {
            written[i] = encodePart(groups[i].items, quality, partFiles[i]);
            if (!*written[i]) {
                std::size_t failed = firstFailure.load(std::memory_order_acquire);
                while (i < failed && !firstFailure.compare_exchange_weak(failed, i, std::memory_order_acq_rel))
                    ;
            }
        }
        {
            const std::lock_guard lock(mutex);
            ended[i] = true;
        }
        partEnded.notify_all();
    });

    auto stream = WavJoiner::Stream::create(result.streamURL, kPauseFrames);
    std::optional<audio::AudioFileError> joinFailure;
    if (!stream)
        joinFailure = stream.error();
    for (std::size_t i = 0; i < groups.size() && !joinFailure; ++i) {
        {
            std::unique_lock lock(mutex);
            partEnded.wait(lock, [&] { return bool(ended[i]); });
        }
        // A part that failed or was skipped is reported below.
        if (!written[i] || !*written[i])
            break;
        if (auto appended = stream->append(partFiles[i]); !appended)
            joinFailure = appended.error();
    }
    encoding.waitForFinished();

    // Every part is written before the stream is joined, as far as the
    // errors go: a part's failure comes before the stream's.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (ticket.isDropped() || !written[i])
            return std::unexpected(PreparationCancelled{});
        if (!*written[i])
            return std::unexpected(written[i]->error());
        result.parts.push_back(TransferPart{QUuid::createUuid(), std::move(groups[i].label), partFiles[i], **written[i]});
    }
    if (ticket.isDropped())
        return std::unexpected(PreparationCancelled{});
    if (joinFailure)
        return std::unexpected(*joinFailure);
    auto frames = stream->finish();
    if (!frames)
        return std::unexpected(frames.error());
    result.streamSeconds = double(*frames) / double(SignalEncoder::kSignalRate);
    for (const auto &entry : entries)
        result.preparedSlots.push_back(entry.slot);
    result.preparedErases = erases;
    return result;
}

} // namespace

QString eraseLabel(const std::vector<int> &run)
{
    if (run.empty())
        return {};
    if (run.size() == 1)
        return QStringLiteral("Erase slot ") + slotLabel(run.front());
    return QStringLiteral("Erase slots ") + slotLabel(run.front()) + QChar(0x2013) + slotLabel(run.back());
}

QString sampleLabel(int slot, const QString &name)
{
    return QStringLiteral("Slot ") + slotLabel(slot) + QStringLiteral(": ") + name;
}

std::vector<std::vector<int>> eraseRuns(const std::vector<int> &erases)
{
    std::vector<std::vector<int>> runs;
    for (std::size_t i = 0; i < erases.size(); i += kMaxErasesPerPart) {
        const auto end = std::min(erases.size(), i + kMaxErasesPerPart);
        runs.emplace_back(erases.begin() + qsizetype(i), erases.begin() + qsizetype(end));
    }
    return runs;
}

QString partFileName(int number)
{
    return QStringLiteral("part-%1.wav").arg(number);
}

std::expected<PreparedTransfer, PreparationError> run(std::vector<int> erases, std::vector<SampleEntry> entries,
                                                      int quality, std::shared_ptr<PreparationTicket> ticket)
{
    if (!ticket)
        ticket = std::make_shared<PreparationTicket>();
    auto result = encodeAll(erases, entries, quality, *ticket);
    ticket->finish(result.has_value());
    if (result && ticket->isDropped())
        return std::unexpected(PreparationCancelled{});
    return result;
}

} // namespace TransferPreparation

} // namespace tarnwick::transfer
