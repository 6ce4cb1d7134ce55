#pragma once

#include <QColor>
#include <QWidget>

namespace tarnwick::gui::backup {

// The input's level as a bar from -60 dBFS (empty) to 0 dBFS (full): green,
// yellow above -12 dB, red above -3 dB.
class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    enum class Zone { green, yellow, red };

    explicit LevelMeter(QWidget *parent = nullptr);

    // Linear amplitude, 1.0 = full scale.
    float level() const { return m_level; }
    void setLevel(float level);

    // The level in dB, never below -100.
    static double decibels(float level);
    // How much of the track the bar fills, 0 to 1.
    static double fillFraction(float level);
    static Zone zone(float level);
    // What a screen reader says of the level: "silent", or whole decibels.
    static QString accessibleValue(float level);

    QSize sizeHint() const override { return {220, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_level = 0.0f;
};

} // namespace tarnwick::gui::backup
