#include "gui/seteditor/slotkeymonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tarnwick::gui::seteditor {

SlotKeyMonitor::SlotKeyMonitor(QObject *parent)
    : QObject(parent)
{
}

SlotKeyMonitor::~SlotKeyMonitor()
{
    stop();
}

void SlotKeyMonitor::start(QWidget *window, Handler handler)
{
    stop();
    m_window = window ? window->window() : nullptr;
    m_handler = std::move(handler);
    qApp->installEventFilter(this);
    m_installed = true;
}

void SlotKeyMonitor::stop()
{
    if (m_installed)
        qApp->removeEventFilter(this);
    m_installed = false;
}

bool SlotKeyMonitor::isEditingText(const QWidget *focus)
{
    if (!focus)
        return false;
    if (auto *line = qobject_cast<const QLineEdit *>(focus))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(focus))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox *>(focus))
        return true;
    if (auto *combo = qobject_cast<const QComboBox *>(focus))
        return combo->isEditable();
    return false;
}

bool SlotKeyMonitor::isCapsLockOn(const QKeyEvent &key)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt has no modifier for it. X11 and Wayland hand each key the keyboard's
    // XKB modifier state, whose second bit is Lock; the other platforms of
    // these systems give Qt's own flags there, which never use that bit.
    constexpr quint32 xkbLock = 0x2;
    return key.nativeModifiers() & xkbLock;
#else
    Q_UNUSED(key);
    return false;
#endif
}

bool SlotKeyMonitor::offered(QObject *watched, QKeyEvent *key) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *window = m_window;
    if (!widget || !window || !m_handler.takes)
        return false;
    if (QApplication::activeWindow() != window || widget->window() != window)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (isEditingText(QApplication::focusWidget()))
        return false;
    // A chord played with Caps Lock on is not the plain chord: Ctrl+C and the
    // like pass, to the menus and the focused widget. Keys without modifiers
    // (Delete, Escape) don't change with it.
    if (key->modifiers() != Qt::NoModifier && isCapsLockOn(*key))
        return false;
    return m_handler.takes(key->key(), key->modifiers());
}

bool SlotKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!offered(watched, key))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Keeps the menus' shortcuts off the key; the press follows.
        event->accept();
        return true;
    }
    if (m_handler.handle)
        m_handler.handle(key->key(), key->modifiers());
    event->accept();
    return true;
}

} // namespace tarnwick::gui::seteditor
