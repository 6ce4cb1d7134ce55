/*
 * Keeps a transfer's choices, prepared result and visible state, and remembers the chosen output
 * in the settings. The setters go through assign(), which emits the signal and returns true only
 * on a real change. A changed slot selection, erase option or quality makes the prepared files
 * stale, so invalidate() discards them unless a send is playing. adoptPrepared() installs a new
 * result, and discardStream() clears it again and deletes its folder.
 */
#include "transfer/transfersession.h"

#include "library/librarystore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace tarnwick::transfer {

QString TransferSession::outputPairKey(const QString &deviceName)
{
    QString escaped;
    escaped.reserve(deviceName.size());
    // Escaping the percent sign too keeps keys distinct: a device named A/B gives A%2FB, while one
    // literally named A%2FB gives A%252FB.
    for (const QChar c : deviceName) {
        if (c == QLatin1Char('%'))
            escaped += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            escaped += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            escaped += QLatin1String("%5C");
        else
            escaped += c;
    }
    return QLatin1String(kOutputPairKeyPrefix) + escaped;
}

// --- Choices ------------------------------------------------------------------

void TransferSession::setSelectedSlots(std::set<int> slots)
{
    if (assign(m_selectedSlots, std::move(slots), &TransferSession::selectedSlotsChanged))
        invalidate();
}

void TransferSession::setEraseEmptySlots(bool erase)
{
    if (assign(m_eraseEmptySlots, erase, &TransferSession::eraseEmptySlotsChanged))
        invalidate();
}

void TransferSession::setQuality(int quality)
{
    if (assign(m_quality, quality, &TransferSession::qualityChanged))
        invalidate();
}

void TransferSession::setExclusiveOutput(bool exclusive)
{
    assign(m_exclusiveOutput, exclusive, &TransferSession::exclusiveOutputChanged);
}

void TransferSession::setOutputs(std::vector<audio::AudioInputDevice> outputs)
{
    assign(m_outputs, std::move(outputs), &TransferSession::outputsChanged);
}

// The pointer refers into m_outputs, so it must not be kept past the next setOutputs(); null means
// that no output is chosen or that the chosen ID isn't listed.
const audio::AudioInputDevice *TransferSession::listedOutput() const
{
    if (!m_outputID)
        return nullptr;
    const auto it = std::find_if(m_outputs.begin(), m_outputs.end(),
                                 [&](const audio::AudioInputDevice &d) { return d.id == *m_outputID; });
    return it == m_outputs.end() ? nullptr : &*it;
}

void TransferSession::setOutputID(std::optional<quint32> id)
{
    if (!assign(m_outputID, id, &TransferSession::outputIDChanged))
        return;
    const audio::AudioInputDevice *output = listedOutput();
    QSettings settings;
    if (output)
        settings.setValue(QLatin1String(kOutputNameKey), output->name);
    else
        settings.remove(QLatin1String(kOutputNameKey));
    // By now m_outputID holds the new output, so a changed pair is stored under that output's key
    // and not the previous one's. Without a listed output the pair falls back to 0.
    setOutputPair(output ? savedPair(output->name, output->channelCount) : savedPair(std::nullopt, 2));
}

void TransferSession::setOutputPair(int pair)
{
    if (!assign(m_outputPair, pair, &TransferSession::outputPairChanged))
        return;
    if (const audio::AudioInputDevice *output = listedOutput())
        QSettings().setValue(outputPairKey(output->name), pair);
}

int TransferSession::savedPair(const std::optional<QString> &name, qint64 channels)
{
    if (!name)
        return 0;
    bool ok = false;
    const qint64 value = QSettings().value(outputPairKey(*name), 0).toLongLong(&ok);
    // Pairs count from 0 and an odd last channel forms none: with 5 channels, 5 / 2 = 2, so 0 and
    // 1 are accepted and a stored 2 falls back to 0, as does text that isn't a number.
    if (!ok || value < 0 || value >= channels / 2)
        return 0;
    return int(value);
}

// --- State ----------------------------------------------------------------------

void TransferSession::setPhase(Phase phase)
{
    assign(m_phase, std::move(phase), &TransferSession::phaseChanged);
}

void TransferSession::setProgress(double progress)
{
    assign(m_progress, progress, &TransferSession::progressChanged);
}

void TransferSession::setCurrentPart(int part)
{
    assign(m_currentPart, part, &TransferSession::currentPartChanged);
}

void TransferSession::setPlayingTone(bool playing)
{
    assign(m_isPlayingTone, playing, &TransferSession::isPlayingToneChanged);
}

// --- Operations ---------------------------------------------------------------

void TransferSession::configure(library::LibraryStore &store, const std::optional<std::set<int>> &preselected)
{
    if (m_didConfigure)
        return;
    m_didConfigure = true;
    std::set<int> selected;
    for (const auto slot : store.sendableSlots(m_setID)) {
        if (!preselected || preselected->contains(int(slot)))
            selected.insert(int(slot));
    }
    setSelectedSlots(std::move(selected));
    refreshOutputs();
}

void TransferSession::invalidate()
{
    // Choices changed during a send leave it running with the parts it already has.
    if (m_phase.kind == Phase::playing)
        return;
    discardStream();
    setPhase(Phase{Phase::idle});
}

void TransferSession::discardStream()
{
    // A send can't go on once its parts are gone: it stops first, and with no
    // parts left the session is idle, as after "Stop".
    if (isSending()) {
        stopPlayback();
        setPhase(Phase{Phase::idle});
    }
    // Dropping the ticket deletes a finished folder that nobody has claimed, while a worker still
    // running removes its own folder when it ends.
    if (m_preparation) {
        m_preparation->drop();
        m_preparation.reset();
    }
    // The parts lie beside the stream file, so removing its parent folder deletes them all.
    if (m_streamURL)
        QDir(QFileInfo(*m_streamURL).path()).removeRecursively();
    assign(m_streamURL, std::nullopt, &TransferSession::streamURLChanged);
    assign(m_parts, std::vector<Part>{}, &TransferSession::partsChanged);
    setCurrentPart(0);
    assign(m_streamSeconds, 0.0, &TransferSession::streamSecondsChanged);
    assign(m_preparedSlots, std::vector<int>{}, &TransferSession::preparedSlotsChanged);
    assign(m_preparedErases, std::vector<int>{}, &TransferSession::preparedErasesChanged);
    setProgress(0);
}

void TransferSession::adoptPrepared(PreparedTransfer prepared)
{
    assign(m_parts, std::move(prepared.parts), &TransferSession::partsChanged);
    assign(m_streamURL, std::optional<QString>(std::move(prepared.streamURL)), &TransferSession::streamURLChanged);
    assign(m_streamSeconds, prepared.streamSeconds, &TransferSession::streamSecondsChanged);
    setCurrentPart(0);
    assign(m_preparedSlots, std::move(prepared.preparedSlots), &TransferSession::preparedSlotsChanged);
    assign(m_preparedErases, std::move(prepared.preparedErases), &TransferSession::preparedErasesChanged);
    // The phase changes last, so whoever reacts to ready finds the parts, stream and slot lists
    // already in place.
    setPhase(Phase{Phase::ready});
}

} // namespace tarnwick::transfer
