#pragma once

#include <QHeaderView>

namespace tarnwick::gui {

// A sortable table's column titles, measured as the style draws them: in the
// header's own font, and with room for the sort arrow only in the column the
// table is sorted by. Qt's own measure reserves a square as high as the header
// beside every title, and a bold font's width, which a larger desktop font
// turns into room no column can spare.
//
// A title too long for its section is cut short as the text elide mode says
// (at the right unless set otherwise), as the cells below are: Qt 6's header
// ignores the mode and lets the section's edge cut a letter in half.
class SortHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit SortHeaderView(QWidget *parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;
};

} // namespace tarnwick::gui
