#pragma once

#include "standin/standinformat.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tarnwick::testing::rex {

// The stand-in libraries built beside the tests.
enum class StandIn {
    full,
    openCloseNames, // exports "Open" and "Close" instead of the DLL names
    noPreviewTempo, // lacks REXSetPreviewTempo
    initFails,      // its initialisation answers false
};

QString standInModule(StandIn variant);

// Makes `folder/bundleName` a bundle with a copy of the stand-in (a copy of
// its own, so each bundle loads separately) and the version text; an empty
// version leaves the version file out.
QString makeBundle(const QString &folder, const QString &bundleName, StandIn variant, const QString &version);

inline const QString kBundle = QStringLiteral("REX Shared Library.bundle");

// The library path inside a bundle.
QString moduleOf(const QString &bundle);

QString writeLoop(const QString &path, const standin::LoopShape &shape);

// The journal and counters of a stand-in that is already loaded from `module`.
class StandInProbe
{
public:
    explicit StandInProbe(const QString &module);
    ~StandInProbe();
    StandInProbe(const StandInProbe &) = delete;
    StandInProbe &operator=(const StandInProbe &) = delete;

    bool loaded() const { return m_module != nullptr; }
    QStringList journal() const;
    void reset() const;
    int overlaps() const;
    int liveHandles() const;

private:
    void *m_module = nullptr;
};

// Whether the calls of one opened file ever interleave with other calls in
// the journal: every line between "create N" and "delete N" must be about N.
bool rendersInterleave(const QStringList &journal);

// Only the journal lines that start with `call`.
QStringList linesOf(const QStringList &journal, const QString &call);

} // namespace tarnwick::testing::rex
