#pragma once

// What the benchmarks share: a reporter that keeps each run's time for the
// ratios printed at the end, the plain libsndfile baselines, and the made-up
// samples of a large library.

#include "library/records.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarnwick::bench {

// Prints as the console reporter does and keeps each run's real time in
// milliseconds, under its function's name ("Save") and, for runs with
// arguments, also under the name with them ("Save/10000"), plus the runs'
// counters by name.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs) {
            const double ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            times[run.run_name.function_name] = ms;
            if (!run.run_name.args.empty())
                times[run.run_name.function_name + '/' + run.run_name.args] = ms;
            for (const auto &[counter, value] : run.counters)
                counters[counter] = value;
        }
    }

    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

// Fills n interleaved stereo frames from frame `first` on with two steady
// tones: 220 Hz left, 330 Hz right.
inline void fillTwoTones(float *chunk, qint64 first, qint64 n, int rate)
{
    for (qint64 i = 0; i < n; ++i) {
        const double t = double(first + i) / rate;
        chunk[size_t(2 * i)] = float(0.5 * std::sin(2 * M_PI * 220 * t));
        chunk[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 330 * t));
    }
}

// Writes a stereo 16-bit WAV of two steady tones (220 Hz left, 330 Hz right);
// ends the program when it can't.
inline void writeTwoTones(const QString &path, qint64 frames, int rate)
{
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = rate;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "Couldn't write the fixture: %s\n", sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<float> chunk(65536 * 2);
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min<qint64>(65536, frames - done);
        fillTwoTones(chunk.data(), done, n, rate);
        sf_writef_float(file, chunk.data(), n);
        done += n;
    }
    sf_close(file);
}

// The baseline of reading a file: one plain libsndfile float read to its end.
inline sf_count_t readThrough(const QString &path)
{
    static thread_local std::vector<float> buffer;
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    buffer.resize(size_t(65536) * size_t(std::max(info.channels, 1)));
    sf_count_t total = 0;
    while (sf_count_t got = sf_readf_float(file, buffer.data(), 65536))
        total += got;
    sf_close(file);
    return total;
}

// One sample of a made-up library: an id and its file name, 44.1 kHz, 1,000
// to 1,000 + `lengthSpread` frames, 160 peaks between 0 and 1, a date in
// 1993. Name, tags and folder are the caller's.
inline library::Sample madeUpSample(std::mt19937 &random, int channels = 1, qint64 lengthSpread = 400000)
{
    std::uniform_real_distribution<float> peak(0.0f, 1.0f);
    library::Sample s;
    s.id = QUuid::createUuid();
    s.fileName = s.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    s.sampleRate = 44100;
    s.frameCount = 1000 + qint64(random() % std::uint_fast32_t(lengthSpread));
    s.duration = double(s.frameCount) / s.sampleRate;
    s.channels = channels;
    s.fileSize = s.frameCount * channels * 2 + 44;
    s.peaks.resize(160);
    for (float &p : s.peaks)
        p = peak(random);
    s.dateAdded = 7.2e8 + double(random() % 100000000);
    return s;
}

// A name as sample packs have them: two instrument words, a number, a take.
inline QString madeUpName(std::mt19937 &random, int index)
{
    static const QStringList words = {QStringLiteral("Kick"),  QStringLiteral("Snare"), QStringLiteral("Hat"),
                                      QStringLiteral("Bass"),  QStringLiteral("Pad"),   QStringLiteral("Vox"),
                                      QStringLiteral("Drum"),  QStringLiteral("Perc"),  QStringLiteral("Loop"),
                                      QStringLiteral("Chord"), QStringLiteral("Stab"),  QStringLiteral("Riser")};
    const QString first = words[int(random() % std::uint_fast32_t(words.size()))];
    const QString second = words[int(random() % std::uint_fast32_t(words.size()))];
    return QStringLiteral("%1 %2 %3 (take %4)").arg(first, second).arg(random() % 1000).arg(index % 7);
}

// Two of six common tags, sorted, chosen by the sample's index.
inline std::vector<QString> madeUpTags(int index)
{
    static const QStringList tags = {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("hat"),
                                     QStringLiteral("bass"), QStringLiteral("loop"),  QStringLiteral("fx")};
    std::vector<QString> chosen = {tags[index % 6], tags[(index + 2) % 6]};
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

} // namespace tarnwick::bench
