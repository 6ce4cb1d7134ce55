/*
 * Shows the tags of a group of samples as chips and turns the user's edits into addTag() and
 * removeTag() calls on the library store. The widgets do not change themselves after an edit: the
 * store's samplesChanged signal leads to refresh(), which derives the common, partial and
 * available tags again and rebuilds what is out of date. setIDs() picks the group and ends in the
 * same refresh(). The editing() signal goes out ahead of the store calls, so its listeners still
 * find the old tags.
 */
#include "gui/samples/tageditor.h"

#include "gui/common/enabledcolor.h"
#include "gui/common/flowlayout.h"
#include "gui/common/icons.h"
#include "gui/common/tagchip.h"
#include "library/librarystore.h"
#include "library/tags.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui::samples {

TagEditor::TagEditor(library::LibraryStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("tagEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_noTags = new QLabel(QStringLiteral("No tags yet"), this);
    setEnabledColor(m_noTags, QPalette::WindowText, m_noTags->palette().color(QPalette::PlaceholderText));
    column->addWidget(m_noTags);

    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("tagChips"));
    // Constructing the layout with m_chips as its parent installs it there, so the next line can
    // reach it through layout().
    new FlowLayout(m_chips, 6);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("addTags"));
    m_entry->setAccessibleName(QStringLiteral("Add tags"));
    m_entry->setPlaceholderText(QStringLiteral("Add tags, separated by commas"));
    connect(m_entry, &QLineEdit::returnPressed, this, &TagEditor::addTyped);
    row->addWidget(m_entry, 1);

    m_existing = new QToolButton(this);
    m_existing->setObjectName(QStringLiteral("existingTags"));
    m_existing->setAutoRaise(true);
    m_existing->setIcon(symbolIcon(QStringLiteral("tag"), QStringLiteral(":/samples/assets/tag.svg"),
                                   palette().color(QPalette::ButtonText)));
    m_existing->setToolTip(QStringLiteral("Add an existing tag"));
    m_existing->setAccessibleName(QStringLiteral("Add an existing tag"));
    m_existing->setPopupMode(QToolButton::InstantPopup);
    m_existing->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_existingMenu = new QMenu(m_existing);
    m_existing->setMenu(m_existingMenu);
    row->addWidget(m_existing);
    column->addLayout(row);

    connect(&m_store, &library::LibraryStore::samplesChanged, this,
            [this](const library::SampleChange &change) {
        // A name typed key by key changes no tags.
        if (change.all || !change.namesOnly)
            refresh();
    });
    // Gives the label, the chip area and the menu button their first visibility, before any ids
    // are set.
    refresh();
}

void TagEditor::setIDs(const QSet<QUuid> &ids)
{
    // Sets compare regardless of order, so being handed the same selection again leaves chips and
    // menu alone.
    if (ids == m_ids)
        return;
    m_ids = ids;
    refresh();
}

void TagEditor::addTyped()
{
    const QString text = m_entry->text();
    // Copied before the signal goes out: a listener may call setIDs(), and all pieces must land on
    // the samples that were chosen when the typing ended.
    const QSet<QUuid> ids = m_ids;
    Q_EMIT editing();
    // Each piece as typed; the store trims and lower-cases it and drops a
    // piece that comes to nothing.
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_store.addTag(piece, ids);
    m_entry->clear();
}

void TagEditor::refresh()
{
    // These pointers lead into the store's own samples, so they hold only while the store isn't
    // changed. Nothing in this method changes it; the closures below keep ids instead.
    std::vector<const library::Sample *> selection;
    for (const std::size_t at : m_store.samplePositions(m_ids))
        selection.push_back(&m_store.samples()[at]);
    std::vector<QString> all;
    for (const library::Sample *sample : selection)
        all.insert(all.end(), sample->tags.begin(), sample->tags.end());
    // A tag carried by three samples has been put in three times by now. The order left here is
    // also the order of the chips.
    library::sortTags(all);
    std::vector<QString> common;
    std::vector<QString> partial;
    for (const QString &tag : all) {
        // With one sample tagged kick and dark and another tagged kick, kick is common and dark is
        // partial.
        const bool everyone = std::all_of(selection.begin(), selection.end(), [&](const library::Sample *sample) {
            return std::find(sample->tags.begin(), sample->tags.end(), tag) != sample->tags.end();
        });
        (everyone ? common : partial).push_back(tag);
    }
    // Partial tags stay on offer, because adding one gives it to the samples that still lack it.
    std::vector<QString> available;
    for (const QString &tag : m_store.allTags())
        if (std::find(common.begin(), common.end(), tag) == common.end())
            available.push_back(tag);
    // Chips and menu act on the ids they were made for: made again only when
    // those or their tags change (most library changes touch neither).
    const bool sameIDs = m_madeFor == m_ids;
    // The comparisons must come before the moves below, which overwrite the lists the widgets were
    // made from.
    const bool sameChips = sameIDs && common == m_common && partial == m_partial;
    const bool sameMenu = sameIDs && available == m_available;
    m_common = std::move(common);
    m_partial = std::move(partial);
    m_available = std::move(available);
    m_madeFor = m_ids;
    m_noTags->setVisible(all.empty());
    m_chips->setVisible(!all.empty());
    m_existing->setVisible(!m_available.empty());
    if (sameChips && sameMenu)
        return;
    library::LibraryStore *store = &m_store;
    // Held by value in the closures, so a chip or menu entry keeps acting on the group it was made
    // for even if m_ids changes first.
    const QSet<QUuid> ids = m_ids;
    if (!sameMenu) {
        // Also deletes the old actions, which the menu owns, and their connections with them.
        m_existingMenu->clear();
        for (const QString &tag : m_available) {
            QString title = tag;
            // A single ampersand would mark a shortcut letter: "R&B" becomes "R&&B" and is
            // displayed as "R&B". The closure uses the unchanged tag.
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            connect(m_existingMenu->addAction(title), &QAction::triggered, this, [this, store, ids, tag] {
                Q_EMIT editing();
                store->addTag(tag, ids);
            });
        }
    }
    if (sameChips)
        return;

    // A chip's own remove button may be what changed the tags: old chips
    // go once the event that removed them is over.
    for (QWidget *chip : m_chips->findChildren<TagChip *>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the chip is hidden and taken out of the layout
        // now, or it would show beside its replacement.
        chip->hide();
        m_chips->layout()->removeWidget(chip);
        chip->deleteLater();
    }
    const auto addChip = [&](const QString &tag, bool isPartial) {
        auto *chip = new TagChip(
            tag, isPartial,
            [this, store, ids, tag] {
                Q_EMIT editing();
                store->removeTag(tag, ids);
            },
            m_chips);
        m_chips->layout()->addWidget(chip);
        // A widget made inside a parent that is already on screen stays hidden until it is shown.
        chip->show();
    };
    for (const QString &tag : m_common)
        addChip(tag, false);
    for (const QString &tag : m_partial)
        addChip(tag, true);
    // The number of chip rows may have changed: the cached sizes are dropped here, then the
    // surrounding layout is told to ask for this widget's size again.
    m_chips->layout()->invalidate();
    updateGeometry();
}

} // namespace tarnwick::gui::samples
