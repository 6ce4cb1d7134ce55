#pragma once

#include "gui/common/edittarget.h"
#include "gui/samples/celltextmeasure.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUuid>

namespace tarnwick::gui::samples {

class SampleTableModel;

// Paints the play symbol and the waveform strip of the sample rows, so no
// row needs widgets of its own; a click on the play symbol asks for the
// row's preview.
//
// The texts look as the style draws them, but what the style works out for
// every cell at every paint (laying the text out, shaping it, cutting it
// short) is kept per text, width and font: a repaint only draws.
class SampleCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The kept layouts are dropped: the style or the screen changed what a
    // text looks like beyond its font and width.
    void forgetLayouts() const;

Q_SIGNALS:
    void playClicked(int row);

private:
    struct LayoutKey
    {
        QString text;
        int width = 0;
        // Alignment, direction and elide mode.
        int flags = 0;
        bool operator==(const LayoutKey &) const = default;
        friend size_t qHash(const LayoutKey &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.text, key.width, key.flags);
        }
    };
    struct Layout
    {
        // The text, cut short where it doesn't fit, laid out in its width.
        QStaticText text;
        // The height the style centres: the whole text's lines.
        int height = 0;
    };

    // Draws the cell's one-line text as the style does, from a kept layout.
    void paintText(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                   Qt::Alignment alignment, const QColor &color) const;
    // The cell the style's whole way, text and all.
    void paintStyled(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable QCache<LayoutKey, Layout> m_layouts{2048};
    // What every kept layout was made with.
    mutable QFont m_layoutFont;
    mutable qreal m_layoutRatio = 0;
    mutable const QStyle *m_layoutStyle = nullptr;
};

// The multi-selection table of samples: sorting by the sortable columns,
// dragging rows out (their ids, and their files for other applications),
// the delete key (Delete, Backspace and the Edit menu's Delete alike),
// double-click and the row context menu.
class SampleTableView : public QTableView, public EditTarget
{
    Q_OBJECT
public:
    explicit SampleTableView(QWidget *parent = nullptr);

    void setSampleModel(SampleTableModel *model);

    // The ids of the selected rows, in row order.
    std::vector<QUuid> selectedIDs() const;
    // Selects exactly the shown rows of these samples, without notifying
    // selectionEdited(); the current row stays on its sample when shown.
    void selectIDs(const QSet<QUuid> &ids);

    // The samples a context menu on `row` acts on: the selection when the
    // row is selected, else the row alone.
    QSet<QUuid> menuTargets(int row) const;

    // The name the drag image of the selected rows shows: the sample of the
    // row the drag starts on, else the first selected one.
    QString dragName() const;
    // The name of the row's sample; empty for no row.
    QString sampleName(int row) const;

    // Where the widths the user gives columns are kept, by column, for every
    // sample table from then on.
    static constexpr const char *kColumnWidthsKey = "sampleTable.columnWidths";
    // The width a column takes unless the user set one: numbers, dates and
    // formats never cut off; the others at their ideal width, which the
    // table may narrow towards their minimum to keep room for names, and
    // narrows the tags and folder to what the listed rows show of them.
    int defaultColumnWidth(int column) const;
    // How wide the table must be to show every column without scrolling
    // sideways: the name at its minimum, the waveform, tags and folder at
    // theirs unless the user set them, the others as they are, and the
    // table's own frame and scroll bar.
    int widthWithoutScrolling() const { return m_widthWithoutScrolling; }
    // How wide the table must be to show every text of the rows it lists
    // whole: the name, tags and folder as wide as their widest listed text
    // (the name at least at its minimum, the tags and folder at their titles,
    // or as the user set them), the others as they are, and the table's own
    // frame and room for its scroll bar. It follows what the table lists, the font and the
    // widths the user set; never the scroll position.
    int widthShowingEveryText() const { return m_widthShowingEveryText; }
    // How the cells' texts are measured: the font in use and the style's
    // margins.
    CellTextMeasure cellMeasure() const;

    bool performEdit(EditCommand command) override;
    bool canEdit(EditCommand command) const override;

    // As a new table: nothing selected, no current row, scrolled to the top.
    void startOver();
    // Scrolls up or down as little as shows the whole row, and not at all
    // while it shows.
    void keepRowInView(int row);

Q_SIGNALS:
    // The user changed the selection.
    void selectionEdited(const QSet<QUuid> &ids);
    void deleteRequested();
    void previewRequested(const QUuid &id);
    void contextMenuRequested(const QSet<QUuid> &ids, const QPoint &globalPos);
    void widthWithoutScrollingChanged();
    void widthShowingEveryTextChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void headerClicked(int section);
    // Sets every column's width for the room there is and the listed rows:
    // the name, tags and folder that cut a text get room before any of them
    // keeps width its texts don't need; the name takes what the others leave
    // and never goes below its minimum (the table then scrolls sideways).
    void layOutColumns();
    void columnResized(int column, int newSize);
    // The widest of these texts in a cell of the table, or the header's title.
    // The column widths the user set, as kept in the settings.
    void takeRememberedWidths();
    int fittingWidth(int column, const QStringList &texts) const;
    // The column's ideal width in the font in use.
    int idealWidth(int column) const;
    // The least width the table narrows the column to for want of room, in
    // the font in use.
    int leastWidth(int column) const;
    // The width that shows the column's title whole, without a sort arrow.
    int titleWidth(int column) const;

    SampleTableModel *m_model = nullptr;
    SampleCellDelegate *m_delegate = nullptr;
    bool m_restoring = false;
    // Set while the table sizes its own columns, so only the user's resizing
    // is remembered.
    bool m_layingOut = false;
    // Widths the user gave, by column.
    QHash<int, int> m_userWidths;
    // The count of widths set in any table when this one last read them.
    quint64 m_widthsTaken = 0;
    // The sample of the current row, put back when the rows are rebuilt.
    QUuid m_currentID;
    int m_widthWithoutScrolling = 0;
    int m_widthShowingEveryText = 0;
};

} // namespace tarnwick::gui::samples
