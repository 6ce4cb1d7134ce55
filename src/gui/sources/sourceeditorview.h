#pragma once

#include "audio/outputstream.h"
#include "gui/sources/newregionsamplesheet.h"
#include "gui/sources/waveformviewport.h"
#include "library/records.h"
#include "library/requests.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tarnwick::audio {
class OverviewIndex;
class PreviewPlayer;
class RegionPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sources {

class ContentUnavailable;
class CutSamplesTable;
class EditorControls;
class MainWaveform;
class OverviewStrip;
class RegionLane;
class SourceHeader;
class TimeRuler;

// The detail screen of one source recording: its waveform, where the user
// selects frame ranges, plays them and cuts them into library samples or
// re-cuts samples cut earlier. Until the recording's overview is read it
// says so; a recording that is gone or can't be read is said to be. One
// screen per opening: everything but the snap setting starts afresh.
class SourceEditorView : public QWidget
{
    Q_OBJECT
public:
    enum class State { missing, loading, failed, loaded };

    // `regionOutput` replaces the system's default output for range playback.
    SourceEditorView(library::LibraryStore &store, audio::PreviewPlayer &previewPlayer, const QUuid &sourceID,
                     std::function<void()> onBack, std::unique_ptr<audio::AudioOutput> regionOutput = nullptr,
                     QWidget *parent = nullptr);
    ~SourceEditorView() override;

    static constexpr const char *snapKey = "snapToZeroCrossings";

    const QUuid &sourceID() const { return m_sourceID; }
    State state() const;
    QString title() const;
    QString subtitle() const;
    // The samples cut from the recording as the waveform views draw them.
    std::vector<RegionMark> regionMarks() const;

    // --- The editor's state ----------------------------------------------------
    const std::optional<FrameRange> &selection() const { return m_selection; }
    void setSelection(std::optional<FrameRange> selection);
    const std::optional<qint64> &cursor() const { return m_cursor; }
    void setCursor(std::optional<qint64> frame);
    const std::optional<QUuid> &editingID() const { return m_editingID; }
    const std::optional<QUuid> &tableSelection() const { return m_tableSelection; }
    bool snap() const { return m_snap; }
    void setSnap(bool snap);
    bool isNaming() const { return m_isNaming; }
    const QString &newName() const { return m_newName; }
    const RegionFolderChoice &folderChoice() const { return m_folderChoice; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QUuid> &pendingDelete() const { return m_pendingDelete; }
    const std::optional<QUuid> &renaming() const { return m_renaming; }
    WaveformViewport *viewport() const { return m_viewport; }
    audio::RegionPlayer *regionPlayer() const { return m_regionPlayer; }

    // --- Actions ---------------------------------------------------------------
    // Serves a request to show a sample of this recording; clears it once the
    // overview is there.
    void applyFocus(const std::optional<library::SourceFocus> &focus);
    // Loads a cut sample's region as the selection, to adjust it.
    void selectSample(const QUuid &id);
    // Plays the selection, or from the cursor (or the first visible frame) to
    // the end; stops when playing.
    void togglePlay();
    // Proposes a name and opens the naming sheet; nothing without a selection.
    void startNaming();
    // The naming sheet's Save: cuts the selection into a new sample.
    void createSample();
    // Re-cuts the sample to the selection.
    void updateSample(const QUuid &id);
    // The cut samples table's menu items.
    void requestRename(const QUuid &id);
    void requestDelete(const QUuid &id);

    // --- What it shows -----------------------------------------------------------
    QToolButton *backButton() const { return m_back; }
    QWidget *currentPage() const;
    ContentUnavailable *missingPage() const { return m_missing; }
    QWidget *loadingPage() const { return m_loading; }
    ContentUnavailable *failedPage() const { return m_failed; }
    // Built once the overview is there.
    QWidget *editorPage() const { return m_editor; }
    SourceHeader *header() const { return m_header; }
    OverviewStrip *overviewStrip() const { return m_strip; }
    RegionLane *regionLane() const { return m_lane; }
    MainWaveform *waveform() const { return m_waveform; }
    TimeRuler *timeRuler() const { return m_ruler; }
    EditorControls *controls() const { return m_controls; }
    CutSamplesTable *cutSamples() const { return m_table; }
    QSplitter *splitter() const { return m_splitter; }
    NewRegionSampleSheet *namingSheet() const { return m_namingSheet; }
    QDialog *renameDialog() const { return m_renameDialog; }
    QMessageBox *deleteDialog() const { return m_deleteDialog; }
    QMessageBox *errorAlert() const { return m_errorAlert; }

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeTopBar();
    void load();
    void overviewLoaded(std::shared_ptr<const audio::OverviewIndex> overview);
    void buildEditor(const library::SourceAudio &source);
    QWidget *makeUpperPane(const library::SourceAudio &source);
    QVBoxLayout *makeWaves(const library::SourceAudio &source, QWidget *upper);
    void connectEditor();
    void updatePage();
    void updateTitles();
    void sync();
    void syncRegions();
    void tableSelectionEdited(const std::optional<QUuid> &id);
    void focusWaveform();
    void clearSelection();
    void showError(const QString &message);
    std::optional<QString> audioPath() const;
    bool handleKey(int key);

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_previewPlayer;
    QUuid m_sourceID;
    std::function<void()> m_onBack;

    std::shared_ptr<const audio::OverviewIndex> m_overview;
    bool m_loadFailed = false;
    WaveformViewport *m_viewport = nullptr;
    audio::RegionPlayer *m_regionPlayer = nullptr;
    std::optional<FrameRange> m_selection;
    std::optional<qint64> m_cursor;
    std::optional<QUuid> m_editingID;
    std::optional<QUuid> m_tableSelection;
    bool m_snap = true;
    bool m_isNaming = false;
    QString m_newName;
    RegionFolderChoice m_folderChoice = RegionFolderChoice::sourceFolder();
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<QUuid> m_pendingDelete;
    std::optional<QUuid> m_renaming;
    QString m_renameText;

    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_pages = nullptr;
    ContentUnavailable *m_missing = nullptr;
    QWidget *m_loading = nullptr;
    ContentUnavailable *m_failed = nullptr;
    QWidget *m_editor = nullptr;
    SourceHeader *m_header = nullptr;
    OverviewStrip *m_strip = nullptr;
    RegionLane *m_lane = nullptr;
    MainWaveform *m_waveform = nullptr;
    TimeRuler *m_ruler = nullptr;
    EditorControls *m_controls = nullptr;
    CutSamplesTable *m_table = nullptr;
    QSplitter *m_splitter = nullptr;
    QPointer<NewRegionSampleSheet> m_namingSheet;
    QPointer<QDialog> m_renameDialog;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace tarnwick::gui::sources
