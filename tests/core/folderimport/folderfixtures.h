/*
 * Writes the plain files, audio files and symbolic links that folder scans and imports are tested
 * on. The writing helpers create missing parent folders first, so a test can name a nested path
 * directly. A plain file or link that can't be made throws, which stops the test before it checks
 * anything against an incomplete folder.
 */
#pragma once

// Small folders to scan and import, made in the tests.

#include "support/wavfactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <stdexcept>

namespace tarnwick::testing::folders {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("fixture: cannot write " + path.toStdString());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file looks the same as an empty one to the caller.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// An audio file of `frames` frames of a quiet ramp, any format libsndfile
// writes.
inline QString audioFile(const QString &path, qint64 frames, int rate = 44100, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                     int channels = 1)
{
    QDir().mkpath(QFileInfo(path).path());
    return writeAudio(path, frames, AudioSpec{format, channels, rate},
                      [](qint64 f, int c) { return float((f + c) % 64) / 256.0f; });
}

inline QString wav(const QString &path, qint64 frames, int rate = 44100)
{
    return audioFile(path, frames, rate);
}

inline void link(const QString &target, const QString &linkPath)
{
    // QFile::link doesn't replace an existing file, so a test that swaps a file for a link must
    // remove the file first.
    QDir().mkpath(QFileInfo(linkPath).path());
    if (!QFile::link(target, linkPath))
        throw std::runtime_error("fixture: cannot link " + linkPath.toStdString());
}

} // namespace tarnwick::testing::folders
