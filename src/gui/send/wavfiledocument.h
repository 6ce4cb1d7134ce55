#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace tarnwick::gui::send {

// The prepared transfer handed to the save dialog as one WAV file. It is only
// ever written: the application never opens such a document.
struct WAVFileDocument
{
    // The prepared "transfer.wav".
    QString url;

    bool operator==(const WAVFileDocument &) const = default;

    static QStringList nameFilters() { return {QStringLiteral("WAV audio (*.wav)")}; }

    // Copies the file at `url` to `destination` byte for byte, replacing the
    // file there only once the copy is complete. The reason on failure.
    std::expected<void, QString> write(const QString &destination) const;
};

} // namespace tarnwick::gui::send
