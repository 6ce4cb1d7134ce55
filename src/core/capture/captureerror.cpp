#include "capture/captureerror.h"

#include <cmath>

namespace tarnwick::capture {

QString CaptureError::message() const
{
    switch (kind) {
    case Kind::tooQuiet: {
        // Whole decibels, halves away from zero (-33.5 reads -34). The caller
        // passes a finite value; anything else reads as the -100 dB floor
        // rather than an undefined conversion.
        const long whole = std::isfinite(peakDB) ? std::lround(peakDB) : -100L;
        return QStringLiteral("Only a very quiet signal came in (peak %1 dBFS). Turn up the Volca's "
                              "volume or the interface gain and try again.")
            .arg(whole);
    }
    case Kind::noInput:
        return QStringLiteral("The selected input has no channels. Check the audio interface.");
    case Kind::noSignal:
        return QStringLiteral("No sound was detected. Check the cable, the Volca's volume and the input channel.");
    case Kind::nothingAfterTrim:
        return QStringLiteral("The recording was silent after trimming.");
    }
    return {};
}

QString errorMessage(const CaptureStartError &error)
{
    if (const auto *capture = std::get_if<CaptureError>(&error))
        return capture->message();
    return std::get<CaptureDeviceError>(error).message;
}

} // namespace tarnwick::capture
