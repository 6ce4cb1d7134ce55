#include "gui/samples/sampletablemodel.h"

#include "common/nameorder.h"
#include "common/passingwork.h"
#include "gui/common/displaytext.h"
#include "gui/common/disposal.h"
#include "gui/common/dragpayload.h"
#include "library/format.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QPalette>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace tarnwick::gui::samples {

namespace {

// The memo's text for `key`, made by `make` the first time. The memo is
// emptied when it gets large: it only has to hold what a screenful shows.
template <typename Key, typename Make>
const QString &memoized(QHash<Key, QString> &memo, const Key &key, Make make)
{
    auto it = memo.constFind(key);
    if (it == memo.cend()) {
        constexpr qsizetype kMostTexts = 4096;
        if (memo.size() >= kMostTexts)
            memo.clear();
        it = memo.insert(key, make());
    }
    return *it;
}

// Above this a scope's texts take longer than a frame to make.
std::size_t g_buildAtOnceLimit = 500;

// Scopes of at most this many samples have their names measured with their
// rows: a few thousand names take a few milliseconds side by side.
std::size_t g_namesWithRowsLimit = 20000;

// Run before each part of names is measured (for tests).
std::mutex g_nameHookMutex;
std::function<void()> g_nameHook;

void runNameHook()
{
    std::function<void()> hook;
    {
        std::lock_guard guard(g_nameHookMutex);
        hook = g_nameHook;
    }
    if (hook)
        hook();
}

} // namespace

// Texts measured in the table's font on threads of its own, in parts side by
// side (a million names take seconds in one). A scope's names are handed
// over while the walk still reads the store, so that most are measured by
// the time the worker makes the rows. The threads end once they run out of
// texts: a thread that lays text out keeps a font cache of its own
// (engines, faces, shaping plans) until it ends, and the shared pools'
// threads live on.
class SampleTableModel::TextMeasuring
{
    // The niceness of the threads that measure: they take what the rest of
    // the app leaves, but are never starved by other programs.
    static constexpr int kMeasuringNice = 10;

public:
    enum class Texts { names, others };
    enum class Start { now, onceSealed };
    explicit TextMeasuring(const CellTextMeasure &measure, Texts texts = Texts::names, Start start = Start::now)
        : m_measure(measure)
        , m_names(texts == Texts::names)
        , m_started(start == Start::now)
    {
        m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        m_pool.setExpiryTimeout(0);
    }
    ~TextMeasuring()
    {
        m_stop.store(true, std::memory_order_relaxed);
        m_pool.waitForDone();
    }
    TextMeasuring(const TextMeasuring &) = delete;
    TextMeasuring &operator=(const TextMeasuring &) = delete;

    // Measures `texts` after those added before.
    void add(std::span<const QString> texts)
    {
        constexpr std::size_t kPart = 20000;
        for (std::size_t at = 0; at < texts.size(); at += kPart) {
            const std::span<const QString> piece = texts.subspan(at, std::min(kPart, texts.size() - at));
            Part &part = m_parts.emplace_back();
            part.texts.assign(piece.begin(), piece.end());
            part.widths.resize(part.texts.size(), 0);
            {
                std::lock_guard guard(m_mutex);
                ++m_pending;
            }
            if (m_started)
                startPart(part);
        }
    }
    // No text is added from now on: `done` is handed the widths of all once
    // they are measured, on the thread that measured the last (or this one),
    // unless forget() came first. Parts held until now start.
    void seal(std::function<void(std::vector<int>)> done)
    {
        if (!std::exchange(m_started, true))
            for (Part &part : m_parts)
                startPart(part);
        std::lock_guard guard(m_mutex);
        m_sealed = true;
        m_done = std::move(done);
        completeIfDone();
    }
    // Whoever was to be handed the widths no longer waits for them; once
    // this returns, `done` is not running and never runs.
    void forget()
    {
        std::lock_guard guard(m_mutex);
        m_done = nullptr;
    }
    // Waits for every text added so far; their widths, in the order they
    // were added.
    std::vector<int> widths()
    {
        m_pool.waitForDone();
        std::vector<int> all;
        for (const Part &part : m_parts)
            all.insert(all.end(), part.widths.begin(), part.widths.end());
        return all;
    }

private:
    struct Part
    {
        std::vector<QString> texts;
        std::vector<int> widths;
    };
    void startPart(Part &part)
    {
        m_pool.start([this, &part] {
            // Told once the part is measured, or given up.
            const auto done = qScopeGuard([this] { partDone(); });
            if (m_names)
                runNameHook();
            // Behind the GUI thread and the rest of the app: the rows show
            // without them.
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), kMeasuringNice);
            const CellTextMeasure own = m_measure.ownCopy();
            for (std::size_t i = 0; i < part.texts.size(); ++i) {
                if (i % 256 == 0 && m_stop.load(std::memory_order_relaxed))
                    return;
                part.widths[i] = own.width(part.texts[i]);
            }
        });
    }
    void partDone()
    {
        std::lock_guard guard(m_mutex);
        --m_pending;
        completeIfDone();
    }
    // With the lock held.
    void completeIfDone()
    {
        if (!m_sealed || m_pending > 0 || m_completed || m_stop.load(std::memory_order_relaxed) || !m_done)
            return;
        m_completed = true;
        std::vector<int> all;
        for (const Part &part : m_parts)
            all.insert(all.end(), part.widths.begin(), part.widths.end());
        m_done(std::move(all));
    }

    const CellTextMeasure m_measure;
    const bool m_names;
    bool m_started;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    int m_pending = 0;
    bool m_sealed = false;
    bool m_completed = false;
    std::function<void(std::vector<int>)> m_done;
    // A deque: a part stays where it is while the next ones are added.
    std::deque<Part> m_parts;
    QThreadPool m_pool;
};


struct SampleTableModel::Gathered
{
    // The scope's store positions, library order, and per entry its id,
    // name, tags (all entries' one after the other, each entry's ending at
    // its tagEnds) and sort key. The tags outnumber the samples by more than
    // any room made up front, and a vector of millions of strings moving
    // to a larger one would stall the slice it grows in: they go in blocks.
    std::vector<int> entries;
    std::vector<QUuid> ids;
    std::vector<QString> names;
    std::deque<QString> tags;
    std::vector<std::size_t> tagEnds;
    struct Keys
    {
        double duration = 0;
        double volcaBytes = 0;
        double dateAdded = 0;
    };
    std::vector<Keys> keys;
    // Per entry, its folder (null for none).
    std::vector<QUuid> folderIDs;
    // The paths of the folders met, by id.
    QHash<QUuid, QString> folderPaths;
    QSet<QUuid> folders;
    CellTextMeasure measure;
    int sortColumn = addedColumn;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
    quint64 textGeneration = 0;
    quint64 run = 0;
};

struct SampleTableModel::Built
{
    std::unordered_map<QUuid, Text, IDHash> texts;
    std::vector<const Text *> textOf;
    std::vector<int> entries;
    std::vector<int> sorted;
    std::shared_ptr<SearchHaystack> haystack;
    std::vector<Cells> cells;
    Distinct<QString> tagTexts;
    Distinct<QUuid> folderKeys;
    std::vector<int> tagsWidths;
    std::vector<int> folderWidths;
    std::vector<QString> folderTexts;
    Tally tally;
    CellTextMeasure measure;
    // The names to measure once the rows show, not yet started.
    std::shared_ptr<TextMeasuring> names;
    int sortColumn = addedColumn;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
    quint64 textGeneration = 0;
};

template <typename Value>
int SampleTableModel::Distinct<Value>::keyOf(const Value &value)
{
    if (value == Value())
        return 0;
    auto found = keys.constFind(value);
    if (found == keys.cend()) {
        found = keys.insert(value, int(values.size()));
        values.push_back(value);
    }
    return *found;
}

namespace {

void addTo(std::vector<int> &counts, int at, int by)
{
    if (std::size_t(at) >= counts.size())
        counts.resize(std::size_t(at) + 1);
    counts[std::size_t(at)] += by;
}

} // namespace

void SampleTableModel::Tally::count(const Cells &cells, int by, int tagsWidth, int folderWidth)
{
    if (cells.nameWidth > 0)
        addTo(nameWidths, std::min(cells.nameWidth, kWidestCounted), by);
    addTo(tags, cells.tagsKey, by);
    addTo(folders, cells.folderKey, by);
    if (tagsWidth > 0)
        addTo(tagsWidths, std::min(tagsWidth, kWidestCounted), by);
    if (folderWidth > 0)
        addTo(folderWidths, std::min(folderWidth, kWidestCounted), by);
}

void SampleTableModel::Tally::moveFolder(int key, int from, int to)
{
    const int rows = std::size_t(key) < folders.size() ? folders[std::size_t(key)] : 0;
    if (rows == 0 || from == to)
        return;
    if (from > 0)
        addTo(folderWidths, std::min(from, kWidestCounted), -rows);
    if (to > 0)
        addTo(folderWidths, std::min(to, kWidestCounted), rows);
}

void SampleTableModel::Tally::clear()
{
    for (std::vector<int> *counts : {&nameWidths, &tagsWidths, &folderWidths, &tags, &folders})
        std::fill(counts->begin(), counts->end(), 0);
}

int SampleTableModel::Tally::widest(const std::vector<int> &byWidth)
{
    for (std::size_t width = byWidth.size(); width-- > 0;)
        if (byWidth[width] > 0)
            return int(width);
    return 0;
}

void SampleTableModel::setBuildAtOnceLimit(std::size_t samples)
{
    g_buildAtOnceLimit = samples;
}

void SampleTableModel::setNamesWithRowsLimit(std::size_t samples)
{
    g_namesWithRowsLimit = samples;
}

std::size_t SampleTableModel::namesWithRowsLimit()
{
    return g_namesWithRowsLimit;
}

void SampleTableModel::setNameMeasureHook(std::function<void()> hook)
{
    std::lock_guard guard(g_nameHookMutex);
    g_nameHook = std::move(hook);
}

std::size_t SampleTableModel::buildAtOnceLimit()
{
    return g_buildAtOnceLimit;
}

bool SampleTableModel::isSecondary(int column)
{
    return column == tagsColumn || column == folderColumn || column == formatColumn || column == addedColumn;
}

Qt::Alignment SampleTableModel::cellAlignment(int column)
{
    return (column == lengthColumn || column == onVolcaColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

SampleTableModel::SampleTableModel(library::LibraryStore &store, library::LibraryScope scope, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_scope(std::move(scope))
    , m_search([this](int entry) -> const SearchFields & { return m_texts[std::size_t(entry)]->folded; })
{
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &SampleTableModel::samplesChanged);
    connect(&m_store, &library::LibraryStore::foldersChanged, this, &SampleTableModel::foldersChanged);
    startBuild();
}

SampleTableModel::~SampleTableModel()
{
    clearContent();
}

void SampleTableModel::clearContent()
{
    // A sample's texts are several allocations each: leaving a large scope's
    // screen would wait for them all. The pointers into them (m_texts,
    // m_names) go with this model and are never followed again.
    struct Held
    {
        std::unordered_map<QUuid, Text, IDHash> texts;
        std::vector<const Text *> textPointers;
        common::NameRanking names;
        std::vector<int> entries, sorted, nameRanks;
        QHash<QUuid, int> rowOfID;
    };
    if (m_textCache.size() >= kDisposedInBackground) {
        Held held;
        held.texts.swap(m_textCache);
        held.textPointers.swap(m_texts);
        std::swap(held.names, m_names);
        held.entries.swap(m_entries);
        held.sorted.swap(m_sorted);
        held.nameRanks.swap(m_nameRanks);
        held.rowOfID.swap(m_rowOfID);
        disposal::dispose(std::move(held));
    }
    m_textCache.clear();
    m_texts.clear();
    m_cells.clear();
    m_names.clear();
    m_renamed.clear();
    m_entries.clear();
    m_sorted.clear();
    m_nameRanks.clear();
    m_pathCache.clear();
    m_tagTexts = {};
    m_folderKeys = {};
    m_tagsWidths = {};
    m_folderWidths = {};
    m_folderTexts = {};
    m_scopeTally = {};
    m_listedTally = {};
    ++m_cellsEpoch;
    stopAwaitingNames();
    m_search.rebuild(0);
    // The rows go with the next publish(), which resets the model.
    m_resetRows = true;
}

void SampleTableModel::setBuilding(bool building)
{
    if (m_building == building)
        return;
    m_building = building;
    Q_EMIT buildingChanged(building);
}

void SampleTableModel::setScope(library::LibraryScope scope)
{
    m_parked = false;
    m_scope = std::move(scope);
    m_kept.clear();
    clearContent();
    startBuild();
}

void SampleTableModel::park()
{
    m_parked = true;
    m_kept.clear();
    ++m_buildRun;
    m_walk.cancel();
    if (m_gathering)
        disposal::dispose(std::move(m_gathering));
    m_missed.reset();
    clearContent();
    setBuilding(false);
    publish({});
}

void SampleTableModel::foldersChanged(const library::FolderChange &change)
{
    if (m_parked)
        return;
    // A folder made holds no sample, so no path shown changes; any other
    // change may rename a path.
    if (change.all)
        m_pathCache.clear();
    // Rows of All Samples and of a tag never depend on folders.
    if (m_scope.kind != library::LibraryScope::Kind::folder) {
        if (change.all)
            showNewPaths();
        return;
    }
    if (!change.all) {
        // The scope takes in the folders made below it (parents come before
        // their subfolders); the build under way reads on with them.
        for (const QUuid &id : change.made) {
            const std::optional<library::Folder> made = m_store.folder(id);
            if (!made || !made->parentID || !m_folders.contains(*made->parentID))
                continue;
            m_folders.insert(id);
            if (m_gathering)
                m_gathering->folders.insert(id);
        }
        return;
    }
    // Only a different set of folders below the scope can move samples into
    // or out of it; then its rows are made again, as for a scope shown anew.
    if (scopeFolders() == m_folders) {
        showNewPaths();
        return;
    }
    startBuild();
}

void SampleTableModel::showNewPaths()
{
    if (m_building)
        m_pathsMovedWhileBuilding = true;
    else
        measureNewPaths();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, folderColumn), index(int(m_rows.size()) - 1, folderColumn));
    // The folders' texts changed, not which of them the rows show.
    Q_EMIT listedTextsChanged();
}

void SampleTableModel::startBuild()
{
    ++m_buildRun;
    m_walk.cancel();
    if (m_gathering)
        disposal::dispose(std::move(m_gathering));
    m_missed.reset();
    const std::vector<library::Sample> &samples = m_store.samples();
    if (samples.size() <= g_buildAtOnceLimit) {
        // A build under way ends once the rows are in, as a worker's does.
        rebuild();
        setBuilding(false);
        return;
    }
    // No rows until the worker's are in; the rows shown before belong to
    // another scope or to a library that changed.
    setBuilding(true);
    clearContent();
    refilter();
    auto gathered = std::make_shared<Gathered>();
    m_folders = scopeFolders();
    m_pathsMovedWhileBuilding = false;
    gathered->folders = m_folders;
    gathered->run = m_buildRun;
    gathered->measure = m_measure;
    // Samples appended from now on come in with the store's notices.
    const std::size_t count = samples.size();
    // Room for every sample up front: a vector doubling at a million
    // entries moves them all within one slice of the walk. The pages of a
    // tag's or a folder's share that are never written are never touched.
    gathered->entries.reserve(count);
    gathered->ids.reserve(count);
    gathered->names.reserve(count);
    gathered->tagEnds.reserve(count);
    gathered->keys.reserve(count);
    gathered->folderIDs.reserve(count);
    m_walk.start(
        count,
        [this, g = gathered.get()](std::size_t position) {
            if (position >= m_store.samples().size())
                return;
            const library::Sample &sample = m_store.samples()[position];
            if (!inScope(sample, g->folders))
                return;
            g->entries.push_back(int(position));
            g->ids.push_back(sample.id);
            g->names.push_back(sample.name);
            g->tags.insert(g->tags.end(), sample.tags.begin(), sample.tags.end());
            g->tagEnds.push_back(g->tags.size());
            g->keys.push_back({sample.duration, double(sample.volcaBytes()), sample.dateAdded});
            g->folderIDs.push_back(sample.folderID.value_or(QUuid()));
            if (sample.folderID && !g->folderPaths.contains(*sample.folderID))
                g->folderPaths.insert(*sample.folderID, m_store.path(sample.folderID));
        },
        [this] { gatherDone(); });
    m_gathering = std::move(gathered);
}

void SampleTableModel::gatherDone()
{
    std::shared_ptr<Gathered> gathered = std::move(m_gathering);
    if (!gathered)
        return;
    gathered->sortColumn = m_sortColumn;
    gathered->sortOrder = m_sortOrder;
    gathered->textGeneration = ++m_generation;
    const quint64 run = gathered->run;
    // The rows always come back as an event of their own, as a search's do.
    QtConcurrent::run(&common::passingWork(), [gathered = std::move(gathered)]() mutable { return build(std::move(gathered)); })
        .then(this, [this, run](QFuture<std::shared_ptr<Built>> done) {
            // Taken out of the future, which would otherwise keep it alive.
            std::shared_ptr<Built> built = done.takeResult();
            QMetaObject::invokeMethod(
                this, [this, run, built = std::move(built)]() mutable { takeBuilt(run, std::move(built)); },
                Qt::QueuedConnection);
        });
}

std::shared_ptr<SampleTableModel::Built> SampleTableModel::build(std::shared_ptr<Gathered> gathered)
{
    const Gathered &g = *gathered;
    auto built = std::make_shared<Built>();
    Built &b = *built;
    b.sortColumn = g.sortColumn;
    b.sortOrder = g.sortOrder;
    b.textGeneration = g.textGeneration;
    b.measure = g.measure;
    b.entries = g.entries;
    const std::size_t count = g.entries.size();
    // A scope of a few names has them measured with the rows, while the
    // texts are made; a larger one's rows show first, and its names are
    // measured after, without holding the rows up.
    std::optional<TextMeasuring> measuring;
    if (count <= g_namesWithRowsLimit) {
        measuring.emplace(g.measure);
        measuring->add(g.names);
    }
    b.texts.reserve(count);
    b.textOf.reserve(count);
    b.cells.resize(count);
    std::size_t tagStart = 0;
    for (std::size_t entry = 0; entry < count; ++entry) {
        auto [it, added] = b.texts.try_emplace(g.ids[entry]);
        Text &text = it->second;
        const std::size_t tagEnd = g.tagEnds[entry];
        // An id the library holds twice shares the first one's text.
        if (added) {
            text.described = true;
            text.seen = g.textGeneration;
            text.name = g.names[entry];
            text.folded.name = text.name.toCaseFolded();
            QStringList tagList;
            for (std::size_t t = tagStart; t < tagEnd; ++t) {
                text.tags.push_back(g.tags[t]);
                text.folded.tags.push_back(g.tags[t].toCaseFolded());
                tagList.append(g.tags[t]);
            }
            text.tagsText = tagList.join(QStringLiteral(", "));
        }
        b.cells[entry].tagsKey = b.tagTexts.keyOf(text.tagsText);
        b.cells[entry].folderKey = b.folderKeys.keyOf(g.folderIDs[entry]);
        tagStart = tagEnd;
        text.entry = int(entry);
        b.textOf.push_back(&text);
    }
    // Each distinct tags text and folder path is measured once, after the
    // names, while the search index is made and the rows sorted.
    b.folderTexts.reserve(b.folderKeys.values.size());
    for (const QUuid &folder : b.folderKeys.values)
        b.folderTexts.push_back(folder.isNull() ? QString() : g.folderPaths.value(folder));
    TextMeasuring texts(g.measure, TextMeasuring::Texts::others);
    texts.add(b.tagTexts.values);
    texts.add(b.folderTexts);
    b.haystack = SearchIndex::made(int(count), [&](int entry) -> const SearchFields & {
        return b.textOf[std::size_t(entry)]->folded;
    });
    // As resort() orders them: equal keys keep library order either way.
    b.sorted.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        b.sorted[i] = int(i);
    if (g.sortColumn != nameColumn) {
        const bool ascending = g.sortOrder == Qt::AscendingOrder;
        const auto sortBy = [&](auto key) {
            std::stable_sort(b.sorted.begin(), b.sorted.end(), [&](int x, int y) {
                return ascending ? key(g.keys[std::size_t(x)]) < key(g.keys[std::size_t(y)])
                                 : key(g.keys[std::size_t(y)]) < key(g.keys[std::size_t(x)]);
            });
        };
        using Keys = Gathered::Keys;
        if (g.sortColumn == lengthColumn)
            sortBy([](const Keys &k) { return k.duration; });
        else if (g.sortColumn == onVolcaColumn)
            sortBy([](const Keys &k) { return k.volcaBytes; });
        else
            sortBy([](const Keys &k) { return k.dateAdded; });
    }
    // The texts are counted once every one is measured.
    const std::vector<int> widths = texts.widths();
    const auto foldersAt = widths.begin() + std::ptrdiff_t(b.tagTexts.values.size());
    b.tagsWidths.assign(widths.begin(), foldersAt);
    b.folderWidths.assign(foldersAt, widths.end());
    std::vector<int> names;
    if (measuring) {
        names = measuring->widths();
    } else {
        b.names = std::make_shared<TextMeasuring>(g.measure, TextMeasuring::Texts::names,
                                                  TextMeasuring::Start::onceSealed);
        b.names->add(g.names);
    }
    for (std::size_t entry = 0; entry < count; ++entry) {
        Cells &cells = b.cells[entry];
        if (entry < names.size())
            cells.nameWidth = names[entry];
        b.tally.count(cells, 1, b.tagsWidths[std::size_t(cells.tagsKey)],
                      b.folderWidths[std::size_t(cells.folderKey)]);
    }
    // The copies read from the store are freed here, not on the GUI thread.
    gathered.reset();
    return built;
}

void SampleTableModel::takeBuilt(quint64 run, std::shared_ptr<Built> built)
{
    if (run != m_buildRun || !m_building || m_parked) {
        // A newer build, or none any more: these rows are stale.
        disposal::dispose(std::move(built));
        return;
    }
    Built &b = *built;
    if (!(b.measure == m_measure)) {
        // The table's font changed while the worker measured the names.
        disposal::dispose(std::move(built));
        startBuild();
        return;
    }
    m_textCache.swap(b.texts);
    m_texts.swap(b.textOf);
    m_cells.swap(b.cells);
    m_entries.swap(b.entries);
    m_sorted.swap(b.sorted);
    m_search.adopt(std::move(b.haystack));
    std::swap(m_tagTexts, b.tagTexts);
    std::swap(m_folderKeys, b.folderKeys);
    m_tagsWidths.swap(b.tagsWidths);
    m_folderWidths.swap(b.folderWidths);
    m_folderTexts.swap(b.folderTexts);
    std::swap(m_scopeTally, b.tally);
    m_names.clear();
    m_renamed.clear();
    copyNameRanks();
    m_pathCache.clear();
    if (std::exchange(m_pathsMovedWhileBuilding, false))
        measureNewPaths();
    m_generation = std::max(m_generation, b.textGeneration);
    m_resetRows = true;
    ++m_cellsEpoch;
    if (b.names)
        awaitNames(std::move(b.names));
    const bool sameSort = b.sortColumn == m_sortColumn && b.sortOrder == m_sortOrder && m_sortColumn != nameColumn;
    disposal::dispose(std::move(built));
    // What the store changed while the worker made the rows goes in before
    // any row shows; a change that moved samples in or out starts over.
    if (std::optional<library::SampleChange> missed = std::exchange(m_missed, std::nullopt)) {
        if (!updateInPlace(*missed)) {
            startBuild();
            return;
        }
    }
    if (sameSort)
        refilter();
    else
        resort();
    setBuilding(false);
}

bool SampleTableModel::isSortable(int column)
{
    return column == nameColumn || column == lengthColumn || column == onVolcaColumn || column == addedColumn;
}

bool SampleTableModel::inScope(const library::Sample &sample, const QSet<QUuid> &folders) const
{
    switch (m_scope.kind) {
    case library::LibraryScope::Kind::all:
        return true;
    case library::LibraryScope::Kind::tag:
        return std::find(sample.tags.begin(), sample.tags.end(), m_scope.tagName) != sample.tags.end();
    case library::LibraryScope::Kind::folder:
        return sample.folderID && folders.contains(*sample.folderID);
    }
    return false;
}

void SampleTableModel::rebuild()
{
    // Every text is still there to be ranked.
    rankRenamed();
    const std::vector<library::Sample> &samples = m_store.samples();
    m_folders = scopeFolders();
    const QSet<QUuid> &folders = m_folders;

    m_entries.clear();
    for (int i = 0; i < int(samples.size()); ++i)
        if (inScope(samples[size_t(i)], folders))
            m_entries.push_back(i);

    // Texts of samples whose name and tags didn't change are kept; the rest
    // are worked out again. Samples that left the scope are forgotten.
    const QCollator collator = common::nameCollator();
    const quint64 generation = ++m_generation;
    std::vector<common::RankedName *> renamed;
    // A kept text's entry brings its cells from where it was before.
    std::vector<Cells> cells(m_entries.size());
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        const library::Sample &sample = samples[std::size_t(m_entries[entry])];
        auto [it, added] = m_textCache.try_emplace(sample.id);
        Text &text = it->second;
        if (text.seen == generation) {
            // An id the library holds twice: the first one's cells.
            cells[entry] = cells[std::size_t(text.entry)];
            continue;
        }
        text.seen = generation;
        const std::size_t before = std::size_t(text.entry);
        if (!added && before < m_texts.size() && before < m_cells.size() && m_texts[before] == &text)
            cells[entry] = m_cells[before];
        else
            text.described = false;
        text.entry = int(entry);
        refreshText(text, sample, collator, renamed, cells[entry]);
    }
    // Names that left or changed leave the name order before their texts go.
    // Names never sorted are sorted by the first sort by name.
    if (m_names.isKept()) {
        for (auto &[id, text] : m_textCache)
            if (text.seen != generation)
                text.order.ranked = false;
        m_names.update(std::move(renamed));
        ++m_nameOrderPasses;
    }
    std::erase_if(m_textCache, [&](const auto &entry) { return entry.second.seen != generation; });

    m_texts.clear();
    m_texts.reserve(m_entries.size());
    // Counted in the same pass that reaches every text anyway.
    m_scopeTally.clear();
    for (int entry = 0; entry < int(m_entries.size()); ++entry) {
        const library::Sample &sample = samples[size_t(m_entries[size_t(entry)])];
        Text *text = &m_textCache.at(sample.id);
        text->entry = entry;
        placeFolder(cells[std::size_t(entry)], sample);
        countCells(m_scopeTally, cells[std::size_t(entry)], 1);
        m_texts.push_back(text);
    }
    m_cells = std::move(cells);
    ++m_cellsEpoch;
    m_search.rebuild(int(m_texts.size()));
    copyNameRanks();
    m_pathCache.clear();

    // The store changed: the old rows' entries mean nothing any more.
    m_resetRows = true;
    resort();
}

bool SampleTableModel::refreshText(Text &text, const library::Sample &sample, const QCollator &collator,
                                   std::vector<common::RankedName *> &renamed, Cells &cells)
{
    const bool fresh = !text.described;
    if (!fresh && text.name == sample.name && text.tags == sample.tags)
        return false;
    text.described = true;
    if (fresh || text.name != sample.name) {
        text.name = sample.name;
        cells.nameWidth = m_measure.width(text.name);
        text.folded.name = sample.name.toCaseFolded();
        text.order.ranked = false;
        // Names are put in order only once the table is sorted by them: a
        // large library opens without a collation key per sample.
        if (!m_names.isKept()) {
            text.order.key.reset();
        } else {
            text.order.key = collator.sortKey(sample.name);
            renamed.push_back(&text.order);
        }
    }
    text.tags = sample.tags;
    text.folded.tags.clear();
    QStringList tagList;
    for (const QString &tag : sample.tags) {
        text.folded.tags.push_back(tag.toCaseFolded());
        tagList.append(tag);
    }
    text.tagsText = tagList.join(QStringLiteral(", "));
    cells.tagsKey = m_tagTexts.keyOf(text.tagsText);
    return true;
}

void SampleTableModel::placeFolder(Cells &cells, const library::Sample &sample)
{
    // The key's folder is at hand: only a sample that moved is looked up.
    const QUuid folderID = sample.folderID.value_or(QUuid());
    const std::vector<QUuid> &folders = m_folderKeys.values;
    if (std::size_t(cells.folderKey) < folders.size() && folders[std::size_t(cells.folderKey)] == folderID)
        return;
    cells.folderKey = m_folderKeys.keyOf(folderID);
}

void SampleTableModel::tallyScope()
{
    m_scopeTally.clear();
    for (const Cells &cells : m_cells)
        countCells(m_scopeTally, cells, 1);
}

void SampleTableModel::awaitNames(std::shared_ptr<TextMeasuring> names)
{
    stopAwaitingNames();
    const quint64 run = ++m_namesRun;
    const quint64 epoch = m_cellsEpoch;
    m_nameMeasuring = std::move(names);
    setMeasuringNames(true);
    // Started once the rows just made are shown: the views' work on a
    // million new rows goes first, with no threads measuring beside it.
    QTimer::singleShot(0, this, [this, run, epoch] {
        if (run != m_namesRun || !m_nameMeasuring)
            return;
        // Always an event of its own, as a build's rows are. The measure is
        // told to forget this model before the model goes
        // (stopAwaitingNames()), so the notice is posted to a live one.
        m_nameMeasuring->seal([model = this, run, epoch](std::vector<int> measured) {
            QMetaObject::invokeMethod(
                model,
                [model, run, epoch, measured = std::move(measured)]() mutable {
                    model->namesMeasured(run, epoch, measured);
                },
                Qt::QueuedConnection);
        });
    });
}

void SampleTableModel::stopAwaitingNames()
{
    ++m_namesRun;
    if (m_nameMeasuring) {
        m_nameMeasuring->forget();
        disposal::dispose(std::exchange(m_nameMeasuring, nullptr));
    }
    setMeasuringNames(false);
}

void SampleTableModel::setMeasuringNames(bool measuring)
{
    if (m_measuringNames == measuring)
        return;
    m_measuringNames = measuring;
    Q_EMIT measuringChanged(measuring);
}

void SampleTableModel::namesMeasured(quint64 run, quint64 epoch, const std::vector<int> &widths)
{
    if (run != m_namesRun)
        return;
    if (m_nameMeasuring) {
        m_nameMeasuring->forget();
        disposal::dispose(std::exchange(m_nameMeasuring, nullptr));
    }
    if (epoch != m_cellsEpoch) {
        // The entries were made again meanwhile: the names still unmeasured
        // are measured anew, in their new places.
        auto again = std::make_shared<TextMeasuring>(m_measure);
        std::vector<QString> names;
        names.reserve(m_texts.size());
        bool any = false;
        for (std::size_t entry = 0; entry < m_texts.size(); ++entry) {
            any = any || m_cells[entry].nameWidth < 0;
            names.push_back(m_texts[entry]->name);
        }
        if (any) {
            again->add(names);
            awaitNames(std::move(again));
            return;
        }
        setMeasuringNames(false);
        return;
    }
    // Edits measured the names they brought; appended entries come after.
    const std::size_t count = std::min(widths.size(), m_cells.size());
    for (std::size_t entry = 0; entry < count; ++entry) {
        Cells &cells = m_cells[entry];
        if (cells.nameWidth >= 0)
            continue;
        cells.nameWidth = widths[entry];
        if (cells.nameWidth > 0)
            addTo(m_scopeTally.nameWidths, std::min(cells.nameWidth, kWidestCounted), 1);
    }
    setMeasuringNames(false);
    tallyListed();
}

int SampleTableModel::tagsWidth(int key)
{
    if (key <= 0 || std::size_t(key) >= m_tagTexts.values.size())
        return 0;
    if (m_tagsWidths.size() < m_tagTexts.values.size())
        m_tagsWidths.resize(m_tagTexts.values.size(), -1);
    int &width = m_tagsWidths[std::size_t(key)];
    if (width < 0)
        width = m_measure.width(m_tagTexts.values[std::size_t(key)]);
    return width;
}

int SampleTableModel::folderWidth(int key)
{
    if (key <= 0 || std::size_t(key) >= m_folderKeys.values.size())
        return 0;
    if (m_folderWidths.size() < m_folderKeys.values.size()) {
        m_folderWidths.resize(m_folderKeys.values.size(), -1);
        m_folderTexts.resize(m_folderKeys.values.size());
    }
    int &width = m_folderWidths[std::size_t(key)];
    if (width < 0) {
        m_folderTexts[std::size_t(key)] = folderPath(m_folderKeys.values[std::size_t(key)]);
        width = m_measure.width(m_folderTexts[std::size_t(key)]);
    }
    return width;
}

void SampleTableModel::countCells(Tally &tally, const Cells &cells, int by)
{
    tally.count(cells, by, tagsWidth(cells.tagsKey), folderWidth(cells.folderKey));
}

void SampleTableModel::measureNewPaths()
{
    // Only the folders whose paths changed are measured again; the rows
    // showing them move to the new widths in the counts.
    for (std::size_t key = 1; key < m_folderWidths.size(); ++key) {
        if (m_folderWidths[key] < 0)
            continue;
        const QString path = folderPath(m_folderKeys.values[key]);
        if (path == m_folderTexts[key])
            continue;
        const int width = m_measure.width(path);
        m_scopeTally.moveFolder(int(key), m_folderWidths[key], width);
        m_listedTally.moveFolder(int(key), m_folderWidths[key], width);
        m_folderWidths[key] = width;
        m_folderTexts[key] = path;
    }
}

void SampleTableModel::tallyListed()
{
    // Without a search the rows are the scope's, counted as it changes; a
    // search's rows are counted afresh, as they were just found.
    m_listedIsScope = m_rows.size() == m_sorted.size();
    m_listedTally.clear();
    if (!m_listedIsScope)
        for (const int entry : m_rows)
            countCells(m_listedTally, m_cells[std::size_t(entry)], 1);
    Q_EMIT listedTextsChanged();
}

void SampleTableModel::setCellMeasure(const CellTextMeasure &measure)
{
    if (measure == m_measure)
        return;
    m_measure = measure;
    // A walk under way makes its rows in the new font.
    if (m_gathering)
        m_gathering->measure = m_measure;
    // A build under way takes the new measure when its names are measured,
    // or starts over once they are in.
    if (m_parked || m_building)
        return;
    if (m_textCache.size() > g_buildAtOnceLimit) {
        startBuild();
        return;
    }
    for (std::size_t entry = 0; entry < m_cells.size() && entry < m_texts.size(); ++entry)
        m_cells[entry].nameWidth = m_measure.width(m_texts[entry]->name);
    m_tagsWidths.assign(m_tagsWidths.size(), -1);
    m_folderWidths.assign(m_folderWidths.size(), -1);
    tallyScope();
    tallyListed();
}

int SampleTableModel::listedWidest(int column) const
{
    const Tally &tally = m_listedIsScope ? m_scopeTally : m_listedTally;
    switch (column) {
    case nameColumn:
        return Tally::widest(tally.nameWidths);
    case tagsColumn:
        return Tally::widest(tally.tagsWidths);
    case folderColumn:
        return Tally::widest(tally.folderWidths);
    default:
        return 0;
    }
}

void SampleTableModel::rankRenamed()
{
    if (m_renamed.empty())
        return;
    std::sort(m_renamed.begin(), m_renamed.end());
    m_renamed.erase(std::unique(m_renamed.begin(), m_renamed.end()), m_renamed.end());
    m_names.update(std::exchange(m_renamed, {}));
    ++m_nameOrderPasses;
    copyNameRanks();
}

void SampleTableModel::copyNameRanks()
{
    m_nameRanks.clear();
    if (m_names.isKept()) {
        m_nameRanks.reserve(m_entries.size());
        for (const Text *text : m_texts)
            m_nameRanks.push_back(text->order.rank);
    }
}

void SampleTableModel::samplesChanged(const library::SampleChange &change)
{
    if (m_parked)
        return;
    if (m_building) {
        // Samples moved or went: the records read so far mean nothing.
        if (change.all) {
            startBuild();
            return;
        }
        if (!m_missed) {
            m_missed = change;
        } else {
            m_missed->edited.unite(change.edited);
            m_missed->namesOnly = m_missed->namesOnly && change.namesOnly;
            m_missed->appended.insert(m_missed->appended.end(), change.appended.begin(), change.appended.end());
        }
        return;
    }
    if (change.all || !updateInPlace(change))
        rebuild();
}

QSet<QUuid> SampleTableModel::scopeFolders() const
{
    if (m_scope.kind != library::LibraryScope::Kind::folder)
        return {};
    return m_store.descendantIDs(m_scope.folderID);
}

std::optional<std::vector<int>> SampleTableModel::addedToScope(const library::SampleChange &change,
                                                               const QSet<QUuid> &folders) const
{
    const std::vector<library::Sample> &samples = m_store.samples();
    // Samples added at the end come after every entry there is.
    const int firstAdded = int(samples.size()) - int(change.appended.size());
    if (firstAdded < 0 || (!m_entries.empty() && m_entries.back() >= firstAdded))
        return std::nullopt;
    std::vector<int> added;
    for (int index = firstAdded; index < int(samples.size()); ++index) {
        if (!inScope(samples[std::size_t(index)], folders))
            continue;
        if (m_textCache.find(samples[std::size_t(index)].id) != m_textCache.end())
            return std::nullopt;
        added.push_back(index);
    }
    return added;
}

std::optional<std::vector<SampleTableModel::EditedText>>
SampleTableModel::editedInScope(const library::SampleChange &change, const QSet<QUuid> &folders)
{
    const std::vector<library::Sample> &samples = m_store.samples();
    std::vector<EditedText> changed;
    for (const QUuid &id : change.edited) {
        const auto it = m_textCache.find(id);
        if (it == m_textCache.end()) {
            // Not in the scope before: it must not be now either.
            const std::optional<std::size_t> at = m_store.samplePosition(id);
            if (at && inScope(samples[*at], folders))
                return std::nullopt;
            continue;
        }
        Text &text = it->second;
        if (text.entry < 0 || text.entry >= int(m_entries.size()))
            return std::nullopt;
        const std::size_t index = std::size_t(m_entries[std::size_t(text.entry)]);
        if (index >= samples.size() || samples[index].id != id || !inScope(samples[index], folders))
            return std::nullopt;
        changed.emplace_back(&text, &samples[index]);
    }
    return changed;
}

std::vector<int> SampleTableModel::takeInTexts(const std::vector<EditedText> &changed, const std::vector<int> &added)
{
    const std::vector<library::Sample> &samples = m_store.samples();
    const QCollator collator = common::nameCollator();
    std::vector<common::RankedName *> renamed;
    std::vector<int> moved;
    for (const auto &[text, sample] : changed) {
        Cells &cells = m_cells[std::size_t(text->entry)];
        countCells(m_scopeTally, cells, -1);
        const bool refreshed = refreshText(*text, *sample, collator, renamed, cells);
        placeFolder(cells, *sample);
        countCells(m_scopeTally, cells, 1);
        if (refreshed)
            moved.push_back(text->entry);
    }
    // The search index takes in the edited ones and the added ones after them.
    const std::size_t edited = moved.size();
    for (const int index : added) {
        const library::Sample &sample = samples[std::size_t(index)];
        Text &text = m_textCache.try_emplace(sample.id).first->second;
        text.seen = m_generation;
        Cells cells;
        refreshText(text, sample, collator, renamed, cells);
        placeFolder(cells, sample);
        countCells(m_scopeTally, cells, 1);
        m_cells.push_back(cells);
        text.entry = int(m_entries.size());
        m_entries.push_back(index);
        m_texts.push_back(&text);
        moved.push_back(text.entry);
    }
    if (moved.empty())
        return moved;
    if (!renamed.empty() && m_names.isKept()) {
        m_renamed.insert(m_renamed.end(), renamed.begin(), renamed.end());
        // Placing by keys stays cheap while the renames are few.
        constexpr std::size_t kMostRenamed = 4096;
        if (m_renamed.size() >= kMostRenamed)
            rankRenamed();
    }
    m_search.update(std::span(moved).first(edited), int(m_texts.size()));
    return moved;
}

bool SampleTableModel::placeInSort(std::vector<int> moved, std::size_t edited)
{
    // An edit in place changes names and tags only: by any other column the
    // edited entries stay where they are, and only the added ones go in.
    if (m_sortColumn != nameColumn)
        moved.erase(moved.begin(), moved.begin() + std::ptrdiff_t(std::min(edited, moved.size())));
    if (moved.empty())
        return false;
    const auto before = [&](int a, int b) { return sortsBefore(a, b); };
    if (moved.size() == 1 && edited == 1) {
        // One name typed: the row passes only the rows between its old place
        // and its new one, and only those shift.
        const auto from = std::find(m_sorted.begin(), m_sorted.end(), moved.front());
        if (from != m_sorted.end()) {
            if (from != m_sorted.begin() && before(*from, *(from - 1))) {
                std::rotate(std::lower_bound(m_sorted.begin(), from, *from, before), from, from + 1);
                return true;
            }
            if (from + 1 != m_sorted.end() && before(*(from + 1), *from)) {
                std::rotate(from, from + 1, std::lower_bound(from + 1, m_sorted.end(), *from, before));
                return true;
            }
            return false;
        }
    }
    // The others keep their order: the changed ones go back where the sort
    // puts them, the added ones go in.
    std::sort(moved.begin(), moved.end());
    std::erase_if(m_sorted, [&](int entry) { return std::binary_search(moved.begin(), moved.end(), entry); });
    for (const int entry : moved) {
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry, before), entry);
    }
    return true;
}

bool SampleTableModel::showUpdatedRows(const std::vector<int> &moved, bool anyAdded, bool reordered)
{
    // The searches' kept rows read the old texts.
    m_search.forgetSearches();
    // Without a search and with the order kept, the rows are as they were.
    const bool sameRows = m_foldedQuery.isEmpty() && !reordered && !anyAdded && !m_resetRows;
    if (!sameRows) {
        std::vector<int> rows = m_foldedQuery.isEmpty() ? m_sorted : m_search.narrow(m_sorted, m_foldedQuery);
        addKept(rows);
        // Added samples change the scope's count even where the search hides
        // them: views hear of it as of new rows.
        if (rows != m_rows || m_resetRows || anyAdded) {
            publish(std::move(rows));
            return true;
        }
    }
    // The same rows in the same places: only the changed ones are drawn again.
    constexpr std::size_t kFewRows = 8;
    if (moved.size() > kFewRows) {
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1));
        return false;
    }
    // The rows are in sort order: an entry's row is found by its keys.
    for (const int entry : moved) {
        const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), entry,
                                          [&](int a, int b) { return sortsBefore(a, b); });
        if (row != m_rows.end() && *row == entry) {
            const int r = int(row - m_rows.begin());
            Q_EMIT dataChanged(index(r, 0), index(r, columnCount_ - 1));
        }
    }
    return false;
}

bool SampleTableModel::updateInPlace(const library::SampleChange &change)
{
    // An id the library holds twice shares one text between two entries.
    if (m_textCache.size() != m_entries.size())
        return false;
    const QSet<QUuid> &folders = m_folders;
    const std::optional<std::vector<int>> added = addedToScope(change, folders);
    if (!added)
        return false;
    const std::optional<std::vector<EditedText>> changed = editedInScope(change, folders);
    if (!changed)
        return false;
    std::vector<int> moved = takeInTexts(*changed, *added);
    bool published = false;
    if (!moved.empty()) {
        const bool reordered = placeInSort(moved, moved.size() - added->size());
        published = showUpdatedRows(moved, !added->empty(), reordered);
    }
    // A sample moved to another folder changes no row but the listed texts;
    // rows published were counted as they went out.
    if ((!changed->empty() || !added->empty()) && !published)
        tallyListed();
    return true;
}

bool SampleTableModel::sortsBefore(int a, int b) const
{
    // As resort() orders them: by the column's key, equal keys in library
    // order in either direction.
    const std::vector<library::Sample> &samples = m_store.samples();
    const auto compare = [&](auto key) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka < kb)
            return m_sortOrder == Qt::AscendingOrder ? -1 : 1;
        if (kb < ka)
            return m_sortOrder == Qt::AscendingOrder ? 1 : -1;
        return 0;
    };
    const auto sampleOf = [&](int position) -> const library::Sample & {
        return samples[size_t(m_entries[size_t(position)])];
    };
    int order = 0;
    switch (m_sortColumn) {
    case nameColumn:
        if (m_renamed.empty() && m_nameRanks.size() == m_entries.size()) {
            order = compare([&](int p) { return m_nameRanks[size_t(p)]; });
        } else if (const auto &ka = m_texts[size_t(a)]->order.key, &kb = m_texts[size_t(b)]->order.key; ka && kb) {
            // Names renamed or added since the ranks were made go by their
            // keys, which order the names as their ranks do.
            const int byKey = ka->compare(*kb);
            order = byKey == 0 ? 0 : (byKey < 0) == (m_sortOrder == Qt::AscendingOrder) ? -1 : 1;
        }
        // Names not ranked yet (rows just made on a worker, sorted by name
        // once they are in) have no order.
        break;
    case lengthColumn:
        order = compare([&](int p) { return sampleOf(p).duration; });
        break;
    case onVolcaColumn:
        order = compare([&](int p) { return sampleOf(p).volcaBytes(); });
        break;
    case addedColumn:
        order = compare([&](int p) { return sampleOf(p).dateAdded; });
        break;
    default:
        break;
    }
    return order != 0 ? order < 0 : a < b;
}

void SampleTableModel::resort()
{
    const std::vector<library::Sample> &samples = m_store.samples();
    m_sorted.resize(m_entries.size());
    for (int i = 0; i < int(m_sorted.size()); ++i)
        m_sorted[size_t(i)] = i;
    const auto sampleOf = [&](int position) -> const library::Sample & {
        return samples[size_t(m_entries[size_t(position)])];
    };
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // Equal keys keep library order, in either direction.
    const auto sortBy = [&](auto key) {
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
            return ascending ? key(a) < key(b) : key(b) < key(a);
        });
    };
    switch (m_sortColumn) {
    case nameColumn:
        rankRenamed();
        // A scope without samples is ranked too: the samples that come
        // into it later then go in by their names.
        if (!m_names.isKept() || m_nameRanks.size() != m_entries.size())
            rankNames();
        sortBy([&](int p) { return m_nameRanks[size_t(p)]; });
        break;
    case lengthColumn:
        sortBy([&](int p) { return sampleOf(p).duration; });
        break;
    case onVolcaColumn:
        sortBy([&](int p) { return sampleOf(p).volcaBytes(); });
        break;
    case addedColumn:
        sortBy([&](int p) { return sampleOf(p).dateAdded; });
        break;
    default:
        break;
    }
    refilter();
}

void SampleTableModel::rankNames()
{
    std::optional<QCollator> collator;
    std::vector<common::RankedName *> names;
    names.reserve(m_textCache.size());
    for (auto &[id, text] : m_textCache) {
        if (!text.order.key) {
            if (!collator)
                collator = common::nameCollator();
            text.order.key = collator->sortKey(text.name);
        }
        names.push_back(&text.order);
    }
    m_renamed.clear();
    m_names.rankAll(std::move(names));
    ++m_nameOrderPasses;
    m_nameRanks.clear();
    m_nameRanks.reserve(m_entries.size());
    for (const Text *text : m_texts)
        m_nameRanks.push_back(text->order.rank);
}

void SampleTableModel::refilter()
{
    m_search.forgetSearches();
    filterTo(m_foldedQuery);
}

void SampleTableModel::filterTo(const QString &folded)
{
    if (folded.isEmpty()) {
        m_search.forgetSearches();
        publish(m_sorted);
        return;
    }
    publish(m_search.narrow(m_sorted, folded));
}

void SampleTableModel::addKept(std::vector<int> &rows) const
{
    if (m_kept.isEmpty() || m_foldedQuery.isEmpty())
        return;
    QSet<int> missing;
    for (const QUuid &id : m_kept) {
        const auto it = m_textCache.find(id);
        if (it == m_textCache.end())
            continue;
        const int entry = it->second.entry;
        if (entry >= 0 && entry < int(m_texts.size()) && m_texts[std::size_t(entry)] == &it->second)
            missing.insert(entry);
    }
    for (auto row = rows.begin(); row != rows.end() && !missing.isEmpty(); ++row)
        missing.remove(*row);
    if (missing.isEmpty())
        return;
    // The rows are in sort order; the few kept ones go in where it puts them.
    const auto before = [this](int a, int b) { return sortsBefore(a, b); };
    std::vector<int> kept(missing.begin(), missing.end());
    std::sort(kept.begin(), kept.end(), before);
    std::vector<int> merged;
    merged.reserve(rows.size() + kept.size());
    std::merge(rows.begin(), rows.end(), kept.begin(), kept.end(), std::back_inserter(merged), before);
    rows = std::move(merged);
}

void SampleTableModel::publish(std::vector<int> rows)
{
    addKept(rows);
    if (std::exchange(m_resetRows, false)) {
        beginResetModel();
        m_rows = std::move(rows);
        m_rowOfID.clear();
        m_rowScans = 0;
        endResetModel();
        tallyListed();
        Q_EMIT rowsRebuilt();
        return;
    }
    // Searching and sorting keep the entries: the rows that stay keep their
    // selection and the view its scroll, and a keystroke costs one pass.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The new rows of the entries the persistent indexes are on: the few a
    // selection holds are looked for in one pass, without a table of every
    // entry's row.
    std::vector<std::pair<int, int>> rowOfEntry;
    for (const QModelIndex &index : before)
        if (index.row() >= 0 && index.row() < int(m_rows.size()))
            rowOfEntry.emplace_back(m_rows[std::size_t(index.row())], -1);
    std::sort(rowOfEntry.begin(), rowOfEntry.end());
    rowOfEntry.erase(std::unique(rowOfEntry.begin(), rowOfEntry.end()), rowOfEntry.end());
    if (!rowOfEntry.empty()) {
        const int first = rowOfEntry.front().first;
        const int last = rowOfEntry.back().first;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const int entry = rows[row];
            if (entry < first || entry > last)
                continue;
            const auto it = std::lower_bound(rowOfEntry.begin(), rowOfEntry.end(), std::pair(entry, -1));
            if (it != rowOfEntry.end() && it->first == entry)
                it->second = int(row);
        }
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        int row = -1;
        if (index.row() >= 0 && index.row() < int(m_rows.size())) {
            const int entry = m_rows[std::size_t(index.row())];
            row = std::lower_bound(rowOfEntry.begin(), rowOfEntry.end(), std::pair(entry, -1))->second;
        }
        after.append(row < 0 ? QModelIndex() : createIndex(row, index.column()));
    }
    m_rows = std::move(rows);
    m_rowOfID.clear();
    m_rowScans = 0;
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    tallyListed();
    Q_EMIT rowsRebuilt();
}

void SampleTableModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    const QString folded = trimmedBlanks(query).toCaseFolded();
    m_query = query;
    if (folded == m_foldedQuery)
        return;
    m_foldedQuery = folded;
    m_kept.clear();
    searchTyped();
}

void SampleTableModel::keepListed(QSet<QUuid> ids)
{
    if (ids == m_kept)
        return;
    const bool dropped = !ids.contains(m_kept);
    m_kept = std::move(ids);
    // Those no longer kept go if the search leaves them out.
    if (dropped && !m_foldedQuery.isEmpty() && !m_building && !m_parked)
        searchTyped();
}

void SampleTableModel::searchTyped()
{
    if (m_foldedQuery.isEmpty()) {
        filterTo(m_foldedQuery);
        return;
    }
    // The search under way starts the newest one when it ends.
    if (m_searching)
        return;
    if (std::optional<std::vector<int>> rows = m_search.narrowAtOnce(m_sorted, m_foldedQuery)) {
        publish(std::move(*rows));
        return;
    }
    m_searching = true;
    const QString folded = m_foldedQuery;
    const std::uint64_t generation = m_search.generation();
    // The rows always come back as an event of their own: a worker that ends
    // before then() is attached would otherwise hand them over inside this
    // call, and a keystroke would see its search both started and done.
    QtConcurrent::run(&common::passingWork(), [job = m_search.job(m_sorted, folded)] { return SearchIndex::run(job); })
        .then(this, [this, folded, generation](std::vector<int> rows) {
            QMetaObject::invokeMethod(
                this, [this, folded, generation, rows = std::move(rows)]() mutable {
                    searchEnded(folded, generation, std::move(rows));
                },
                Qt::QueuedConnection);
        });
}

void SampleTableModel::searchEnded(const QString &folded, std::uint64_t generation, std::vector<int> rows)
{
    m_searching = false;
    m_search.keep(generation, folded, rows);
    if (generation == m_search.generation() && folded == m_foldedQuery) {
        publish(std::move(rows));
        return;
    }
    // Typed on meanwhile; a store change or a cleared search has shown the
    // rows of the search there is now.
    if (folded != m_foldedQuery && !m_foldedQuery.isEmpty())
        searchTyped();
}

void SampleTableModel::sort(int column, Qt::SortOrder order)
{
    if (!isSortable(column))
        return;
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

void SampleTableModel::setPlayingID(const std::optional<QUuid> &id)
{
    m_playing.set(id, [this](const QUuid &changed) { return rowOf(changed); },
                  [this](int row) { Q_EMIT dataChanged(index(row, playColumn), index(row, playColumn)); });
}

QUuid SampleTableModel::idAt(int row) const
{
    const library::Sample *sample = sampleAt(row);
    return sample ? sample->id : QUuid();
}

const library::Sample *SampleTableModel::sampleAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return &m_store.samples()[size_t(m_entries[size_t(m_rows[size_t(row)])])];
}

int SampleTableModel::rowOf(const QUuid &id) const
{
    if (m_rowOfID.isEmpty() && !m_rows.empty()) {
        // After each change of rows the view looks up its few selected
        // samples: a pass over the rows is cheaper than hashing them all,
        // until lookups get many.
        constexpr int kScans = 8;
        if (m_rowScans < kScans) {
            ++m_rowScans;
            const std::vector<library::Sample> &samples = m_store.samples();
            for (int row = 0; row < int(m_rows.size()); ++row)
                if (samples[std::size_t(m_entries[std::size_t(m_rows[std::size_t(row)])])].id == id)
                    return row;
            return -1;
        }
        auto &map = const_cast<QHash<QUuid, int> &>(m_rowOfID);
        map.reserve(qsizetype(m_rows.size()));
        for (int row = 0; row < int(m_rows.size()); ++row)
            map.insert(sampleAt(row)->id, row);
    }
    return m_rowOfID.value(id, -1);
}

QString SampleTableModel::folderPath(const std::optional<QUuid> &folderID) const
{
    if (!folderID)
        return {};
    auto it = m_pathCache.constFind(*folderID);
    if (it == m_pathCache.cend())
        it = m_pathCache.insert(*folderID, m_store.path(folderID));
    return *it;
}

int SampleTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SampleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString SampleTableModel::cellText(int row, int column) const
{
    const library::Sample *sample = sampleAt(row);
    if (!sample)
        return {};
    switch (column) {
    case nameColumn:
        return sample->name;
    case tagsColumn:
        return m_texts[size_t(m_rows[size_t(row)])]->tagsText;
    case folderColumn:
        return folderPath(sample->folderID);
    case lengthColumn:
        return memoized(m_durationTexts, sample->duration,
                        [&] { return library::Format::duration(sample->duration); });
    case formatColumn:
        return memoized(m_formatTexts, std::pair(sample->sampleRate, sample->channels),
                        [&] { return sample->formatDescription(); });
    case onVolcaColumn: {
        const qint64 bytes = sample->volcaBytes();
        return memoized(m_byteTexts, bytes, [&] { return byteCountText(bytes); });
    }
    case addedColumn:
        return memoized(m_dateTexts, sample->dateAdded, [&] { return abbreviatedDateText(sample->dateAdded); });
    default:
        return {};
    }
}

bool SampleTableModel::isPlaying(int row) const
{
    const library::Sample *sample = sampleAt(row);
    return sample && m_playing.is(sample->id);
}

QVariant SampleTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const library::Sample &sample = *sampleAt(index.row());
    const int column = index.column();
    const bool playing = m_playing.is(sample.id);
    switch (role) {
    case Qt::DisplayRole:
        if (column == playColumn || column == waveformColumn)
            return {};
        return cellText(index.row(), column);
    case Qt::ToolTipRole:
        if (column == playColumn)
            return playing ? QStringLiteral("Stop") : QStringLiteral("Play");
        if (column == nameColumn || column == tagsColumn || column == folderColumn)
            return data(index, Qt::DisplayRole);
        return {};
    case Qt::AccessibleTextRole:
        if (column == playColumn)
            return (playing ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + sample.name;
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cellAlignment(column));
    case Qt::ForegroundRole:
        if (isSecondary(column))
            return QApplication::palette().brush(QPalette::PlaceholderText);
        return {};
    case idRole:
        return sample.id;
    case playingRole:
        return playing;
    default:
        return {};
    }
}

QVariant SampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        static const char *const titles[] = {"",       "Waveform", "Name",     "Tags", "Folder",
                                             "Length", "Format",   "On Volca", "Added"};
        return QString::fromLatin1(titles[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (section == lengthColumn || section == onVolcaColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags SampleTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList SampleTableModel::mimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list")};
}

QMimeData *SampleTableModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid() && index.model() == this)
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return nullptr;
    // Samples travel as library items, and as their library files for other
    // applications.
    QStringList items;
    QList<QUrl> urls;
    for (const int row : rows) {
        const library::Sample *sample = sampleAt(row);
        if (!sample)
            continue;
        items.append(DragPayload::sample(sample->id));
        // Only a plain file name inside "Samples" leaves as a file.
        if (const auto path = m_store.sampleFilePath(*sample))
            urls.append(QUrl::fromLocalFile(*path));
    }
    QMimeData *mime = DragPayload::make(items);
    mime->setUrls(urls);
    return mime;
}

Qt::DropActions SampleTableModel::supportedDragActions() const
{
    // Never a move: a file manager would take the file out of the library.
    return Qt::CopyAction;
}

} // namespace tarnwick::gui::samples
