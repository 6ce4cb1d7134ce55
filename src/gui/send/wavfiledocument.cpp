/*
 * Copies a prepared WAV file through a QSaveFile, so an early return on an error leaves whatever
 * stood at the destination untouched.
 */
#include "gui/send/wavfiledocument.h"

#include <QFile>
#include <QSaveFile>

namespace tarnwick::gui::send {

std::expected<void, QString> WAVFileDocument::write(const QString &destination) const
{
    QFile source(url);
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(source.errorString());
    QSaveFile target(destination);
    if (!target.open(QIODevice::WriteOnly))
        return std::unexpected(target.errorString());
    QByteArray chunk;
    while (!source.atEnd()) {
        // Takes at most 1 << 20 = 1,048,576 bytes a turn, so the memory needed does not grow with
        // the file.
        chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return std::unexpected(source.errorString());
        if (target.write(chunk) != chunk.size())
            return std::unexpected(target.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        return std::unexpected(source.errorString());
    if (!target.commit())
        return std::unexpected(target.errorString());
    return {};
}

} // namespace tarnwick::gui::send
