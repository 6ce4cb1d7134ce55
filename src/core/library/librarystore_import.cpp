/*
 * Brings audio files into the library. A file is decoded first if its format needs it, copied
 * under a new id as its name, read for its length, rate and peaks, and turned into a sample that
 * is appended to the list. The slow steps run on worker threads with values of their own, and the
 * coroutines take the results and change the store between them. importFiles() handles a batch and
 * collects failures, while addRecording() handles one file and returns its error. Both must append
 * before they save.
 */
#include "library/librarystore.h"

#include "audio/audioanalyzer.h"
#include "audio/audiofile.h"
#include "audio/temporaryfolder.h"
#include "common/filenames.h"
#include "common/nativefile.h"
#include "common/referencedate.h"
#include "common/uuidtext.h"
#include "library/tags.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tarnwick::library {

namespace {

// Both readers use this count, so samples and recordings carry equally many peaks.
constexpr int kPeakCount = 160;

// One hook for the whole process, not one per store. The mutex is needed because setCopyHook() and
// the copying workers reach it from different threads.
struct CopyHook
{
    std::mutex mutex;
    std::function<void()> hook;
};

CopyHook &copyHook()
{
    static CopyHook instance;
    return instance;
}

// The peaks of a whole recording, from its overview.
std::vector<float> peaksOf(const audio::SourceOverview &overview)
{
    const auto columns = overview.columns(0, double(overview.frameCount), kPeakCount);
    std::vector<float> peaks(kPeakCount);
    // Each peak is the larger distance from zero of a column's lowest and highest value, capped at
    // 1. A column from -0.8 to 0.5 gives 0.8, and one reaching -1.3 gives 1.0. Both lists must
    // hold kPeakCount values.
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = std::min(1.0f, std::max(std::abs(columns.mins[i]), std::abs(columns.maxs[i])));
    return peaks;
}

// Reads a sample's copy: its analysis with 160 peaks.
ImportResult<LibraryCopy> readSample(const QString &copy)
{
    auto analysis = audio::AudioAnalyzer::analyze(copy, kPeakCount);
    if (!analysis)
        return std::unexpected(importError(analysis.error()));
    // The id, file name and file size stay unset here: copyAndRead() adds the size, and
    // copyIntoLibrary() the other two.
    LibraryCopy read;
    read.duration = analysis->duration;
    read.sampleRate = analysis->sampleRate;
    read.channels = analysis->channels;
    read.frameCount = analysis->frameCount;
    read.peaks = std::move(analysis->peaks);
    return read;
}

// Reads a recording's copy: builds its overview and writes the cache file.
ImportResult<LibraryCopy> readRecording(const QString &copy, const QString &overviewPath)
{
    auto built = audio::SourceOverview::build(copy);
    if (!built)
        return std::unexpected(importError(built.error()));
    // A recording whose overview can't be written counts as unreadable as a whole; copyAndRead()
    // then removes the copy too.
    if (auto written = built->write(overviewPath); !written)
        return std::unexpected(written.error());
    auto opened = audio::AudioFile::openRead(copy);
    if (!opened)
        return std::unexpected(opened.error());
    LibraryCopy read;
    read.sampleRate = double(opened->sampleRate());
    read.channels = opened->channels();
    read.frameCount = built->frameCount;
    // 480000 frames at 48000 per second give 10 seconds. A rate of zero gives no finite number,
    // which copyAndRead() turns into an error.
    read.duration = double(read.frameCount) / read.sampleRate;
    read.peaks = peaksOf(*built);
    // Moved last, because the frame count and the peaks above are still taken from `built`.
    read.overview = std::move(*built);
    return read;
}

// Runs on a worker thread: copies `source` to `destination` and reads the
// copy. On failure neither the copy nor an overview stays behind, and a
// reader's message names `shownAs`, the user's file, instead of the copy.
ImportResult<LibraryCopy> copyAndRead(const QString &source, const QString &destination,
                                      const std::optional<QString> &overviewPath, const QString &shownAs,
                                      common::RegularFile::Links links)
{
    std::function<void()> hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook that blocks
        // holds up neither other copies nor setCopyHook().
        std::lock_guard guard(copyHook().mutex);
        hook = copyHook().hook;
    }
    if (hook)
        hook();
    // The copy is written beside the destination and renamed, so an
    // interrupted copy never leaves a partial file under our name.
    if (auto copied = common::copyRegularFile(source, destination, links); !copied)
        return std::unexpected(audio::AudioFileError{copied.error()});

    // Having an overview path is what marks a recording here; without one the file is read as a
    // sample.
    auto read = overviewPath ? readRecording(destination, *overviewPath) : readSample(destination);
    // An unusable duration or rate is turned into an ordinary failure, so that it passes through
    // the same cleanup below. Written as a negated test, it also catches a rate that is not a
    // number, which compares false with everything.
    if (read && !(std::isfinite(read->duration) && read->sampleRate > 0))
        read = std::unexpected(audio::AudioFileError{QStringLiteral("The file's sample rate isn't valid.")});
    if (!read) {
        QFile::remove(destination);
        if (overviewPath)
            QFile::remove(*overviewPath);
        // Only this kind of error carries a text that may contain the copy's path; other kinds are
        // passed on as they are.
        if (auto *fileError = std::get_if<audio::AudioFileError>(&read.error()))
            fileError->message.replace(destination, QDir::toNativeSeparators(shownAs));
        return read;
    }
    const QFileInfo copy(destination);
    // The size is that of the library's copy, so for a decoded file it is the size of the decoded
    // audio, not of the user's file.
    read->fileSize = copy.exists() ? copy.size() : 0;
    return read;
}

// Returns the path of a temporary file that the receiver has to clean up; playableFile() passes
// its folder on for that purpose.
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
    // front() below needs at least one rendered item, so an empty result becomes an error first.
    if (rendered->empty())
        return std::unexpected(audio::AudioAnalyzerError::emptyFile);
    auto wav = audio::REXDecoder::writeTemporaryWAV(rendered->front());
    if (!wav)
        return std::unexpected(importError(wav.error()));
    return *wav;
}

} // namespace

// Goes by the extension alone, in any case, without opening the file. It has to name the same
// formats as the branches in playableFile(), because copyIntoLibrary() uses it to decide whether a
// file is checked before decoding.
bool LibraryStore::needsDecoding(const QString &path)
{
    const QString extension = common::fileExtension(path).toLower();
    return extension == QLatin1String("ncw") || audio::REXDecoder::extensions().contains(extension);
}

// Only tries to open the file, refusing links, and keeps nothing of it. The size limit is the
// largest possible number, so length is no ground for refusal.
std::expected<void, QString> LibraryStore::stillRegularFile(const QString &path)
{
    auto found = common::RegularFile::open(path, std::numeric_limits<qint64>::max(), common::RegularFile::Links::refuse);
    if (!found)
        return std::unexpected(found.error());
    return {};
}

// No value means that copying may go ahead. A library still loading is told apart from one that
// couldn't be read, as the first passes by itself.
std::optional<QString> LibraryStore::copyRefusal() const
{
    if (mayChangeLibraryFiles())
        return std::nullopt;
    if (m_isLoading)
        return QStringLiteral("Nothing was imported: the library is still loading.");
    return QStringLiteral("Nothing was imported: the library file couldn't be read, so nothing is added to the "
                          "library until this is fixed.");
}

std::expected<void, QString> LibraryStore::makeSamplesFolder()
{
    // Asked before anything is created, so a library that may not be changed doesn't gain a folder
    // either.
    if (auto refusal = copyRefusal())
        return std::unexpected(*refusal);
    if (auto made = common::makeFolders(samplesFolderPath()); !made)
        return std::unexpected(QStringLiteral("Couldn't create the library folder: ") + made.error());
    return {};
}

// Adds the sample to the list together with everything that has to stay in step with it: the marks
// for the next save, the tag counts and the index. It doesn't save, so a batch can append many
// samples and save once.
void LibraryStore::appendSample(Sample sample)
{
    // Copied out because the sample is moved into the list before the id is used for the last
    // time.
    const QUuid id = sample.id;
    // Has to be asked before the sample is in the list; afterwards its own id would be found and
    // every new sample would be marked as repeated.
    if (samplePosition(id))
        m_sampleMarks.repeated.insert(id);
    // Both marks are needed: this one makes takeListChange() hand over the record, the next one
    // gives its place at the end without sending the order of the whole list.
    m_sampleMarks.changed.insert(id);
    m_sampleMarks.appended.push_back(id);
    for (const QString &tag : sample.tags)
        adjustTagCount(tag, 1);
    m_content.samples.push_back(std::move(sample));
    m_sampleIndex.append(m_content.samples);
    notifySamplesChanged(SampleChange::added({id}), true);
}

// Gives a path that can be read directly: the file itself, or a temporary decoded one. The
// temporary folder is set only in the second case, and whoever receives it must remove it when
// done, as copyIntoLibrary() does.
QCoro::Task<ImportResult<PlayableFile>> LibraryStore::playableFile(QString path)
{
    // g++ 12 destroys temporaries of a co_await expression twice when they
    // own memory: every future is made in a statement of its own first.
    const QString extension = common::fileExtension(path).toLower();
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

// Applies to copies that start afterwards, as a running one has already taken its hook. An empty
// function removes the hook.
void LibraryStore::setCopyHook(std::function<void()> hook)
{
    std::lock_guard guard(copyHook().mutex);
    copyHook().hook = std::move(hook);
}

// The arguments are taken by value so that they live in the coroutine's frame; a reference could
// dangle once the caller goes on during a wait.
QCoro::Task<ImportResult<LibraryCopy>> LibraryStore::copyIntoLibrary(QString path, LibraryCopy::Target target,
                                                                     common::RegularFile::Links links)
{
    // A plain file's copy opens it without following a link; the decoders
    // open files by name, so what they would read is checked first.
    if (links == common::RegularFile::Links::refuse && needsDecoding(path)) {
        QFuture<std::expected<void, QString>> checking = QtConcurrent::run(stillRegularFile, path);
        const std::expected<void, QString> checked = co_await checking;
        if (!checked) {
            ImportError error = audio::AudioFileError{checked.error()};
            co_return std::unexpected(std::move(error));
        }
    }
    QCoro::Task<ImportResult<PlayableFile>> decoding = playableFile(path);
    ImportResult<PlayableFile> playable = co_await decoding;
    if (!playable)
        co_return std::unexpected(playable.error());

    // The id is chosen before the copy because it names the file, and it later becomes the
    // sample's own id.
    const QUuid id = QUuid::createUuid();
    const QString uuid = common::uuidString(id);
    // Taken from the playable file, not from `path`, so a decoded file is named after what it now
    // contains. "Kick.AIFF" is stored as the id followed by ".aiff", and a file without an
    // extension gets ".wav".
    const QString extension = common::fileExtension(playable->path).toLower();
    const QString fileName = uuid + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("wav") : extension);
    const bool recording = target == LibraryCopy::Target::sources;
    const QString destination = QDir(recording ? sourcesFolderPath() : samplesFolderPath()).filePath(fileName);
    std::optional<QString> overviewPath;
    if (recording) {
        SourceAudio named;
        named.id = id;
        overviewPath = overviewURL(named);
    }

    // A long file takes a while to copy: the copy runs beside the reading,
    // off the GUI thread.
    // A decoded file is our own temporary one.
    const auto copyLinks = playable->temporaryFolder ? common::RegularFile::Links::follow : links;
    QFuture<ImportResult<LibraryCopy>> copying = QtConcurrent::run(
        [source = playable->path, destination, overviewPath, path, copyLinks] {
            return copyAndRead(source, destination, overviewPath, path, copyLinks);
        });
    ImportResult<LibraryCopy> copied = co_await copying;
    // Done before the result is looked at, so the temporary folder goes after a failed copy as
    // well.
    if (playable->temporaryFolder)
        audio::removeTemporaryFolder(*playable->temporaryFolder);
    if (!copied)
        co_return std::unexpected(copied.error());
    copied->id = id;
    copied->fileName = fileName;
    co_return copied;
}

// Copies the file and fills in a sample, but doesn't add it to the library. Folder and tags are
// left empty for the caller to set before appendSample().
QCoro::Task<ImportResult<Sample>> LibraryStore::makeSample(QString path, QString name,
                                                           common::RegularFile::Links links)
{
    QCoro::Task<ImportResult<LibraryCopy>> copying = copyIntoLibrary(path, LibraryCopy::Target::samples, links);
    ImportResult<LibraryCopy> copied = co_await copying;
    if (!copied)
        co_return std::unexpected(copied.error());

    Sample sample{
        .id = copied->id,
        .name = name,
        .fileName = copied->fileName,
        .duration = copied->duration,
        .sampleRate = copied->sampleRate,
        .channels = copied->channels,
        .frameCount = copied->frameCount,
        .fileSize = copied->fileSize,
        .peaks = std::move(copied->peaks),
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
    // Lives in the coroutine's frame, so the work counts as under way through every wait until the
    // import returns.
    const WorkUnderWay working(*this, Work::sampleImport);

    if (auto folder = makeSamplesFolder(); !folder) {
        addImportError(folder.error());
        co_return;
    }

    std::vector<QString> failures;
    // Files are taken one after another, and one that fails is noted and skipped without stopping
    // the rest. The list belongs to this coroutine, so `path` stays valid across the waits.
    for (const QString &path : paths) {
        QCoro::Task<ImportResult<Sample>> making = makeSample(path, common::fileStem(path));
        ImportResult<Sample> made = co_await making;
        if (!made) {
            failures.push_back(QFileInfo(path).fileName() + QStringLiteral(": ") + errorMessage(made.error()));
            continue;
        }
        Sample sample = std::move(*made);
        sample.folderID = folderID;
        sample.tags = AutoTagger::tags(sample.name);
        sample.tags.insert(sample.tags.end(), extraTags.begin(), extraTags.end());
        sortTags(sample.tags);
        // Added as soon as it is ready, so earlier files show up while later ones are still being
        // copied.
        appendSample(std::move(sample));
    }

    save();
    if (!failures.empty()) {
        // The list is read now rather than before the loop, so errors added during the waits are
        // kept and this batch's go behind them.
        std::vector<QString> errors = importErrors();
        errors.insert(errors.end(), failures.begin(), failures.end());
        setImportErrors(std::move(errors));
    }
}

// Adds one file as a sample under the given name, without tags derived from that name. Errors go
// back to the caller and not into the list of import errors.
QCoro::Task<ImportResult<Sample>> LibraryStore::addRecording(QString path, QString name,
                                                             std::optional<QUuid> folderID,
                                                             std::vector<QString> tags)
{
    // A quit waits for the save: the sample is in the library, not only its
    // file, before the process ends.
    const WorkUnderWay working(*this, Work::backupSave);
    if (auto folder = makeSamplesFolder(); !folder) {
        ImportError error = audio::AudioFileError{folder.error()};
        co_return std::unexpected(std::move(error));
    }

    QCoro::Task<ImportResult<Sample>> making = makeSample(path, name);
    ImportResult<Sample> made = co_await making;
    if (!made)
        co_return std::unexpected(made.error());

    Sample sample = std::move(*made);
    sample.folderID = folderID;
    // The tags as given, so a repeat stays, as everywhere tags are handed in.
    sample.tags = normalizedTags(tags, Repeats::keep);
    // Passed as a copy, because the sample is also the return value.
    appendSample(sample);
    save();
    co_return sample;
}

} // namespace tarnwick::library
