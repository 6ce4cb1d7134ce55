#pragma once

// Finding what a widget test presses.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The widgets at and below `root` whose own palette replaces the colours of
// their disabled look (text; a button's face and text) with others than they
// would inherit: such a control looks the same turned off as on. Empty when
// none does.
inline QStringList ownDisabledColors(const QWidget *root)
{
    QStringList found;
    QList<const QWidget *> widgets = root->findChildren<const QWidget *>();
    widgets.prepend(root);
    for (const QWidget *widget : widgets) {
        // A style sheet's colours are the style sheet's business.
        if (!widget->testAttribute(Qt::WA_SetPalette) || widget->testAttribute(Qt::WA_StyleSheetTarget))
            continue;
        const QPalette inherited =
            widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
        // The colours the widget draws its text and face with.
        std::vector<QPalette::ColorRole> roles{QPalette::WindowText, QPalette::Text};
        if (qobject_cast<const QAbstractButton *>(widget))
            roles.insert(roles.end(), {QPalette::ButtonText, QPalette::Button});
        for (const QPalette::ColorRole role : roles) {
            if (widget->palette().color(QPalette::Disabled, role) != inherited.color(QPalette::Disabled, role))
                found << QStringLiteral("%1 \"%2\" (%3): colour role %4")
                             .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                  widget->property("text").toString())
                             .arg(int(role));
        }
    }
    return found;
}

// The object name of `window`'s focus widget, or "(nothing)" when no widget
// in it has the focus.
inline std::string focusedName(const QWidget *window)
{
    const QWidget *focus = window->focusWidget();
    return focus ? focus->objectName().toStdString() : "(nothing)";
}

// Makes `window` the active window and waits until it is, with the focus
// events that follow delivered; a failure when it doesn't become active.
inline void activateAndWait(QWidget *window)
{
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QCoreApplication::processEvents();
}

// Turns the mouse wheel one notch down with the pointer over the middle of
// `widget`, as the platform delivers it: to the widget under the pointer,
// then on to its parents while it is ignored (an event sent by hand would
// stop at the first widget).
inline void turnWheelOver(QWidget *widget)
{
    const QPoint at = widget->rect().center();
    QWidget *under = widget->childAt(at);
    QWidget *target = under ? under : widget;
    const QPoint local = target->mapFrom(widget, at);
    QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() would mark it as the application's own.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

// Drags these files from outside the application onto the middle of
// `target` and drops them; a failure when either step isn't accepted.
inline void dropFiles(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    ASSERT_TRUE(dropped.isAccepted());
}

} // namespace tarnwick::testing
