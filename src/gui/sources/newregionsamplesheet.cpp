/*
 * Builds the dialog that names a sample cut from a recording and picks its folder, with the two
 * helpers that propose the name and list the folders. The constructor copies the folder list into
 * a picker whose items carry indexes into that list, so a pick can be turned back into a folder
 * choice. Edits leave through signals as they happen, and the store is only read. Saving emits its
 * signal before the dialog closes, and a blank name blocks it.
 */
#include "gui/sources/newregionsamplesheet.h"

#include "gui/common/displaytext.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/fontpoints.h"
#include "library/format.h"
#include "library/librarystore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace tarnwick::gui::sources {

QString proposedSampleName(const library::LibraryStore &store, const library::SourceAudio &source)
{
    // Names from the whole library, not just this recording's samples, so each try in the loop
    // below is a hash lookup instead of another pass over the samples.
    QSet<QString> names;
    names.reserve(qsizetype(store.samples().size()));
    for (const library::Sample &sample : store.samples())
        names.insert(sample.name);
    qint64 n = qint64(store.samples(source.id).size()) + 1;
    QString candidate = source.name + QLatin1Char(' ') + QString::number(n);
    // The count alone can land on a name in use: if "Drums 1" is gone and "Drums 2" and "Drums 3"
    // are left, two samples propose 3, which is taken, so the loop moves on to 4.
    while (names.contains(candidate))
        candidate = source.name + QLatin1Char(' ') + QString::number(++n);
    return candidate;
}

std::vector<FolderEntry> folderEntries(const library::LibraryStore &store, const QString &sourceName)
{
    std::vector<FolderEntry> entries;
    entries.push_back({QStringLiteral("“") + sourceName + QStringLiteral("”"), RegionFolderChoice::sourceFolder()});
    entries.push_back({QStringLiteral("None (top level)"), RegionFolderChoice::topLevel()});
    const std::vector<library::FlatFolder> folders = store.flattenedFolders();
    // Counted before the recording's own folder is left out.
    if (!folders.empty())
        entries.push_back({});
    for (const library::FlatFolder &flat : folders) {
        // The recording's own folder is the first entry already.
        if (flat.depth == 0 && flat.folder.name == sourceName)
            continue;
        // Three spaces per level show the nesting in a flat list, so a folder at depth 2 gets six.
        // The choice holds the id, so labels needn't be unique.
        entries.push_back(
            {QStringLiteral("   ").repeated(flat.depth) + flat.folder.name, RegionFolderChoice::existing(flat.folder.id)});
    }
    return entries;
}

NewRegionSampleSheet::NewRegionSampleSheet(const library::LibraryStore &store, const QString &sourceName,
                                           const QString &name, const RegionFolderChoice &folder, double length,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("newRegionSampleSheet"));
    setWindowTitle(QStringLiteral("New Sample from Selection"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(fontPoints(400, font()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("New Sample from Selection"), this);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);

    auto *form = new QFormLayout;
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Name"), m_name);
    // The sheet is of a fixed width; a folder's name may be longer.
    m_folder = new ElidedComboBox(this);
    m_folder->setObjectName(QStringLiteral("folder"));
    m_entries = folderEntries(store, sourceName);
    int selected = -1;
    // Each entry adds exactly one row, dividers included, but only rows with a choice carry an
    // index as their data.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const FolderEntry &entry = m_entries[i];
        if (!entry.choice) {
            m_folder->insertSeparator(m_folder->count());
            continue;
        }
        m_folder->addItem(entry.label, int(i));
        if (*entry.choice == folder)
            selected = m_folder->count() - 1;
    }
    // A folder picked earlier and deleted since: the sample would land at the
    // top level, so the picker says so.
    m_folder->setCurrentIndex(selected >= 0 ? selected : m_folder->findText(QStringLiteral("None (top level)")));
    form->addRow(QStringLiteral("Folder"), m_folder);
    m_length = new QLabel(library::Format::duration(length), this);
    m_length->setObjectName(QStringLiteral("length"));
    form->addRow(QStringLiteral("Length"), m_length);
    column->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Keeps Return on Save: an auto-default button would become the dialog's default while it has
    // the focus.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Connected only after the fields are filled, so opening the sheet reports no edits;
    // updateSave() is called below to set the button's first state for the same reason.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        updateSave();
        Q_EMIT nameChanged(text);
    });
    connect(m_folder, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant entry = m_folder->itemData(index);
        if (entry.isValid())
            if (const auto &choice = m_entries[size_t(entry.toInt())].choice)
                Q_EMIT folderChanged(*choice);
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The name is checked again here, besides the button being disabled. A slot connected directly
    // to saved() runs while the sheet is still open.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (isBlank(m_name->text()))
            return;
        Q_EMIT saved();
        accept();
    });
    updateSave();
}

void NewRegionSampleSheet::updateSave()
{
    m_save->setEnabled(!isBlank(m_name->text()));
}

} // namespace tarnwick::gui::sources
