/*
 * Writes audio fixtures through libsndfile and reads them back as floats or 16-bit values. The
 * callback form of writeAudio fills an interleaved buffer and passes it to the other overload,
 * which does the writing. There and in readAudio a failed open throws, while readShorts and
 * fileBytes record a test failure and carry on.
 */
#include "wavfactory.h"

#include <QFile>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnwick::testing {

QString writeAudio(const QString &path, qint64 frames, const AudioSpec &spec,
                   const std::function<float(qint64, int)> &sample)
{
    std::vector<float> data(static_cast<size_t>(frames * spec.channels));
    // Frame by frame, channels side by side: in stereo, frame 3's channel 1 lands at 3 * 2 + 1 =
    // 7.
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < spec.channels; ++c)
            data[static_cast<size_t>(f * spec.channels + c)] = sample(f, c);
    return writeAudio(path, data, spec);
}

QString writeAudio(const QString &path, const std::vector<float> &interleaved, const AudioSpec &spec)
{
    SF_INFO info{};
    info.format = spec.format;
    info.channels = spec.channels;
    info.samplerate = spec.sampleRate;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("fixture: ") + sf_strerror(nullptr));
    // Set before writing, so that floats beyond full scale saturate in integer formats instead of
    // wrapping round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Whole frames only: 5 values in stereo make 2 frames, and the last value is dropped.
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(spec.channels));
    if (frames > 0)
        sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

std::vector<float> readAudio(const QString &path, int *channels, int *sampleRate, int *format)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error(std::string("fixture: ") + sf_strerror(nullptr));
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    if (channels)
        *channels = info.channels;
    if (sampleRate)
        *sampleRate = info.samplerate;
    if (format)
        *format = info.format;
    return data;
}

ShortAudio readShorts(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // EXPECT_NE doesn't leave the function, so a null handle must be stopped here.
    if (!file)
        return {};
    ShortAudio audio{std::vector<qint16>(std::size_t(info.frames * info.channels)), info.format, info.channels,
                     info.samplerate, info.frames};
    // Counts frames, not values; after a short read the tail stays zero.
    EXPECT_EQ(sf_readf_short(file, audio.values.data(), info.frames), info.frames);
    sf_close(file);
    return audio;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace tarnwick::testing
