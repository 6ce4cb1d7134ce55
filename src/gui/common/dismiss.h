#pragma once

#include <QDialog>
#include <QPointer>

namespace tarnwick::gui {

// Closes a screen's open questions unanswered, as leaving the screen or
// starting it over does: nothing asked about the old state stays up.
template <typename... Dialogs>
void dismissQuestions(const QPointer<Dialogs> &...dialogs)
{
    const auto dismiss = [](QDialog *dialog) {
        if (dialog == nullptr)
            return;
        dialog->reject();
        dialog->deleteLater();
    };
    (dismiss(dialogs.data()), ...);
}

} // namespace tarnwick::gui
