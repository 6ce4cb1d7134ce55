/*
 * Carries one folder import from the scan to its result. The scan runs on a pool thread while a
 * timer on the session's thread copies its shared counter; the finished scan sets the enabled
 * formats and opens the review. The counts shown there and the files handed to the store come from
 * the same filtered list, so they agree. One flag bars a second job while one is marked as
 * running, and one callback holds the way to stop the current job, be it scan or import.
 */
#include "gui/folderimport/folderimportsession.h"

#include "common/filenames.h"
#include "common/progresscounter.h"
#include "library/librarystore.h"

#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <map>
#include <memory>

namespace tarnwick::gui::folderimport {

FolderImportSession::FolderImportSession(const QString &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
{
}

FolderImportSession::~FolderImportSession()
{
    cancelWork();
}

void FolderImportSession::setEnabledExtensions(const QSet<QString> &extensions)
{
    if (extensions == m_enabledExtensions)
        return;
    m_enabledExtensions = extensions;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setExtensionEnabled(const QString &ext, bool enabled)
{
    QSet<QString> extensions = m_enabledExtensions;
    if (enabled)
        extensions.insert(ext);
    else
        extensions.remove(ext);
    // Going through the set's setter keeps a box that already matches from announcing a change.
    setEnabledExtensions(extensions);
}

void FolderImportSession::setMaxSeconds(std::optional<double> seconds)
{
    if (seconds == m_maxSeconds)
        return;
    m_maxSeconds = seconds;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setDestination(const archive::ImportDestination &destination)
{
    if (destination == m_destination)
        return;
    m_destination = destination;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setRexMode(archive::REXImportMode mode)
{
    if (mode == m_rexMode)
        return;
    m_rexMode = mode;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setKeepSubfolders(bool keep)
{
    if (keep == m_keepSubfolders)
        return;
    m_keepSubfolders = keep;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setSkipDuplicates(bool skip)
{
    if (skip == m_skipDuplicates)
        return;
    m_skipDuplicates = skip;
    Q_EMIT optionsChanged();
}

void FolderImportSession::setIncludeSources(bool include)
{
    if (include == m_includeSources)
        return;
    m_includeSources = include;
    Q_EMIT optionsChanged();
}

void FolderImportSession::cancelWork()
{
    // The callback is taken out before it runs, so a second call finds nothing to do. m_hasWork is
    // left alone: a stopped import clears it once its result arrives.
    if (m_cancel)
        std::exchange(m_cancel, {})();
}

void FolderImportSession::start()
{
    // The view calls this at each show event, so repeated calls have to fall through here.
    if (m_scan || m_hasWork)
        return;
    // Nothing has to be opened on this platform: what the process may read is
    // what the scan sees.
    m_accessing = true;
    auto counter = std::make_shared<common::ProgressCounter>();
    m_hasWork = true;

    // The worker holds the folder and the counter, never the session; a
    // cancelled or abandoned scan runs to its end and its result is dropped.
    const QString folder = m_url;
    auto *watcher = new QFutureWatcher<archive::FolderScan>(this);
    auto *poll = new QTimer(this);
    poll->setInterval(kScanPollMs);
    // Runs from inside the watcher's own finished signal as well as from cancelWork(), hence
    // deleteLater() and not delete. The disconnect is what drops a result that arrives later.
    const auto stop = [watcher, poll] {
        poll->stop();
        watcher->disconnect();
        poll->deleteLater();
        watcher->deleteLater();
    };
    connect(poll, &QTimer::timeout, this, [this, counter] {
        const qint64 count = counter->count();
        if (count == m_scanned)
            return;
        m_scanned = count;
        Q_EMIT progressChanged();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, counter, stop] {
        archive::FolderScan result = watcher->result();
        m_cancel = {};
        stop();
        // The last poll may lie up to an interval back, so the final count is read from the
        // counter itself.
        m_scanned = counter->count();
        Q_EMIT progressChanged();
        scanEnded(std::move(result));
    });
    m_cancel = stop;
    poll->start();
    // The future is set after the connections, so even a scan that ends at once is noticed.
    watcher->setFuture(QtConcurrent::run([folder, counter] { return archive::FolderScanner::scan(folder, *counter); }));
}

void FolderImportSession::scanEnded(archive::FolderScan scan)
{
    QSet<QString> extensions;
    for (const archive::ScannedFile &file : scan.files)
        extensions.insert(file.ext);
    m_scan = std::move(scan);
    m_enabledExtensions = std::move(extensions);
    // Cleared, with the scan already stored, before the signals go out: the review is built from
    // scan() inside phaseChanged, and runImport() refuses while work is marked.
    m_hasWork = false;
    Q_EMIT optionsChanged();
    setPhase({Phase::Kind::review, std::nullopt});
}

void FolderImportSession::setImported(qint64 imported)
{
    if (imported == m_imported)
        return;
    m_imported = imported;
    Q_EMIT progressChanged();
}

void FolderImportSession::setPhase(Phase phase)
{
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

std::vector<FolderImportSession::ExtensionCount> FolderImportSession::extensionCounts() const
{
    if (!m_scan)
        return {};
    std::map<QString, ExtensionCount> byExt;
    for (const archive::ScannedFile &file : m_scan->files) {
        ExtensionCount &entry = byExt[file.ext];
        entry.ext = file.ext;
        ++entry.count;
        entry.bytes += file.bytes;
    }
    std::vector<ExtensionCount> counts;
    for (auto &[ext, entry] : byExt)
        counts.push_back(entry);
    // The map yields the formats by name and the stable sort keeps that order among equals: aif 3,
    // flac 5, wav 3 become flac, aif, wav.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const ExtensionCount &a, const ExtensionCount &b) { return a.count > b.count; });
    return counts;
}

std::vector<archive::ScannedFile> FolderImportSession::ofEnabledTypes() const
{
    std::vector<archive::ScannedFile> files;
    if (!m_scan)
        return files;
    for (const archive::ScannedFile &file : m_scan->files)
        if (m_enabledExtensions.contains(file.ext))
            files.push_back(file);
    return files;
}

std::vector<archive::ScannedFile> FolderImportSession::importList() const
{
    std::vector<archive::ScannedFile> files = ofEnabledTypes();
    std::erase_if(files, [this](const archive::ScannedFile &file) {
        if (!m_maxSeconds)
            return false;
        if (file.rexSlices && m_rexMode == archive::REXImportMode::slices)
            return false;
        // Written as a negation so that a duration that isn't a number is dropped too. With a
        // limit of 30, a file of exactly 30 seconds stays.
        return !(file.duration <= *m_maxSeconds);
    });
    return files;
}

bool FolderImportSession::hasREX() const
{
    return m_scan && std::ranges::any_of(m_scan->files, [](const archive::ScannedFile &f) { return f.rexSlices.has_value(); });
}

qint64 FolderImportSession::sampleCount() const
{
    qint64 count = 0;
    for (const archive::ScannedFile &file : importList())
        count += file.rexSlices ? archive::expectedSamples(m_rexMode, *file.rexSlices) : 1;
    return count;
}

qint64 FolderImportSession::duplicateCount(const QSet<QString> &knownKeys) const
{
    if (!m_skipDuplicates || !m_scan)
        return 0;
    qint64 count = 0;
    for (const archive::ScannedFile &file : importList()) {
        const auto entry = m_scan->entries.find(file.relativePath.toLower());
        // A name from the scan's entry goes before the file's own stem, since the duplicate key is
        // made from the name. A file for which no key comes back can't count as a duplicate.
        const QString name = entry != m_scan->entries.end() ? entry->second.name : common::fileStem(file.relativePath);
        const std::optional<QString> key = library::LibraryStore::duplicateKey(name, file.frames, file.sampleRate);
        if (key && knownKeys.contains(*key))
            ++count;
    }
    return count;
}

qint64 FolderImportSession::expectedImports(const QSet<QString> &knownKeys) const
{
    return std::max<qint64>(0, sampleCount() - duplicateCount(knownKeys));
}

void FolderImportSession::runImport(library::LibraryStore &store)
{
    if (!m_scan || m_hasWork)
        return;
    // List and total are taken in one go from the current options, so the progress bar's end
    // matches what the store is handed.
    std::vector<archive::ScannedFile> files = importList();
    m_importTotal = sampleCount();
    m_imported = 0;
    m_hasWork = true;
    Q_EMIT progressChanged();
    setPhase({Phase::Kind::importing, std::nullopt});

    auto stop = std::make_shared<std::stop_source>();
    m_cancel = [stop] { stop->request_stop(); };
    const QPointer<FolderImportSession> self(this);
    const qint64 total = m_importTotal;
    auto progress = [self, total](qint64 count) {
        // Reports can come after the session is destroyed, which the pointer check catches; the
        // clamp keeps the count from passing the total.
        if (FolderImportSession *session = self.data())
            session->setImported(std::min(count, total));
    };
    // The store keeps going when the session goes away with its sheet: what it
    // imports stays, and nobody needs its result.
    QCoro::connect(store.importScannedFiles(std::move(files), *m_scan, m_destination, m_keepSubfolders,
                                            m_skipDuplicates, m_rexMode,
                                            m_includeSources ? m_scan->sources : std::vector<archive::ScannedFile>{},
                                            std::move(progress), stop->get_token()),
                   this, [this](const archive::LibraryImportResult &result) {
                       m_cancel = {};
                       // A stopped import ends here as well. The flag goes down before the phase
                       // moves, so listeners to phaseChanged see an idle session.
                       m_hasWork = false;
                       setPhase({Phase::Kind::finished, result});
                   });
}

} // namespace tarnwick::gui::folderimport
