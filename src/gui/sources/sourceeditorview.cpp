/*
 * Runs the editor screen for one recording: it loads the overview in the background, shows the
 * page that fits the outcome and lets the user pick, play, cut, re-cut, rename and delete samples.
 * Signals from the child views change a few shared fields (selection, adjusted sample, table row,
 * cursor, snap), and sync() pushes these back out to the views; syncRegions() does the same for
 * the regions. The editor's widgets exist only after overviewLoaded() has built them, so both do
 * nothing before that. Cuts run asynchronously in the store, with m_isWorking set until the result
 * returns.
 */
#include "gui/sources/sourceeditorview.h"

#include "audio/overviewindex.h"
#include "audio/previewplayer.h"
#include "audio/regionplayer.h"
#include "common/passingwork.h"
#include "gui/common/displaytext.h"
#include "gui/sources/cutsamplestable.h"
#include "gui/sources/editorcontrols.h"
#include "gui/sources/mainwaveform.h"
#include "gui/sources/overviewstrip.h"
#include "gui/sources/playheadoverlay.h"
#include "gui/sources/regionlane.h"
#include "gui/sources/sourceheader.h"
#include "gui/sources/sourcewidgets.h"
#include "gui/sources/timeruler.h"
#include "library/format.h"
#include "library/importerror.h"
#include "library/librarystore.h"
#include "library/tags.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(1);
    // A plain frame draws its line in the foreground colour, so this role makes it a muted line
    // rather than one as strong as text.
    rule->setForegroundRole(QPalette::Mid);
    return rule;
}

} // namespace

SourceEditorView::SourceEditorView(library::LibraryStore &store, audio::PreviewPlayer &previewPlayer,
                                   const QUuid &sourceID, std::function<void()> onBack,
                                   std::unique_ptr<audio::AudioOutput> regionOutput, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_previewPlayer(previewPlayer)
    , m_sourceID(sourceID)
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("SourceEditorView"));
    m_viewport = new WaveformViewport(this);
    // A given output goes to the player, which takes it over; without one the player is made with
    // its own default.
    m_regionPlayer = regionOutput ? new audio::RegionPlayer(std::move(regionOutput), this)
                                  : new audio::RegionPlayer(this);
    // Snapping is on until the user has turned it off once; setSnap() stores the choice.
    m_snap = QSettings().value(QLatin1String(snapKey), true).toBool();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeTopBar());
    layout->addWidget(divider(this));

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    m_missing = new ContentUnavailable(
        QStringLiteral("Recording Not Found"),
        sourceSymbol(QString(), QStringLiteral(":/samples/assets/waveform.svg"), this), QString(), m_pages);
    m_missing->setObjectName(QStringLiteral("recordingNotFound"));
    m_pages->addWidget(m_missing);
    m_failed = new ContentUnavailable(
        QStringLiteral("Can't Read This Recording"),
        sourceSymbol(QStringLiteral("dialog-warning"), QStringLiteral(":/common/assets/warning.svg"), this),
        QStringLiteral("The library copy is missing or damaged."), m_pages);
    m_failed->setObjectName(QStringLiteral("cantRead"));
    m_pages->addWidget(m_failed);

    m_loading = new QWidget(m_pages);
    m_loading->setObjectName(QStringLiteral("readingWaveform"));
    auto *loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto *bar = new QProgressBar(m_loading);
    // An empty range makes the bar a busy indicator, as the length of the read isn't known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(180);
    bar->setAccessibleName(QStringLiteral("Reading waveform…"));
    loading->addWidget(bar, 0, Qt::AlignHCenter);
    auto *reading = new QLabel(QStringLiteral("Reading waveform…"), m_loading);
    reading->setTextFormat(Qt::PlainText);
    reading->setAlignment(Qt::AlignCenter);
    makeSecondary(reading);
    loading->addWidget(reading);
    loading->addStretch(1);
    m_pages->addWidget(m_loading);

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::sourcesChanged, this, [this] {
        // The recording may have been renamed or removed, and removal switches to the missing
        // page. The controls are null until the editor is built.
        updatePage();
        updateTitles();
        if (const auto source = m_store.source(m_sourceID); source && m_controls)
            m_controls->setSource(*source);
    });
    connect(&m_store, &LibraryStore::samplesChanged, this, [this] {
        updateTitles();
        // Both are needed: the bars come from the samples' regions, and sync() reads the adjusted
        // sample from the store again for the controls.
        syncRegions();
        sync();
    });
    connect(&m_store, &LibraryStore::sourceFocusChanged, this, [this] { applyFocus(m_store.sourceFocus()); });
    // A preview starting anywhere stops the range; the two never sound together.
    connect(&m_previewPlayer, &audio::PreviewPlayer::playingIDChanged, this,
            [this](const std::optional<QUuid> &id) {
                // An empty id means a preview ended, which is no reason to stop the range.
                // togglePlay() relies on this when it stops the preview just before playing.
                if (id)
                    m_regionPlayer->stop();
            });
    connect(m_regionPlayer, &audio::RegionPlayer::isPlayingChanged, this, &SourceEditorView::sync);

    // The page is chosen before loading starts, so the busy page, or the missing one, shows at
    // once.
    updatePage();
    updateTitles();
    load();
}

SourceEditorView::~SourceEditorView()
{
    // The player is a child and is destroyed only later, by the base class. Stopping it here ends
    // the sound while this object's members are still there for sync(), which the player's change
    // signal calls.
    m_regionPlayer->stop();
}

QWidget *SourceEditorView::makeTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorTopBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(10);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setText(QStringLiteral("All Source Audio"));
    m_back->setToolTip(QStringLiteral("Back to all source audio"));
    m_back->setIcon(sourceSymbol(QStringLiteral("go-previous"), QStringLiteral(":/sources/assets/back.svg"), this));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw, and the host may pass none.
        if (m_onBack)
            m_onBack();
    });
    row->addWidget(m_back);
    // Title and subtitle on one line: the editor needs the height.
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(bar);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    makeSecondary(m_subtitle);
    row->addWidget(m_title);
    // The subtitle takes the spare width, which keeps both labels together at the left.
    row->addWidget(m_subtitle, 1);
    return bar;
}

SourceEditorView::State SourceEditorView::state() const
{
    // The order of the checks matters: a recording removed from the store counts as missing even
    // when its overview has been loaded or its load has failed.
    if (!m_store.source(m_sourceID))
        return State::missing;
    if (m_overview)
        return State::loaded;
    if (m_loadFailed)
        return State::failed;
    return State::loading;
}

QWidget *SourceEditorView::currentPage() const
{
    return m_pages->currentWidget();
}

void SourceEditorView::updatePage()
{
    QWidget *page = nullptr;
    switch (state()) {
    case State::missing:
        page = m_missing;
        break;
    case State::loaded:
        // Null until buildEditor() has run; the check below then leaves the current page in place.
        page = m_editor;
        break;
    case State::failed:
        page = m_failed;
        break;
    case State::loading:
        page = m_loading;
        break;
    }
    if (page && m_pages->currentWidget() != page)
        m_pages->setCurrentWidget(page);
}

QString SourceEditorView::title() const
{
    const auto source = m_store.source(m_sourceID);
    return source ? source->name : QStringLiteral("Source Audio");
}

QString SourceEditorView::subtitle() const
{
    const auto source = m_store.source(m_sourceID);
    if (!source)
        return {};
    // One sample gives "1 sample cut"; zero and two or more take the plural, as in "0 samples
    // cut".
    const qint64 cut = qint64(m_store.samples(m_sourceID).size());
    return library::Format::position(source->duration) + QStringLiteral(" · ") + QString::number(cut)
        + (cut == 1 ? QStringLiteral(" sample cut") : QStringLiteral(" samples cut"));
}

void SourceEditorView::updateTitles()
{
    m_title->setText(title());
    m_subtitle->setText(subtitle());
}

std::vector<RegionMark> SourceEditorView::regionMarks() const
{
    std::vector<RegionMark> marks;
    for (const library::Sample &sample : m_store.samples(m_sourceID))
        if (sample.region)
            marks.push_back({sample.id, sample.name, sample.region->startFrame, sample.region->endFrame});
    return marks;
}

std::optional<QString> SourceEditorView::audioPath() const
{
    // None when the recording is gone or the store has no file for it; togglePlay() then plays
    // nothing.
    const auto source = m_store.source(m_sourceID);
    return source ? m_store.sourceFilePath(*source) : std::nullopt;
}

// --- Loading ---------------------------------------------------------------------

void SourceEditorView::load()
{
    // Loading goes through three steps: the store's overview, the index built on a worker, then
    // overviewLoaded() on this object's thread. Without a recording nothing starts and state()
    // says missing.
    const auto source = m_store.source(m_sourceID);
    if (!source)
        return;
    // Whatever finishes after this screen is gone is dropped here; the store
    // keeps the overview in its cache all the same.
    QCoro::connect(m_store.overview(*source), this, [this](std::optional<audio::SourceOverview> overview) {
        if (!overview) {
            m_loadFailed = true;
            updatePage();
            return;
        }
        // The index over an hour's buckets is built off the GUI thread.
        QtConcurrent::run(&common::passingWork(), [overview = std::move(*overview)]() mutable {
            return std::make_shared<const audio::OverviewIndex>(std::move(overview));
        }).then(this, [this](std::shared_ptr<const audio::OverviewIndex> index) {
            // Always on a later turn of the event loop, even when the index was ready
            // before this continuation was attached: the screen never turns into the
            // editor inside its own constructor, before its host has placed it.
            QMetaObject::invokeMethod(
                this, [this, index = std::move(index)]() mutable { overviewLoaded(std::move(index)); },
                Qt::QueuedConnection);
        });
    });
}

void SourceEditorView::overviewLoaded(std::shared_ptr<const audio::OverviewIndex> overview)
{
    // The recording may have been removed while its overview was being read. Then no editor is
    // built and updatePage() shows the missing page.
    const auto source = m_store.source(m_sourceID);
    // The viewport gets its frame count before the views that draw from it are made.
    m_viewport->reset(overview->frameCount());
    m_overview = std::move(overview);
    if (source)
        buildEditor(*source);
    // Comes after buildEditor(), since the loaded state needs m_editor as its page.
    updatePage();
    focusWaveform();
    // A focus request made during loading was left in the store by applyFocus(), which waits for
    // the overview; it is answered now. It comes last because picking a sample needs the finished
    // views.
    applyFocus(m_store.sourceFocus());
}

void SourceEditorView::buildEditor(const library::SourceAudio &source)
{
    m_editor = new QWidget(m_pages);
    m_editor->setObjectName(QStringLiteral("editor"));
    auto *outer = new QVBoxLayout(m_editor);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, m_editor);
    // Dragging the handle stops at each pane's minimum height instead of folding the pane away.
    m_splitter->setChildrenCollapsible(false);
    outer->addWidget(m_splitter);

    QWidget *upper = makeUpperPane(source);
    m_table = new CutSamplesTable(m_store, m_previewPlayer, m_sourceID, m_splitter);
    m_table->setMinimumHeight(120);
    m_splitter->addWidget(upper);
    m_splitter->addWidget(m_table);
    // Extra height goes to the waveform pane when the window grows, and the table keeps its own.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({560, 200});
    m_pages->addWidget(m_editor);

    // The views must all exist before they are connected. m_editor is already set, so the two
    // calls after this no longer return early and fill the new views with the current state.
    connectEditor();
    syncRegions();
    sync();
}

// The header, the waveform with its strip, lane and ruler, and the controls.
QWidget *SourceEditorView::makeUpperPane(const library::SourceAudio &source)
{
    // At least 380 points high: the layout's own minimum (the waveform's
    // 160 and everything around it) is more than that, and an explicit
    // minimum below it would let the splitter squeeze the views into each
    // other.
    auto *upper = new QWidget(m_splitter);
    auto *stack = new QVBoxLayout(upper);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_header = new SourceHeader(m_store, m_sourceID, upper);
    auto *headerBox = new QVBoxLayout;
    headerBox->setContentsMargins(16, 10, 16, 10);
    headerBox->addWidget(m_header);
    stack->addLayout(headerBox);
    stack->addWidget(divider(upper));

    // The stretch gives spare height to the waves; the header and controls keep theirs.
    stack->addLayout(makeWaves(source, upper), 1);
    stack->addWidget(divider(upper));

    m_controls = new EditorControls(source, upper);
    auto *controlsBox = new QVBoxLayout;
    controlsBox->setContentsMargins(16, 8, 16, 8);
    controlsBox->addWidget(m_controls);
    stack->addLayout(controlsBox);

    return upper;
}

QVBoxLayout *SourceEditorView::makeWaves(const library::SourceAudio &source, QWidget *upper)
{
    auto *waves = new QVBoxLayout;
    waves->setContentsMargins(16, 10, 16, 0);
    waves->setSpacing(6);
    m_strip = new OverviewStrip(m_viewport, upper);
    m_strip->setObjectName(QStringLiteral("overviewStrip"));
    m_strip->setFixedHeight(OverviewStrip::kHeight);
    m_strip->setOverview(m_overview);
    waves->addWidget(m_strip);
    m_lane = new RegionLane(m_viewport, upper);
    m_lane->setObjectName(QStringLiteral("regionLane"));
    m_lane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    waves->addWidget(m_lane);
    m_waveform = new MainWaveform(m_viewport, upper);
    m_waveform->setObjectName(QStringLiteral("mainWaveform"));
    m_waveform->setMinimumHeight(160);
    // Takes the keyboard by click or by Tab. The editor's keys depend on it, as the event filter
    // below acts on this widget alone.
    m_waveform->setFocusPolicy(Qt::StrongFocus);
    m_waveform->setOverview(m_overview);
    // An empty path when there is no file; the waveform is still drawn from the overview it was
    // given.
    m_waveform->setFileURL(audioPath().value_or(QString()));
    m_waveform->setSampleRate(source.sampleRate);
    m_waveform->installEventFilter(this);
    new PlayheadOverlay(m_regionPlayer, m_viewport, m_waveform);
    waves->addWidget(m_waveform, 1);
    m_ruler = new TimeRuler(m_viewport, upper);
    m_ruler->setObjectName(QStringLiteral("timeRuler"));
    m_ruler->setSampleRate(source.sampleRate);
    waves->addWidget(m_ruler);
    return waves;
}

void SourceEditorView::connectEditor()
{
    connect(m_lane, &RegionLane::pick, this, &SourceEditorView::selectSample);
    connect(m_waveform, &MainWaveform::selectionChanged, this,
            [this](std::optional<FrameRange> selection) { setSelection(selection); });
    connect(m_waveform, &MainWaveform::cursorFrameChanged, this, [this](std::optional<qint64> frame) {
        // Stored without a sync(): the waveform sent this frame and is the one view sync() passes
        // the cursor to.
        m_cursor = frame;
    });
    connect(m_waveform, &MainWaveform::clickRegion, this, [this](std::optional<QUuid> id) {
        focusWaveform();
        if (id) {
            selectSample(*id);
        } else {
            // A click beside the regions lets go of the sample and the range together. The cursor
            // stays, so playback can start from it.
            m_selection.reset();
            m_editingID.reset();
            m_tableSelection.reset();
            sync();
        }
    });
    connect(m_waveform, &MainWaveform::newSelection, this, [this] {
        focusWaveform();
        // The range itself arrives through selectionChanged. Dropping the adjusted sample here
        // makes Return create a new sample from that range rather than re-cut the old one.
        m_editingID.reset();
        m_tableSelection.reset();
        sync();
    });
    connect(m_table, &CutSamplesTable::selectionEdited, this, &SourceEditorView::tableSelectionEdited);
    connect(m_table, &CutSamplesTable::renameRequested, this, &SourceEditorView::requestRename);
    connect(m_table, &CutSamplesTable::deleteRequested, this, &SourceEditorView::requestDelete);

    connect(m_controls, &EditorControls::playClicked, this, &SourceEditorView::togglePlay);
    connect(m_controls, &EditorControls::rangeEdited, this,
            [this](const FrameRange &range) { setSelection(range); });
    connect(m_controls, &EditorControls::snapToggled, this, &SourceEditorView::setSnap);
    connect(m_controls, &EditorControls::zoomOutClicked, this,
            [this] { m_viewport->zoom(0.5, m_viewport->width() * 0.5); });
    connect(m_controls, &EditorControls::zoomInClicked, this,
            [this] { m_viewport->zoom(2.0, m_viewport->width() * 0.5); });
    connect(m_controls, &EditorControls::zoomToSelectionClicked, this, [this] {
        if (m_selection)
            m_viewport->show(*m_selection);
    });
    connect(m_controls, &EditorControls::showAllClicked, this, [this] {
        if (const auto shown = m_store.source(m_sourceID))
            m_viewport->reset(shown->frameCount);
    });
    connect(m_controls, &EditorControls::createClicked, this, &SourceEditorView::startNaming);
    connect(m_controls, &EditorControls::revertClicked, this, [this] {
        if (m_editingID)
            selectSample(*m_editingID);
    });
    connect(m_controls, &EditorControls::updateClicked, this, [this] {
        if (m_editingID)
            updateSample(*m_editingID);
    });
}

// --- State to the views ---------------------------------------------------------

void SourceEditorView::syncRegions()
{
    if (!m_editor)
        return;
    // Read once and given to all three views, so they show the same regions.
    const std::vector<RegionMark> marks = regionMarks();
    m_strip->setRegions(marks);
    m_lane->setRegions(marks);
    m_waveform->setRegions(marks);
}

void SourceEditorView::sync()
{
    if (!m_editor)
        return;
    // Called after a change to any of the fields below. It passes on the whole state each time, so
    // callers needn't know which view shows what.
    m_waveform->setSelection(m_selection);
    m_waveform->setCursorFrame(m_cursor);
    m_waveform->setEditingID(m_editingID);
    m_waveform->setSnap(m_snap);
    m_lane->setEditingID(m_editingID);
    m_strip->setSelection(m_selection);
    m_table->setSelection(m_tableSelection);

    ControlsState controls;
    controls.selection = m_selection;
    if (m_editingID)
        controls.editing = m_store.sample(*m_editingID);
    controls.isWorking = m_isWorking;
    controls.isPlaying = m_regionPlayer->isPlaying();
    controls.snap = m_snap;
    m_controls->setState(controls);
}

void SourceEditorView::setSelection(std::optional<FrameRange> selection)
{
    // A view that reports back the value sync() has just given it ends here, instead of starting
    // another round.
    if (selection == m_selection)
        return;
    m_selection = selection;
    sync();
}

void SourceEditorView::setCursor(std::optional<qint64> frame)
{
    m_cursor = frame;
    // Unlike a cursor that comes from the waveform, one set from outside still has to be sent
    // there.
    sync();
}

void SourceEditorView::setSnap(bool snap)
{
    if (snap == m_snap)
        return;
    m_snap = snap;
    // Written at once, so the next editor opened starts with the same choice.
    QSettings().setValue(QLatin1String(snapKey), snap);
    sync();
}

void SourceEditorView::focusWaveform()
{
    // Null before the editor is built. Callers use this after a click or a finished cut, so that
    // Space, Return and Escape work again without another click.
    if (m_waveform)
        m_waveform->setFocus(Qt::OtherFocusReason);
}

// --- Focus requests, picking and playing -----------------------------------------

void SourceEditorView::applyFocus(const std::optional<library::SourceFocus> &focus)
{
    // A request for another recording, or one that comes before the overview, stays in the store
    // untouched; overviewLoaded() asks again.
    if (!focus || focus->sourceID != m_sourceID || !m_overview)
        return;
    if (focus->sampleID)
        selectSample(*focus->sampleID);
    // Cleared even when the sample couldn't be picked, so a request is answered once. Any change
    // signal this causes brings an empty focus and returns above.
    m_store.setSourceFocus(std::nullopt);
}

void SourceEditorView::selectSample(const QUuid &id)
{
    const std::optional<library::Sample> sample = m_store.sample(id);
    // A sample that is gone, has no region or was cut from another recording changes nothing: the
    // frames would mean nothing here.
    if (!sample || !sample->region || sample->region->sourceID != m_sourceID)
        return;
    m_editingID = id;
    // Taken from the stored region, so edges moved for the sample picked before, and not saved,
    // are dropped.
    m_selection = FrameRange{sample->region->startFrame, sample->region->endFrame};
    m_tableSelection = id;
    // Brings the region into view before the views are given the new selection.
    m_viewport->reveal(*m_selection);
    sync();
    focusWaveform();
}

void SourceEditorView::tableSelectionEdited(const std::optional<QUuid> &id)
{
    // Clearing the row leaves the range and the adjusted sample as they are; just the table's own
    // selection follows.
    m_tableSelection = id;
    // Picking the row of the sample being adjusted keeps its moved edges.
    if (id && id != m_editingID)
        selectSample(*id);
}

void SourceEditorView::togglePlay()
{
    if (m_regionPlayer->isPlaying()) {
        m_regionPlayer->stop();
        return;
    }
    const auto source = m_store.source(m_sourceID);
    const std::optional<QString> path = audioPath();
    // Checked before the preview is stopped, so a recording that can't be played leaves a running
    // preview alone.
    if (!source || !path)
        return;
    m_previewPlayer.stop();
    if (m_selection) {
        m_regionPlayer->play(*path, m_selection->start, m_selection->end);
        return;
    }
    // Without a selection it plays to the end of the recording, from the cursor or else from the
    // left edge of the view. That edge may lie between frames: 1200.7 starts at frame 1200.
    const qint64 from = m_cursor ? *m_cursor : qint64(std::trunc(m_viewport->start()));
    m_regionPlayer->play(*path, from, source->frameCount);
}

bool SourceEditorView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
        togglePlay();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A cut in progress blocks another one. With a range, Return re-cuts the adjusted sample,
        // or opens the naming sheet when there is none.
        if (m_selection && !m_isWorking) {
            if (m_editingID)
                updateSample(*m_editingID);
            else
                startNaming();
        }
        // Taken even when there was nothing to do, so Return on the waveform doesn't reach other
        // handlers.
        return true;
    case Qt::Key_Escape:
        // Lets go of range, sample and table row, but neither moves the cursor nor stops playback.
        m_selection.reset();
        m_editingID.reset();
        m_tableSelection.reset();
        sync();
        return true;
    default:
        return false;
    }
}

bool SourceEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt first asks with ShortcutOverride whether the widget wants the key. Accepting that makes
    // the key arrive as a normal press instead of firing a shortcut.
    if (watched == m_waveform && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key();
        const bool ours = code == Qt::Key_Space || code == Qt::Key_Return || code == Qt::Key_Enter
            || code == Qt::Key_Escape;
        // The keypad's Enter carries KeypadModifier, so that flag is masked out. Any other
        // modifier, as in Shift+Return, leaves the key to its usual handling.
        if (ours && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Win over the window's shortcuts, then act on the press.
            event->accept();
            // Acting on the override as well would toggle playback twice for one press of Space.
            if (event->type() == QEvent::KeyPress)
                handleKey(code);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SourceEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The view can be hidden without being destroyed, for instance behind another page, and the
    // sound shouldn't go on there.
    m_regionPlayer->stop();
}

// --- Cutting and re-cutting -----------------------------------------------------

void SourceEditorView::startNaming()
{
    const auto source = m_store.source(m_sourceID);
    // One sheet at a time; the range is needed for the length it shows.
    if (!m_selection || !source || m_namingSheet)
        return;
    m_newName = proposedSampleName(m_store, *source);
    m_isNaming = true;
    // Frames 22050 to 66150 at 44100 frames a second give 44100 / 44100 = 1.0 second.
    const double length = double(m_selection->end - m_selection->start) / source->sampleRate;
    auto *sheet = new NewRegionSampleSheet(m_store, source->name, m_newName, m_folderChoice, length, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet reports each change into m_newName and m_folderChoice, and createSample() reads
    // them from there, so these must be connected before it opens. The folder choice isn't reset,
    // so the next sheet begins with the last one.
    connect(sheet, &NewRegionSampleSheet::nameChanged, this, [this](const QString &name) { m_newName = name; });
    connect(sheet, &NewRegionSampleSheet::folderChanged, this,
            [this](const RegionFolderChoice &folder) { m_folderChoice = folder; });
    connect(sheet, &NewRegionSampleSheet::saved, this, &SourceEditorView::createSample);
    connect(sheet, &QDialog::finished, this, [this] { m_isNaming = false; });
    m_namingSheet = sheet;
    // open() returns at once and the sheet blocks its window alone; the rest happens in the
    // handlers above.
    sheet->open();
}

void SourceEditorView::createSample()
{
    const auto source = m_store.source(m_sourceID);
    // Checked again, because the recording or the range may have gone while the sheet was open.
    if (!m_selection || !source)
        return;
    // A copy, so later changes to the selection don't affect the cut being made.
    const FrameRange range = *m_selection;
    const QString name = m_newName.trimmed();
    if (name.isEmpty())
        return;
    // Stays empty for the top level. An existing folder that was deleted in the meantime also
    // leaves it empty.
    std::optional<QUuid> folder;
    switch (m_folderChoice.kind) {
    case RegionFolderChoice::Kind::sourceFolder:
        folder = m_store.folderForSource(m_sourceID);
        break;
    case RegionFolderChoice::Kind::topLevel:
        break;
    case RegionFolderChoice::Kind::existing:
        if (m_store.folder(m_folderChoice.id))
            folder = m_folderChoice.id;
        break;
    }
    // The recording's tags come first, then those found in the name that aren't there yet: {drums}
    // with {drums, kick} from the name gives {drums, kick}.
    std::vector<QString> tags = source->tags;
    for (const QString &tag : library::AutoTagger::tags(name))
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(tag);

    // Set and shown before the cut starts, since Return checks it to keep a second cut from
    // starting meanwhile.
    m_isWorking = true;
    sync();
    // The store finishes the cut even when this screen is gone by then.
    QCoro::connect(m_store.createSample(m_sourceID, range.start, range.end, name, folder, std::move(tags)), this,
                   [this](const library::ImportResult<library::Sample> &made) {
                       if (made) {
                           // The new sample becomes the one being adjusted, so moving its edges
                           // and pressing Return re-cuts it instead of making another.
                           m_editingID = made->id;
                           m_tableSelection = made->id;
                           focusWaveform();
                       } else {
                           showError(QStringLiteral("Couldn't create the sample: ") + library::errorMessage(made.error()));
                       }
                       // Reset after success and failure alike; otherwise Return would stay
                       // blocked for the life of this screen.
                       m_isWorking = false;
                       sync();
                   });
}

void SourceEditorView::updateSample(const QUuid &id)
{
    if (!m_selection)
        return;
    // The range is read once, before anything below can lead to a change of the selection.
    const FrameRange range = *m_selection;
    // The sample's preview would otherwise go on sounding while its region is being changed.
    // Previews of other samples play on.
    if (m_previewPlayer.playingID() == id)
        m_previewPlayer.stop();
    m_isWorking = true;
    sync();
    QCoro::connect(m_store.updateRegion(id, range.start, range.end), this,
                   [this](const library::ImportResult<void> &done) {
                       if (!done)
                           showError(QStringLiteral("Couldn't update the sample: ") + library::errorMessage(done.error()));
                       // The selection isn't touched on failure, so the user can try the same
                       // range again.
                       m_isWorking = false;
                       sync();
                   });
}

void SourceEditorView::showError(const QString &message)
{
    m_errorMessage = message;
    // A second error while the alert is open replaces its text instead of stacking another window
    // on it.
    if (m_errorAlert)
        m_errorAlert->setInformativeText(message);
    else {
        auto *alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("errorAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(QStringLiteral("Something Went Wrong"));
        alert->setText(QStringLiteral("Something Went Wrong"));
        alert->setInformativeText(message);
        alert->addButton(QMessageBox::Ok);
        connect(alert, &QMessageBox::finished, this, [this] { m_errorMessage.reset(); });
        m_errorAlert = alert;
        // Doesn't block, so the caller goes on at once and can clear m_isWorking while the alert
        // is still open.
        alert->open();
    }
}

// --- Renaming and deleting cut samples -------------------------------------------

void SourceEditorView::requestRename(const QUuid &id)
{
    // One dialog at a time, because m_renaming and m_renameText hold the state of a single rename.
    if (m_renameDialog)
        return;
    const auto sample = m_store.sample(id);
    m_renameText = sample ? sample->name : QString();
    m_renaming = id;
    // Renames to the text as last edited, trimmed; a blank name changes nothing.
    const TextPrompt prompt = makeTextPrompt(
        QStringLiteral("renameDialog"), QStringLiteral("Rename Sample"), QString(), QStringLiteral("name"),
        QStringLiteral("Name"), QStringLiteral("Rename"),
        [this](const QString &) {
            if (m_renaming) {
                const QString name = trimmedBlanks(m_renameText);
                if (!name.isEmpty())
                    m_store.rename(*m_renaming, name);
            }
        },
        this);
    QDialog *dialog = prompt.dialog;
    // The text is set before textChanged is connected; m_renameText already holds the same name.
    // Selecting it all lets typing replace it.
    prompt.field->setText(m_renameText);
    prompt.field->selectAll();
    connect(prompt.field, &QLineEdit::textChanged, this, [this](const QString &text) { m_renameText = text; });
    // Runs for accepted and cancelled dialogs alike, so no target is left over for the next one.
    connect(dialog, &QDialog::finished, this, [this] { m_renaming.reset(); });
    m_renameDialog = dialog;
    dialog->open();
}

void SourceEditorView::requestDelete(const QUuid &id)
{
    if (m_deleteDialog)
        return;
    // Holds the target while the box is open, for the handler that runs when it closes.
    m_pendingDelete = id;
    const auto sample = m_store.sample(id);
    auto *box = makeDeleteDialog(
        QStringLiteral("Delete “") + (sample ? sample->name : QStringLiteral("sample")) + QStringLiteral("”?"),
        QStringLiteral("The sample is removed from the library and every set. The recording isn't changed."), this);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return on the freshly opened box cancels, so deleting takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // The clicked button is compared directly, as the result code of a custom button doesn't
        // say which one it was. Cancel and Escape fall through to the reset below.
        if (box->clickedButton() == remove && m_pendingDelete) {
            const QUuid target = *m_pendingDelete;
            if (m_previewPlayer.playingID() == target)
                m_previewPlayer.stop();
            // Cleared before the removal, since the store's change signal runs sync(), which would
            // still look up the sample being removed. Deleting any other sample leaves the range
            // and the sample being adjusted alone.
            if (m_editingID == target) {
                m_editingID.reset();
                m_selection.reset();
            }
            m_store.remove({target});
            // Shows the cleared fields at once, whether or not the removal has already led to a
            // sync().
            sync();
        }
        m_pendingDelete.reset();
    });
    m_deleteDialog = box;
    box->open();
}

} // namespace tarnwick::gui::sources
