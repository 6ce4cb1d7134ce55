/*
 * Builds the editor's control bar and keeps it in step with a state handed in from outside. Clicks
 * and edits leave as signals only; nothing here changes the stored state, so the bar shows a new
 * situation once its owner calls setState or setSource. Both store a copy and run refresh, which
 * writes texts, visibility and enabled states into the widgets and then lets arrange choose one
 * row or two. Resizing goes straight to arrange. Refresh and arrange use the child widgets
 * unchecked, so the constructor builds both rows before the first refresh.
 */
#include "gui/sources/editorcontrols.h"

#include "gui/common/elidedlabel.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/icons.h"
#include "gui/common/displaytext.h"
#include "gui/sources/rangefields.h"
#include "gui/sources/sourceheader.h"
#include "gui/sources/sourcewidgets.h"
#include "library/volcaspec.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace tarnwick::gui::sources {

// The size a stretch of the recording has at the device's sample rate. A part of a frame counts as
// a whole one: 5 frames recorded at twice the device's rate make 2.5, so 3 device frames, times
// the bytes per frame.
qint64 deviceBytes(qint64 frames, double sampleRate)
{
    // Written as a negation so that NaN is caught too, since every comparison with NaN is false.
    // An empty or reversed range gives 0 bytes.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || frames <= 0)
        return 0;
    // The cast comes before the division, and the rounding up comes last, on the device's frames.
    const double deviceFrames = std::ceil(double(frames) / sampleRate * library::VolcaSpec::sampleRate);
    return qint64(deviceFrames) * library::VolcaSpec::bytesPerFrame;
}

// Whether the selection has moved away from the region of the sample being edited. With a region
// of 100 to 200, a selection of 100 to 180 is dirty, and dragging it back to 200 makes it clean
// again.
bool ControlsState::isDirty() const
{
    // With no sample being edited, or one without a region, there is nothing to compare with, so
    // the state is clean.
    if (!editing || !editing->region)
        return false;
    // A cleared selection counts as a change. That test must stay first, because the others read
    // the selection.
    return !selection || selection->start != editing->region->startFrame || selection->end != editing->region->endFrame;
}

EditorControls::EditorControls(const library::SourceAudio &source, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("editorControls"));
    m_rows = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    // The stretch gives the first row the spare width while both rows sit side by side.
    m_rows->addWidget(makeFirstRow(), 1);
    m_rows->addWidget(makeSecondRow());
    refresh();
}

// The play button, the hint and the selection's range and size.
QWidget *EditorControls::makeFirstRow()
{
    auto *firstRow = new QWidget(this);
    auto *row = new QHBoxLayout(firstRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    // The controls start as children of the bar; adding them to a row's layout moves them into
    // that row's widget.
    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setToolTip(QStringLiteral("Play or stop (Space)"));
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    m_play->setFocusPolicy(Qt::TabFocus);
    m_play->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_play, &QPushButton::clicked, this, &EditorControls::playClicked);
    row->addWidget(m_play);

    auto *hint = new ElidedLabel(Qt::ElideRight, this);
    hint->setFullText(
        QStringLiteral("Drag across the waveform to select a region. Click a region bar to adjust its sample."));
    m_hint = hint;
    m_hint->setObjectName(QStringLiteral("hint"));
    makeSecondary(m_hint);
    row->addWidget(m_hint, 1);

    // One container for the fields and the size, so that refresh shows or hides them together and
    // arrange measures them with one size hint.
    m_selectionArea = new QWidget(this);
    auto *area = new QHBoxLayout(m_selectionArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(12);
    m_fields = new RangeFields(m_selectionArea);
    connect(m_fields, &RangeFields::rangeEdited, this, &EditorControls::rangeEdited);
    area->addWidget(m_fields);
    m_size = new QLabel(m_selectionArea);
    m_size->setObjectName(QStringLiteral("deviceSize"));
    m_size->setTextFormat(Qt::PlainText);
    m_size->setFont(monospacedDigits(font()));
    makeSecondary(m_size);
    area->addWidget(m_size);
    // Fixed at its hint width, which arrange counts on; the stretching hint label takes up the
    // slack.
    m_selectionArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_selectionArea);
    // Without the hint, the room left stays at the end of the row.
    row->addStretch(0);

    return firstRow;
}

// Snapping, zooming and the actions on the selection; beside the first row,
// or below it when the bar is too narrow.
QWidget *EditorControls::makeSecondRow()
{
    m_second = new QWidget(this);
    auto *row = new QHBoxLayout(m_second);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // At least 8 points between the selection and the rest.
    row->addSpacing(8);
    // Pushes the controls to the right end when this row has the full width to itself.
    row->addStretch(1);

    m_snap = new QCheckBox(QStringLiteral("Snap to zero crossings"), this);
    m_snap->setObjectName(QStringLiteral("snap"));
    m_snap->setFocusPolicy(Qt::TabFocus);
    m_snap->setToolTip(
        QStringLiteral("Move region edges to the nearest point where the audio crosses zero, to avoid clicks"));
    // This signal also fires when code changes the box, so refresh has to block it.
    connect(m_snap, &QCheckBox::toggled, this, &EditorControls::snapToggled);
    row->addWidget(m_snap);

    row->addWidget(makeZoomGroup());
    addActions(row);
    return m_second;
}

QWidget *EditorControls::makeZoomGroup()
{
    auto *zoom = new QWidget(this);
    auto *group = new QHBoxLayout(zoom);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    const auto zoomButton = [&](const QString &title, const QString &theme, const QString &asset, const QString &help,
                                const char *name) {
        QToolButton *button = toolButton(title, theme, QStringLiteral(":/sources/assets/") + asset, help, zoom);
        button->setObjectName(QLatin1String(name));
        button->setFocusPolicy(Qt::TabFocus);
        group->addWidget(button);
        return button;
    };
    m_zoomOut = zoomButton(QStringLiteral("Zoom Out"), QStringLiteral("zoom-out"), QStringLiteral("zoomout.svg"),
                           QStringLiteral("Zoom out (or scroll down)"), "zoomOut");
    m_zoomIn = zoomButton(QStringLiteral("Zoom In"), QStringLiteral("zoom-in"), QStringLiteral("zoomin.svg"),
                          QStringLiteral("Zoom in (or scroll up, or pinch)"), "zoomIn");
    m_zoomSelection = zoomButton(QStringLiteral("Zoom to Selection"), QStringLiteral("zoom-fit-best"),
                                 QStringLiteral("zoomselection.svg"), QStringLiteral("Zoom to the selection"),
                                 "zoomToSelection");
    // The whole recording across the width: a left-and-right arrow. A theme
    // without that symbol (Adwaita) shows our drawing, never its "actual
    // size" one, which means something else.
    m_showAll = zoomButton(QStringLiteral("Show All"), QStringLiteral("zoom-fit-width"), QStringLiteral("showall.svg"),
                           QStringLiteral("Show the whole recording"), "showAll");
    connect(m_zoomOut, &QToolButton::clicked, this, &EditorControls::zoomOutClicked);
    connect(m_zoomIn, &QToolButton::clicked, this, &EditorControls::zoomInClicked);
    connect(m_zoomSelection, &QToolButton::clicked, this, &EditorControls::zoomToSelectionClicked);
    connect(m_showAll, &QToolButton::clicked, this, &EditorControls::showAllClicked);

    return zoom;
}

// Adds the controls that depend on what is being done. Refresh shows Create when no sample is
// edited, Revert with Update when the edited one has changed, and the "Adjusting" label when it
// hasn't. The second row's widget must already exist, because its size policy is set here.
void EditorControls::addActions(QHBoxLayout *row)
{
    m_create = new QPushButton(QStringLiteral("Create Sample…"), this);
    m_create->setObjectName(QStringLiteral("create"));
    m_create->setDefault(false);
    m_create->setAutoDefault(false);
    m_create->setFocusPolicy(Qt::TabFocus);
    m_create->setToolTip(QStringLiteral("Make a sample from the selection (Return)"));
    connect(m_create, &QPushButton::clicked, this, &EditorControls::createClicked);
    row->addWidget(m_create);

    m_revert = new QPushButton(QStringLiteral("Revert"), this);
    m_revert->setObjectName(QStringLiteral("revert"));
    m_revert->setFocusPolicy(Qt::TabFocus);
    m_revert->setFlat(true);
    connect(m_revert, &QPushButton::clicked, this, &EditorControls::revertClicked);
    row->addWidget(m_revert);

    // Has no text yet: refresh writes it with the sample's name.
    m_update = new QPushButton(this);
    m_update->setObjectName(QStringLiteral("update"));
    m_update->setFocusPolicy(Qt::TabFocus);
    m_update->setToolTip(QStringLiteral("Re-cut this sample from the new region (Return)"));
    connect(m_update, &QPushButton::clicked, this, &EditorControls::updateClicked);
    row->addWidget(m_update);

    m_adjusting = new QLabel(this);
    m_adjusting->setObjectName(QStringLiteral("adjusting"));
    m_adjusting->setTextFormat(Qt::PlainText);
    makeSecondary(m_adjusting);
    row->addWidget(m_adjusting);

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("busy"));
    // An empty range makes the bar show activity without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 8);
    m_busy->setAccessibleName(QStringLiteral("Working"));
    row->addWidget(m_busy);
    // The row may grow but is not squeezed below its hint, so its buttons stay whole.
    m_second->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

    // Prominent buttons: the accent colour, as the window's default action.
    for (QPushButton *button : {m_create, m_update}) {
        QPalette accent = button->palette();
        setEnabledColor(accent, QPalette::Button, accent.color(QPalette::Highlight));
        setEnabledColor(accent, QPalette::ButtonText, accent.color(QPalette::HighlightedText));
        button->setPalette(accent);
    }
}

QLabel *EditorControls::hint() const
{
    return m_hint;
}

// Read from the layout itself, so there is no separate flag to keep in step.
bool EditorControls::isTwoRows() const
{
    return m_rows->direction() == QBoxLayout::TopToBottom;
}

void EditorControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Chooses one row or two by comparing the width with what the controls need. With a play button of
// 80, a selection area of 300 and a second row of 500, that is 80 + 12 + 300 + 12 + 500 = 904: at
// 904 they share a row, at 903 they stack.
void EditorControls::arrange()
{
    // The hint gives way; the fields and the buttons don't.
    constexpr int spacing = 12;
    // Without a selection the hint counts as 160 rather than its full text, since it can be
    // shortened.
    const int first = m_play->sizeHint().width() + spacing
        + (m_state.selection ? m_selectionArea->sizeHint().width() : 160);
    // Hidden buttons don't count in this hint, so the result depends on what refresh has just
    // shown.
    const int needed = first + spacing + m_second->sizeHint().width();
    const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Leaves the layout alone unless the direction really changes, as this runs on every resize.
    if (m_rows->direction() != direction) {
        m_rows->setDirection(direction);
        // Two rows read as one bar: close together.
        m_rows->setSpacing(direction == QBoxLayout::LeftToRight ? 12 : 6);
    }
}

void EditorControls::setSource(const library::SourceAudio &source)
{
    // The new sample rate and frame count affect the range fields and the size text, hence the
    // refresh.
    m_source = source;
    refresh();
}

void EditorControls::setState(const ControlsState &state)
{
    m_state = state;
    refresh();
}

// Writes the whole state into the widgets, whatever they showed before, so it can be repeated
// freely. Arrange comes last because changed texts and visibility change the widths it measures.
void EditorControls::refresh()
{
    const ControlsState &s = m_state;
    const QColor text = palette().color(QPalette::ButtonText);
    // Playing wins over a selection: the button says Stop in either case.
    if (s.isPlaying) {
        m_play->setText(QStringLiteral("Stop"));
        m_play->setIcon(
            symbolIcon(QStringLiteral("media-playback-stop"), QStringLiteral(":/common/assets/stop.svg"), text));
    } else {
        m_play->setText(s.selection ? QStringLiteral("Play Selection") : QStringLiteral("Play"));
        m_play->setIcon(
            symbolIcon(QStringLiteral("media-playback-start"), QStringLiteral(":/common/assets/play.svg"), text));
    }

    // The hint and the selection area take turns; exactly one of them is shown.
    m_hint->setVisible(!s.selection);
    m_selectionArea->setVisible(s.selection.has_value());
    if (s.selection) {
        m_fields->setRange(*s.selection, m_source.sampleRate, m_source.frameCount);
        // The end is exclusive: 100 to 200 is 100 frames.
        m_size->setText(byteCountText(deviceBytes(s.selection->end - s.selection->start, m_source.sampleRate))
                        + QStringLiteral(" on Volca"));
    }

    if (m_snap->isChecked() != s.snap) {
        // Without the blocker, setting the box from the state would be reported as if the user had
        // toggled it.
        const QSignalBlocker quiet(m_snap);
        m_snap->setChecked(s.snap);
    }
    m_zoomSelection->setEnabled(s.selection.has_value());

    const bool editing = s.editing.has_value();
    const bool dirty = s.isDirty();
    m_create->setVisible(!editing);
    // Needs a selection and no work in progress.
    m_create->setEnabled(s.selection && !s.isWorking);
    m_revert->setVisible(editing && dirty);
    m_update->setVisible(editing && dirty);
    m_update->setEnabled(!s.isWorking);
    m_adjusting->setVisible(editing && !dirty);
    if (editing) {
        // A long name is shortened in the middle; the whole name is in the
        // accessible name.
        const QString name = fontMetrics().elidedText(s.editing->name, Qt::ElideMiddle, 220);
        // Both texts are set even though only one of the two widgets is shown, so either is ready
        // when the dirty state flips.
        m_update->setText(QStringLiteral("Update “") + name + QStringLiteral("”"));
        m_update->setAccessibleName(QStringLiteral("Update “") + s.editing->name + QStringLiteral("”"));
        m_adjusting->setText(QStringLiteral("Adjusting “") + name + QStringLiteral("”"));
        m_adjusting->setAccessibleName(QStringLiteral("Adjusting “") + s.editing->name + QStringLiteral("”"));
    }
    m_busy->setVisible(s.isWorking);
    arrange();
}

} // namespace tarnwick::gui::sources
