#include "archive/folderscanner.h"

#include "archive/librarymanifest.h"
#include "archive/manifestjson.h"
#include "audio/audiofile.h"
#include "audio/ncwdecoder.h"
#include "audio/rex/rexdecoder.h"
#include "common/filenames.h"
#include "common/nativefile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::archive {

namespace {

// Folders that file managers on other systems show as one item (application
// and plug-in bundles, document packages). Their insides are never samples
// the user put there, so they are neither listed nor counted. Matched by the
// folder name's extension, lower-cased.
const QSet<QString> &packageExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("app"),       QStringLiteral("bundle"),  QStringLiteral("framework"),
        QStringLiteral("plugin"),    QStringLiteral("component"), QStringLiteral("vst"),
        QStringLiteral("vst3"),      QStringLiteral("aaxplugin"), QStringLiteral("kext"),
        QStringLiteral("xpc"),       QStringLiteral("appex"),   QStringLiteral("logicx"),
        QStringLiteral("band"),      QStringLiteral("rtfd"),    QStringLiteral("pkg"),
        QStringLiteral("mpkg"),      QStringLiteral("photoslibrary"),
    };
    return set;
}

bool isPackage(const QString &name)
{
    const QString extension = common::fileExtension(name);
    return !extension.isEmpty() && packageExtensions().contains(extension.toLower());
}

// A length in frames that a 64-bit count can hold; none for anything else
// (a tempo of 0 gives an infinite length).
std::optional<qint64> wholeFrames(double frames)
{
    if (!std::isfinite(frames) || frames < 0 || frames >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(frames);
}

class Scanner
{
public:
    Scanner(const QString &folder, common::ProgressCounter &progress)
        : m_progress(progress)
    {
        m_scan.root = folder;
        m_rootPath = QFileInfo(folder).canonicalFilePath();
        m_prefix = m_rootPath.endsWith(QLatin1Char('/')) ? m_rootPath : m_rootPath + QLatin1Char('/');
    }

    FolderScan run()
    {
        readManifest(LibraryManifest::fileName);
        readManifest(SetManifest::fileName);
        if (!m_rootPath.isEmpty() && QFileInfo(m_scan.root).isDir())
            walk(QDir(m_scan.root).absolutePath(), QString());
        finish();
        return std::move(m_scan);
    }

private:
    void readManifest(QLatin1String name)
    {
        const auto bytes = ManifestJson::readFileInside(QDir(m_scan.root).filePath(name), m_prefix);
        if (!bytes)
            return;
        // A library manifest first: a "volca-set.json" may hold one too.
        if (const auto library = LibraryManifest::decode(*bytes))
            take(library->samples, library->sources);
        else if (const auto set = SetManifest::decode(*bytes))
            take(set->samples, set->sources);
    }

    // A later entry for the same file, in one manifest or the next, wins.
    void take(const std::vector<SetManifest::SampleEntry> &samples,
              const std::optional<std::vector<SetManifest::SourceEntry>> &sources)
    {
        for (const auto &entry : samples)
            m_scan.entries.insert_or_assign(entry.file.toLower(), entry);
        if (sources)
            for (const auto &entry : *sources)
                m_scan.sourceEntries.insert_or_assign(entry.file.toLower(), entry);
    }

    // Depth first, each folder's items in the file manager's order. Read
    // from the folder's own bytes: Qt's listing leaves out names that are not
    // valid UTF-8, and nothing may be dropped without a word. Hidden files
    // and folders are left out.
    void walk(const QString &folder, const QString &relativeFolder, int depth = 0)
    {
        // Deeper than any real folder tree; stops a loop of bind mounts.
        if (depth > 256)
            return;
        std::vector<common::NativeEntry> items = common::listFolder(folder);
        std::stable_sort(items.begin(), items.end(), [](const common::NativeEntry &a, const common::NativeEntry &b) {
            return FolderScanner::standardLess(a.name, b.name);
        });
        for (const common::NativeEntry &item : items) {
            if (item.name.startsWith(QLatin1Char('.')))
                continue;
            // A link is not a regular file, and a link to a folder is not
            // walked into: nothing outside the folder is reached through one.
            if (item.isLink)
                continue;
            const QString path = folder + QLatin1Char('/') + item.name;
            const QString relative = relativeFolder + item.name;
            if (item.kind == common::NativeEntry::Kind::folder) {
                if (!isPackage(item.name))
                    walk(path, relative + QLatin1Char('/'), depth + 1);
                continue;
            }
            if (item.kind == common::NativeEntry::Kind::file)
                visit(path, relative, item.size);
        }
    }

    // `path` and `relative` keep bytes that are not UTF-8 (see
    // common::nativePath), so the file can be opened again; the scan reports
    // the relative path as people read it.
    void visit(const QString &path, const QString &relative, qint64 size)
    {
        m_progress.increment();
        const QString ext = common::fileExtension(relative).toLower();
        const QString relativePath = common::readableText(relative);
        const FoundFile item{path, size};

        // The decoders of NCW files and REX loops open files by their
        // UTF-8 name only: one that has none can't be read by them.
        const bool rawName = common::hasRawBytes(path);
        if (audio::REXDecoder::extensions().contains(ext) && audio::REXDecoder::isAvailable()) {
            if (rawName)
                m_scan.unreadable.push_back(relativePath);
            else
                visitREX(item, relativePath, ext);
            return;
        }
        if (ext == QLatin1String("ncw")) {
            if (rawName)
                m_scan.unreadable.push_back(relativePath);
            else
                visitNCW(item, relativePath, ext);
            return;
        }
        if (FolderScanner::readable().contains(ext)) {
            visitAudio(item, relativePath, ext);
            return;
        }
        if (FolderScanner::unsupportedNames().contains(ext)) {
            ++m_scan.unsupported[ext];
            return;
        }
        if (ext != QLatin1String("json"))
            ++m_scan.otherCount;
    }

    struct FoundFile
    {
        QString path;
        qint64 size = 0;
    };

    void add(const FoundFile &item, const QString &relativePath, const QString &ext, qint64 frames, double rate,
             std::optional<int> slices = std::nullopt)
    {
        m_scan.files.push_back(ScannedFile{
            .relativePath = relativePath,
            .url = item.path,
            .ext = ext,
            .bytes = std::max<qint64>(item.size, 0),
            .duration = double(frames) / rate,
            .frames = frames,
            .sampleRate = rate,
            .rexSlices = slices,
        });
    }

    void visitREX(const FoundFile &item, const QString &relativePath, const QString &ext)
    {
        const auto info = audio::REXDecoder::info(item.path);
        if (!info) {
            m_scan.unreadable.push_back(relativePath);
            return;
        }
        // A loop without a tempo or a rate has no length in frames.
        const double rate = double(info->sampleRate);
        const auto frames = info->tempo > 0 && rate > 0 ? wholeFrames(std::floor(rate * 60.0 * info->beats / info->tempo))
                                                        : std::nullopt;
        if (!frames) {
            m_scan.unreadable.push_back(relativePath);
            return;
        }
        add(item, relativePath, ext, *frames, rate, info->sliceCount);
    }

    void visitNCW(const FoundFile &item, const QString &relativePath, const QString &ext)
    {
        const auto info = audio::NCWDecoder::info(item.path);
        if (!info || info->frames <= 0 || info->sampleRate <= 0) {
            m_scan.unreadable.push_back(relativePath);
            return;
        }
        add(item, relativePath, ext, info->frames, double(info->sampleRate));
    }

    void visitAudio(const FoundFile &item, const QString &relativePath, const QString &ext)
    {
        const auto file = audio::AudioFile::openRead(item.path);
        if (!file || file->frames() < 1 || file->sampleRate() <= 0) {
            m_scan.unreadable.push_back(relativePath);
            return;
        }
        add(item, relativePath, ext, file->frames(), double(file->sampleRate()));
    }

    void finish()
    {
        std::stable_sort(m_scan.files.begin(), m_scan.files.end(), [](const ScannedFile &a, const ScannedFile &b) {
            return FolderScanner::standardLess(a.relativePath, b.relativePath);
        });
        if (m_scan.sourceEntries.empty())
            return;
        std::vector<ScannedFile> files;
        for (ScannedFile &file : m_scan.files) {
            if (m_scan.sourceEntries.contains(file.relativePath.toLower()))
                m_scan.sources.push_back(std::move(file));
            else
                files.push_back(std::move(file));
        }
        m_scan.files = std::move(files);
    }

    common::ProgressCounter &m_progress;
    FolderScan m_scan;
    QString m_rootPath;
    QString m_prefix;
};

} // namespace

const QSet<QString> &FolderScanner::readable()
{
    static const QSet<QString> set{
        QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("aif"), QStringLiteral("aiff"),
        QStringLiteral("aifc"), QStringLiteral("caf"), QStringLiteral("mp3"), QStringLiteral("m4a"),
        QStringLiteral("aac"), QStringLiteral("mp4"), QStringLiteral("flac"),
    };
    return set;
}

const std::map<QString, QString> &FolderScanner::unsupportedNames()
{
    static const std::map<QString, QString> names{
        {QStringLiteral("nki"), QStringLiteral("Kontakt instrument")},
        {QStringLiteral("nkm"), QStringLiteral("Kontakt multi")},
        {QStringLiteral("nkx"), QStringLiteral("Kontakt sample container")},
        {QStringLiteral("nkc"), QStringLiteral("Kontakt container index")},
        {QStringLiteral("nkr"), QStringLiteral("Kontakt resource container")},
        {QStringLiteral("nicnt"), QStringLiteral("Native Instruments library info")},
        {QStringLiteral("rx2"), QStringLiteral("REX loop")},
        {QStringLiteral("rex"), QStringLiteral("REX loop")},
        {QStringLiteral("rcy"), QStringLiteral("ReCycle file")},
        {QStringLiteral("rfl"), QStringLiteral("Reason ReFill")},
        {QStringLiteral("sxt"), QStringLiteral("Reason NN-XT patch")},
        {QStringLiteral("smp"), QStringLiteral("Reason sampler patch")},
        {QStringLiteral("sf2"), QStringLiteral("SoundFont")},
        {QStringLiteral("sfz"), QStringLiteral("SFZ instrument")},
        {QStringLiteral("exs"), QStringLiteral("EXS24 instrument")},
        {QStringLiteral("ogg"), QStringLiteral("Ogg Vorbis")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("wma"), QStringLiteral("Windows Media Audio")},
        {QStringLiteral("ape"), QStringLiteral("Monkey's Audio")},
        {QStringLiteral("wv"), QStringLiteral("WavPack")},
    };
    return names;
}

bool FolderScanner::standardLess(const QString &a, const QString &b)
{
    // A collator is reentrant, not thread-safe: one per thread.
    thread_local const QCollator collator = [] {
        // The C locale compares code units and knows no numeric mode; a
        // system without a locale of its own sorts like one in English.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

FolderScan FolderScanner::scan(const QString &folder, common::ProgressCounter &progress)
{
    // Runs on a worker whose caller expects a value: nothing may escape it,
    // not even running out of memory on a folder of millions of files.
    try {
        return Scanner(folder, progress).run();
    } catch (...) {
        FolderScan nothing;
        nothing.root = folder;
        return nothing;
    }
}

} // namespace tarnwick::archive
