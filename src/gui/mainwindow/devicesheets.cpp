#include "gui/mainwindow/devicesheets.h"

#include "gui/mainwindow/placeholders.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <algorithm>

namespace tarnwick::gui {

namespace {

QString setName(const library::LibraryStore &store, const std::optional<QUuid> &id)
{
    if (!id)
        return {};
    const auto &sets = store.sets();
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const library::SampleSet &s) { return s.id == *id; });
    return it == sets.end() ? QString() : it->name;
}

} // namespace

QDialog *makeBackupSheet(const library::BackupRequest &request, library::LibraryStore &store, QWidget *parent)
{
    QString detail = QStringLiteral("Slot ") + library::VolcaSpec::slotLabel(request.slot);
    if (const QString name = setName(store, request.setID); !name.isEmpty())
        detail += QStringLiteral(" · ") + name;
    auto *sheet = new PlaceholderSheet(QStringLiteral("Back Up from Volca"), detail, parent);
    sheet->setObjectName(QStringLiteral("CaptureView"));
    return sheet;
}

QDialog *makeSendSheet(const library::SendRequest &request, library::LibraryStore &store, QWidget *parent)
{
    auto *sheet = new PlaceholderSheet(QStringLiteral("Send to Volca"), setName(store, request.setID), parent);
    sheet->setObjectName(QStringLiteral("SendView"));
    return sheet;
}

} // namespace tarnwick::gui
