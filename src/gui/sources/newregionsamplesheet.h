#pragma once

#include "library/records.h"

#include <QDialog>
#include <QUuid>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sources {

// Where a sample cut from a recording goes.
struct RegionFolderChoice
{
    enum class Kind { existing, sourceFolder, topLevel };
    Kind kind = Kind::sourceFolder;
    // The folder, for `existing`.
    QUuid id;

    static RegionFolderChoice existing(const QUuid &id) { return {Kind::existing, id}; }
    static RegionFolderChoice sourceFolder() { return {Kind::sourceFolder, {}}; }
    static RegionFolderChoice topLevel() { return {Kind::topLevel, {}}; }
    bool operator==(const RegionFolderChoice &) const = default;
};

// The recording's name and the first number from (samples cut from it + 1)
// that no library sample is named with exactly: "Drums 3".
QString proposedSampleName(const library::LibraryStore &store, const library::SourceAudio &source);

// One entry of the sheet's folder picker; without a choice, a divider.
struct FolderEntry
{
    QString label;
    std::optional<RegionFolderChoice> choice;

    bool operator==(const FolderEntry &) const = default;
};
// The recording's own folder, the top level, then (after a divider when the
// library has folders) every folder, indented by depth, but for top-level
// folders named exactly like the recording.
std::vector<FolderEntry> folderEntries(const library::LibraryStore &store, const QString &sourceName);

// "New Sample from Selection": the new sample's name and folder. Edits go
// straight to the editor's fields through the signals; Save runs the
// creation and closes the sheet.
class NewRegionSampleSheet : public QDialog
{
    Q_OBJECT
public:
    NewRegionSampleSheet(const library::LibraryStore &store, const QString &sourceName, const QString &name,
                         const RegionFolderChoice &folder, double length, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QComboBox *folderPicker() const { return m_folder; }
    QLabel *lengthLabel() const { return m_length; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    const std::vector<FolderEntry> &entries() const { return m_entries; }

Q_SIGNALS:
    void nameChanged(const QString &name);
    void folderChanged(const tarnwick::gui::sources::RegionFolderChoice &folder);
    void saved();

private:
    void updateSave();

    std::vector<FolderEntry> m_entries;
    QLineEdit *m_name = nullptr;
    QComboBox *m_folder = nullptr;
    QLabel *m_length = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tarnwick::gui::sources
