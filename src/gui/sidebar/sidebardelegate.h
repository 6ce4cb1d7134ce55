#pragma once

#include <QStyledItemDelegate>

namespace tarnwick::gui::sidebar {

class SidebarView;

// Paints the sidebar's rows: section titles, and for the other rows the
// symbol, the name and the count badge (none for 0).
class SidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SidebarDelegate(SidebarView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The icons are drawn in these colours; call when the palette changed.
    void setColors(const QColor &symbol, const QColor &selected);

    static constexpr int kRowHeight = 26;
    static constexpr int kHeaderHeight = 30;

private:
    QIcon iconFor(int kind) const;

    SidebarView *m_view;
    QColor m_symbol;
    QColor m_selected;
    mutable QHash<int, QIcon> m_icons;
};

} // namespace tarnwick::gui::sidebar
