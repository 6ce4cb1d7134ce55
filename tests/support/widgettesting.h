#pragma once

// Finding what a widget test presses.

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>

namespace tarnwick::testing {

// The message box's button with exactly this text; null when it has none.
inline QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace tarnwick::testing
