/*
 * Keeps a list of windows, most recent first, whose front is the serving window: adding or
 * activating moves a window to the front, removing takes it out, and a change is announced so that
 * listeners can ask for the server again.
 */
#include "gui/common/windowgroup.h"

namespace tarnwick::gui {

WindowGroup::WindowGroup(QObject *parent)
    : QObject(parent)
{
}

void WindowGroup::add(QWidget *window)
{
    m_windows.removeAll(window);
    m_windows.prepend(window);
    Q_EMIT serverChanged();
}

void WindowGroup::remove(QWidget *window)
{
    if (m_windows.removeAll(window) > 0)
        Q_EMIT serverChanged();
}

void WindowGroup::activated(QWidget *window)
{
    if (!m_windows.isEmpty() && m_windows.front() == window)
        return;
    if (!m_windows.contains(window))
        return;
    m_windows.removeAll(window);
    m_windows.prepend(window);
    Q_EMIT serverChanged();
}

QWidget *WindowGroup::server() const
{
    return m_windows.isEmpty() ? nullptr : m_windows.front();
}

} // namespace tarnwick::gui
