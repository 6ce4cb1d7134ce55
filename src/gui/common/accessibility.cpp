#include "gui/common/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPointer>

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

// Qt's own interface for an item view, with the viewport as one more child
// after the cells: the viewport's interface lists the widgets placed on the
// rows, and names the view as its parent, so the tree stays consistent both
// ways. Everything else is Qt's.
class ViewWithIndexWidgets : public QAccessibleInterface
{
public:
    ViewWithIndexWidgets(QAbstractItemView *view, QAccessibleInterface *inner)
        : m_view(view)
        , m_inner(inner)
        , m_innerId(QAccessible::uniqueId(inner))
    {
    }

    // Qt keeps its interface in its cache under an id of its own; it goes
    // with ours, as Qt's tables drop their cells' interfaces.
    ~ViewWithIndexWidgets() override { QAccessible::deleteAccessibleInterface(m_innerId); }

    bool isValid() const override { return m_view && m_inner->isValid(); }
    QObject *object() const override { return m_inner->object(); }
    QWindow *window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_inner->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (QAccessibleInterface *port = viewport(); port && port->childAt(x, y))
            return port;
        return m_inner->childAt(x, y);
    }
    QAccessibleInterface *parent() const override { return m_inner->parent(); }
    QAccessibleInterface *child(int index) const override
    {
        const int cells = m_inner->childCount();
        if (index < cells)
            return m_inner->child(index);
        return index == cells ? viewport() : nullptr;
    }
    int childCount() const override { return m_inner->childCount() + (viewport() ? 1 : 0); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && m_view && child->object() == m_view->viewport())
            return m_inner->childCount();
        return m_inner->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_inner->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_inner->setText(t, text); }
    QRect rect() const override { return m_inner->rect(); }
    QAccessible::Role role() const override { return m_inner->role(); }
    QAccessible::State state() const override { return m_inner->state(); }
    QColor foregroundColor() const override { return m_inner->foregroundColor(); }
    QColor backgroundColor() const override { return m_inner->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_inner->interface_cast(type); }

private:
    QAccessibleInterface *viewport() const
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view->viewport()) : nullptr;
    }

    QPointer<QAbstractItemView> m_view;
    QAccessibleInterface *m_inner;
    QAccessible::Id m_innerId;
};

// The view whose own interface is being made, so that asking Qt for it
// again below comes past this factory.
QObject *s_unwrapping = nullptr;

QAccessibleInterface *viewsWithIndexWidgets(QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    if (!view || view == s_unwrapping || !view->property(kExposeIndexWidgets).toBool())
        return nullptr;
    s_unwrapping = view;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(view);
    s_unwrapping = nullptr;
    return inner ? new ViewWithIndexWidgets(view, inner) : nullptr;
}

QAccessibleInterface *tarnwickInterfaces(const QString &, QObject *object)
{
    if (QAccessibleInterface *iface = labelledComboBoxes(object))
        return iface;
    return viewsWithIndexWidgets(object);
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
