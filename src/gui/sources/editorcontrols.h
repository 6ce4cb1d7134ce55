#pragma once

#include "gui/sources/waveformviewport.h"
#include "library/records.h"

#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarnwick::gui::sources {

class RangeFields;

// The size on the device of a selection: its frames at the device's rate,
// a started device frame counting whole, two bytes each.
qint64 deviceBytes(qint64 frames, double sampleRate);

// What the controls bar shows; the editor hands it over at every change.
struct ControlsState
{
    std::optional<FrameRange> selection;
    // The sample being adjusted, as the library holds it now.
    std::optional<library::Sample> editing;
    bool isWorking = false;
    bool isPlaying = false;
    bool snap = true;

    // The selection no longer matches the adjusted sample's region (or is gone).
    bool isDirty() const;
};

// The row under the waveform: play, the hint or the selection's fields with
// its size on the device, snapping, zooming, and the primary action: create
// a sample, or revert or re-cut the one being adjusted.
class EditorControls : public QWidget
{
    Q_OBJECT
public:
    explicit EditorControls(const library::SourceAudio &source, QWidget *parent = nullptr);

    void setSource(const library::SourceAudio &source);
    void setState(const ControlsState &state);
    const ControlsState &state() const { return m_state; }

    QPushButton *playButton() const { return m_play; }
    QLabel *hint() const;
    // Too narrow for one row, the bar puts snapping, zooming and the primary
    // action on a second row.
    bool isTwoRows() const;
    QLabel *sizeLabel() const { return m_size; }
    QCheckBox *snapToggle() const { return m_snap; }
    QToolButton *zoomToSelectionButton() const { return m_zoomSelection; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *revertButton() const { return m_revert; }
    QPushButton *updateButton() const { return m_update; }
    QLabel *adjustingLabel() const { return m_adjusting; }

Q_SIGNALS:
    void playClicked();
    void rangeEdited(const tarnwick::gui::sources::FrameRange &range);
    void snapToggled(bool snap);
    void zoomOutClicked();
    void zoomInClicked();
    void zoomToSelectionClicked();
    void showAllClicked();
    void createClicked();
    void revertClicked();
    void updateClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeFirstRow();
    QWidget *makeSecondRow();
    QWidget *makeZoomGroup();
    // Create, Revert, Update, the adjusting line and the busy bar.
    void addActions(QHBoxLayout *row);

    void refresh();
    void arrange();

    library::SourceAudio m_source;
    ControlsState m_state;
    QBoxLayout *m_rows = nullptr;
    QWidget *m_second = nullptr;
    QPushButton *m_play = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_selectionArea = nullptr;
    RangeFields *m_fields = nullptr;
    QLabel *m_size = nullptr;
    QCheckBox *m_snap = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QToolButton *m_zoomSelection = nullptr;
    QToolButton *m_showAll = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_update = nullptr;
    QLabel *m_adjusting = nullptr;
    QProgressBar *m_busy = nullptr;
};

} // namespace tarnwick::gui::sources
