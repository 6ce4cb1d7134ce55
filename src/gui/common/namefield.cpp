/*
 * Scrolls a line edit back to the start of its text by moving the cursor to position 0, at once or
 * through an event filter on focus loss.
 */
#include "gui/common/namefield.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace tarnwick::gui {

namespace {

class StartOnLeaving : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                static_cast<QLineEdit *>(watched)->setCursorPosition(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void showNameFromStart(QLineEdit *field)
{
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

void returnToStartOnLeaving(QLineEdit *field)
{
    // The field owns its filter, so both go together; each further call would install another one.
    field->installEventFilter(new StartOnLeaving(field));
}

} // namespace tarnwick::gui
