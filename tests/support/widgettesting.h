#pragma once

// Finding what a widget test presses.

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QStringList>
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

// The shown labels below `root` whose wrapped text is cut off: each is given
// less height than its text needs at its width. Empty when none is.
inline QStringList clippedWrappingLabels(const QWidget *root)
{
    QStringList clipped;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty())
            continue;
        const int needed = label->heightForWidth(label->width());
        if (label->height() < needed)
            clipped << QStringLiteral("%1 \"%2\": %3 px high, needs %4 at %5 px wide")
                           .arg(label->objectName(), label->text())
                           .arg(label->height())
                           .arg(needed)
                           .arg(label->width());
    }
    return clipped;
}

} // namespace tarnwick::testing
