/*
 * Draws a recording's waveform with its regions, selection and cursor, and turns mouse, wheel and
 * pinch input into changes to the selection, the cursor and the viewport. State changes mark a
 * cached pixmap stale, and the next paint event renders it anew. The bars come from the overview
 * until a finer reading of exactly the visible window arrives; such readings run on a one-thread
 * pool and hand their columns back to the GUI thread. A drag passes through dragChanged() to
 * dragEnded(), which snaps edges that were drawn or resized. The pool's readings and the GUI
 * thread's snapping each keep their own open file.
 */
#include "gui/sources/mainwaveform.h"

#include "audio/audiofile.h"
#include "gui/common/accent.h"
#include "gui/sources/columnbars.h"
#include "gui/sources/sourcecolors.h"

#include <QFuture>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

namespace {

// Below this many frames per point the overview's buckets are too coarse and
// the recording itself is read.
constexpr double kDetailFramesPerPoint = 256;
// Points to either side of a selection edge, over the full height; wider than the painted grip,
// which reaches 4.
constexpr qreal kEdgeReach = 6;
// Horizontal points; a press that moves less than this remains a click.
constexpr qreal kDragThreshold = 3;
// In frames, and applied by the two resize drags only: creating or snapping can give a shorter
// selection.
constexpr qint64 kMinimumResize = 32;

} // namespace

// A recording kept open by the one thread that reads it: opening an hour of
// MP3 means decoding through it to learn its length, far more than a read.
struct MainWaveform::KeptFile
{
    // Means something only while file is set: dropping the file leaves the old path here.
    QString path;
    std::shared_ptr<audio::AudioFile> file;

    // The pointer stays owned by this struct and lasts until the file is reset or another path is
    // opened. After a failure nothing is kept, so the next call tries again.
    audio::AudioFile *open(const QString &wanted)
    {
        if (!file || path != wanted) {
            file.reset();
            auto opened = audio::AudioFile::openRead(wanted);
            if (!opened)
                return nullptr;
            file = std::make_shared<audio::AudioFile>(std::move(*opened));
            path = wanted;
        }
        return file.get();
    }
};

// Lives from the first dragChanged() of a press to dragEnded(). The kind is chosen once; only
// pending can still turn into another, create.
struct MainWaveform::DragMode
{
    enum class Kind { pending, create, move, resizeStart, resizeEnd };
    Kind kind = Kind::pending;
    // The frame under the press: the fixed end when creating, the zero point when moving, not used
    // when resizing.
    qint64 anchor = 0;
    // Set for a move only. Offsets are taken from here, not from the current selection, so
    // successive events do not add up.
    FrameRange original;
};

MainWaveform::MainWaveform(WaveformViewport *viewport, QWidget *parent)
    : QWidget(parent)
    , m_viewport(viewport)
    , m_detailReader([kept = std::make_shared<KeptFile>()](const QString &path, qint64 start, qint64 end, int count,
                                                           std::stop_token stop) {
        // Copies of this reader share one KeptFile, so each reading finds the file the last one
        // left open. Nothing locks it: that relies on the pool having a single thread.
        audio::AudioFile *file = kept->open(path);
        if (!file) // tells why
            return audio::SourceOverview::detailColumns(path, start, end, count, std::move(stop));
        auto columns = audio::SourceOverview::detailColumns(*file, start, end, count, std::move(stop));
        if (!columns)
            kept->file.reset();
        return columns;
    })
    , m_snapFile(std::make_shared<KeptFile>())
    // Snapping reads on this thread, which must never wait for an opening: a
    // recording is only read once the background has opened it.
    , m_zeroCrossing([kept = m_snapFile](const QString &path, qint64 frame, qint64 radius) -> std::optional<qint64> {
        // Returning nothing makes snapSelection() remember the selection and wait for the opening.
        if (!kept->file || kept->path != path)
            return std::nullopt;
        return audio::SourceOverview::nearestZeroCrossing(*kept->file, frame, radius);
    })
    , m_pool(std::make_unique<QThreadPool>())
{
    // More threads would let two readings use the reader's kept file at once. The price is that an
    // opening for snapping waits behind a running reading.
    m_pool->setMaxThreadCount(1);
    setMouseTracking(true);
    // Qt then does not erase the background, so every exposed pixel must be painted; renderCache()
    // fills the whole pixmap first for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setAccessibleName(QStringLiteral("Waveform"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_viewport, &WaveformViewport::changed, this, &MainWaveform::viewportChanged);
}

MainWaveform::~MainWaveform()
{
    // The running reading gives up at its next chunk; its result, if any,
    // finds no widget to go to (the continuation's context is this).
    m_running.request_stop();
    // Queued jobs are dropped, but a running one is waited for. An opening for snapping has no
    // stop token and runs to its end here.
    m_pool->clear();
    m_pool->waitForDone();
}

void MainWaveform::setOverview(std::shared_ptr<const audio::OverviewIndex> overview)
{
    if (overview == m_overview)
        return;
    m_overview = std::move(overview);
    m_detail.reset();
    // requestDetail() records a key even when it reads nothing for want of an overview. Unless
    // that key is forgotten, the arrival of the overview would start no reading for an unchanged
    // window.
    m_requestedKey.reset();
    invalidate();
    requestDetail();
}

void MainWaveform::setFileURL(const QString &path)
{
    if (path == m_fileURL)
        return;
    m_fileURL = path;
    // The detail's key holds no path, so the old recording's columns would pass for the new one's
    // at the same window.
    m_detail.reset();
    m_requestedKey.reset();
    m_snapFile->file.reset();
    m_pendingSnap.reset();
    invalidate();
    requestDetail();
    if (path.isEmpty())
        return;
    openSnapFile();
}

void MainWaveform::openSnapFile()
{
    // Opening an hour of MP3 takes a good part of a second (libsndfile reads
    // through it for its length), so it is done in the background.
    const QString path = m_fileURL;
    // Marks the opening under way, so that snapSelection() does not queue a second one for the
    // same path.
    m_snapOpening = path;
    QtConcurrent::run(m_pool.get(),
                      [path] {
                          auto opened = audio::AudioFile::openRead(path);
                          return opened ? std::make_shared<audio::AudioFile>(std::move(*opened))
                                        : std::shared_ptr<audio::AudioFile>();
                      })
        .then(this, [this, path](std::shared_ptr<audio::AudioFile> file) {
            // Another path set meanwhile has its own opening under way, and its mark must stay.
            if (m_snapOpening == path)
                m_snapOpening.reset();
            if (!file || path != m_fileURL)
                return;
            // Switching from A to B and back to A queues two openings of A; the later one finds
            // the file in place and is dropped.
            if (!(m_snapFile->file && m_snapFile->path == path)) {
                m_snapFile->path = path;
                m_snapFile->file = std::move(file);
            }
            // A selection made meanwhile is snapped now, unless it has changed
            // since or snapping was turned off.
            const std::optional<FrameRange> pending = std::exchange(m_pendingSnap, std::nullopt);
            if (pending && m_snap && m_selection == pending)
                snapSelection();
            Q_EMIT snapFileOpened();
        });
}

void MainWaveform::setSampleRate(double rate)
{
    // Only the snapping radius depends on the rate here, so nothing is redrawn.
    m_sampleRate = rate;
}

void MainWaveform::setRegions(std::vector<RegionMark> regions)
{
    if (regions == m_regions)
        return;
    m_regions = std::move(regions);
    invalidate();
}

void MainWaveform::setEditingID(std::optional<QUuid> id)
{
    if (id == m_editingID)
        return;
    m_editingID = id;
    invalidate();
}

void MainWaveform::setSnap(bool snap)
{
    // A selection already made is not snapped by this; the next drag of an edge is.
    m_snap = snap;
}

void MainWaveform::setSelection(std::optional<FrameRange> selection)
{
    assignSelection(selection);
}

void MainWaveform::setCursorFrame(std::optional<qint64> frame)
{
    assignCursor(frame);
}

void MainWaveform::assignSelection(std::optional<FrameRange> selection)
{
    // An unchanged value sends no signal, so a listener may hand the same selection back without
    // starting a loop. The member is set before the signal, so slots read the new value.
    if (selection == m_selection)
        return;
    m_selection = selection;
    invalidate();
    Q_EMIT selectionChanged(m_selection);
}

void MainWaveform::assignCursor(std::optional<qint64> frame)
{
    if (frame == m_cursorFrame)
        return;
    m_cursorFrame = frame;
    invalidate();
    Q_EMIT cursorFrameChanged(m_cursorFrame);
}

void MainWaveform::setDetailReader(DetailReader reader)
{
    // The reader is called on the pool's thread, and a reading under way keeps its own copy of the
    // old one. An empty reader turns detail off.
    m_detailReader = std::move(reader);
}

void MainWaveform::setZeroCrossingFinder(ZeroCrossingFinder finder)
{
    m_zeroCrossing = std::move(finder);
}

qint64 MainWaveform::frame(qreal x) const
{
    const double count = static_cast<double>(m_overview ? m_overview->frameCount() : 0);
    double f = m_viewport->frame(x);
    // NaN would pass through std::max and std::min unchanged, since comparisons with it are false,
    // and llround has no defined result for it. The frame count itself is a valid result, as a
    // range's end is exclusive; without an overview the result is 0.
    if (std::isnan(f))
        f = 0;
    f = std::min(std::max(f, 0.0), count);
    return static_cast<qint64>(std::llround(f));
}

std::optional<MainWaveform::Edge> MainWaveform::edgeHit(qreal x) const
{
    if (!m_selection)
        return std::nullopt;
    const qreal d1 = std::abs(x - m_viewport->x(static_cast<double>(m_selection->start)));
    const qreal d2 = std::abs(x - m_viewport->x(static_cast<double>(m_selection->end)));
    // The nearer edge wins and a tie goes to the start. With edges at 100 and 108, x = 103 gives
    // the start and x = 105 the end.
    if (d1 <= kEdgeReach && d1 <= d2)
        return Edge::start;
    if (d2 <= kEdgeReach)
        return Edge::end;
    return std::nullopt;
}

void MainWaveform::snapSelection()
{
    m_pendingSnap.reset();
    if (!m_snap || !m_selection || !m_zeroCrossing)
        return;
    // Five milliseconds to either side: 220 frames at 44100 Hz.
    const qint64 radius = static_cast<qint64>(m_sampleRate * 0.005);
    const FrameRange before = *m_selection;
    const std::optional<qint64> s = m_zeroCrossing(m_fileURL, before.start, radius);
    const std::optional<qint64> e = s ? m_zeroCrossing(m_fileURL, before.end, radius) : std::nullopt;
    if (!s || !e) {
        // Not open yet: snapped when it is. An opening that failed is tried
        // again, in the background too.
        m_pendingSnap = before;
        if (m_snapOpening != m_fileURL && !m_fileURL.isEmpty())
            openSnapFile();
        return;
    }
    // Both edges of a short selection can land on one crossing: 1000 to 1100 may give 1040 twice.
    // The selection then stays as it was rather than becoming empty.
    if (*s < *e)
        assignSelection(FrameRange{*s, *e});
}

MainWaveform::DetailKey MainWaveform::detailKey() const
{
    // Whole frames, the start cut and the length rounded up: 1000.7 and 5000.2 give 1000 and 5001.
    // Windows that differ by a fraction of a frame can thus share a reading. Width 0 still asks
    // for one column.
    return DetailKey{static_cast<qint64>(m_viewport->start()), static_cast<qint64>(std::ceil(m_viewport->length())),
                     std::max(static_cast<int>(m_viewport->width()), 1)};
}

bool MainWaveform::isShowingDetail() const
{
    const double framesPerPoint = m_viewport->length() / std::max<qreal>(m_viewport->width(), 1);
    // The key must match exactly, so a pan or zoom shows the overview until its own reading
    // arrives. At 800 points wide, detail needs a window shorter than 204800 frames.
    return framesPerPoint < kDetailFramesPerPoint && m_detail && m_detail->key == detailKey();
}

audio::SourceOverview::Columns MainWaveform::currentColumns() const
{
    if (isShowingDetail())
        return {m_detail->mins, m_detail->maxs};
    const DetailKey key = detailKey();
    if (!m_overview)
        return {std::vector<float>(static_cast<size_t>(key.columns), 0.0f),
                std::vector<float>(static_cast<size_t>(key.columns), 0.0f)};
    return m_overview->columns(m_viewport->start(), m_viewport->length(), key.columns);
}

void MainWaveform::viewportChanged()
{
    invalidate();
    requestDetail();
}

void MainWaveform::invalidate()
{
    m_cacheValid = false;
    update();
}

void MainWaveform::requestDetail()
{
    // Readings start once the view is on screen with its real width.
    if (!isVisible())
        return;
    const DetailKey key = detailKey();
    if (key == m_requestedKey)
        return;
    m_requestedKey = key;
    // Whatever runs is for another key now: it stops at its next chunk, and a
    // queued one never starts reading.
    m_running.request_stop();
    const double framesPerPoint = m_viewport->length() / std::max<qreal>(m_viewport->width(), 1);
    // Written as a negation so that NaN also ends here. The stop request above comes first, so
    // zooming out to the overview ends the old reading too.
    if (!(framesPerPoint < kDetailFramesPerPoint) || !m_overview || m_fileURL.isEmpty() || !m_detailReader)
        return;
    if (m_detail && m_detail->key == key)
        return;

    // A stop request cannot be taken back, so each reading needs a fresh source.
    m_running = std::stop_source();
    QFuture<std::optional<audio::SourceOverview::Columns>> reading = QtConcurrent::run(
        m_pool.get(),
        [reader = m_detailReader, path = m_fileURL, key,
         stop = m_running.get_token()]() -> std::optional<audio::SourceOverview::Columns> {
            if (stop.stop_requested())
                return std::nullopt;
            auto columns = reader(path, key.start, key.start + key.length, key.columns, stop);
            if (!columns || stop.stop_requested())
                return std::nullopt;
            return std::move(*columns);
        });
    // The continuation runs on the GUI thread only while this widget lives.
    reading.then(this, [this, key](std::optional<audio::SourceOverview::Columns> columns) {
        // Without columns the requested key stays, so a failed window is not read again until the
        // window, the overview or the recording changes.
        if (columns)
            storeDetail(key, std::move(*columns));
    });
}

void MainWaveform::storeDetail(const DetailKey &key, audio::SourceOverview::Columns columns)
{
    // A reading for a window already left would only displace a newer one.
    if (key != detailKey() || columns.mins.size() != columns.maxs.size())
        return;
    m_detail = Detail{key, std::move(columns.mins), std::move(columns.maxs)};
    invalidate();
    Q_EMIT detailStored();
}

// Paints from back to front: background, regions, selection, middle line, bars, selection edges,
// cursor. The pixmap is sized in device pixels, but its ratio is set before the painter opens, so
// all drawing uses widget coordinates.
void MainWaveform::renderCache()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_cache.size() != pixels)
        m_cache = QPixmap(pixels);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(palette().color(QPalette::Base));

    QPainter painter(&m_cache);
    const qreal w = width();
    const qreal h = height();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = accentColor(palette(), palette().color(QPalette::Base));
    painter.fillRect(QRectF(0, 0, w, h), withOpacity(primary, 0.04));

    const QColor regionFill = withOpacity(kOrange, 0.1);
    for (const RegionMark &mark : m_regions) {
        // The region being adjusted is not filled, though a click still finds it in dragEnded().
        if (m_editingID && mark.id == *m_editingID)
            continue;
        const qreal left = m_viewport->x(static_cast<double>(mark.start));
        const qreal right = m_viewport->x(static_cast<double>(mark.end));
        if (right < 0 || left > w)
            continue;
        // At least one point wide, so that a short region stays visible when zoomed far out.
        painter.fillRect(QRectF(left, 0, std::max<qreal>(right - left, 1), h), regionFill);
    }

    const qreal mid = 0.5 * h;
    std::optional<std::pair<qreal, qreal>> selection;
    if (m_selection) {
        selection = std::pair{m_viewport->x(static_cast<double>(m_selection->start)),
                              m_viewport->x(static_cast<double>(m_selection->end))};
        painter.fillRect(QRectF(selection->first, 0, std::max<qreal>(selection->second - selection->first, 1), h),
                         withOpacity(accent, 0.22));
    }

    painter.setPen(QPen(withOpacity(palette().color(QPalette::PlaceholderText), 0.3), 0.5));
    painter.drawLine(QPointF(0, mid), QPointF(w, mid));

    const audio::SourceOverview::Columns columns = currentColumns();
    std::vector<std::pair<qreal, qreal>> bars;
    bars.reserve(columns.mins.size());
    for (size_t i = 0; i < columns.mins.size(); ++i) {
        // Full scale takes 95 % of the half height. At height 200, a maximum of 0.5 lies at 100 -
        // 47.5 = 52.5, and a maximum of 1.4 is cut to 1 and lies at 5. Silence still gets a bar
        // half a point high.
        const qreal top = mid - static_cast<qreal>(std::min(columns.maxs[i], 1.0f)) * 0.95 * mid;
        const qreal bottom = mid - static_cast<qreal>(std::max(columns.mins[i], -1.0f)) * 0.95 * mid;
        bars.emplace_back(top, std::max(bottom, top + 0.5));
    }
    paintColumnBars(&painter, QSizeF(w, h), dpr, withOpacity(primary, 0.75), bars);

    if (selection) {
        painter.setRenderHint(QPainter::Antialiasing);
        for (qreal e : {selection->first, selection->second}) {
            painter.fillRect(QRectF(e - 1, 0, 2, h), accent);
            QPainterPath grip;
            grip.addRoundedRect(QRectF(e - 4, 0, 8, 12), 2, 2);
            painter.fillPath(grip, accent);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    if (m_cursorFrame) {
        const qreal c = m_viewport->x(static_cast<double>(*m_cursorFrame));
        painter.fillRect(QRectF(c - 0.5, 0, 1, h), withOpacity(kYellow, 0.8));
    }
    m_cacheValid = true;
}

void MainWaveform::paintEvent(QPaintEvent *event)
{
    if (!m_cacheValid)
        renderCache();
    QPainter painter(this);
    // Only the exposed part is copied: the playhead's ticks expose a line.
    const QRect exposed = event->rect();
    const qreal dpr = m_cache.devicePixelRatio();
    // The source rectangle is in the pixmap's device pixels: at ratio 2, a line exposed at x = 100
    // is copied from x = 200, two pixels wide.
    painter.drawPixmap(exposed, m_cache,
                       QRectF(exposed.x() * dpr, exposed.y() * dpr, exposed.width() * dpr, exposed.height() * dpr)
                           .toRect());
}

void MainWaveform::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cacheValid = false;
    m_viewport->setWidth(width());
    // Harmless if the viewport's signal has already asked: a repeated key returns at once.
    requestDetail();
}

void MainWaveform::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Requests made while hidden were turned away, so the reading for the current window starts
    // here.
    requestDetail();
}

void MainWaveform::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are baked into the pixmap, so it must be rendered again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        invalidate();
}

void MainWaveform::dragChanged(QPointF start, QPointF location)
{
    using Kind = DragMode::Kind;
    if (!m_drag) {
        const qreal sx = start.x();
        m_drag = std::make_unique<DragMode>();
        // Edges are tested before the inside, so a selection up to 12 points wide can be resized
        // but not moved: all of it lies within reach of an edge.
        if (const auto edge = edgeHit(sx)) {
            m_drag->kind = *edge == Edge::start ? Kind::resizeStart : Kind::resizeEnd;
        } else if (m_selection && m_viewport->x(static_cast<double>(m_selection->start)) < sx &&
                   sx < m_viewport->x(static_cast<double>(m_selection->end))) {
            m_drag->kind = Kind::move;
            m_drag->original = *m_selection;
            m_drag->anchor = frame(sx);
        } else {
            m_drag->kind = Kind::pending;
            m_drag->anchor = frame(sx);
        }
    }
    const qint64 f = frame(location.x());
    const qint64 count = m_overview ? m_overview->frameCount() : 0;
    switch (m_drag->kind) {
    case Kind::pending:
        if (std::abs(location.x() - start.x()) >= kDragThreshold) {
            // Sent before the first selectionChanged of the drag, and only once, because the kind
            // changes right after.
            Q_EMIT newSelection();
            m_drag->kind = Kind::create;
            assignSelection(FrameRange{std::min(f, m_drag->anchor), std::max(f, m_drag->anchor)});
        }
        break;
    case Kind::create:
        assignSelection(FrameRange{std::min(f, m_drag->anchor), std::max(f, m_drag->anchor)});
        break;
    case Kind::move: {
        const FrameRange &o = m_drag->original;
        // The offset is limited, not the edges, so the length survives at either end. With 1000 to
        // 3000 in 10000 frames it ranges from -1000 to 7000; dragging by 9000 gives 8000 to 10000.
        const qint64 delta = std::min(std::max(f - m_drag->anchor, -o.start), count - o.end);
        assignSelection(FrameRange{o.start + delta, o.end + delta});
        break;
    }
    // With 10000 frames and the start at 9990, dragging to 9995 first asks for 10022 and ends at
    // 10000, a selection of 10 frames.
    case Kind::resizeEnd:
        // The 32-frame minimum gives way to the recording's end: start + 32
        // could otherwise lie beyond the file.
        if (m_selection)
            assignSelection(FrameRange{m_selection->start,
                                       std::max(std::min(std::max(f, m_selection->start + kMinimumResize), count),
                                                m_selection->start)});
        break;
    // The mirror case: with the end at 20, the minimum would put the start at -12, so it stops at
    // 0.
    case Kind::resizeStart:
        if (m_selection)
            assignSelection(FrameRange{std::min(std::max<qint64>(std::min(f, m_selection->end - kMinimumResize), 0),
                                                m_selection->end),
                                       m_selection->end});
        break;
    }
}

void MainWaveform::dragEnded(QPointF start, QPointF location)
{
    using Kind = DragMode::Kind;
    // Taken out before anything is emitted, so slots find no drag in progress.
    const std::unique_ptr<DragMode> drag = std::move(m_drag);
    if (!drag)
        return;
    switch (drag->kind) {
    case Kind::pending: {
        assignCursor(drag->anchor);
        std::optional<QUuid> hit;
        // The search runs on after a hit, so the last of several overlapping regions wins. A click
        // outside them all is reported too, with no id.
        for (const RegionMark &mark : m_regions)
            if (mark.start <= drag->anchor && drag->anchor < mark.end)
                hit = mark.id;
        Q_EMIT clickRegion(hit);
        break;
    }
    // A moved selection is not snapped: shifting its edges separately could change its length.
    case Kind::move:
        if (std::abs(location.x() - start.x()) < kDragThreshold)
            assignCursor(frame(location.x()));
        break;
    case Kind::create:
    case Kind::resizeStart:
    case Kind::resizeEnd:
        snapSelection();
        break;
    }
}

void MainWaveform::hover(std::optional<qreal> x)
{
    m_viewport->setHoverX(x);
    const bool near = x && edgeHit(*x).has_value();
    // The pointer's shape is touched only when it enters or leaves an edge's reach, not at each
    // move.
    if (near == m_nearEdge)
        return;
    m_nearEdge = near;
    if (near)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void MainWaveform::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressAt)
        return QWidget::mousePressEvent(event);
    m_pressAt = event->position();
    m_drag.reset();
    // Called at once, with no distance covered, so the kind of drag is settled by the selection as
    // it is at the press.
    dragChanged(*m_pressAt, event->position());
}

void MainWaveform::mouseMoveEvent(QMouseEvent *event)
{
    hover(event->position().x());
    if (m_pressAt && (event->buttons() & Qt::LeftButton))
        dragChanged(*m_pressAt, event->position());
}

void MainWaveform::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return QWidget::mouseReleaseEvent(event);
    const QPointF start = *std::exchange(m_pressAt, std::nullopt);
    // Brings the selection to the point of release, which no move event need have reported.
    dragChanged(start, event->position());
    dragEnded(start, event->position());
    hover(event->position().x());
}

void MainWaveform::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hover(std::nullopt);
}

bool MainWaveform::scroll(WaveformViewport *viewport, QPointF delta, bool precise)
{
    const std::optional<qreal> hoverX = viewport->hoverX();
    if (!hoverX)
        return false;
    const qreal k = precise ? 1 : 10;
    const qreal dx = delta.x() * k;
    const qreal dy = delta.y() * k;
    // Only the larger direction counts, and a tie zooms. One wheel notch gives dy = 10 and a
    // factor of exp(0.1), about 1.105; a notch back gives the inverse, so the two factors cancel.
    if (std::abs(dx) > std::abs(dy))
        viewport->pan(-dx);
    else if (dy != 0)
        viewport->zoom(std::exp(dy * 0.01), *hoverX);
    return true;
}

void MainWaveform::wheelEvent(QWheelEvent *event)
{
    // A wheel can turn before any move event has come; scroll() would then refuse for want of a
    // point to zoom about.
    if (!m_viewport->hoverX())
        m_viewport->setHoverX(event->position().x());
    // Touchpads give points; a mouse wheel gives 120 per notch, a notch
    // counting as one line.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (scroll(m_viewport, delta, precise))
        event->accept();
    else
        event->ignore();
}

bool MainWaveform::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_lastMagnification = 1;
            m_magnification = 1;
            m_pinchX = gesture->position().x();
            m_pinching = true;
            return true;
        case Qt::ZoomNativeGesture: {
            // Copes with a zoom event that no begin event preceded. The pinch's first position
            // stays the centre throughout.
            if (!m_pinching) {
                m_lastMagnification = 1;
                m_magnification = 1;
                m_pinchX = gesture->position().x();
                m_pinching = true;
            }
            // Each event carries the change since the last; the running
            // magnification is their sum from 1.
            m_magnification += gesture->value();
            // zoom() is given the step, not the total: two changes of 0.1 give 1.1, then 1.2 /
            // 1.1, which multiply to 1.2.
            const qreal factor = m_magnification / m_lastMagnification;
            m_lastMagnification = m_magnification;
            m_viewport->zoom(factor, m_pinchX);
            return true;
        }
        case Qt::EndNativeGesture:
            m_lastMagnification = 1;
            m_magnification = 1;
            m_pinching = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

} // namespace tarnwick::gui::sources
