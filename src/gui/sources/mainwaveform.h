#pragma once

#include "audio/overviewindex.h"
#include "gui/sources/waveformviewport.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QThreadPool;

namespace tarnwick::gui::sources {

// The source editor's large waveform: the visible frames of a recording as
// one min/max column per point, the other cut samples' regions, the
// selection with its edge grips, and the cursor. Zoomed closer than 256
// frames per point it reads the recording itself in the background. Its
// gestures: drag to create, move or resize the selection (snapped to zero
// crossings when asked), click to place the cursor and pick a region, pinch
// and wheel to zoom and pan.
class MainWaveform : public QWidget
{
    Q_OBJECT
public:
    enum class Edge { start, end };

    // One background reading of the recording's frames [start, end) in
    // `count` columns; it gives up early once `stop` is requested.
    using DetailReader = std::function<audio::AudioResult<audio::SourceOverview::Columns>(
        const QString &path, qint64 start, qint64 end, int count, std::stop_token stop)>;
    // The zero crossing nearest to a frame within a radius, else the frame;
    // nothing while the recording is not open yet.
    using ZeroCrossingFinder =
        std::function<std::optional<qint64>(const QString &path, qint64 frame, qint64 radius)>;

    // The frames one detail reading is for.
    struct DetailKey
    {
        qint64 start = 0;
        qint64 length = 0;
        int columns = 1;

        bool operator==(const DetailKey &) const = default;
    };

    explicit MainWaveform(WaveformViewport *viewport, QWidget *parent = nullptr);
    ~MainWaveform() override;

    WaveformViewport *viewport() const { return m_viewport; }

    std::shared_ptr<const audio::OverviewIndex> overview() const { return m_overview; }
    void setOverview(std::shared_ptr<const audio::OverviewIndex> overview);
    QString fileURL() const { return m_fileURL; }
    void setFileURL(const QString &path);
    double sampleRate() const { return m_sampleRate; }
    void setSampleRate(double rate);
    const std::vector<RegionMark> &regions() const { return m_regions; }
    void setRegions(std::vector<RegionMark> regions);
    std::optional<QUuid> editingID() const { return m_editingID; }
    void setEditingID(std::optional<QUuid> id);
    bool snap() const { return m_snap; }
    void setSnap(bool snap);

    // The editor's selection and cursor: set by the host, changed by the
    // gestures (which announce each change).
    std::optional<FrameRange> selection() const { return m_selection; }
    void setSelection(std::optional<FrameRange> selection);
    std::optional<qint64> cursorFrame() const { return m_cursorFrame; }
    void setCursorFrame(std::optional<qint64> frame);

    // The whole frame under a view position, within the recording.
    qint64 frame(qreal x) const;
    // The selection edge within 6 points of x; the start edge on a tie.
    std::optional<Edge> edgeHit(qreal x) const;
    // Moves both edges to zero crossings when snapping is on and the result
    // is still a forward range. Before the recording is open (it opens in
    // the background) the selection stays as it is and is snapped once the
    // recording is open, if it is still the same selection by then.
    void snapSelection();
    bool nearEdge() const { return m_nearEdge; }

    DetailKey detailKey() const;
    // Whether this redraw draws a background reading (else the overview).
    bool isShowingDetail() const;
    // The columns this redraw draws.
    audio::SourceOverview::Columns currentColumns() const;

    // Scrolling over the waveform: pans when mostly sideways, else zooms
    // around the pointer. Precise (touchpad) deltas count as points, wheel
    // notches as 10 points each. False when the pointer is not over the
    // waveform, so the event goes on to the rest of the window.
    static bool scroll(WaveformViewport *viewport, QPointF delta, bool precise);

    // Replaceable for tests and benchmarks.
    void setDetailReader(DetailReader reader);
    void setZeroCrossingFinder(ZeroCrossingFinder finder);

    QSize sizeHint() const override { return {600, 180}; }
    QSize minimumSizeHint() const override { return {120, 80}; }

Q_SIGNALS:
    void selectionChanged(std::optional<tarnwick::gui::sources::FrameRange> selection);
    void cursorFrameChanged(std::optional<qint64> frame);
    // A click, with the last region containing the clicked frame, if any.
    void clickRegion(std::optional<QUuid> id);
    // A drag has started a new selection.
    void newSelection();
    // A background reading was stored (for tests and the benchmark).
    void detailStored();
    // The recording was opened in the background for snapping (for tests).
    void snapFileOpened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct DragMode;
    struct KeptFile;
    struct Detail
    {
        DetailKey key;
        std::vector<float> mins;
        std::vector<float> maxs;
    };

    void viewportChanged();
    void invalidate();
    void requestDetail();
    void storeDetail(const DetailKey &key, audio::SourceOverview::Columns columns);
    void renderCache();
    void dragChanged(QPointF start, QPointF location);
    void dragEnded(QPointF start, QPointF location);
    void hover(std::optional<qreal> x);
    void assignSelection(std::optional<FrameRange> selection);
    void assignCursor(std::optional<qint64> frame);
    void openSnapFile();

    WaveformViewport *m_viewport;
    std::shared_ptr<const audio::OverviewIndex> m_overview;
    QString m_fileURL;
    double m_sampleRate = 44100.0;
    std::vector<RegionMark> m_regions;
    std::optional<QUuid> m_editingID;
    std::optional<FrameRange> m_selection;
    std::optional<qint64> m_cursorFrame;
    bool m_snap = false;

    std::unique_ptr<DragMode> m_drag;
    std::optional<QPointF> m_pressAt;
    std::optional<Detail> m_detail;
    bool m_nearEdge = false;
    qreal m_lastMagnification = 1;
    qreal m_magnification = 1;
    qreal m_pinchX = 0;
    bool m_pinching = false;

    DetailReader m_detailReader;
    std::shared_ptr<KeptFile> m_snapFile;
    // The recording being opened for snapping, if any, and the selection
    // waiting for it to be snapped.
    std::optional<QString> m_snapOpening;
    std::optional<FrameRange> m_pendingSnap;
    ZeroCrossingFinder m_zeroCrossing;
    // One worker for detail reads; the newest request stops the one before.
    std::unique_ptr<QThreadPool> m_pool;
    std::optional<DetailKey> m_requestedKey;
    std::stop_source m_running;

    QPixmap m_cache;
    bool m_cacheValid = false;
};

} // namespace tarnwick::gui::sources
