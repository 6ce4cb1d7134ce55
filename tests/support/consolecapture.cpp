/*
 * Gathers Qt's messages from whichever thread writes them into one mutex-guarded list shared by
 * the whole process. Each new capture empties that list, so captures must not overlap.
 */
#include "consolecapture.h"

#include <mutex>

namespace tarnwick::testing {

namespace {

std::mutex linesMutex;
QStringList capturedLines;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard guard(linesMutex);
    capturedLines.append(message);
}

} // namespace

ConsoleCapture::ConsoleCapture()
{
    {
        std::lock_guard guard(linesMutex);
        capturedLines.clear();
    }
    m_previous = qInstallMessageHandler(collect);
}

ConsoleCapture::~ConsoleCapture()
{
    // Puts back the handler that was active before.
    qInstallMessageHandler(m_previous);
}

QStringList ConsoleCapture::lines() const
{
    std::lock_guard guard(linesMutex);
    return capturedLines;
}

} // namespace tarnwick::testing
