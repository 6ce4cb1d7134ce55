#pragma once

#include "audio/outputstream.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tarnwick::audio {

class Playback;

// Plays one frame range of a recording on the system's default output, for
// the source editor, which draws a playhead at currentFrame(). Lives on the
// GUI thread.
class RegionPlayer : public QObject
{
    Q_OBJECT

public:
    explicit RegionPlayer(QObject *parent = nullptr);
    // Plays on `output` instead of the default output.
    explicit RegionPlayer(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~RegionPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    // The range last started: its first frame and the frame after its last.
    qint64 startFrame() const { return m_startFrame; }
    qint64 endFrame() const { return m_endFrame; }

    // The frame of the recording being heard, in the recording's own frames;
    // none unless playing and the output has begun pulling. Lock-free, cheap
    // enough for every redraw.
    std::optional<qint64> currentFrame() const;

    // Plays frames `from` up to `to` (exclusive) of the recording at `path`,
    // limited to the file. A file or an output that fails leaves the player
    // idle, with one line on the console; an empty range plays nothing.
    void play(const QString &path, qint64 from, qint64 to);
    void stop();

Q_SIGNALS:
    void isPlayingChanged(bool isPlaying);
    void startFrameChanged(qint64 startFrame);
    void endFrameChanged(qint64 endFrame);

private:
    void segmentCompleted(quint64 generation);
    void setIsPlaying(bool playing);
    void setRange(qint64 start, qint64 end);

    std::unique_ptr<AudioOutput> m_output;
    bool m_isPlaying = false;
    qint64 m_startFrame = 0;
    qint64 m_endFrame = 0;
    std::unique_ptr<Playback> m_playback;
    double m_fileRate = 44100.0;
    // Raised by every play and stop: a completion of a range that has been
    // replaced or stopped since carries an older value and is ignored.
    quint64 m_generation = 0;
};

} // namespace tarnwick::audio
