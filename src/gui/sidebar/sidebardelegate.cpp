/*
 * Draws the sidebar's rows from the model's roles. For a row that is not a header, paint() narrows
 * one rectangle from both ends: the icon takes the left, the badge the right, and the name is
 * elided into what remains. Icons are cached by kind in m_icons, and setColors() empties that
 * cache because the cached icons hold the old colours.
 */
#include "gui/sidebar/sidebardelegate.h"

#include "gui/sidebar/sectionheader.h"
#include "gui/sidebar/sidebaricons.h"
#include "gui/sidebar/sidebarmodel.h"
#include "gui/sidebar/sidebarview.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnwick::gui::sidebar {

namespace {

constexpr int kIconSide = 16;
constexpr int kPadding = 6;
constexpr int kBadgeHeight = 18;
constexpr int kBadgePadding = 7;

} // namespace

SidebarDelegate::SidebarDelegate(SidebarView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

void SidebarDelegate::setColors(const QColor &symbol, const QColor &selected)
{
    m_symbol = symbol;
    m_selected = selected;
    m_icons.clear();
}

QIcon SidebarDelegate::iconFor(int kind) const
{
    auto it = m_icons.find(kind);
    if (it == m_icons.end())
        it = m_icons.insert(kind, sidebarRowIcon(SidebarModel::Kind(kind), m_symbol, m_selected));
    return *it;
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = SidebarModel::Kind(index.data(SidebarModel::KindRole).toInt());
    const int width = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 80;
    // A header in the first row is 6 pixels shorter, 24 instead of 30.
    if (kind == SidebarModel::Kind::header)
        return {width, index.row() == 0 ? kHeaderHeight - 6 : kHeaderHeight};
    // A tall font grows the row: a height of 20 gives 28, while up to 18 the row stays at 26.
    return {width, std::max(kRowHeight, option.fontMetrics.height() + 8)};
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = SidebarModel::Kind(index.data(SidebarModel::KindRole).toInt());
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (kind == SidebarModel::Kind::header) {
        // Folders and Sets show a header widget of their own over the row.
        if (!m_view->indexWidget(index)) {
            painter->setFont(SectionHeader::titleFont(option.font));
            painter->setPen(SectionHeader::titleColor(option.palette));
            const QRect text = option.rect.adjusted(8, 4, -6, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
        }
        painter->restore();
        return;
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QRect rect = option.rect.adjusted(kPadding, 0, -kPadding - 4, 0);

    // Icon.
    const QIcon icon = iconFor(int(kind));
    // QRect's right and bottom edges are inclusive, hence the added 1. In a row 26 high starting
    // at 0 the centre is 12, so the icon covers 5 to 20 with 5 pixels free above and below.
    const QRect iconRect(rect.left(), rect.center().y() - kIconSide / 2 + 1, kIconSide, kIconSide);
    icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    rect.setLeft(iconRect.right() + kPadding + 1);

    // Badge.
    const qint64 count = index.data(SidebarModel::CountRole).toLongLong();
    // A row without a count reads as 0 and gets no badge, so its name may use the full width.
    if (count > 0) {
        QFont badgeFont = option.font;
        badgeFont.setPointSizeF(option.font.pointSizeF() * 0.85);
        const QFontMetrics metrics(badgeFont);
        const QString text = QLocale().toString(count);
        // At least 22 wide, so a single digit still sits in a pill: a text 7 wide would need only
        // 7 + 14 = 21.
        const int width = std::max(metrics.horizontalAdvance(text) + 2 * kBadgePadding, kBadgeHeight + 4);
        const QRect badge(rect.right() - width + 1, rect.center().y() - kBadgeHeight / 2 + 1, width, kBadgeHeight);
        // Fill and number are faded from the row's text colour, so the badge suits both selected
        // and plain rows.
        QColor fill = textColor;
        fill.setAlphaF(selected ? 0.22 : 0.09);
        QPainterPath pill;
        pill.addRoundedRect(badge, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        painter->fillPath(pill, fill);
        QColor badgeText = textColor;
        if (!selected)
            badgeText.setAlphaF(0.7);
        painter->setPen(badgeText);
        painter->setFont(badgeFont);
        painter->drawText(badge, Qt::AlignCenter, text);
        rect.setRight(badge.left() - kPadding);
    }

    // Name.
    painter->setFont(option.font);
    painter->setPen(textColor);
    // Elided last, since the width left for the name is known only after the badge has taken its
    // share.
    const QString elided = option.fontMetrics.elidedText(title, Qt::ElideRight, rect.width());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

} // namespace tarnwick::gui::sidebar
