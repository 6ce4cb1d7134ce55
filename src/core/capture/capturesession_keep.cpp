// Keeping the take: the library sample, its folder, tag and protected slot.
#include "capture/capturesession.h"

#include "capture/capturesession_p.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

namespace tarnwick::capture {

namespace {

// Blanks and tabs off both ends; line breaks stay.
QString trimmedName(const QString &name)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

// What the user asked for by saving, done in the library: the slot protected
// and, with a set, filled with the sample even though it is now protected.
void placeInLibrary(library::LibraryStore &store, const QUuid &sampleID, int slot, const std::optional<QUuid> &setID)
{
    store.setProtected(slot, true);
    if (setID)
        store.assign(sampleID, slot, *setID, true);
}

} // namespace

QCoro::Task<> CaptureSession::keep(library::LibraryStore &store, std::optional<QUuid> setID)
{
    // One save per take: a second press while it is saved does nothing.
    if (!m_takeURL || m_keeping)
        co_return;

    const int slot = static_cast<int>(m_slot);
    QString name = trimmedName(m_name);
    if (name.isEmpty())
        name = QStringLiteral("Volca slot ") + library::VolcaSpec::slotLabel(slot) + QStringLiteral(" backup");
    const QUuid folderID = store.ensureFolder(backupFolderName);

    // The take file stays until the store is done copying it, even when the
    // window closes meanwhile.
    const auto handoff = std::make_shared<FileHandoff>(*m_takeURL);
    setKeeping(handoff);
    const QPointer<CaptureSession> self(this);
    const QPointer<library::LibraryStore> storeAlive(&store);
    QCoro::Task<library::ImportResult<library::Sample>> adding =
        store.addRecording(handoff->path, name, folderID, {backupTag});
    const library::ImportResult<library::Sample> added = co_await std::move(adding);
    handoff->release();

    if (!self) {
        // The window closed during the save; the sample is in the library,
        // so the rest of what saving means still happens.
        if (added && storeAlive)
            placeInLibrary(store, added->id, slot, setID);
        co_return;
    }
    setKeeping(nullptr);
    if (!added) {
        setErrorMessage(QStringLiteral("Couldn't save the recording: ") + library::errorMessage(added.error()));
        co_return;
    }
    if (storeAlive)
        placeInLibrary(store, added->id, slot, setID);
    m_savedSlots.push_back(slot);
    Q_EMIT savedSlotsChanged();
    // The library holds its own copy now. A take retaken during the save is
    // gone already, and a run started since is left alone.
    if (m_takeURL == handoff->path) {
        discardTakeFile();
        setName(QString());
        setPhase(Ready{});
    }
}

} // namespace tarnwick::capture
