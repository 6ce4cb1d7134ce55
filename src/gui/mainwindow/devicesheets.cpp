#include "gui/mainwindow/devicesheets.h"

#include "gui/backup/captureview.h"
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

QDialog *makeBackupSheet(const library::BackupRequest &request, library::LibraryStore &store,
                         audio::PreviewPlayer &player, QWidget *parent)
{
    return new CaptureView(int(request.slot), request.setID, store, player, parent);
}

QDialog *makeSendSheet(const library::SendRequest &request, library::LibraryStore &store, QWidget *parent)
{
    auto *sheet = new PlaceholderSheet(QStringLiteral("Send to Volca"), setName(store, request.setID), parent);
    sheet->setObjectName(QStringLiteral("SendView"));
    return sheet;
}

} // namespace tarnwick::gui
