#include "gui/common/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace tarnwick::gui {

namespace {

class LabelledComboBox : public QAccessibleWidget
{
public:
    explicit LabelledComboBox(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        // The name: the accessible name, else the buddy label's text.
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    // The list that pops up, as Qt's own drop-down interface gives it.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && combo()->view() ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && combo()->view() && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return {showMenuAction(), pressAction()};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction() || actionName == pressAction()) {
            if (combo()->view() && combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        }
    }
};

QAccessibleInterface *labelledComboBoxes(QObject *object)
{
    auto *combo = qobject_cast<QComboBox *>(object);
    if (!combo || combo->isEditable())
        return nullptr;
    return new LabelledComboBox(combo);
}

constexpr char kExposeIndexWidgets[] = "tarnwickExposeIndexWidgets";

// A view's cells are seen only while the view is, and one is focused only
// while the view has the keyboard focus. Qt's own cells go by the view's
// place and current index alone, so that a view kept hidden behind another
// screen would go on telling screen readers that one of its cells is shown
// and focused.
QAccessible::State seenThrough(QAccessible::State state, const QAbstractItemView *view)
{
    if (!view || !view->isVisible()) {
        state.invisible = true;
        state.focused = false;
    } else if (!view->hasFocus()) {
        state.focused = false;
    }
    return state;
}

// One of Qt's cells (or header cells), with its state told as above;
// everything else is Qt's. Qt drops its cells' interfaces as the model
// changes, so the cell is looked up by its id at every call.
class ViewCell : public QAccessibleInterface
{
public:
    ViewCell(QAbstractItemView *view, QAccessible::Id innerId)
        : m_view(view)
        , m_innerId(innerId)
    {
    }

    QAccessibleInterface *inner() const { return QAccessible::accessibleInterface(m_innerId); }

    bool isValid() const override
    {
        const QAccessibleInterface *cell = inner();
        return m_view && cell && cell->isValid();
    }
    QObject *object() const override { return call<QObject *>(&QAccessibleInterface::object, nullptr); }
    QWindow *window() const override { return call<QWindow *>(&QAccessibleInterface::window, nullptr); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        const QAccessibleInterface *cell = inner();
        return cell ? cell->relations(match) : QList<QPair<QAccessibleInterface *, QAccessible::Relation>>();
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QAccessibleInterface *cell = inner();
        return cell ? cell->childAt(x, y) : nullptr;
    }
    QAccessibleInterface *parent() const override { return call<QAccessibleInterface *>(&QAccessibleInterface::parent, nullptr); }
    QAccessibleInterface *child(int index) const override
    {
        const QAccessibleInterface *cell = inner();
        return cell ? cell->child(index) : nullptr;
    }
    int childCount() const override { return call(&QAccessibleInterface::childCount, 0); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessibleInterface *cell = inner();
        return cell ? cell->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QAccessibleInterface *cell = inner();
        return cell ? cell->text(t) : QString();
    }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (QAccessibleInterface *cell = inner())
            cell->setText(t, text);
    }
    QRect rect() const override { return call(&QAccessibleInterface::rect, QRect()); }
    QAccessible::Role role() const override { return call(&QAccessibleInterface::role, QAccessible::NoRole); }
    QAccessible::State state() const override
    {
        const QAccessibleInterface *cell = inner();
        if (!cell) {
            QAccessible::State gone;
            gone.invisible = true;
            return gone;
        }
        return seenThrough(cell->state(), m_view);
    }
    QColor foregroundColor() const override { return call(&QAccessibleInterface::foregroundColor, QColor()); }
    QColor backgroundColor() const override { return call(&QAccessibleInterface::backgroundColor, QColor()); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface *cell = inner();
        return cell ? cell->interface_cast(type) : nullptr;
    }

private:
    template <typename Result>
    Result call(Result (QAccessibleInterface::*member)() const, Result gone) const
    {
        const QAccessibleInterface *cell = inner();
        return cell ? (cell->*member)() : gone;
    }

    QPointer<QAbstractItemView> m_view;
    QAccessible::Id m_innerId;
};

// Qt's own interface for a list, table or tree view, with its cells as
// ViewCells, no focused cell and no cell under the pointer while the view is
// hidden or unfocused, and, for a view that asked for it, the viewport as one
// more child after the cells: the viewport's interface lists the widgets
// placed on the rows, and names the view as its parent, so the tree stays
// consistent both ways. Everything else is Qt's.
class ItemViewInterface : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    ItemViewInterface(QAbstractItemView *view, QAccessibleInterface *inner)
        : m_view(view)
        , m_inner(inner)
        , m_innerId(QAccessible::uniqueId(inner))
    {
    }

    // Qt keeps its interface in its cache under an id of its own; it goes
    // with ours, as Qt's tables drop their cells' interfaces, and so do the
    // cells made here.
    ~ItemViewInterface() override
    {
        for (const QAccessible::Id cell : std::as_const(m_cells))
            if (QAccessible::accessibleInterface(cell))
                QAccessible::deleteAccessibleInterface(cell);
        QAccessible::deleteAccessibleInterface(m_innerId);
    }

    bool isValid() const override { return m_view && m_inner->isValid(); }
    QObject *object() const override { return m_inner->object(); }
    QWindow *window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override
    {
        const QAbstractItemView *view = m_view.data();
        if (!view || !view->isVisible() || !view->hasFocus())
            return nullptr;
        return cell(m_inner->focusChild());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QAbstractItemView *view = m_view.data();
        if (!view || !view->isVisible())
            return nullptr;
        if (QAccessibleInterface *port = viewport(); port && port->childAt(x, y))
            return port;
        return cell(m_inner->childAt(x, y));
    }
    QAccessibleInterface *parent() const override { return m_inner->parent(); }
    QAccessibleInterface *child(int index) const override
    {
        const int cells = m_inner->childCount();
        if (index < cells)
            return cell(m_inner->child(index));
        return index == cells ? viewport() : nullptr;
    }
    int childCount() const override { return m_inner->childCount() + (viewport() ? 1 : 0); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && m_view && child->object() == m_view->viewport())
            return m_inner->childCount();
        // Qt's table takes its own cells only.
        if (const auto *ours = dynamic_cast<const ViewCell *>(child)) {
            const QAccessibleInterface *theirs = ours->inner();
            return theirs ? m_inner->indexOfChild(theirs) : -1;
        }
        return m_inner->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_inner->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_inner->setText(t, text); }
    QRect rect() const override { return m_inner->rect(); }
    QAccessible::Role role() const override { return m_inner->role(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = m_inner->state();
        const QAbstractItemView *view = m_view.data();
        if (!view || !view->isVisible()) {
            state.invisible = true;
            state.focused = false;
        }
        return state;
    }
    QColor foregroundColor() const override { return m_inner->foregroundColor(); }
    QColor backgroundColor() const override { return m_inner->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Its cells are ours when reached through the table too.
        if (type == QAccessible::TableInterface)
            return table() ? static_cast<QAccessibleTableInterface *>(this) : nullptr;
        return m_inner->interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return table()->caption(); }
    QAccessibleInterface *summary() const override { return table()->summary(); }
    QAccessibleInterface *cellAt(int row, int column) const override { return cell(table()->cellAt(row, column)); }
    int selectedCellCount() const override { return table()->selectedCellCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells = table()->selectedCells();
        for (QAccessibleInterface *&each : cells)
            each = cell(each);
        return cells;
    }
    QString columnDescription(int column) const override { return table()->columnDescription(column); }
    QString rowDescription(int row) const override { return table()->rowDescription(row); }
    int selectedColumnCount() const override { return table()->selectedColumnCount(); }
    int selectedRowCount() const override { return table()->selectedRowCount(); }
    int columnCount() const override { return table()->columnCount(); }
    int rowCount() const override { return table()->rowCount(); }
    QList<int> selectedColumns() const override { return table()->selectedColumns(); }
    QList<int> selectedRows() const override { return table()->selectedRows(); }
    bool isColumnSelected(int column) const override { return table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return table()->isRowSelected(row); }
    bool selectRow(int row) override { return table()->selectRow(row); }
    bool selectColumn(int column) override { return table()->selectColumn(column); }
    bool unselectRow(int row) override { return table()->unselectRow(row); }
    bool unselectColumn(int column) override { return table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent *event) override { table()->modelChange(event); }

private:
    QAccessibleTableInterface *table() const { return m_inner->tableInterface(); }

    QAccessibleInterface *viewport() const
    {
        return m_view && m_view->property(kExposeIndexWidgets).toBool()
                   ? QAccessible::queryAccessibleInterface(m_view->viewport())
                   : nullptr;
    }

    // Our cell for one of Qt's, made once and kept while Qt keeps its own.
    QAccessibleInterface *cell(QAccessibleInterface *theirs) const
    {
        // Anything with an object of its own is no cell.
        if (!theirs || theirs->object())
            return theirs;
        const QAccessible::Id theirId = QAccessible::uniqueId(theirs);
        if (const auto found = m_cells.constFind(theirId); found != m_cells.constEnd())
            if (QAccessibleInterface *ours = QAccessible::accessibleInterface(*found))
                return ours;
        if (m_cells.size() >= m_pruneAt)
            prune();
        auto *ours = new ViewCell(m_view, theirId);
        m_cells.insert(theirId, QAccessible::registerAccessibleInterface(ours));
        return ours;
    }

    // Drops our cells whose Qt cells are gone; as seldom as the cells double.
    void prune() const
    {
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            if (QAccessible::accessibleInterface(it.key())) {
                ++it;
                continue;
            }
            if (QAccessible::accessibleInterface(it.value()))
                QAccessible::deleteAccessibleInterface(it.value());
            it = m_cells.erase(it);
        }
        m_pruneAt = std::max<qsizetype>(kFirstPrune, 2 * m_cells.size());
    }

    static constexpr qsizetype kFirstPrune = 256;

    QPointer<QAbstractItemView> m_view;
    QAccessibleInterface *m_inner;
    QAccessible::Id m_innerId;
    // Qt's cell's id to ours.
    mutable QHash<QAccessible::Id, QAccessible::Id> m_cells;
    mutable qsizetype m_pruneAt = kFirstPrune;
};

// The view whose own interface is being made, so that asking Qt for it
// again below comes past this factory.
QObject *s_unwrapping = nullptr;

QAccessibleInterface *itemViews(QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    // The views Qt describes with cells.
    if (!view || view == s_unwrapping
        || !(qobject_cast<QTableView *>(view) || qobject_cast<QTreeView *>(view) || qobject_cast<QListView *>(view)))
        return nullptr;
    s_unwrapping = view;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(view);
    s_unwrapping = nullptr;
    return inner ? new ItemViewInterface(view, inner) : nullptr;
}

QAccessibleInterface *tarnwickInterfaces(const QString &, QObject *object)
{
    if (QAccessibleInterface *iface = labelledComboBoxes(object))
        return iface;
    return itemViews(object);
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(tarnwickInterfaces);
}

void exposeIndexWidgets(QAbstractItemView *view)
{
    view->setProperty(kExposeIndexWidgets, true);
}

} // namespace tarnwick::gui
