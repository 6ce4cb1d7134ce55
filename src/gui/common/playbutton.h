#pragma once

#include "library/records.h"

#include <QToolButton>

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {

// Previews one library sample: play while silent, stop while it plays.
class PlayButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 16;

    PlayButton(const library::Sample &sample, library::LibraryStore &store, audio::PreviewPlayer &player,
               QWidget *parent = nullptr);

    void setSample(const library::Sample &sample);
    const library::Sample &sample() const { return m_sample; }
    // The preview player plays this sample.
    bool isPlaying() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void toggle();
    void refresh();

    library::Sample m_sample;
    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
};

} // namespace tarnwick::gui
