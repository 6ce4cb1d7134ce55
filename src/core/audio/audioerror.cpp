/*
 * Turns audio errors into text for display: analyzer errors get fixed sentences, while file errors
 * pass on the message they already carry.
 */
#include "audio/audioerror.h"

namespace tarnwick::audio {

QString errorMessage(AudioAnalyzerError error)
{
    switch (error) {
    case AudioAnalyzerError::emptyFile:
        return QStringLiteral("The file contains no audio.");
    case AudioAnalyzerError::bufferAllocation:
        return QStringLiteral("Couldn't allocate an audio buffer.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString errorMessage(const AudioError &error)
{
    if (const auto *analyzer = std::get_if<AudioAnalyzerError>(&error))
        return errorMessage(*analyzer);
    return std::get<AudioFileError>(error).message;
}

} // namespace tarnwick::audio
