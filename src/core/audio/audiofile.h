#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <expected>
#include <memory>

struct sf_private_tag;

namespace tarnwick::audio {

// The one wrapper over libsndfile that every reader and writer of the project
// goes through. Samples are always exchanged as interleaved 32-bit floats;
// integer files are normalised to -1 ... 1 on reading, and every
// float-to-integer write clips instead of wrapping.
class AudioFile
{
public:
    struct Format
    {
        int format = 0; // libsndfile's container | subtype
        int channels = 0;
        int sampleRate = 0;
    };

    static std::expected<AudioFile, AudioFileError> openRead(const QString &path);
    static std::expected<AudioFile, AudioFileError> create(const QString &path, const Format &format);

    AudioFile(AudioFile &&) noexcept = default;
    AudioFile &operator=(AudioFile &&) noexcept = default;
    ~AudioFile();

    qint64 frames() const { return m_frames; }
    int channels() const { return m_format.channels; }
    int sampleRate() const { return m_format.sampleRate; }
    int format() const { return m_format.format; }
    int container() const;
    int subtype() const;

    // True for 8-bit and 16-bit integer PCM in an uncompressed container.
    bool isShallowIntegerPCM() const;

    std::expected<void, AudioFileError> seek(qint64 frame);
    // Reads up to `frames` frames into `interleaved` (frames × channels
    // floats); returns the number delivered, 0 at the end of the file.
    std::expected<qint64, AudioFileError> read(float *interleaved, qint64 frames);
    std::expected<void, AudioFileError> write(const float *interleaved, qint64 frames);
    // Writes 16-bit values as they are, for 16-bit files made from integer
    // data, without a float copy of it.
    std::expected<void, AudioFileError> write(const qint16 *interleaved, qint64 frames);
    // Finishes a written file; errors of the final header update are reported.
    std::expected<void, AudioFileError> close();

private:
    struct Closer
    {
        void operator()(sf_private_tag *file) const;
    };
    AudioFile(sf_private_tag *file, Format format, qint64 frames, QString path);
    AudioFileError lastError() const;

    std::unique_ptr<sf_private_tag, Closer> m_file;
    Format m_format;
    qint64 m_frames = 0;
    QString m_path;
};

} // namespace tarnwick::audio
