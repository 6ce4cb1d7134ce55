#pragma once

#include "gui/sources/waveformviewport.h"

#include <QWidget>

#include <array>
#include <vector>

namespace tarnwick::gui::sources {

// The thin ruler under the main waveform: ticks at multiples of a step from
// a fixed table, labelled "m:ss.fff", at least 80 points apart.
class TimeRuler : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::array<double, 22> kSteps = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                                                      0.5,   1,     2,     5,    10,   15,   30,   60,
                                                      120,   300,   600,   1200, 1800, 3600};
    static constexpr int kHeight = 18;

    explicit TimeRuler(WaveformViewport *viewport, QWidget *parent = nullptr);

    double sampleRate() const { return m_sampleRate; }
    void setSampleRate(double rate);

    // The first step of the table spanning at least 80 points; 3600 when
    // none does.
    static double step(double secondsPerPoint);
    // The tick times of a window: whole multiples of the step from the first
    // at or after `start` up to and including `end` (seconds).
    static std::vector<double> ticks(double start, double end, double step);
    // "m:ss" with as many fraction digits as the step needs, rounded to them
    // first so that a tick never reads "0:60.0"; no hours ("60:00").
    static QString label(double t, double step);

    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WaveformViewport *m_viewport;
    double m_sampleRate = 44100.0;
};

} // namespace tarnwick::gui::sources
