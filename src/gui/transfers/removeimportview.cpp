/*
 * Builds the confirmation sheet for undoing one import and carries the removal out. The title, the
 * explanation and the list of conflicting samples are derived from the store by refresh(), which
 * runs once at construction and then on the store's change signals. The user's ticks live in
 * m_keep rather than in the checkboxes, so they survive a rebuild of the rows. On confirmation
 * remove() first moves the window's selection, then hands the import's id and m_keep to the store
 * and accepts the dialog.
 */
#include "gui/transfers/removeimportview.h"

#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"
#include "library/librarystore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui::transfers {

namespace {

// Only a count of 1 is singular, so 0 gives "0 samples". Fits only nouns that take a plain "s".
QString plural(std::size_t count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

RemoveImportView::RemoveImportView(const QUuid &importID, library::LibraryStore &store, Selection selection,
                                   QWidget *parent)
    : QDialog(parent)
    , m_importID(importID)
    , m_store(store)
    , m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("RemoveImportView"));
    setWindowTitle(tr("Remove Import"));
    setFixedWidth(fontPoints(440, font()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    m_title = wrappedLabel({}, this);
    m_title->setObjectName(QStringLiteral("title"));
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    layout->addWidget(m_title);
    m_explanation = wrappedLabel({}, this);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    layout->addWidget(m_explanation);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("conflicts"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setBackgroundRole(QPalette::AlternateBase);
    box->setAutoFillBackground(true);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    boxLayout->setSpacing(8);
    boxLayout->addWidget(wrappedLabel(tr("These imported samples are also used in your other sets. Tick the ones to "
                                         "keep; kept samples become your own."),
                                      box));
    // refresh() empties and refills this inner layout only, so the hint above it stays.
    m_conflictRows = new QVBoxLayout;
    m_conflictRows->setSpacing(8);
    boxLayout->addLayout(m_conflictRows);
    m_conflicts = box;
    layout->addWidget(box);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // An auto-default button becomes the default when it gets the focus. With that off, Remove
    // Import stays the default button.
    cancel->setAutoDefault(false);
    // The button box emits neither accepted nor rejected for a DestructiveRole button, so its
    // click is connected directly below.
    QPushButton *removeButton = buttons->addButton(tr("Remove Import"), QDialogButtonBox::DestructiveRole);
    removeButton->setObjectName(QStringLiteral("removeImport"));
    removeButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(removeButton, &QPushButton::clicked, this, &RemoveImportView::remove);
    layout->addWidget(buttons);

    // The texts and the list follow the library while the sheet is up.
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &RemoveImportView::refresh);
    connect(&m_store, &library::LibraryStore::setsChanged, this, &RemoveImportView::refresh);
    connect(&m_store, &library::LibraryStore::importsChanged, this, &RemoveImportView::refresh);
    // The labels were created empty; this first run fills them and decides whether the conflict
    // box shows.
    refresh();
}

QString RemoveImportView::title(const std::optional<library::ImportRecord> &record)
{
    return QStringLiteral("Remove the \u201C") + (record ? record->name : QString()) + QStringLiteral("\u201D import?");
}

// Joined from parts that depend on the record. With 5 samples, a set and 1 recording it names "the
// 5 samples", then the set, the empty folders and "the 1 source recording", ending in "was cut
// from it"; with 2 recordings that ending is "was cut from one". Without a record it speaks of 0
// samples and leaves out the set and the recordings.
QString RemoveImportView::explanation(const std::optional<library::ImportRecord> &record)
{
    const std::size_t samples = record ? record->sampleIDs.size() : 0;
    // The list of recordings is optional within the record; a missing list counts as 0.
    const std::size_t recordings = record && record->sourceIDs ? record->sourceIDs->size() : 0;
    QString text = QStringLiteral("Deletes the ") + plural(samples, QStringLiteral("sample")) +
                   QStringLiteral(" it added (even if you've renamed, re-tagged or moved them)");
    if (record && record->setID)
        text += QStringLiteral(" and the set it created");
    text += QStringLiteral(", plus any folders it created that are left empty");
    if (recordings != 0)
        text += QStringLiteral(", and the ") + plural(recordings, QStringLiteral("source recording")) +
                QStringLiteral(" it added unless a sample you keep was cut from ") +
                (recordings == 1 ? QStringLiteral("it") : QStringLiteral("one"));
    return text + QStringLiteral(". Your own samples aren't touched.");
}

// Looks only among the rows now shown and gives null for a sample without one. The box belongs to
// its row and is deleted by the next refresh(), so the pointer must not be kept across store
// changes.
QCheckBox *RemoveImportView::keepBox(const QUuid &sampleID) const
{
    for (const auto &[id, box] : m_boxes)
        if (id == sampleID)
            return box;
    return nullptr;
}

void RemoveImportView::refresh()
{
    // The import may no longer have a record; both text functions accept none.
    const std::optional<library::ImportRecord> record = m_store.importRecord(m_importID);
    m_title->setText(title(record));
    m_explanation->setText(explanation(record));

    // The pointers go before the boxes they point to, so m_boxes holds none to a deleted box.
    m_boxes.clear();
    while (QLayoutItem *item = m_conflictRows->takeAt(0)) {
        // A layout item doesn't own its widget, so the row is deleted separately, and its checkbox
        // and label go with it as children.
        delete item->widget();
        delete item;
    }
    QFont caption = font();
    // Relative to the dialog's font: 10 points give a caption of 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const std::vector<library::LibraryStore::ImportConflict> conflicts = m_store.importConflicts(m_importID);
    for (const library::LibraryStore::ImportConflict &conflict : conflicts) {
        auto *row = new QWidget(m_conflicts);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        auto *box = new QCheckBox(QStringLiteral("Keep \u201C") + conflict.sample.name + QStringLiteral("\u201D"), row);
        // Restores the tick from before the rebuild. Done before toggled is connected, so it
        // doesn't write to m_keep.
        box->setChecked(m_keep.contains(conflict.sample.id));
        connect(box, &QCheckBox::toggled, this, [this, id = conflict.sample.id](bool on) {
            if (on)
                m_keep.insert(id);
            else
                m_keep.remove(id);
        });
        rowLayout->addWidget(box);
        QStringList names;
        for (const library::SampleSet &set : conflict.sets)
            names << set.name;
        QLabel *usedIn = secondaryLabel(QStringLiteral("Used in ") + names.join(QStringLiteral(", ")), row);
        usedIn->setFont(caption);
        // Indents the line to about where the checkbox's text starts: an indicator 16 pixels wide
        // gives a margin of 22.
        usedIn->setContentsMargins(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
        rowLayout->addWidget(usedIn);
        m_conflictRows->addWidget(row);
        m_boxes.emplace_back(conflict.sample.id, box);
    }
    // Hides the whole box, hint included, when no sample is in conflict.
    m_conflicts->setVisible(!conflicts.empty());
}

void RemoveImportView::remove()
{
    // Without a record there is nothing to compare the selection with, but the removal and
    // accept() below still run.
    if (const std::optional<library::ImportRecord> record = m_store.importRecord(m_importID)) {
        // Away from what is about to disappear, before it does.
        std::optional<SidebarItem> selection = m_selection.get();
        if (selection && selection->kind == SidebarItem::Kind::folder &&
            std::find(record->folderIDs.begin(), record->folderIDs.end(), selection->id) != record->folderIDs.end()) {
            // The local copy is changed along with the window's selection, so the test for the set
            // below sees the new value.
            selection = SidebarItem::allSamples();
            m_selection.set(selection);
        }
        // setID may be none, which equals no id, so an import that made no set leaves a selected
        // set alone.
        if (selection && selection->kind == SidebarItem::Kind::set && record->setID == selection->id)
            m_selection.set(SidebarItem::allSamples());
    }
    m_store.removeImport(m_importID, m_keep);
    accept();
}

} // namespace tarnwick::gui::transfers
