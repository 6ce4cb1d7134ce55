/*
 * Turns a bundle folder on disk into a started REX library with a table of bound function
 * pointers. REXLibrary::load() does the whole sequence: pick a bundle, check its version text,
 * open the shared object, resolve the names, start it. REXLoader keeps one result of that for the
 * process: initialize() runs the load under a mutex and records its code, and entryPoints() reads
 * the finished table through an atomic pointer without the mutex. resourceFolder() and
 * libraryFolder() only work out where to look, so a caller passes their answer to initialize()
 * itself.
 */
#include "audio/rex/rexlibrary.h"

#include "common/locked.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace tarnwick::audio {

namespace {

const QString kVersionFile = QStringLiteral("version");
const QString kModuleFile = QStringLiteral("library.so");
const QString kPlainBundle = QStringLiteral("REX Shared Library.bundle");

struct Version
{
    int major = 0;
    int minor = 0;
};

std::optional<Version> readVersion(const QString &bundle)
{
    QFile file(QDir(bundle).filePath(kVersionFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A version line is a few bytes; anything longer is not one.
    const QString text = QString::fromUtf8(file.read(64)).trimmed();
    // At most six digits per part, so toInt() cannot overflow. "1.9.2" gives major 1 and minor 9;
    // the patch number is matched but dropped.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})\\.(\\d{1,6})(\\.\\d{1,6})?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Version{match.captured(1).toInt(), match.captured(2).toInt()};
}

std::int32_t versionCode(Version version)
{
    // Parts compare as numbers, not as text: 1.6 is too old, 1.7 and 1.10 pass, 2.0 is too new.
    if (version.major < 1 || (version.major == 1 && version.minor < 7))
        return REXCode::versionTooOld;
    if (version.major >= 2)
        return REXCode::versionTooNew;
    return REXCode::ok;
}

template <typename Fn>
bool bind(void *module, const char *name, Fn &target)
{
    // The cast takes its type from the table's field, and dlsym knows nothing of signatures, so a
    // field declared differently from the library's function would still bind and fail only when
    // called.
    target = reinterpret_cast<Fn>(dlsym(module, name));
    return target != nullptr;
}

template <typename Fn>
bool bindEither(void *module, const char *name, const char *otherName, Fn &target)
{
    // The second name is looked up only when the first is absent.
    return bind(module, name, target) || bind(module, otherName, target);
}

std::optional<QString> missingEntryPoint(void *module, REXEntryPoints &e)
{
    struct Binding
    {
        const char *name;
        bool bound;
    };
    // Building the array performs all the lookups, so the table may be partly filled when a name
    // is reported missing. For the two functions with alternative names, the report gives the long
    // one.
    const Binding bindings[] = {
        {"REXInitializeDLL", bindEither(module, "REXInitializeDLL", "Open", e.initialize)},
        {"REXUninitializeDLL", bindEither(module, "REXUninitializeDLL", "Close", e.uninitialize)},
        {"REXCreate", bind(module, "REXCreate", e.create)},
        {"REXDelete", bind(module, "REXDelete", e.destroy)},
        {"REXGetInfo", bind(module, "REXGetInfo", e.getInfo)},
        {"REXGetInfoFromBuffer", bind(module, "REXGetInfoFromBuffer", e.getInfoFromBuffer)},
        {"REXGetCreatorInfo", bind(module, "REXGetCreatorInfo", e.getCreatorInfo)},
        {"REXGetSliceInfo", bind(module, "REXGetSliceInfo", e.getSliceInfo)},
        {"REXSetOutputSampleRate", bind(module, "REXSetOutputSampleRate", e.setOutputSampleRate)},
        {"REXRenderSlice", bind(module, "REXRenderSlice", e.renderSlice)},
        {"REXStartPreview", bind(module, "REXStartPreview", e.startPreview)},
        {"REXStopPreview", bind(module, "REXStopPreview", e.stopPreview)},
        {"REXRenderPreviewBatch", bind(module, "REXRenderPreviewBatch", e.renderPreviewBatch)},
        {"REXSetPreviewTempo", bind(module, "REXSetPreviewTempo", e.setPreviewTempo)},
    };
    for (const auto &b : bindings)
        if (!b.bound)
            return QString::fromLatin1(b.name);
    return std::nullopt;
}

std::unexpected<std::int32_t> refuse(const QString &bundle, std::int32_t code, const QString &why)
{
    qWarning().noquote() << QStringLiteral("REX library “%1” not loaded: %2").arg(bundle, why);
    return std::unexpected(code);
}

} // namespace

REXLibrary::REXLibrary(void *module, const REXEntryPoints &entryPoints, QString bundlePath)
    : m_module(module)
    , m_entryPoints(entryPoints)
    , m_bundlePath(std::move(bundlePath))
{
}

REXLibrary::~REXLibrary()
{
    // Must come before dlclose, since the function lives in the module being unloaded. An object
    // exists only after initialize() succeeded, so this call always has a start to match.
    m_entryPoints.uninitialize();
    dlclose(m_module);
}

std::expected<std::unique_ptr<REXLibrary>, std::int32_t> REXLibrary::load(const QString &folder)
{
    // An empty path would make QDir mean the current working directory, and a bundle lying there
    // would be loaded.
    if (folder.isEmpty())
        return std::unexpected(REXCode::libraryNotLoaded);
    // dlopen searches the system's library paths for a name without a slash;
    // only ever hand it an absolute path.
    const QDir dir(QDir(folder).absolutePath());
    QString bundle;
    for (const char *name : bundleNames) {
        const QString candidate = dir.filePath(QString::fromUtf8(name));
        // The first bundle that exists is final: if it fails a later check, load() fails rather
        // than trying the next name.
        if (QFileInfo::exists(candidate)) {
            bundle = candidate;
            break;
        }
    }
    if (bundle.isEmpty())
        return std::unexpected(REXCode::libraryNotLoaded);

    // This has to precede dlopen, which already runs the module's static initialisers.
    const auto version = readVersion(bundle);
    if (!version)
        return refuse(bundle, REXCode::libraryNotLoaded, QStringLiteral("no readable version"));
    if (const auto code = versionCode(*version); code != REXCode::ok)
        return refuse(bundle, code,
                      QStringLiteral("version %1.%2 is not supported").arg(version->major).arg(version->minor));

    const QFileInfo moduleFile(QDir(bundle).filePath(kModuleFile));
    if (!moduleFile.isFile() || !moduleFile.isAbsolute())
        return refuse(bundle, REXCode::libraryNotLoaded, QStringLiteral("no library inside"));
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the module's symbols, among them names as general as "Open" and "Close", from resolving
    // references in libraries loaded afterwards.
    void *module = dlopen(QFile::encodeName(moduleFile.absoluteFilePath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return refuse(bundle, REXCode::libraryNotLoaded, QString::fromLocal8Bit(dlerror()));

    REXEntryPoints entryPoints;
    if (const auto missing = missingEntryPoint(module, entryPoints)) {
        dlclose(module);
        return refuse(bundle, REXCode::libraryNotLoaded, QStringLiteral("entry point %1 is missing").arg(*missing));
    }
    // A library that refused to start is unloaded without calling uninitialize.
    if (!entryPoints.initialize()) {
        dlclose(module);
        return refuse(bundle, REXCode::libraryNotLoaded, QStringLiteral("the library did not start"));
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<REXLibrary>(new REXLibrary(module, entryPoints, bundle));
}

namespace REXLoader {

namespace {

struct ProcessLibrary
{
    // Guards `code` and `library`; `entryPoints` is atomic because readers do not take the mutex.
    std::mutex mutex;
    // Empty until the first load has finished, then its code for good, failures included.
    std::optional<std::int32_t> code;
    // Kept for the life of the process: the library is never stopped, so
    // nothing may unload it during static destruction either.
    REXLibrary *library = nullptr;
    std::atomic<const REXEntryPoints *> entryPoints = nullptr;
};

ProcessLibrary &processLibrary()
{
    // Allocated and never deleted, so no destructor runs at exit and code running late in shutdown
    // can still use it.
    static ProcessLibrary *instance = new ProcessLibrary;
    return *instance;
}

common::Locked<std::optional<QString>> &resourceFolderOverride()
{
    static common::Locked<std::optional<QString>> folder;
    return folder;
}

} // namespace

std::int32_t initialize(const QString &folder)
{
    auto &process = processLibrary();
    // Held through the whole load, so threads arriving meanwhile wait and get the same code. Once
    // that is set, `folder` is ignored.
    std::lock_guard guard(process.mutex);
    if (process.code)
        return *process.code;
    auto loaded = REXLibrary::load(folder);
    if (!loaded) {
        process.code = loaded.error();
        return loaded.error();
    }
    // Giving up ownership means ~REXLibrary never runs, which keeps the table published below
    // valid.
    process.library = loaded->release();
    // Published only once the table is complete. The release store pairs with the acquire load in
    // entryPoints(), so a thread that sees the pointer also sees the functions behind it.
    process.entryPoints.store(&process.library->entryPoints(), std::memory_order_release);
    process.code = REXCode::ok;
    return REXCode::ok;
}

const REXEntryPoints *entryPoints()
{
    return processLibrary().entryPoints.load(std::memory_order_acquire);
}

QString resourceFolder()
{
    // The lambda returns a copy, so no reference outlives the lock.
    if (auto folder = resourceFolderOverride().withLock([](const auto &f) { return f; }))
        return *folder;
    if (!QCoreApplication::instance())
        return {};
    const QString executableFolder = QCoreApplication::applicationDirPath();
    if (executableFolder.isEmpty())
        return {};
    // With the executable in "/opt/app/bin" this gives "/opt/app/share/tarnwick"; cleanPath folds
    // the ".." as text, without consulting the disk.
    const QString installed =
        QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral("../share/tarnwick")));
    return QFileInfo(installed).isDir() ? installed : executableFolder;
}

std::optional<QString> libraryFolder(const QString &resourceFolder)
{
    if (resourceFolder.isEmpty())
        return std::nullopt;
    const QDir resources(QDir(resourceFolder).absolutePath());
    for (const QString &sub : {QString(), QStringLiteral("REX"), QStringLiteral("ThirdParty/REX")}) {
        const QString folder = sub.isEmpty() ? resources.path() : resources.filePath(sub);
        // Only the plain bundle name qualifies a folder, yet load() on that folder still prefers a
        // debugging or testing bundle beside it.
        if (QFileInfo::exists(QDir(folder).filePath(kPlainBundle)))
            return folder;
    }
    return std::nullopt;
}

void setResourceFolderForTesting(const QString &folder)
{
    // Made absolute now, so a later change of working directory does not move it.
    resourceFolderOverride().withLock([&](auto &f) { f = QDir(folder).absolutePath(); });
}

} // namespace REXLoader

} // namespace tarnwick::audio
