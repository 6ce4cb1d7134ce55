#include "gui/common/sortheaderview.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

namespace tarnwick::gui {

SortHeaderView::SortHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setTextElideMode(Qt::ElideRight);
}

void SortHeaderView::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (textElideMode() == Qt::ElideNone || option->text.isEmpty())
        return;
    // The section as it is painted: the style draws the title in its label
    // room, narrowed by the sort arrow where there is one.
    QStyleOptionHeader section = *option;
    section.rect = orientation() == Qt::Horizontal
                     ? QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), viewport()->height())
                     : QRect(0, sectionViewportPosition(logicalIndex), viewport()->width(), sectionSize(logicalIndex));
    const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
    // A highlighted title is drawn bold.
    QFont font = this->font();
    if (option->state & QStyle::State_On)
        font.setBold(true);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(option->text) > room)
        option->text = metrics.elidedText(option->text, textElideMode(), std::max(room, 0));
}

QSize SortHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    if (!model())
        return {};
    const QVariant given = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (given.isValid())
        return given.toSize();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    option.textAlignment = defaultAlignment();
    QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex)
        return size;
    // The arrow narrows the title's room by what the style keeps beside it,
    // at the header's height.
    const int high = std::max(size.height(), height());
    option.rect = QRect(0, 0, size.width() + 4 * high, high);
    const int plain = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
    option.sortIndicator = QStyleOptionHeader::SortDown;
    const int beside = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
    size.rwidth() += std::max(0, plain - beside);
    return size;
}

} // namespace tarnwick::gui
