#pragma once

#include <QHeaderView>

namespace tarnwick::gui {

// A sortable table's column titles, measured as the style draws them: in the
// header's own font, and with room for the sort arrow only in the column the
// table is sorted by. Qt's own measure reserves a square as high as the header
// beside every title, and a bold font's width, which a larger desktop font
// turns into room no column can spare.
class SortHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit SortHeaderView(QWidget *parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

} // namespace tarnwick::gui
