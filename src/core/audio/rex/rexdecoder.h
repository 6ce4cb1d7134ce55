#pragma once

#include "audio/audioerror.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

namespace tarnwick::audio::REXDecoder {

// A REX file's facts as the library describes them.
struct Info
{
    int channels = 0;
    int sampleRate = 0;
    int sliceCount = 0;
    double tempo = 0;             // beats per minute
    double beats = 0;             // the loop's length in quarter notes
    QString timeSignature;        // "4/4"

    bool operator==(const Info &) const = default;
};

// A whole loop or one slice, at the file's own sample rate: one array per
// channel (one for mono, two for stereo), all of the same length.
struct Rendered
{
    QString name;
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    bool operator==(const Rendered &) const = default;
};

// What the library refused (its result code), or that there is no library.
struct DecodeError
{
    enum class Kind {
        rex,
        unavailable,
    };

    static DecodeError rex(std::int32_t code) { return DecodeError{Kind::rex, code}; }
    static DecodeError unavailable() { return DecodeError{Kind::unavailable, 0}; }

    Kind kind = Kind::unavailable;
    std::int32_t code = 0; // for `rex`

    bool operator==(const DecodeError &) const = default;
};

QString errorMessage(const DecodeError &error);

// A decoding failure, or the file could not be read.
using Error = std::variant<DecodeError, AudioFileError>;

QString errorMessage(const Error &error);

// The lower-case extensions of REX files: "rx2", "rex", "rcy".
const QSet<QString> &extensions();

// Whether the REX library was found among the application's resources and
// started; worked out on first use and kept for the life of the process.
bool isAvailable();

std::expected<Info, Error> info(const QString &path);

// The whole loop first when `loop`, then one item per slice of at least one
// frame when `slices`. Renders of the whole process run one at a time.
std::expected<std::vector<Rendered>, Error> render(const QString &path, bool loop, bool slices);

// Writes the item as a 24-bit WAV file, named after the item, into a new
// temporary folder "rex-<UUID>", which then belongs to the caller.
AudioResult<QString> writeTemporaryWAV(const Rendered &rendered);

} // namespace tarnwick::audio::REXDecoder
