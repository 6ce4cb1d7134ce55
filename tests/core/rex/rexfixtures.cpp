#include "rexfixtures.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <stdexcept>

namespace tarnwick::testing::rex {

QString standInModule(StandIn variant)
{
    switch (variant) {
    case StandIn::full:
        return QStringLiteral(STANDIN_MODULE);
    case StandIn::openCloseNames:
        return QStringLiteral(STANDIN_OPENCLOSE_MODULE);
    case StandIn::noPreviewTempo:
        return QStringLiteral(STANDIN_NOTEMPO_MODULE);
    case StandIn::initFails:
        return QStringLiteral(STANDIN_INITFAILS_MODULE);
    }
    return {};
}

QString moduleOf(const QString &bundle)
{
    return QDir(bundle).filePath(QStringLiteral("library.so"));
}

QString makeBundle(const QString &folder, const QString &bundleName, StandIn variant, const QString &version)
{
    const QString bundle = QDir(folder).filePath(bundleName);
    // QFile::copy does not overwrite, so making the same bundle twice in one folder throws.
    if (!QDir().mkpath(bundle) || !QFile::copy(standInModule(variant), moduleOf(bundle)))
        throw std::runtime_error("fixture: cannot make the bundle " + bundle.toStdString());
    if (!version.isEmpty()) {
        QFile file(QDir(bundle).filePath(QStringLiteral("version")));
        if (!file.open(QIODevice::WriteOnly) || file.write(version.toUtf8() + '\n') < 0)
            throw std::runtime_error("fixture: cannot write the version");
    }
    return bundle;
}

QString writeLoop(const QString &path, const standin::LoopShape &shape)
{
    QFile file(path);
    const std::string text = shape.text();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("fixture: cannot write " + path.toStdString());
    return path;
}

namespace {

template <typename Fn>
Fn symbol(void *module, const char *name)
{
    auto *found = reinterpret_cast<Fn>(dlsym(module, name));
    if (!found)
        throw std::runtime_error(std::string("fixture: the stand-in lacks ") + name);
    return found;
}

} // namespace

// RTLD_NOLOAD yields a handle only if the module is already loaded, so check loaded() before using
// the other methods. The handle also holds a reference, which the destructor gives back.
StandInProbe::StandInProbe(const QString &module)
    : m_module(dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD))
{
}

StandInProbe::~StandInProbe()
{
    if (m_module)
        dlclose(m_module);
}

QStringList StandInProbe::journal() const
{
    // Copied into a QString at once, because the next standin_journal call replaces the text
    // behind the pointer.
    const char *text = symbol<const char *(*)()>(m_module, "standin_journal")();
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void StandInProbe::reset() const
{
    symbol<void (*)()>(m_module, "standin_reset")();
}

int StandInProbe::overlaps() const
{
    return symbol<int (*)()>(m_module, "standin_overlaps")();
}

int StandInProbe::liveHandles() const
{
    return symbol<int (*)()>(m_module, "standin_live_handles")();
}

bool rendersInterleave(const QStringList &journal)
{
    // The id of the file now open, or empty between files. "create 1", "create 2" is interleaved;
    // "create 1", "delete 1", "create 2" is not.
    QString open;
    for (const QString &line : journal) {
        const QStringList words = line.split(QLatin1Char(' '));
        const QString call = words.value(0);
        const QString id = words.value(1);
        if (open.isEmpty()) {
            if (call == QLatin1String("create"))
                open = id;
            continue;
        }
        // The word after "infobuffer" is a size and the one after "create-failed" a code. Either
        // could equal the open id by chance, so these calls are matched by name.
        if (id != open || call == QLatin1String("create") || call == QLatin1String("infobuffer")
            || call.startsWith(QLatin1String("create-")))
            return true;
        if (call == QLatin1String("delete"))
            open.clear();
    }
    return false;
}

QStringList linesOf(const QStringList &journal, const QString &call)
{
    QStringList lines;
    // The added space keeps "create" from also matching "create-failed 106".
    for (const QString &line : journal)
        if (line == call || line.startsWith(call + QLatin1Char(' ')))
            lines.append(line);
    return lines;
}

} // namespace tarnwick::testing::rex
