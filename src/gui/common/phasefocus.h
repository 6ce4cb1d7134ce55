#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tarnwick::gui {

// Keeps the keyboard focus on a sheet's main button as the sheet moves from
// one phase to the next. A phase that hides or disables the focused control
// lets the focus pass along the Tab chain, often to a picker that the next
// wheel notch would turn; the new phase's main button takes it instead, or a
// stand-in (the sheet's "Done") where the phase has none that can. A focus
// left so on a stand-in moves on to the main button of a later phase, unless
// the user has moved it meanwhile.
class PhaseFocus : public QObject
{
    Q_OBJECT
public:
    explicit PhaseFocus(QWidget *sheet);

    // Before the sheet changes what its phase shows.
    void leaving();
    // Once it shows the phase: `main` is the phase's main button (none where
    // it has none), `standIn` takes the focus where `main` can't.
    void entered(QWidget *main, QWidget *standIn);

private:
    bool canTakeFocus(const QWidget *widget) const;

    QWidget *m_sheet;
    bool m_changing = false;
    bool m_hadFocus = false;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_placed;
};

} // namespace tarnwick::gui
