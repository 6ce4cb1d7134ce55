#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::mainwindow::PreviousLibraryOffer {

// The user setting that records that the offer was made.
inline const QString kOfferedKey = QStringLiteral("offeredPreviousLibrary");

// Offers, once per user account, to bring over the library of an earlier
// build. The offer counts as made at the first look, so a library that isn't
// empty (or couldn't be read) then uses it up without showing it. Returns the
// alert, opened on `window`, when it shows.
QMessageBox *run(library::LibraryStore &store, QWidget *window);

} // namespace tarnwick::gui::mainwindow::PreviousLibraryOffer
