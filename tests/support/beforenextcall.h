#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace tarnwick::testing {

// Runs `action` once, the moment a queued call reaches `target`, before it
// is delivered: a notice that arrives just after something else happened.
class BeforeNextCall : public QObject
{
public:
    BeforeNextCall(QObject *target, std::function<void()> action)
        : m_target(target)
        , m_action(std::move(action))
    {
        target->installEventFilter(this);
    }
    bool fired() const { return m_fired; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_target && event->type() == QEvent::MetaCall && !m_fired) {
            m_fired = true;
            m_action();
        }
        return false;
    }

private:
    QObject *m_target;
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace tarnwick::testing
