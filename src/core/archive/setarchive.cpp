/*
 * Lists the audio below a folder and builds the contents of an exported set. For an export,
 * payload encodes the manifest, then takes the files in order, checks each target path and loads
 * the bytes, unchanged when the source has a WAV extension and through convertToWAV otherwise. It
 * keeps all contents in memory and leaves writing the export folder to its caller. audioFiles
 * works from the disk instead, walking a folder into sorted relative paths.
 */
#include "archive/setarchive.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "common/nameorder.h"
#include "common/nativefile.h"
#include "common/uuidtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <sndfile.h>

#include <algorithm>
#include <limits>

namespace tarnwick::archive::SetArchive {

bool isAudioExtension(QStringView extension)
{
    const QString lower = extension.toString().toLower();
    return std::any_of(audioExtensions.begin(), audioExtensions.end(),
                       [&](QLatin1String known) { return lower == known; });
}

QString fittedName(const QString &name, qsizetype reservedBytes)
{
    // With 16 bytes reserved the limit is 239, so a name of 200 "é" (400 bytes) is cut to 119
    // letters, 238 bytes. A reserve above 255 gives a limit of 0 and an empty name.
    const qsizetype limit = std::max<qsizetype>(kMaxNameBytes - reservedBytes, 0);
    if (name.toUtf8().size() <= limit)
        return name;
    // Cut between user-perceived characters, so that neither a surrogate pair
    // nor a letter and its accents are split.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, name);
    qsizetype best = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    // toNextBoundary() answers -1 past the end. best counts UTF-16 units, as left() needs, while
    // bytes counts UTF-8, so each step encodes just the slice since the previous boundary.
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        bytes += QStringView(name).mid(previous, next - previous).toUtf8().size();
        if (bytes > limit)
            break;
        best = next;
        previous = next;
    }
    return name.left(best);
}

bool isContainedRelativePath(QStringView path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // split() keeps empty parts, so "a//b" and "a/" are refused too. Only the text is judged; the
    // disk and its links are not looked at.
    for (QStringView part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isWAVFile(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("wav") || extension == QLatin1String("wave");
}

namespace {

// Read from the folder's own bytes: Qt's listing leaves out names that are
// not valid UTF-8. Links are not followed, so everything found lies inside
// the folder.
void collect(const QString &directory, const QString &relativeFolder, std::vector<QString> &found, int depth)
{
    // Deeper than any real folder tree; stops a loop of bind mounts.
    if (depth > 256)
        return;
    for (const common::NativeEntry &entry : common::listFolder(directory)) {
        if (entry.name.startsWith(QLatin1Char('.')) || entry.isLink)
            continue;
        const QString relative = relativeFolder + entry.name;
        if (entry.kind == common::NativeEntry::Kind::folder) {
            collect(directory + QLatin1Char('/') + entry.name, relative + QLatin1Char('/'), found, depth + 1);
            continue;
        }
        // Without the test for dot < 0, a file named just "wav" would pass, since mid(-1 + 1) is
        // its whole name.
        const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
        if (entry.kind != common::NativeEntry::Kind::file || dot < 0
            || !isAudioExtension(QStringView(entry.name).mid(dot + 1)))
            continue;
        found.push_back(relative);
    }
}

} // namespace

std::vector<QString> audioFiles(const QString &folder)
{
    const QFileInfo info(folder);
    // Resolving first lets the folder itself be a link, although collect passes over the links
    // below it.
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || !info.isDir())
        return {};
    std::vector<QString> found;
    collect(resolved, QString(), found, 0);
    std::sort(found.begin(), found.end(), common::plainLess);
    return found;
}

namespace {

audio::AudioFileError fileError(const QString &message)
{
    return audio::AudioFileError{message};
}

audio::AudioResult<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(fileError(QStringLiteral("Couldn't read “%1”: %2").arg(path, file.errorString())));
    QByteArray bytes = file.readAll();
    // readAll() can't report an error itself and may return only part of the file, so the error
    // state decides.
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(fileError(QStringLiteral("Couldn't read “%1”: %2").arg(path, file.errorString())));
    return bytes;
}

// Removes the temporary file on every way out.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

} // namespace

audio::AudioResult<QByteArray> convertToWAV(const QString &path)
{
    auto source = audio::AudioFile::openRead(path);
    if (!source)
        return std::unexpected(source.error());
    // One buffer for the whole file, as large as a 32-bit frame count allows.
    if (source->frames() > qint64(std::numeric_limits<quint32>::max()))
        return std::unexpected(audio::AudioAnalyzerError::bufferAllocation);
    auto buffer = audio::FrameBuffer::make(source->frames(), source->channels());
    if (!buffer)
        return std::unexpected(audio::AudioAnalyzerError::bufferAllocation);
    qint64 filled = 0;
    // A read may give fewer frames than asked. The offset counts samples: after 1000 stereo frames
    // the next read lands at 2000. A read of zero ends the loop early, and then only the filled
    // frames are written.
    while (filled < buffer->frames()) {
        auto got = source->read(buffer->data() + filled * buffer->channels(), buffer->frames() - filled);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            break;
        filled += *got;
    }

    const QString temp = QDir::tempPath();
    // A relative folder would make the file's place depend on the current directory.
    if (temp.isEmpty() || QDir::isRelativePath(temp))
        return std::unexpected(fileError(QStringLiteral("The temporary folder isn't available.")));
    // Declared before output and so destroyed after it, which means the file is removed once
    // output is gone. The UUID keeps simultaneous conversions apart.
    const RemoveOnExit target{
        QDir(temp).filePath(QStringLiteral("export-") + common::newUuidString() + QStringLiteral(".wav"))};

    auto output = audio::AudioFile::create(
        target.path,
        audio::AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_FILE, source->channels(),
                                 source->sampleRate()});
    if (!output)
        return std::unexpected(output.error());
    if (auto written = output->write(buffer->data(), filled); !written)
        return std::unexpected(written.error());
    // The file has to be closed before readBytes opens it, since data or header may be completed
    // only on closing. A failure here therefore counts as a failed conversion.
    if (auto closed = output->close(); !closed)
        return std::unexpected(closed.error());
    return readBytes(target.path);
}

std::expected<std::map<QString, QByteArray>, ExportError> payload(const std::vector<ExportFile> &files,
                                                                  const SetManifest &manifest)
{
    auto encoded = manifest.encoded();
    if (!encoded)
        return std::unexpected(encoded.error());
    std::map<QString, QByteArray> contents;
    contents.insert_or_assign(QString(SetManifest::fileName), *std::move(encoded));
    for (const ExportFile &file : files) {
        // Tested before the source is read, so a path such as "../x.wav" costs no conversion and
        // never becomes a key.
        if (!isContainedRelativePath(file.relativePath))
            return std::unexpected(audio::AudioError(fileError(
                QStringLiteral("“%1” isn't a path inside the export folder.").arg(file.relativePath))));
        auto bytes = isWAVFile(file.source) ? readBytes(file.source) : convertToWAV(file.source);
        if (!bytes)
            return std::unexpected(bytes.error());
        contents.insert_or_assign(file.relativePath, *std::move(bytes));
    }
    return contents;
}

} // namespace tarnwick::archive::SetArchive
