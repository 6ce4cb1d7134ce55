#include "transfer/transfersession.h"

#include "library/librarystore.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnwick::transfer {

namespace {

// The worker gets copies only; the session may change or go meanwhile. Kept
// out of the coroutine: a lambda that takes coroutine locals by move is
// miscompiled by g++ 12, which leaves both owners holding the same storage.
QFuture<std::expected<PreparedTransfer, PreparationError>>
startPreparation(std::vector<int> erases, std::vector<SampleEntry> entries, int quality,
                 std::shared_ptr<PreparationTicket> ticket)
{
    return QtConcurrent::run([erases = std::move(erases), entries = std::move(entries), quality,
                              ticket = std::move(ticket)]() mutable {
        return TransferPreparation::run(std::move(erases), std::move(entries), quality, std::move(ticket));
    });
}

} // namespace

QCoro::Task<> TransferSession::prepare(library::LibraryStore &store)
{
    stopPlayback();
    discardStream();

    const std::set<int> protectedSlots = store.protectedSlots();
    const std::optional<library::SampleSet> set = store.set(m_setID);
    if (!set)
        co_return;

    std::vector<SampleEntry> entries;
    for (const int slot : m_selectedSlots) {
        if (protectedSlots.contains(slot))
            continue;
        const std::optional<library::Sample> sample = store.sample(slot, m_setID);
        if (!sample)
            continue;
        // A file name that is not one plain name reads as a missing file.
        entries.push_back(SampleEntry{slot, sample->name, store.sampleFilePath(*sample).value_or(QString())});
    }
    std::vector<int> erases;
    if (m_eraseEmptySlots) {
        for (std::size_t slot = 0; slot < set->slots.size(); ++slot) {
            if (!set->slots[slot] && !protectedSlots.contains(int(slot)))
                erases.push_back(int(slot));
        }
    }
    if (entries.empty() && erases.empty()) {
        setPhase(Phase::failure(QStringLiteral("Nothing selected to send.")));
        co_return;
    }

    setPhase(Phase{Phase::preparing});
    auto ticket = std::make_shared<PreparationTicket>();
    m_preparation = ticket;
    const QPointer<TransferSession> alive(this);
    auto result = co_await startPreparation(std::move(erases), std::move(entries), m_quality, ticket);
    // Dropped: the choices changed, a newer preparation began or the session
    // went. The ticket has seen to the folder.
    if (!alive || !ticket->claim())
        co_return;
    m_preparation.reset();
    if (!result) {
        setPhase(Phase::failure(errorMessage(result.error())));
        co_return;
    }
    adoptPrepared(std::move(*result));
}

} // namespace tarnwick::transfer
