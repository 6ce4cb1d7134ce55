/*
 * Picks the sentence shown for a failed import by the kind of error held: a file error brings its
 * own message, and the others are worded by the audio layer's errorMessage functions.
 */
#include "library/importerror.h"

namespace tarnwick::library {

QString errorMessage(const ImportError &error)
{
    struct Message
    {
        QString operator()(audio::AudioAnalyzerError e) const { return audio::errorMessage(e); }
        QString operator()(const audio::AudioFileError &e) const { return e.message; }
        QString operator()(const audio::NCWDecoder::DecodeError &e) const { return audio::NCWDecoder::errorMessage(e); }
        QString operator()(const audio::REXDecoder::DecodeError &e) const { return audio::REXDecoder::errorMessage(e); }
    };
    return std::visit(Message{}, error);
}

} // namespace tarnwick::library
