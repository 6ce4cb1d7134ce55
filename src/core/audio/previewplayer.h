#pragma once

#include "audio/outputstream.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarnwick::audio {

class Playback;

// The application's player for previews: one audio file at a time, on the
// system's default output. Lives on the GUI thread.
class PreviewPlayer : public QObject
{
    Q_OBJECT

public:
    explicit PreviewPlayer(QObject *parent = nullptr);
    // Plays on `output` instead of the default output.
    explicit PreviewPlayer(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~PreviewPlayer() override;

    // The id of the preview that plays now; none when silent.
    std::optional<QUuid> playingID() const { return m_playingID; }

    // Stops the preview of `id` if it plays, else plays `path` under `id`.
    void toggle(const QUuid &id, const QString &path);
    // Replaces whatever plays. A file or an output that fails leaves the
    // player silent, with one line on the console.
    void play(const QUuid &id, const QString &path);
    void stop();

Q_SIGNALS:
    void playingIDChanged(const std::optional<QUuid> &playingID);

private:
    void playbackFinished(quint64 run);
    void setPlayingID(std::optional<QUuid> id);

    std::unique_ptr<AudioOutput> m_output;
    std::optional<QUuid> m_playingID;
    std::unique_ptr<Playback> m_playback;
    // Tells the kept playback from ones that finished after being replaced.
    quint64 m_run = 0;
};

} // namespace tarnwick::audio
