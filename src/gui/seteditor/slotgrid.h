#pragma once

#include "gui/common/edittarget.h"
#include "gui/seteditor/tilebudget.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick::gui::seteditor {

class SlotCell;

// The grid of the 100 tiles, in as many columns of 104 to 160 points (in the
// font in use) as fit, centred. It holds the keyboard focus for the slots (the
// tiles never do) and answers the Edit menu's commands and the Escape, Delete
// and Backspace keys while focused.
class SlotGrid : public QWidget, public EditTarget
{
    Q_OBJECT
public:
    static constexpr int kMinimumColumn = 104;
    static constexpr int kMaximumColumn = 160;
    static constexpr int kSpacing = 8;

    explicit SlotGrid(QWidget *parent = nullptr);
    ~SlotGrid() override;

    void setCells(std::vector<SlotCell *> cells);
    const std::vector<SlotCell *> &cells() const { return m_cells; }
    int columnCount() const { return columnsFor(width()); }
    // What the tiles may spend drawing afresh in one turn.
    TileBudget &drawBudget() { return m_budget; }
    const TileBudget &drawBudget() const { return m_budget; }

    // What the commands and keys do.
    std::function<bool(EditCommand)> onEdit;
    std::function<bool(EditCommand)> editable;
    std::function<void()> onEscape;
    std::function<void()> onDeleteKey;

    bool performEdit(EditCommand command) override;
    bool canEdit(EditCommand command) const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    int columnsFor(int width) const;
    int tileHeight() const;
    void layoutCells();

    std::vector<SlotCell *> m_cells;
    TileBudget m_budget;
};

} // namespace tarnwick::gui::seteditor
