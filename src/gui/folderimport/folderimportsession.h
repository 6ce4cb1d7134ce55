#pragma once

#include "archive/folderimport.h"
#include "archive/folderscanner.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::folderimport {

// One run of the folder import: the scan of the picked folder, the options
// chosen in the review, what they would import, the import itself and its
// result. Lives on the GUI thread; the folder import sheet owns it.
class FolderImportSession : public QObject
{
    Q_OBJECT
public:
    struct Phase
    {
        enum class Kind {
            scanning,
            review,
            importing,
            finished,
        };
        Kind kind = Kind::scanning;
        // Only for `finished`.
        std::optional<archive::LibraryImportResult> result;

        bool operator==(const Phase &) const = default;
    };

    // One format found by the scan.
    struct ExtensionCount
    {
        QString ext;
        qint64 count = 0;
        qint64 bytes = 0;

        bool operator==(const ExtensionCount &) const = default;
    };

    // How often a running scan's count is copied to `scanned`.
    static constexpr int kScanPollMs = 150;

    // No file access until start().
    explicit FolderImportSession(const QString &url, QObject *parent = nullptr);
    ~FolderImportSession() override;

    const QString &url() const { return m_url; }
    const Phase &phase() const { return m_phase; }
    const std::optional<archive::FolderScan> &scan() const { return m_scan; }
    qint64 scanned() const { return m_scanned; }
    qint64 imported() const { return m_imported; }
    qint64 importTotal() const { return m_importTotal; }

    // The options; each setter announces optionsChanged() when the value moves.
    const QSet<QString> &enabledExtensions() const { return m_enabledExtensions; }
    void setEnabledExtensions(const QSet<QString> &extensions);
    void setExtensionEnabled(const QString &ext, bool enabled);
    // None: no limit.
    std::optional<double> maxSeconds() const { return m_maxSeconds; }
    void setMaxSeconds(std::optional<double> seconds);
    archive::ImportDestination destination() const { return m_destination; }
    void setDestination(const archive::ImportDestination &destination);
    archive::REXImportMode rexMode() const { return m_rexMode; }
    void setRexMode(archive::REXImportMode mode);
    bool keepSubfolders() const { return m_keepSubfolders; }
    void setKeepSubfolders(bool keep);
    bool skipDuplicates() const { return m_skipDuplicates; }
    void setSkipDuplicates(bool skip);
    bool includeSources() const { return m_includeSources; }
    void setIncludeSources(bool include);

    // Whether the folder is open to the session; the sheet ends that when it
    // closes. Nothing needs opening here, so it only records start().
    bool accessing() const { return m_accessing; }
    void setAccessing(bool accessing) { m_accessing = accessing; }

    // Whether a scan or an import was started and hasn't stored its result. A
    // cancelled scan stays here for good: the run never scans again.
    bool hasWork() const { return m_hasWork; }
    // Drops a running scan's result, or asks a running import to stop before
    // its next file; doesn't wait.
    void cancelWork();

    // Starts the scan on a worker thread; nothing once a scan is stored or
    // work was started.
    void start();

    // Per format found: the files and their bytes, most files first.
    std::vector<ExtensionCount> extensionCounts() const;
    // The scanned files of enabled formats, in scan order.
    std::vector<archive::ScannedFile> ofEnabledTypes() const;
    // What the import takes: the files of enabled formats within the length
    // limit. A REX loop imported as slices only is never too long; otherwise
    // its loop's length counts, and a loop over the limit goes as a whole.
    std::vector<archive::ScannedFile> importList() const;
    // Whether any scanned file is a REX loop, enabled or not.
    bool hasREX() const;
    // Samples the import list gives: one per file, a REX loop's as the mode says.
    qint64 sampleCount() const;
    // Files of the import list whose duplicate key is known; 0 when duplicates
    // aren't skipped.
    qint64 duplicateCount(const QSet<QString> &knownKeys) const;
    // The samples the import is expected to make: sampleCount() less the
    // duplicates, never below 0 (an empty loop imported as slices makes
    // nothing, yet its whole-loop key may be known).
    qint64 expectedImports(const QSet<QString> &knownKeys) const;

    // Imports the import list with the options as they are now; nothing
    // without a scan or while work runs. The store must outlive the import.
    void runImport(library::LibraryStore &store);

Q_SIGNALS:
    void phaseChanged();
    // scanned, imported or importTotal moved.
    void progressChanged();
    void optionsChanged();

protected:
    // Stores the finished scan, ticks every format found and moves to review.
    void scanEnded(archive::FolderScan scan);

private:
    void setPhase(Phase phase);
    void setImported(qint64 imported);

    const QString m_url;
    Phase m_phase;
    std::optional<archive::FolderScan> m_scan;
    qint64 m_scanned = 0;
    qint64 m_imported = 0;
    qint64 m_importTotal = 0;
    QSet<QString> m_enabledExtensions;
    std::optional<double> m_maxSeconds = 30.0;
    archive::ImportDestination m_destination = archive::ImportDestination::newFolder();
    archive::REXImportMode m_rexMode = archive::REXImportMode::loop;
    bool m_keepSubfolders = true;
    bool m_skipDuplicates = true;
    bool m_includeSources = true;

    bool m_accessing = false;
    bool m_hasWork = false;
    std::function<void()> m_cancel;
};

} // namespace tarnwick::gui::folderimport
