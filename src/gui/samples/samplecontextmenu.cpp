/*
 * Fills a popup menu once, in the constructor, with each entry wired to a closure that acts when
 * it is triggered. Most closures hold a pointer to the store and a copy of the ids or the sample,
 * so they act on the selection as it stood when the menu was built. The store and the player are
 * held by reference and must outlive the menu. The new tag and delete entries only call the two
 * callbacks given by the creator. The order of the add calls in the constructor is the order of
 * the entries on screen.
 */
#include "gui/samples/samplecontextmenu.h"

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "library/tags.h"

#include <QPointer>

namespace tarnwick::gui::samples {

SampleContextMenu::SampleContextMenu(QSet<QUuid> ids, library::LibraryStore &store, audio::PreviewPlayer &player,
                                     std::function<void()> onNewTag, std::function<void()> onDelete,
                                     QWidget *parent)
    : QMenu(parent)
    , m_ids(std::move(ids))
    , m_store(store)
    , m_player(player)
    , m_onNewTag(std::move(onNewTag))
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("sampleContextMenu"));
    // With no ids the menu stays without entries, not even "Delete…".
    if (m_ids.isEmpty())
        return;
    addSingleSampleItems();
    addMoveMenu();
    addTagMenus();
    addSetMenu();
    addSeparator();
    QAction *remove = addAction(QStringLiteral("Delete…"));
    remove->setObjectName(QStringLiteral("delete"));
    // Either callback may be empty; calling an empty std::function would throw, hence the test.
    connect(remove, &QAction::triggered, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
}

void SampleContextMenu::addSingleSampleItems()
{
    if (m_ids.size() != 1)
        return;
    // Copied, not bound to a reference, since values() makes a temporary list that is gone after
    // this statement.
    const QUuid id = m_ids.values().constFirst();
    const std::optional<library::Sample> sample = m_store.sample(id);
    if (!sample)
        return;
    QAction *play = addAction(m_player.playingID() == id ? QStringLiteral("Stop") : QStringLiteral("Play"));
    library::LibraryStore *store = &m_store;
    audio::PreviewPlayer *player = &m_player;
    connect(play, &QAction::triggered, this, [store, player, sample = *sample] {
        // Only a plain file name inside "Samples" is played.
        if (const auto path = store->sampleFilePath(sample))
            player->toggle(sample.id, *path);
    });
    // True only while the store still has the recording the region points to. A sample whose
    // recording is gone gets the "Edit as Source Audio…" wording instead.
    const bool cut = sample->region && m_store.source(sample->region->sourceID);
    QAction *source = addAction(cut ? QStringLiteral("Adjust in Recording…") : QStringLiteral("Edit as Source Audio…"));
    if (!cut)
        source->setToolTip(QStringLiteral("Open the whole sample in the source editor to trim it; sets using it update too"));
    // Both wordings lead to this one call, which passes only the id.
    connect(source, &QAction::triggered, this, [store, id] { store->openAsSource(id); });
    addSeparator();
    // QMenu does not show its actions' tool tips unless told to.
    setToolTipsVisible(true);
}

void SampleContextMenu::addMoveMenu()
{
    QMenu *move = addMenu(QStringLiteral("Move to Folder"));
    move->setObjectName(QStringLiteral("moveToFolder"));
    library::LibraryStore *store = &m_store;
    const QSet<QUuid> ids = m_ids;
    // std::nullopt stands for no folder, the top level.
    connect(move->addAction(QStringLiteral("None (top level)")), &QAction::triggered, this,
            [store, ids] { store->moveSamples(ids, std::nullopt); });
    if (!m_store.folders().empty())
        move->addSeparator();
    for (const library::FlatFolder &entry : m_store.flattenedFolders()) {
        // Names shown as they are: no mnemonic, four spaces per level.
        QString title = QString(4 * entry.depth, QLatin1Char(' ')) + entry.folder.name;
        // Qt takes a single "&" as a mnemonic mark, so "Kick & Snare" is passed as "Kick && Snare"
        // to read right.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = move->addAction(title);
        action->setData(entry.folder.id);
        connect(action, &QAction::triggered, this,
                [store, ids, folder = entry.folder.id] { store->moveSamples(ids, folder); });
    }
}

void SampleContextMenu::addTagMenus()
{
    library::LibraryStore *store = &m_store;
    const QSet<QUuid> ids = m_ids;
    // Takes its text by value, so the tag itself stays unescaped for the store calls below.
    const auto escaped = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };

    QMenu *add = addMenu(QStringLiteral("Add Tag"));
    add->setObjectName(QStringLiteral("addTag"));
    const std::vector<QString> tags = m_store.allTags();
    for (const QString &tag : tags)
        connect(add->addAction(escaped(tag)), &QAction::triggered, this, [store, ids, tag] { store->addTag(tag, ids); });
    if (!tags.empty())
        add->addSeparator();
    connect(add->addAction(QStringLiteral("New Tag…")), &QAction::triggered, this, [this] {
        if (m_onNewTag)
            m_onNewTag();
    });
    connect(add->addAction(QStringLiteral("Suggest Tags from Name")), &QAction::triggered, this,
            [store, ids] { store->autoTag(ids); });

    // Gathers the tags of every selected sample, so a tag that just one of them carries is offered
    // too, and removing it is asked for all the ids.
    std::vector<QString> carried;
    for (const library::Sample &sample : m_store.samples())
        if (m_ids.contains(sample.id))
            carried.insert(carried.end(), sample.tags.begin(), sample.tags.end());
    library::sortTags(carried);
    if (carried.empty())
        return;
    QMenu *remove = addMenu(QStringLiteral("Remove Tag"));
    remove->setObjectName(QStringLiteral("removeTag"));
    for (const QString &tag : carried)
        connect(remove->addAction(escaped(tag)), &QAction::triggered, this,
                [store, ids, tag] { store->removeTag(tag, ids); });
}

void SampleContextMenu::addSetMenu()
{
    if (m_store.sets().empty())
        return;
    QMenu *sets = addMenu(QStringLiteral("Add to Set"));
    sets->setObjectName(QStringLiteral("addToSet"));
    library::LibraryStore *store = &m_store;
    const QSet<QUuid> ids = m_ids;
    for (const library::SampleSet &set : m_store.sets()) {
        QString title = set.name;
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = sets->addAction(title);
        action->setData(set.id);
        // Walks the library at the moment of the click, because a QSet has no order of its own:
        // with A, B, C in the library and C and A selected, A then C are passed. Ids no longer in
        // the library drop out.
        connect(action, &QAction::triggered, this, [store, ids, setID = set.id] {
            // The samples go in in library order.
            std::vector<QUuid> ordered;
            for (const library::Sample &sample : store->samples())
                if (ids.contains(sample.id))
                    ordered.push_back(sample.id);
            store->fillEmptySlots(setID, ordered);
        });
    }
}

} // namespace tarnwick::gui::samples
