#pragma once

#include "gui/sources/waveformviewport.h"

#include <QLineEdit>
#include <QWidget>

#include <optional>

namespace tarnwick::gui::sources {

// The selection as three fields of seconds: Start, End and Length.
namespace RangeEdit {

// The shortest selection the fields make, as the waveform's resize drag.
inline constexpr qint64 kMinimumFrames = 32;

// A typed number of seconds in the user's locale: an optional sign, digits
// and one decimal separator, nothing else (no group separators, exponents,
// "nan" or "inf"). None for anything else.
std::optional<double> parseSeconds(const QString &text);
// Seconds shown with exactly three fraction digits in the user's locale.
QString secondsText(double seconds);

// Seconds to the nearest frame (halves away from zero), first held within
// [0, frameCount] so that any finite number gives a frame of the recording.
qint64 frameFor(double seconds, double sampleRate, qint64 frameCount);

// The range after typing into one field. The start stays at most 32 frames
// before the end and the end at least 32 after the start where the
// recording allows it; every result lies within [0, frameCount] with start
// <= end.
FrameRange withStart(const FrameRange &range, qint64 frame, qint64 frameCount);
FrameRange withEnd(const FrameRange &range, qint64 frame, qint64 frameCount);
FrameRange withLength(const FrameRange &range, qint64 frames, qint64 frameCount);

} // namespace RangeEdit

// A number field that commits only what the user typed: Return or leaving it
// after an edit commits; leaving it untouched keeps the value as it was, not
// its rounded display.
class SecondsField : public QLineEdit
{
    Q_OBJECT
public:
    explicit SecondsField(QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Shows the value unless the user is in the middle of an edit.
    void setValue(double seconds);

Q_SIGNALS:
    // A typed number; text that isn't one commits nothing.
    void committed(double seconds);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void commit();

    double m_value = 0;
    bool m_edited = false;
};

// Start, End and Length of the selection in seconds; a committed edit sends
// the whole new range.
class RangeFields : public QWidget
{
    Q_OBJECT
public:
    explicit RangeFields(QWidget *parent = nullptr);

    void setRange(const FrameRange &range, double sampleRate, qint64 frameCount);
    const FrameRange &range() const { return m_range; }

    SecondsField *startField() const { return m_start; }
    SecondsField *endField() const { return m_end; }
    SecondsField *lengthField() const { return m_length; }

Q_SIGNALS:
    void rangeEdited(const tarnwick::gui::sources::FrameRange &range);

private:
    SecondsField *addField(const QString &label);
    void refresh();

    FrameRange m_range;
    double m_sampleRate = 44100;
    qint64 m_frameCount = 0;
    SecondsField *m_start = nullptr;
    SecondsField *m_end = nullptr;
    SecondsField *m_length = nullptr;
};

} // namespace tarnwick::gui::sources
