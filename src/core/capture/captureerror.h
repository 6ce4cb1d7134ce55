#pragma once

#include <QString>

#include <variant>

namespace tarnwick::capture {

// The failures of a backup capture, each with the text the backup sheet shows.
struct CaptureError
{
    enum class Kind {
        tooQuiet,
        noInput,
        noSignal,
        nothingAfterTrim,
    };

    Kind kind = Kind::noInput;
    // The take's peak in dBFS; only meaningful for tooQuiet.
    float peakDB = 0.0f;

    static CaptureError tooQuiet(float peakDB) { return {Kind::tooQuiet, peakDB}; }
    static CaptureError noInput() { return {Kind::noInput, 0.0f}; }
    static CaptureError noSignal() { return {Kind::noSignal, 0.0f}; }
    static CaptureError nothingAfterTrim() { return {Kind::nothingAfterTrim, 0.0f}; }

    QString message() const;

    bool operator==(const CaptureError &) const = default;
};

// A failure of the audio system while opening or starting the input (the
// device is gone, the server refused the stream), carrying its own text.
struct CaptureDeviceError
{
    QString message;

    bool operator==(const CaptureDeviceError &) const = default;
};

using CaptureStartError = std::variant<CaptureError, CaptureDeviceError>;

QString errorMessage(const CaptureStartError &error);

} // namespace tarnwick::capture
