#pragma once

#include <QPointer>
#include <QWidget>

namespace tarnwick::gui {

// A ring in the accent colour around `area` while `target` holds the keyboard
// focus: for a control taller than its scroll view (the slot grid), whose own
// edges, where a focus frame would go, are mostly out of sight, and for one
// the style draws no frame for (a check box without text).
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    FocusRing(QWidget *area, QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_target;
};

} // namespace tarnwick::gui
