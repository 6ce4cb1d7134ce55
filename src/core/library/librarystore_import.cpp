#include "library/librarystore.h"

#include "audio/audioanalyzer.h"
#include "audio/temporaryfolder.h"
#include "common/referencedate.h"
#include "common/uuidtext.h"
#include "library/tags.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace tarnwick::library {

namespace {

constexpr int kPeakCount = 160;

// A file's name split at its last dot: ‘a.b.wav’ gives ‘a.b’ and ‘wav’. A name
// without a dot, or whose only dot leads it, has no extension.
struct FileNameParts
{
    QString fileName;
    QString stem;
    QString extension;
};

FileNameParts fileNameParts(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, fileName, {}};
    return {fileName, fileName.left(dot), fileName.mid(dot + 1)};
}

struct CopiedAudio
{
    audio::AudioAnalysis analysis;
    qint64 fileSize = 0;
};

// Runs on a worker thread. Nothing stays at `destination` unless the copy is
// a readable audio file.
ImportResult<CopiedAudio> copyAndAnalyze(const QString &source, const QString &destination)
{
    // QFile::copy writes a temporary file beside the destination and renames
    // it, so an interrupted copy never leaves a partial file under our name.
    QFile file(source);
    if (!file.copy(destination))
        return std::unexpected(audio::AudioFileError{file.errorString()});

    auto analysis = audio::AudioAnalyzer::analyze(destination, kPeakCount);
    if (analysis && !(std::isfinite(analysis->duration) && analysis->sampleRate > 0))
        analysis = std::unexpected(audio::AudioFileError{QStringLiteral("The file's sample rate isn't valid.")});
    if (!analysis) {
        QFile::remove(destination);
        // The reader names the file it opened: name the user's file instead
        // of a copy that is gone.
        if (auto *fileError = std::get_if<audio::AudioFileError>(&analysis.error()))
            fileError->message.replace(destination, QDir::toNativeSeparators(source));
        return std::unexpected(importError(analysis.error()));
    }
    const QFileInfo copy(destination);
    return CopiedAudio{std::move(*analysis), copy.exists() ? copy.size() : 0};
}

ImportResult<QString> decodeNCW(const QString &path)
{
    auto wav = audio::NCWDecoder::convertToTemporaryWAV(path);
    if (!wav)
        return std::unexpected(importError(wav.error()));
    return *wav;
}

// The whole loop only, never its slices.
ImportResult<QString> renderREXLoop(const QString &path)
{
    auto rendered = audio::REXDecoder::render(path, true, false);
    if (!rendered)
        return std::unexpected(importError(rendered.error()));
    if (rendered->empty())
        return std::unexpected(audio::AudioAnalyzerError::emptyFile);
    auto wav = audio::REXDecoder::writeTemporaryWAV(rendered->front());
    if (!wav)
        return std::unexpected(importError(wav.error()));
    return *wav;
}

} // namespace

std::expected<void, QString> LibraryStore::makeSamplesFolder()
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(samplesFolderPath()).toStdString(), error);
    if (error)
        return std::unexpected(QString::fromLocal8Bit(error.message()));
    if (!QFileInfo(samplesFolderPath()).isDir())
        return std::unexpected(QStringLiteral("“%1” isn't a folder.").arg(samplesFolderPath()));
    return {};
}

void LibraryStore::appendSample(Sample sample)
{
    const QUuid id = sample.id;
    if (std::any_of(m_content.samples.begin(), m_content.samples.end(), [&](const Sample &s) { return s.id == id; }))
        m_sampleMarks.repeated.insert(id);
    m_sampleMarks.changed.insert(id);
    m_content.samples.push_back(std::move(sample));
    Q_EMIT samplesChanged();
}

QCoro::Task<ImportResult<PlayableFile>> LibraryStore::playableFile(QString path)
{
    // g++ 12 destroys temporaries of a co_await expression twice when they
    // own memory: every future is made in a statement of its own first.
    const QString extension = fileNameParts(path).extension.toLower();
    QFuture<ImportResult<QString>> decoding;
    if (extension == QLatin1String("ncw"))
        decoding = QtConcurrent::run(decodeNCW, path);
    else if (audio::REXDecoder::extensions().contains(extension))
        decoding = QtConcurrent::run(renderREXLoop, path);
    else {
        PlayableFile itself{path, std::nullopt};
        co_return itself;
    }

    ImportResult<QString> decoded = co_await decoding;
    if (!decoded)
        co_return std::unexpected(decoded.error());
    PlayableFile playable{*decoded, QFileInfo(*decoded).absolutePath()};
    co_return playable;
}

QCoro::Task<ImportResult<Sample>> LibraryStore::makeSample(QString path, QString name)
{
    QCoro::Task<ImportResult<PlayableFile>> decoding = playableFile(path);
    ImportResult<PlayableFile> playable = co_await decoding;
    if (!playable)
        co_return std::unexpected(playable.error());

    const QUuid id = QUuid::createUuid();
    const QString extension = fileNameParts(playable->path).extension.toLower();
    const QString fileName =
        common::uuidString(id) + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("wav") : extension);
    const QString destination = QDir(samplesFolderPath()).filePath(fileName);

    // The copy runs beside the analysis, off the GUI thread: a long file must
    // not stall the window.
    QFuture<ImportResult<CopiedAudio>> copying = QtConcurrent::run(copyAndAnalyze, playable->path, destination);
    ImportResult<CopiedAudio> copied = co_await copying;
    if (playable->temporaryFolder)
        audio::removeTemporaryFolder(*playable->temporaryFolder);
    if (!copied)
        co_return std::unexpected(copied.error());

    audio::AudioAnalysis &analysis = copied->analysis;
    Sample sample{
        .id = id,
        .name = name,
        .fileName = fileName,
        .duration = analysis.duration,
        .sampleRate = analysis.sampleRate,
        .channels = analysis.channels,
        .frameCount = analysis.frameCount,
        .fileSize = copied->fileSize,
        .peaks = std::move(analysis.peaks),
        .dateAdded = common::referenceNow(),
        .folderID = std::nullopt,
        .tags = {},
        .region = std::nullopt,
    };
    co_return sample;
}

QCoro::Task<> LibraryStore::importFiles(std::vector<QString> paths, std::optional<QUuid> folderID,
                                        std::vector<QString> extraTags)
{
    if (paths.empty())
        co_return;
    setImporting(true);

    if (auto folder = makeSamplesFolder(); !folder) {
        addImportError(QStringLiteral("Couldn't create the library folder: ") + folder.error());
        setImporting(false);
        co_return;
    }

    std::vector<QString> failures;
    for (const QString &path : paths) {
        const FileNameParts parts = fileNameParts(path);
        QCoro::Task<ImportResult<Sample>> making = makeSample(path, parts.stem);
        ImportResult<Sample> made = co_await making;
        if (!made) {
            failures.push_back(parts.fileName + QStringLiteral(": ") + errorMessage(made.error()));
            continue;
        }
        Sample sample = std::move(*made);
        sample.folderID = folderID;
        sample.tags = AutoTagger::tags(sample.name);
        sample.tags.insert(sample.tags.end(), extraTags.begin(), extraTags.end());
        sortTags(sample.tags);
        appendSample(std::move(sample));
    }

    save();
    if (!failures.empty()) {
        std::vector<QString> errors = importErrors();
        errors.insert(errors.end(), failures.begin(), failures.end());
        setImportErrors(std::move(errors));
    }
    setImporting(false);
}

QCoro::Task<ImportResult<Sample>> LibraryStore::addRecording(QString path, QString name,
                                                             std::optional<QUuid> folderID,
                                                             std::vector<QString> tags)
{
    if (auto folder = makeSamplesFolder(); !folder) {
        ImportError error = audio::AudioFileError{QStringLiteral("Couldn't create the library folder: ") + folder.error()};
        co_return std::unexpected(std::move(error));
    }

    QCoro::Task<ImportResult<Sample>> making = makeSample(path, name);
    ImportResult<Sample> made = co_await making;
    if (!made)
        co_return std::unexpected(made.error());

    Sample sample = std::move(*made);
    sample.folderID = folderID;
    for (const QString &tag : tags)
        if (auto normal = normalizedTag(tag))
            sample.tags.push_back(*normal);
    sortTags(sample.tags);
    appendSample(sample);
    save();
    co_return sample;
}

} // namespace tarnwick::library
