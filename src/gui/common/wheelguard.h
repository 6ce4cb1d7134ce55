#pragma once

#include <QObject>

class QWidget;

namespace tarnwick::gui {

// Keeps the mouse wheel off drop-downs, spin boxes and sliders that the user
// hasn't focused: scrolling a sheet passes over them, and one notch would
// change a setting unseen (a transfer's quality, the audio output). Such a
// control takes the focus by Tab or a click only, never by the wheel, and an
// unfocused one hands the wheel on to what holds it, which scrolls. Once
// installed on the application it answers for every window, the controls
// made later included.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs the guard on the running application; later calls do nothing.
    static void install();

    // The wheel changes this kind of control: a drop-down, a spin box or a
    // slider (a scroll bar scrolls, and is left alone).
    static bool isGuarded(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace tarnwick::gui
