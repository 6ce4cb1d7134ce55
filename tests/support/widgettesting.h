#pragma once

// Finding what a widget test presses.

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarnwick::testing {

// The message box's button with exactly this text; null when it has none.
inline QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// The child of `root` with this object name; a failure when there is none.
template <typename T>
T *namedChild(const QWidget *root, const char *name)
{
    T *widget = root->findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Whether the named child would show while `root` shows.
inline bool isShownIn(const QWidget *root, const char *name)
{
    const QWidget *widget = namedChild<QWidget>(root, name);
    return widget && widget->isVisibleTo(root);
}

} // namespace tarnwick::testing
