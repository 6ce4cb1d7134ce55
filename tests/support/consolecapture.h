#pragma once

#include <QStringList>
#include <QtMessageHandler>

namespace tarnwick::testing {

// Collects the lines written through Qt's message handler while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList lines() const;

private:
    QtMessageHandler m_previous;
};

} // namespace tarnwick::testing
