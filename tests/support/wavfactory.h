#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace tarnwick::testing {

// Small audio fixtures written with libsndfile.
struct AudioSpec
{
    int format = 0x010000 | 0x0002; // SF_FORMAT_WAV | SF_FORMAT_PCM_16
    int channels = 1;
    int sampleRate = 44100;
};

// Writes `frames` frames; sample(frame, channel) gives each value.
QString writeAudio(const QString &path, qint64 frames, const AudioSpec &spec,
                   const std::function<float(qint64, int)> &sample);

// Writes interleaved samples as they are.
QString writeAudio(const QString &path, const std::vector<float> &interleaved, const AudioSpec &spec);

// Reads a whole file back as interleaved floats.
std::vector<float> readAudio(const QString &path, int *channels = nullptr, int *sampleRate = nullptr,
                             int *format = nullptr);

// A whole file's 16-bit values as they are, with what libsndfile says of it.
struct ShortAudio
{
    std::vector<qint16> values;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    qint64 frames = 0;
};
ShortAudio readShorts(const QString &path);

// A file's bytes; an empty array (and a test failure) when it can't be read.
QByteArray fileBytes(const QString &path);

} // namespace tarnwick::testing
