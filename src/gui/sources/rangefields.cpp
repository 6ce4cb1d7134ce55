/*
 * Lets the user type a selection's start, end and length in seconds and turns each typed value
 * into a new range of frames. A field collects typing until Return or loss of focus, then parses
 * it and emits the number; the row converts that to a frame, fits it into the recording and emits
 * the resulting range. The row does not keep that range itself: its fields show it only once
 * setRange() is called with it.
 */
#include "gui/sources/rangefields.h"

#include "gui/common/fontpoints.h"
#include "gui/sources/sourcewidgets.h"
#include "library/format.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

namespace RangeEdit {

std::optional<double> parseSeconds(const QString &text)
{
    const QLocale locale;
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    const QString trimmed = text.trimmed();
    QString plain;
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed.at(i) == QLatin1Char('-') || trimmed.at(i) == QLatin1Char('+')
                               || trimmed.mid(i, locale.negativeSign().size()) == locale.negativeSign())) {
        if (trimmed.at(i) != QLatin1Char('+'))
            plain += QLatin1Char('-');
        // The locale's minus sign may be longer than one character, so its own size is skipped.
        i += trimmed.at(i) == QLatin1Char('-') || trimmed.at(i) == QLatin1Char('+') ? 1 : locale.negativeSign().size();
    }
    bool digits = false;
    bool separator = false;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c.isDigit()) {
            plain += QChar(u'0' + c.digitValue());
            digits = true;
        } else if (!separator && (QString(c) == point || (c == QLatin1Char('.') && group != QStringLiteral(".")))) {
            plain += QLatin1Char('.');
            separator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString secondsText(double seconds)
{
    return library::Format::localeDigits(seconds, 1, 3, 3);
}

qint64 frameFor(double seconds, double sampleRate, qint64 frameCount)
{
    const double frames = seconds * sampleRate;
    if (std::isnan(frames))
        return 0;
    // Clamped while still a double, since converting one outside the range of qint64 is undefined;
    // infinities end up at 0 or the frame count. 1.5 seconds at 44100 Hz gives frame 66150 if the
    // recording is that long.
    const double held = std::clamp(frames, 0.0, double(std::max<qint64>(frameCount, 0)));
    // std::round goes away from zero on halves.
    return std::min<qint64>(qint64(std::round(held)), std::max<qint64>(frameCount, 0));
}

// The end stays and the start gives way: a frame past end - kMinimumFrames is pulled back to it.
// If the end itself is below kMinimumFrames, that bound is negative and the second clamp puts the
// start at 0.
FrameRange withStart(const FrameRange &range, qint64 frame, qint64 frameCount)
{
    const qint64 end = std::clamp<qint64>(range.end, 0, std::max<qint64>(frameCount, 0));
    qint64 start = std::min(std::max<qint64>(frame, 0), end - kMinimumFrames);
    // A selection shorter than the minimum near the recording's start.
    start = std::clamp<qint64>(start, 0, end);
    return {start, end};
}

// The mirror of withStart(): the start stays, and at least kMinimumFrames follow it unless the
// recording ends sooner.
FrameRange withEnd(const FrameRange &range, qint64 frame, qint64 frameCount)
{
    const qint64 total = std::max<qint64>(frameCount, 0);
    const qint64 start = std::clamp<qint64>(range.start, 0, total);
    qint64 end = std::max(std::min(frame, total), start + kMinimumFrames);
    // A selection shorter than the minimum near the recording's end.
    end = std::clamp(end, start, total);
    return {start, end};
}

// The start stays and the end moves. From start 40000 in a recording of 44100 frames, a length of
// 10000 exceeds the 4100 left, so the end is 44100.
FrameRange withLength(const FrameRange &range, qint64 frames, qint64 frameCount)
{
    const qint64 total = std::max<qint64>(frameCount, 0);
    const qint64 start = std::clamp<qint64>(range.start, 0, total);
    const qint64 length = std::max(frames, kMinimumFrames);
    // Held so the sum can't overflow.
    const qint64 end = length > total - start ? total : start + length;
    return {start, std::max(end, start)};
}

} // namespace RangeEdit

SecondsField::SecondsField(QWidget *parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(monospacedDigits(font()));
    setFixedWidth(fontPoints(72, font()));
    // textEdited fires for the user's typing but not for setText(), so showing a value doesn't
    // mark the field as edited.
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    setText(RangeEdit::secondsText(0));
}

void SecondsField::setValue(double seconds)
{
    // Kept even during an edit, so that Escape or text that can't be parsed falls back to the
    // newest value.
    m_value = seconds;
    if (!m_edited)
        setText(RangeEdit::secondsText(seconds));
}

void SecondsField::commit()
{
    if (!m_edited)
        return;
    // Cleared before the signal, so a setValue() called in response shows its text, and losing the
    // focus after Return doesn't commit twice.
    m_edited = false;
    const std::optional<double> typed = RangeEdit::parseSeconds(text());
    // Show the value again first: the commit may leave it as it was.
    setText(RangeEdit::secondsText(m_value));
    if (typed)
        Q_EMIT committed(*typed);
}

void SecondsField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void SecondsField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        // The key stops here, so Return doesn't also press a surrounding dialog's default button.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_edited) {
        // Escape drops the edit.
        m_edited = false;
        setText(RangeEdit::secondsText(m_value));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

RangeFields::RangeFields(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_start = addField(QStringLiteral("Start"));
    m_end = addField(QStringLiteral("End"));
    m_length = addField(QStringLiteral("Length"));
    m_start->setObjectName(QStringLiteral("startField"));
    m_end->setObjectName(QStringLiteral("endField"));
    m_length->setObjectName(QStringLiteral("lengthField"));

    using namespace RangeEdit;
    connect(m_start, &SecondsField::committed, this, [this](double seconds) {
        Q_EMIT rangeEdited(withStart(m_range, frameFor(seconds, m_sampleRate, m_frameCount), m_frameCount));
    });
    connect(m_end, &SecondsField::committed, this, [this](double seconds) {
        Q_EMIT rangeEdited(withEnd(m_range, frameFor(seconds, m_sampleRate, m_frameCount), m_frameCount));
    });
    connect(m_length, &SecondsField::committed, this, [this](double seconds) {
        Q_EMIT rangeEdited(withLength(m_range, frameFor(seconds, m_sampleRate, m_frameCount), m_frameCount));
    });
}

SecondsField *RangeFields::addField(const QString &label)
{
    auto *caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    auto *field = new SecondsField(this);
    field->setAccessibleName(label);
    field->setToolTip(label + QStringLiteral(" in seconds"));
    caption->setBuddy(field);
    // Relies on the constructor having installed the row layout before the first call.
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->addWidget(caption);
    row->addWidget(field);
    return field;
}

void RangeFields::setRange(const FrameRange &range, double sampleRate, qint64 frameCount)
{
    m_range = range;
    // Keeps the divisions in refresh() valid; NaN fails the first test as well.
    m_sampleRate = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    m_frameCount = frameCount;
    refresh();
}

void RangeFields::refresh()
{
    m_start->setValue(double(m_range.start) / m_sampleRate);
    m_end->setValue(double(m_range.end) / m_sampleRate);
    m_length->setValue(double(m_range.end - m_range.start) / m_sampleRate);
}

} // namespace tarnwick::gui::sources
