#include "gui/samples/sampletableview.h"

#include "common/referencedate.h"
#include "gui/common/accent.h"
#include "gui/common/displaytext.h"
#include "gui/common/dragimage.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "gui/common/primaryaction.h"
#include "gui/common/sortheaderview.h"
#include "gui/common/waveformview.h"
#include "gui/samples/sampletablemodel.h"
#include "library/format.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionHeader>
#include <QTextLayout>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace tarnwick::gui::samples {

namespace {

// Counts the widths users have set in any table (GUI thread only): a kept
// table reads the settings again only when another has set one meanwhile.
quint64 g_widthsSet = 0;

constexpr int kRowHeight = 26;
constexpr int kWaveformHeight = 20;
constexpr int kPlaySymbol = 12;

using M = SampleTableModel;

struct ColumnRule
{
    // The column's name among the remembered widths.
    const char *key;
    int minimum;
    int ideal;
    // Numbers, dates and formats: as wide as their longest text, never cut.
    bool fitsText;
};

// By column, in the model's order.
constexpr std::array<ColumnRule, M::columnCount_> kColumns{{
    {"play", 24, 24, false},
    {"waveform", 70, 110, false},
    {"name", 140, 200, false},
    {"tags", 60, 120, false},
    {"folder", 60, 120, false},
    {"length", 55, 65, true},
    {"format", 80, 105, true},
    {"onVolca", 60, 75, true},
    {"added", 75, 95, true},
}};

// The longest texts a fitted column shows for any sample worth keeping.
QStringList longestTexts(int column)
{
    QStringList texts;
    switch (column) {
    case M::lengthColumn:
        for (const double seconds : {59.99, 5999.9})
            texts << library::Format::duration(seconds);
        break;
    case M::formatColumn:
        for (const double rate : {88200.0, 192000.0}) {
            library::Sample sample;
            sample.sampleRate = rate;
            sample.channels = 2;
            texts << sample.formatDescription();
        }
        break;
    case M::onVolcaColumn:
        for (const qint64 bytes : {qint64(999), qint64(888'000), qint64(88'888'888), qint64(8'888'888'888)})
            texts << byteCountText(bytes);
        break;
    case M::addedColumn:
        // Month names differ in length; the day takes two digits.
        for (int month = 1; month <= 12; ++month)
            texts << abbreviatedDateText(
                common::referenceSeconds(QDateTime(QDate(2026, month, 28), QTime(12, 0), QTimeZone::utc())));
        break;
    default:
        break;
    }
    return texts;
}

QRect playSymbolRect(const QRect &cell)
{
    return QRect(cell.center().x() - kPlaySymbol / 2 + 1, cell.center().y() - kPlaySymbol / 2 + 1, kPlaySymbol,
                 kPlaySymbol);
}

} // namespace

void SampleCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SampleTableModel *>(index.model());
    const int column = index.column();
    const bool textColumn = column != SampleTableModel::playColumn && column != SampleTableModel::waveformColumn;
    // The current cell (its focus frame is drawn after the text) and wrapped
    // text go the style's whole way; they are never more than a few.
    if (!model || (textColumn && (option.state & QStyle::State_HasFocus))
        || (option.features & QStyleOptionViewItem::WrapText)) {
        paintStyled(painter, option, index);
        return;
    }
    QString text;
    if (textColumn) {
        text = model->cellText(index.row(), column);
        // Line breaks and length variants make several lines or texts.
        const bool oneLine = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
            return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                || c == QChar(0x9c);
        });
        if (!oneLine) {
            paintStyled(painter, option, index);
            return;
        }
    }

    // The row's background and selection as the style draws it, no text; the
    // model's cells have no font, brush, icon or check of their own.
    QStyleOptionViewItem background = option;
    background.index = index;
    background.styleObject = nullptr;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    if (textColumn) {
        if (text.isEmpty())
            return;
        QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        // Secondary text in the placeholder colour, white on the highlight.
        const QColor color = selected ? option.palette.color(group, QPalette::HighlightedText)
                           : SampleTableModel::isSecondary(column)
                               ? QApplication::palette().brush(QPalette::PlaceholderText).color()
                               : option.palette.color(group, QPalette::Text);
        paintText(painter, option, text, SampleTableModel::cellAlignment(column), color);
        return;
    }

    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (column == SampleTableModel::playColumn) {
        const bool playing = model->isPlaying(index.row());
        const QColor color = selected ? option.palette.color(group, QPalette::HighlightedText)
                                      : option.palette.color(group, QPalette::Text);
        // Our own symbol, tinted, so it turns white on the highlighted row.
        const QString symbol = playing ? QStringLiteral(":/common/assets/stop.svg") : QStringLiteral(":/common/assets/play.svg");
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(playSymbolRect(option.rect),
                            tintedSymbol(symbol, QSize(kPlaySymbol, kPlaySymbol), color, ratio));
        return;
    }
    const library::Sample *sample = model->sampleAt(index.row());
    if (!sample)
        return;
    QRectF strip = QRectF(option.rect).adjusted(4, 0, -4, 0);
    strip.setTop(option.rect.center().y() - kWaveformHeight / 2.0 + 0.5);
    strip.setHeight(kWaveformHeight);
    // On the highlighted row the bars are white, or dark on a pale selection.
    const QColor color = selected ? selectedRowAccentColor(option.palette, group) : rowAccentColor(option.palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintCachedWaveform(painter, strip, sample->peaks, color);
    painter->restore();
}

void SampleCellDelegate::paintStyled(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Secondary text stays readable on the selected row's highlight.
    if (opt.state & QStyle::State_Selected)
        opt.palette.setColor(QPalette::PlaceholderText, opt.palette.color(QPalette::HighlightedText));
    QStyledItemDelegate::paint(painter, opt, index);
}

void SampleCellDelegate::paintText(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                                   Qt::Alignment alignment, const QColor &color) const
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (option.font != m_layoutFont || ratio != m_layoutRatio || style != m_layoutStyle) {
        forgetLayouts();
        m_layoutFont = option.font;
        m_layoutRatio = ratio;
        m_layoutStyle = style;
    }
    // The style's text rectangle: the whole cell, less its margins.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    const LayoutKey key{text, textRect.width(),
                        int(alignment) | int(option.direction) << 16 | int(option.textElideMode) << 20};
    const Layout *layout = m_layouts.object(key);
    if (!layout) {
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(option.direction);
        textOption.setAlignment(QStyle::visualAlignment(option.direction, alignment));
        // Measured as the style measures it, cut short where it is too wide.
        QTextLayout measure(text, option.font);
        measure.setTextOption(textOption);
        measure.beginLayout();
        QTextLine line = measure.createLine();
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
        measure.endLayout();
        auto *made = new Layout;
        made->height = measure.boundingRect().size().toSize().height();
        made->text.setTextFormat(Qt::PlainText);
        made->text.setTextOption(textOption);
        made->text.setTextWidth(textRect.width());
        made->text.setText(line.naturalTextWidth() > textRect.width()
                               ? QFontMetrics(option.font).elidedText(text, option.textElideMode, textRect.width())
                               : text);
        m_layouts.insert(key, made);
        layout = made;
    }
    // Centred as the style centres it.
    QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, alignment & Qt::AlignVertical_Mask,
                                       QSize(textRect.width(), layout->height), textRect);
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(color);
    painter->setFont(option.font);
    painter->drawStaticText(QPointF(textRect.left(), placed.top()), layout->text);
    painter->restore();
}

void SampleCellDelegate::forgetLayouts() const
{
    m_layouts.clear();
}

bool SampleCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (index.column() == SampleTableModel::playColumn && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            Q_EMIT playClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SampleTableView::SampleTableView(QWidget *parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("sampleTable"));
    setAccessibleName(QStringLiteral("Samples"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One Tab stop, as every desktop's lists: the arrows move within it.
    setTabKeyNavigation(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalHeader(new SortHeaderView(this));
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &SampleTableView::headerClicked);
    // The sorted column's title alone has the arrow beside it.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &SampleTableView::layOutColumns);

    m_delegate = new SampleCellDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &SampleCellDelegate::playClicked, this, [this](int row) {
        if (m_model)
            if (const QUuid id = m_model->idAt(row); !id.isNull())
                Q_EMIT previewRequested(id);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The play symbol's own click already toggled the preview.
        if (m_model && index.isValid() && index.column() != SampleTableModel::playColumn)
            Q_EMIT previewRequested(m_model->idAt(index.row()));
    });
}

void SampleTableView::setSampleModel(SampleTableModel *model)
{
    m_model = model;
    {
        const QScopedValueRollback guard(m_layingOut, true);
        setModel(model);
        horizontalHeader()->setSectionResizeMode(M::playColumn, QHeaderView::Fixed);
    }
    takeRememberedWidths();
    // The font the table shows is the polished one (a desktop may give item
    // views a font of their own): measured with another, a large scope's
    // names would be measured twice.
    ensurePolished();
    model->setCellMeasure(cellMeasure());
    layOutColumns();
    QHeaderView *header = horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { columnResized(column, newSize); });
    header->setSortIndicator(model->sortColumn(), model->sortOrder());
    connect(model, &SampleTableModel::rowsRebuilt, this, [this] {
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    });
    // Other rows listed or other texts: the columns fit them again. Scrolling
    // lists no other rows, so it moves no column.
    connect(model, &SampleTableModel::listedTextsChanged, this, &SampleTableView::layOutColumns);
}

CellTextMeasure SampleTableView::cellMeasure() const
{
    // The style's margins around a cell's text, taken from one text: they
    // are the same for every text of the font.
    CellTextMeasure measure{font(), 0};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Name");
    const int styled = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    measure.margins = std::max(0, styled - measure.width(option.text));
    return measure;
}

void SampleTableView::takeRememberedWidths()
{
    m_widthsTaken = g_widthsSet;
    const QVariantMap remembered = QSettings().value(QLatin1String(kColumnWidthsKey)).toMap();
    for (int column = 0; column < M::columnCount_; ++column) {
        if (column == M::playColumn || column == M::nameColumn)
            continue;
        const int width = remembered.value(QLatin1String(kColumns[size_t(column)].key)).toInt();
        if (width > 0)
            m_userWidths.insert(column, width);
    }
}

int SampleTableView::fittingWidth(int column, const QStringList &texts) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    int width = horizontalHeader()->sectionSizeHint(column);
    for (const QString &text : texts) {
        option.text = text;
        width = std::max(width, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width());
    }
    return width;
}

int SampleTableView::titleWidth(int column) const
{
    const QHeaderView *header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    option.textAlignment = header->defaultAlignment();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

int SampleTableView::idealWidth(int column) const
{
    // The name, tags and folder show text: their ideal widths are the
    // design's points in the font in use. The symbols and waveforms keep
    // theirs, unless the waveform's least width is larger.
    const int ideal = kColumns[size_t(column)].ideal;
    const bool text = column == M::nameColumn || column == M::tagsColumn || column == M::folderColumn;
    return text ? fontPoints(ideal, font()) : std::max(ideal, leastWidth(column));
}

int SampleTableView::leastWidth(int column) const
{
    // The waveform, tags and folder give up room for the name down to the
    // design's least width, which a larger font widens as far as their
    // titles need, up to the design's points in the font in use: a title
    // cut short beside the name is cut at a letter's end with an ellipsis
    // only where even that is too narrow. The name's own least width is
    // where the table starts to scroll sideways, and stays.
    const int least = kColumns[size_t(column)].minimum;
    if (column != M::waveformColumn && column != M::tagsColumn && column != M::folderColumn)
        return least;
    return std::max(least, std::min(fontPoints(least, font()), titleWidth(column)));
}

int SampleTableView::defaultColumnWidth(int column) const
{
    const ColumnRule &rule = kColumns[size_t(column)];
    if (!rule.fitsText)
        return idealWidth(column);
    return std::max(rule.ideal, fittingWidth(column, longestTexts(column)));
}


void SampleTableView::layOutColumns()
{
    if (!m_model)
        return;
    const QScopedValueRollback guard(m_layingOut, true);
    QHeaderView *header = horizontalHeader();
    std::array<int, M::columnCount_> widths{};
    // What the listed rows show of the name, tags and folder, whole.
    std::array<int, M::columnCount_> wanted{};
    for (const int column : {int(M::nameColumn), int(M::tagsColumn), int(M::folderColumn)})
        wanted[size_t(column)] = m_model->listedWidest(column);
    int others = 0;
    for (int column = 0; column < M::columnCount_; ++column) {
        if (column == M::nameColumn)
            continue;
        widths[size_t(column)] = m_userWidths.value(column, defaultColumnWidth(column));
        others += widths[size_t(column)];
    }
    // Short of room, the waveform, tags and folder give up width before the
    // name goes below what its listed rows show, up to its ideal width:
    // first down to what shows their titles whole, then, where the name would
    // go below its minimum, down to their own minimum. Widths the user set
    // stay.
    const int nameLeast = leastWidth(M::nameColumn);
    const int nameClaim = std::clamp(wanted[M::nameColumn], nameLeast, idealWidth(M::nameColumn));
    std::vector<int> giving;
    std::array<int, M::columnCount_> titled{};
    int least = others + nameLeast + width() - viewport()->width();
    for (const int column : {int(M::waveformColumn), int(M::tagsColumn), int(M::folderColumn)}) {
        if (m_userWidths.contains(column))
            continue;
        giving.push_back(column);
        titled[size_t(column)] =
            std::clamp(titleWidth(column), leastWidth(column), widths[size_t(column)]);
        least -= widths[size_t(column)] - titled[size_t(column)];
        // The tags and folder keep no width the listed rows don't need.
        if (column != M::waveformColumn) {
            const int shown = std::clamp(wanted[size_t(column)], titled[size_t(column)], widths[size_t(column)]);
            others -= widths[size_t(column)] - shown;
            widths[size_t(column)] = shown;
        }
    }
    // Every listed text shows whole where the table is as wide as the columns
    // it has before giving any up, the name, tags and folder as wide as their
    // texts (the name at least at its minimum, the others at their titles'),
    // and its frame and scroll bar: room for the bar is kept whether it shows
    // or not, so its coming and going with the rows moves nothing else.
    int every = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    for (int column = 0; column < M::columnCount_; ++column) {
        const bool fitted = (column == M::tagsColumn || column == M::folderColumn) && !m_userWidths.contains(column);
        every += column == M::nameColumn ? std::max(wanted[M::nameColumn], nameLeast)
               : fitted                  ? std::max(wanted[size_t(column)], titled[size_t(column)])
                                         : m_userWidths.value(column, defaultColumnWidth(column));
    }
    const auto give = [&](int needed, const auto &floorOf) {
        int spare = 0;
        for (const int column : giving)
            spare += std::max(0, widths[size_t(column)] - floorOf(column));
        const int taken = std::min(needed, spare);
        if (taken <= 0)
            return;
        int left = taken;
        for (size_t i = 0; i < giving.size(); ++i) {
            const int column = giving[i];
            const int own = std::max(0, widths[size_t(column)] - floorOf(column));
            const int cut = i + 1 == giving.size() ? std::min(left, own) : own * taken / spare;
            widths[size_t(column)] -= cut;
            others -= cut;
            left -= cut;
        }
    };
    give(nameClaim - (viewport()->width() - others), [&](int column) { return titled[size_t(column)]; });
    give(nameLeast - (viewport()->width() - others), [&](int column) { return leastWidth(column); });
    // Still short, the format, the longest of the texts and the one read
    // least, is cut short towards its minimum where that keeps every column
    // in view; where the table scrolls sideways all the same it stays whole.
    if (const int lacking = nameLeast - (viewport()->width() - others);
        lacking > 0 && !m_userWidths.contains(M::formatColumn)) {
        int &format = widths[M::formatColumn];
        if (format - std::max(kColumns[M::formatColumn].minimum, titleWidth(M::formatColumn)) >= lacking) {
            format -= lacking;
            others -= lacking;
        }
    }
    // Room to spare goes to the name, tags and folder that cut a listed text,
    // each as far as its texts show whole and in proportion to what it
    // lacks, before any of them keeps width its texts don't need; the name
    // takes the rest.
    if (const int spare = viewport()->width() - others - nameClaim; spare > 0) {
        std::vector<int> growing;
        int lacking = std::max(0, wanted[M::nameColumn] - nameClaim);
        for (const int column : {int(M::tagsColumn), int(M::folderColumn)})
            if (!m_userWidths.contains(column) && wanted[size_t(column)] > widths[size_t(column)]) {
                growing.push_back(column);
                lacking += wanted[size_t(column)] - widths[size_t(column)];
            }
        const int given = std::min(spare, lacking);
        for (const int column : growing) {
            const int grown =
                int(qint64(wanted[size_t(column)] - widths[size_t(column)]) * given / std::max(lacking, 1));
            widths[size_t(column)] += grown;
            others += grown;
        }
    }
    for (int column = 0; column < M::columnCount_; ++column)
        if (column != M::nameColumn && header->sectionSize(column) != widths[size_t(column)])
            header->resizeSection(column, widths[size_t(column)]);
    // The name takes the room the others leave, and cuts long names short;
    // below its minimum the table scrolls sideways instead.
    const bool roomy = viewport()->width() - others >= nameLeast;
    const auto mode = roomy ? QHeaderView::Stretch : QHeaderView::Interactive;
    if (header->sectionResizeMode(M::nameColumn) != mode)
        header->setSectionResizeMode(M::nameColumn, mode);
    if (!roomy && header->sectionSize(M::nameColumn) != nameLeast)
        header->resizeSection(M::nameColumn, nameLeast);
    if (least != m_widthWithoutScrolling) {
        m_widthWithoutScrolling = least;
        Q_EMIT widthWithoutScrollingChanged();
    }
    if (every != m_widthShowingEveryText) {
        m_widthShowingEveryText = every;
        Q_EMIT widthShowingEveryTextChanged();
    }
}

void SampleTableView::keepRowInView(int row)
{
    // As scrollTo() with EnsureVisible does, up or down only: the columns
    // stay where the user scrolled them sideways.
    const int top = rowViewportPosition(row);
    const int below = top + rowHeight(row) - viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    if (top < 0)
        bar->setValue(bar->value() + top);
    else if (below > 0)
        bar->setValue(bar->value() + std::min(top, below));
}

void SampleTableView::columnResized(int column, int newSize)
{
    if (m_layingOut || !m_model || column == M::playColumn || column == M::nameColumn)
        return;
    m_userWidths.insert(column, newSize);
    QSettings settings;
    QVariantMap remembered = settings.value(QLatin1String(kColumnWidthsKey)).toMap();
    remembered.insert(QLatin1String(kColumns[size_t(column)].key), newSize);
    settings.setValue(QLatin1String(kColumnWidthsKey), remembered);
    m_widthsTaken = ++g_widthsSet;
    layOutColumns();
}

void SampleTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_delegate->forgetLayouts();
        // The texts' widths changed with it.
        if (m_model)
            m_model->setCellMeasure(cellMeasure());
        layOutColumns();
        // The header takes the new font after the table: its titles' widths
        // are taken again once it has.
        QMetaObject::invokeMethod(this, &SampleTableView::layOutColumns, Qt::QueuedConnection);
    }
}

void SampleTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    layOutColumns();
}

void SampleTableView::headerClicked(int section)
{
    if (!m_model)
        return;
    if (!SampleTableModel::isSortable(section)) {
        // Columns that don't sort leave the sort as it was.
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
        return;
    }
    Qt::SortOrder order = Qt::AscendingOrder;
    if (section == m_model->sortColumn())
        order = m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sort(section, order);
    horizontalHeader()->setSortIndicator(section, order);
}

std::vector<QUuid> SampleTableView::selectedIDs() const
{
    std::vector<QUuid> ids;
    if (!m_model)
        return ids;
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ids.reserve(rows.size());
    for (const int row : rows)
        ids.push_back(m_model->idAt(row));
    return ids;
}

void SampleTableView::selectIDs(const QSet<QUuid> &ids)
{
    if (!m_model)
        return;
    std::vector<int> rows;
    rows.reserve(size_t(ids.size()));
    for (const QUuid &id : ids)
        if (const int row = m_model->rowOf(id); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int last = m_model->columnCount() - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(m_model->index(rows[i], 0), m_model->index(rows[j], last)));
        i = j + 1;
    }
    m_restoring = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const int row = m_currentID.isNull() ? -1 : m_model->rowOf(m_currentID); row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row, SampleTableModel::nameColumn),
                                          QItemSelectionModel::NoUpdate);
    m_restoring = false;
}

QSet<QUuid> SampleTableView::menuTargets(int row) const
{
    if (!m_model || row < 0)
        return {};
    if (selectionModel()->isRowSelected(row, QModelIndex())) {
        const std::vector<QUuid> ids = selectedIDs();
        return QSet<QUuid>(ids.begin(), ids.end());
    }
    return {m_model->idAt(row)};
}

void SampleTableView::startOver()
{
    m_currentID = QUuid();
    if (selectionModel())
        selectionModel()->clear();
    // A kept screen takes up the widths the user set on another meanwhile.
    if (m_widthsTaken != g_widthsSet) {
        takeRememberedWidths();
        layOutColumns();
    }
    scrollToTop();
    horizontalScrollBar()->setValue(0);
}

void SampleTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (m_restoring || !m_model)
        return;
    const std::vector<QUuid> ids = selectedIDs();
    Q_EMIT selectionEdited(QSet<QUuid>(ids.begin(), ids.end()));
}

void SampleTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_restoring && m_model && current.isValid())
        m_currentID = m_model->idAt(current.row());
}

QString SampleTableView::sampleName(int row) const
{
    const library::Sample *sample = m_model && row >= 0 ? m_model->sampleAt(row) : nullptr;
    return sample ? sample->name : QString();
}

QString SampleTableView::dragName() const
{
    return sampleName(dragLeadRow(*this));
}

void SampleTableView::startDrag(Qt::DropActions supportedActions)
{
    // The base class would carry a picture of the whole rows, wider than the
    // sidebar and centred on the pointer.
    if (m_model)
        startRowDrag(*this, supportedActions, [this](int row) { return sampleName(row); });
}

bool SampleTableView::performEdit(EditCommand command)
{
    if (command == EditCommand::deleteSelection) {
        Q_EMIT deleteRequested();
        return true;
    }
    return itemview::performEdit(*this, command);
}

bool SampleTableView::canEdit(EditCommand command) const
{
    return itemview::canEdit(*this, command);
}

void SampleTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        Q_EMIT deleteRequested();
        event->accept();
        return;
    }
    if (isPrimaryActionKey(event)) {
        // Return previews as a double-click does.
        if (const int row = primaryActionRow(this); m_model && row >= 0)
            Q_EMIT previewRequested(m_model->idAt(row));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void SampleTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const QSet<QUuid> ids = menuTargets(index.row());
    if (!ids.isEmpty())
        Q_EMIT contextMenuRequested(ids, event->globalPos());
}

} // namespace tarnwick::gui::samples
