#include "library/librarystore.h"

#include "audio/regionrenderer.h"
#include "audio/temporaryfolder.h"
#include "library/tags.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tarnwick::library {

namespace {

// The prefixes of the temporary folders the audio layer hands over.
constexpr QLatin1String kTemporaryPrefixes[] = {
    QLatin1String("region-"),
    QLatin1String("rex-"),
    QLatin1String("ncw-"),
};

audio::AudioFileError missingRecordingFile(const SourceAudio &recording)
{
    return audio::AudioFileError{QStringLiteral("The file “%1” isn't in the library folder.").arg(recording.fileName)};
}

QFuture<audio::AudioResult<QString>> renderRegion(const QString &file, qint64 start, qint64 end)
{
    return QtConcurrent::run(audio::RegionRenderer::writeTemporaryWAV, file, start, end);
}

} // namespace

void LibraryStore::removeTemporaryFolder(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QString name = QFileInfo(folder).fileName();
    if (std::none_of(std::begin(kTemporaryPrefixes), std::end(kTemporaryPrefixes),
                     [&](QLatin1String prefix) { return name.startsWith(prefix); }))
        return;
    audio::removeTemporaryFolder(folder);
}

QCoro::Task<ImportResult<Sample>> LibraryStore::createSample(QUuid fromSource, qint64 start,
                                                                            qint64 end, QString name,
                                                                            std::optional<QUuid> folderID,
                                                                            std::vector<QString> tags)
{
    // A quit waits for the cut: the sample is in the library and its render
    // gone before the process ends.
    const WorkUnderWay working(*this, Work::cut);
    const std::optional<SourceAudio> recording = source(fromSource);
    if (!recording)
        co_return std::unexpected(audio::AudioAnalyzerError::emptyFile);
    if (auto folder = makeSamplesFolder(); !folder)
        co_return std::unexpected(audio::AudioFileError{folder.error()});
    const std::optional<QString> file = sourceFilePath(*recording);
    if (!file)
        co_return std::unexpected(missingRecordingFile(*recording));

    QFuture<audio::AudioResult<QString>> rendering = renderRegion(*file, start, end);
    const audio::AudioResult<QString> rendered = co_await rendering;
    if (!rendered)
        co_return std::unexpected(importError(rendered.error()));

    QCoro::Task<ImportResult<Sample>> making = makeSample(*rendered, name);
    ImportResult<Sample> made = co_await making;
    if (!made) {
        removeTemporaryFolder(*rendered);
        co_return std::unexpected(made.error());
    }
    Sample sample = std::move(*made);
    sample.folderID = folderID;
    sample.tags = normalizedTags(tags, Repeats::keep);
    sample.region = SampleRegion{recording->id, start, end};

    appendSample(sample);
    save();
    removeTemporaryFolder(*rendered);
    co_return sample;
}

QCoro::Task<ImportResult<void>> LibraryStore::updateRegion(QUuid of, qint64 start, qint64 end)
{
    const WorkUnderWay working(*this, Work::recut);
    const std::optional<Sample> before = sample(of);
    if (!before || !before->region)
        co_return {};
    const std::optional<SourceAudio> recording = source(before->region->sourceID);
    if (!recording)
        co_return {};
    if (auto refusal = copyRefusal())
        co_return std::unexpected(audio::AudioFileError{*refusal});
    const std::optional<QString> file = sourceFilePath(*recording);
    if (!file)
        co_return std::unexpected(missingRecordingFile(*recording));

    QFuture<audio::AudioResult<QString>> rendering = renderRegion(*file, start, end);
    const audio::AudioResult<QString> rendered = co_await rendering;
    if (!rendered)
        co_return std::unexpected(importError(rendered.error()));

    QCoro::Task<ImportResult<Sample>> making = makeSample(*rendered, before->name);
    ImportResult<Sample> made = co_await making;
    if (!made) {
        removeTemporaryFolder(*rendered);
        co_return std::unexpected(made.error());
    }
    const Sample &fresh = *made;
    const std::optional<QString> freshFile = sampleFilePath(fresh);

    // From here to the save nothing suspends: the sample is looked up again,
    // since the library may have changed while the audio was rendered.
    const std::optional<std::size_t> at = samplePosition(of);
    if (!at) {
        if (freshFile)
            QFile::remove(*freshFile);
        removeTemporaryFolder(*rendered);
        co_return {};
    }

    const Sample previous = m_content.samples[*at];
    Sample recut = previous;
    recut.fileName = fresh.fileName;
    recut.duration = fresh.duration;
    recut.sampleRate = fresh.sampleRate;
    recut.channels = fresh.channels;
    recut.frameCount = fresh.frameCount;
    recut.fileSize = fresh.fileSize;
    recut.peaks = fresh.peaks;
    recut.region = SampleRegion{before->region->sourceID, start, end};
    replaceSample(recut);

    QFuture<bool> saving = saveAndReport();
    const bool saved = co_await saving;
    removeTemporaryFolder(*rendered);
    if (saved) {
        // The library may have changed meanwhile, and a hand-edited or
        // merged document may let two records share one file: it stays while
        // another sample still names it.
        if (const auto oldFile = sampleFilePath(previous))
            deleteWhenUnnamed({{FileToDelete::Kind::sampleAudio, previous.fileName, *oldFile}}, true);
        co_return {};
    }
    if (!mayChangeLibraryFiles()) {
        // The library couldn't be loaded, so nothing is saved and no file the
        // document may name is deleted; the re-cut lives in memory only.
        co_return {};
    }
    // "library.json" still names the old file: give the sample its old audio
    // back so memory agrees with it (keeping what was edited meanwhile), and
    // drop the new file.
    if (std::optional<Sample> current = sample(of); current && current->fileName == recut.fileName) {
        current->fileName = previous.fileName;
        current->duration = previous.duration;
        current->sampleRate = previous.sampleRate;
        current->channels = previous.channels;
        current->frameCount = previous.frameCount;
        current->fileSize = previous.fileSize;
        current->peaks = previous.peaks;
        current->region = previous.region;
        replaceSample(*current);
    }
    // The document goes back to naming the old file. A save that named the
    // new one may have reached the disk meanwhile: the new file goes only
    // once a save that no longer names it is on disk.
    std::vector<FileToDelete> freshFiles;
    if (freshFile)
        freshFiles.push_back({FileToDelete::Kind::sampleAudio, fresh.fileName, *freshFile});
    save([this, freshFiles = std::move(freshFiles)](bool durable) mutable {
        deleteWhenUnnamed(std::move(freshFiles), durable);
    });
    co_return std::unexpected(audio::AudioFileError{saveError().value_or(QStringLiteral("Couldn't save library."))});
}

} // namespace tarnwick::library
