#include "library/document.h"

#include "library/volcaspec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::library {

namespace {

constexpr qint64 kLargestDocument = qint64(2) << 30;
std::atomic<qint64> largestForTests{0};

} // namespace

qint64 largestDocumentSize()
{
    const qint64 set = largestForTests.load();
    return set > 0 ? set : kLargestDocument;
}

void setLargestDocumentSizeForTests(qint64 bytes)
{
    largestForTests = bytes;
}

namespace {

QString defaultSetName()
{
    return QStringLiteral("My Volca");
}

} // namespace

LibraryContent LibraryContent::firstLaunch()
{
    LibraryContent content;
    content.sets.push_back(SampleSet::make(defaultSetName()));
    return content;
}

LibraryContent LibraryContent::fromDocument(LibraryDocument document)
{
    LibraryContent content;
    content.samples = std::move(document.samples);
    content.folders = std::move(document.folders).value_or(std::vector<Folder>{});
    content.imports = std::move(document.imports).value_or(std::vector<ImportRecord>{});
    content.sources = std::move(document.sources).value_or(std::vector<SourceAudio>{});
    if (document.protectedSlots)
        for (qint64 slot : *document.protectedSlots)
            if (slot >= 0 && slot < VolcaSpec::slotCount)
                content.protectedSlots.insert(int(slot));
    if (document.sets) {
        // The default set comes from the missing key, not from the version.
        content.sets = std::move(*document.sets);
        for (SampleSet &set : content.sets)
            set.normalizeSlots();
    } else {
        content.sets.push_back(
            SampleSet::make(defaultSetName(), std::move(document.slots).value_or(std::vector<std::optional<QUuid>>{})));
    }
    return content;
}

void LibraryChange::merge(LibraryChange later)
{
    samples.merge(std::move(later.samples));
    sources.merge(std::move(later.sources));
    folders = std::move(later.folders);
    sets = std::move(later.sets);
    protectedSlots = std::move(later.protectedSlots);
    imports = std::move(later.imports);
}

template <typename Record>
RecordListChange<Record> RecordListChange<Record>::whole(const std::vector<Record> &records, bool changedAll)
{
    RecordListChange<Record> change;
    change.count = records.size();
    std::vector<QUuid> &ids = change.order.emplace();
    ids.reserve(records.size());
    QHash<QUuid, bool> seen;
    if (changedAll)
        change.changed.reserve(qsizetype(records.size()));
    for (const Record &record : records) {
        ids.push_back(record.id);
        if (changedAll) {
            if (change.changed.contains(record.id))
                change.repeated.insert(record.id, {});
            else
                change.changed.insert(record.id, record);
        }
    }
    if (!changedAll) {
        // Only repeated ids are looked for: a sorted copy finds them without
        // a table of every record.
        std::vector<QUuid> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i] == sorted[i - 1])
                change.repeated.insert(sorted[i], {});
    }
    if (!change.repeated.isEmpty()) {
        for (const Record &record : records)
            if (const auto it = change.repeated.find(record.id); it != change.repeated.end())
                it->push_back(record);
        for (auto it = change.repeated.cbegin(); it != change.repeated.cend(); ++it)
            change.changed.remove(it.key());
    }
    return change;
}

template struct RecordListChange<Sample>;
template struct RecordListChange<SourceAudio>;

LibraryChange LibraryChange::whole(const LibraryContent &content)
{
    LibraryChange change;
    change.samples = RecordListChange<Sample>::whole(content.samples);
    change.sources = RecordListChange<SourceAudio>::whole(content.sources);
    change.folders = content.folders;
    change.sets = content.sets;
    change.protectedSlots = content.protectedSlots;
    change.imports = content.imports;
    return change;
}

LibraryChange LibraryChange::loaded(const LibraryContent &content)
{
    LibraryChange change;
    change.samples = RecordListChange<Sample>::whole(content.samples, false);
    change.sources = RecordListChange<SourceAudio>::whole(content.sources, false);
    change.folders = content.folders;
    change.sets = content.sets;
    change.protectedSlots = content.protectedSlots;
    change.imports = content.imports;
    return change;
}

namespace {

// When the file's bytes were last written, to the nanosecond.
qint64 modified(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// When the file's inode last changed, to the nanosecond. Another program can
// set the time of the last write back (utimensat), but not this one: a write
// in place at the same size that restores the other time still moves it. A
// link made or removed moves it too, as the save's own rename does: a base is
// adopted after that rename, so only what comes later counts.
qint64 changed(const struct stat &info)
{
    return qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

} // namespace

DocumentBase DocumentBase::adopt(int fd, qint64 size)
{
    DocumentBase base;
    struct stat info{};
    if (fd < 0)
        return base;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || qint64(info.st_size) != size) {
        ::close(fd);
        return base;
    }
    base.m_fd = fd;
    base.m_size = size;
    base.m_modified = modified(info);
    base.m_changed = changed(info);
    return base;
}

DocumentBase::DocumentBase(DocumentBase &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
    , m_modified(other.m_modified)
    , m_changed(other.m_changed)
{
}

DocumentBase &DocumentBase::operator=(DocumentBase &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modified = other.m_modified;
        m_changed = other.m_changed;
    }
    return *this;
}

DocumentBase::~DocumentBase()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DocumentBase::unchanged() const
{
    struct stat info{};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || qint64(info.st_size) != m_size || modified(info) != m_modified)
        return false;
    // A base that no longer has any name was put aside by a rename over the
    // document (the next save's own, or another program's), which changed its
    // inode and none of its bytes; what the document's name leads to now is
    // replaced by the next save anyway. While it is still the document, any
    // change of its inode counts.
    return info.st_nlink == 0 || changed(info) == m_changed;
}

bool DocumentBase::read(char *data, quint64 offset, std::size_t count) const
{
    if (m_fd < 0 || offset + count > quint64(m_size))
        return false;
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, data, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        offset += quint64(got);
        count -= std::size_t(got);
    }
    return true;
}

} // namespace tarnwick::library
