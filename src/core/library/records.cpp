/*
 * Derives device size and format text from the library's records, builds new sets, and provides
 * finiteness checks and hashes. The hash functions feed a record's fields in a fixed order through
 * one Hasher, which carries a running value from field to field. New sets have their slot list
 * brought to the device's length before they are returned.
 */
#include "library/records.h"

#include "common/referencedate.h"
#include "library/format.h"
#include "library/volcaspec.h"

#include <cmath>
#include <limits>

namespace tarnwick::library {

namespace {

// Chained accumulator: add() returns the object itself, so a field is mixed into the state left by
// the fields before it, and their order counts.
class Hasher
{
public:
    explicit Hasher(size_t seed)
        : m_hash(seed)
    {
    }

    // This namespace's qHash overloads hide Qt's global ones, so the using declaration brings
    // those back for numbers; argument-dependent lookup still finds the one for SampleRegion.
    template <typename T>
    Hasher &add(const T &value)
    {
        using ::qHash;
        mix(qHash(value, 0));
        return *this;
    }

    template <typename T>
    Hasher &add(const std::optional<T> &value)
    {
        // Presence goes in first, so an absent sourceIDs list and an empty one feed different
        // sequences: 0 alone, against 1 and then size 0.
        mix(value.has_value() ? 1 : 0);
        if (value)
            add(*value);
        return *this;
    }

    template <typename T>
    Hasher &add(const std::vector<T> &values)
    {
        // The size goes in before the elements, so where a list ends also affects the hash.
        mix(values.size());
        for (const auto &value : values)
            add(value);
        return *this;
    }

    size_t value() const { return m_hash; }

private:
    void mix(size_t v) { m_hash ^= v + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2); }

    size_t m_hash;
};

QString formatDescription(double sampleRate, qint64 channels)
{
    QString channelWord;
    if (channels == 1)
        channelWord = QStringLiteral("Mono");
    else if (channels == 2)
        channelWord = QStringLiteral("Stereo");
    else
        channelWord = QString::number(channels) + QStringLiteral(" ch");
    return Format::localeDigits(sampleRate / 1000.0, 1, 0, 1) + QStringLiteral(" kHz · ") + channelWord;
}

bool finite(double value)
{
    return std::isfinite(value);
}

bool finite(const std::vector<float> &values)
{
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

} // namespace

// Frames are rounded up: 1.00001 s comes to 31,250.3125, so 31,251 frames, and at two bytes each
// 62,502 bytes.
qint64 Sample::volcaBytes() const
{
    const double frames = std::ceil(duration * VolcaSpec::sampleRate);
    // Only a damaged record comes near the limits; keep the arithmetic defined.
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 2);
    // Written as a negation so that NaN, for which the comparison is false, also gives 0.
    if (!(frames > 0))
        return 0;
    // Below the limit, both the conversion to qint64 and the product with two bytes a frame stay
    // in range. Infinity takes this branch too.
    if (frames >= limit)
        return std::numeric_limits<qint64>::max() - 1;
    return qint64(frames) * VolcaSpec::bytesPerFrame;
}

QString Sample::formatDescription() const
{
    return library::formatDescription(sampleRate, channels);
}

QString SourceAudio::formatDescription() const
{
    return library::formatDescription(sampleRate, channels);
}

SampleSet SampleSet::make(const QString &name, std::vector<std::optional<QUuid>> slots)
{
    // Read once, so that created and modified start out exactly equal.
    const double now = common::referenceNow();
    SampleSet set{
        .id = QUuid::createUuid(),
        .name = name,
        .slots = std::move(slots),
        .created = now,
        .modified = now,
        .lastSent = std::nullopt,
    };
    set.normalizeSlots();
    return set;
}

void SampleSet::normalizeSlots()
{
    slots.resize(VolcaSpec::slotCount);
}

qint64 SampleSet::assignedCount() const
{
    qint64 count = 0;
    for (const auto &slot : slots)
        if (slot)
            ++count;
    return count;
}

bool allFinite(const Sample &sample)
{
    return finite(sample.duration) && finite(sample.sampleRate) && finite(sample.peaks)
        && finite(sample.dateAdded);
}

bool allFinite(const SourceAudio &source)
{
    return finite(source.duration) && finite(source.sampleRate) && finite(source.peaks)
        && finite(source.dateAdded);
}

bool allFinite(const SampleSet &set)
{
    // A set never sent has no lastSent and passes on its other dates.
    return finite(set.created) && finite(set.modified) && (!set.lastSent || finite(*set.lastSent));
}

bool allFinite(const ImportRecord &record)
{
    return finite(record.date);
}

size_t qHash(const SampleRegion &region, size_t seed) noexcept
{
    return Hasher(seed).add(region.sourceID).add(region.startFrame).add(region.endFrame).value();
}

// Covers the fields that operator== compares. If a new field were left out, equal records would
// still hash equally, but records differing only in that field would collide.
size_t qHash(const Sample &s, size_t seed) noexcept
{
    return Hasher(seed)
        .add(s.id).add(s.name).add(s.fileName).add(s.duration).add(s.sampleRate).add(s.channels)
        .add(s.frameCount).add(s.fileSize).add(s.peaks).add(s.dateAdded).add(s.folderID).add(s.tags)
        .add(s.region)
        .value();
}

size_t qHash(const SourceAudio &s, size_t seed) noexcept
{
    return Hasher(seed)
        .add(s.id).add(s.name).add(s.fileName).add(s.originalPath).add(s.duration).add(s.sampleRate)
        .add(s.channels).add(s.frameCount).add(s.fileSize).add(s.peaks).add(s.dateAdded).add(s.tags)
        .value();
}

size_t qHash(const Folder &folder, size_t seed) noexcept
{
    return Hasher(seed).add(folder.id).add(folder.name).add(folder.parentID).value();
}

size_t qHash(const SampleSet &set, size_t seed) noexcept
{
    return Hasher(seed)
        .add(set.id).add(set.name).add(set.slots).add(set.created).add(set.modified).add(set.lastSent)
        .value();
}

size_t qHash(const ImportRecord &r, size_t seed) noexcept
{
    return Hasher(seed)
        .add(r.id).add(r.name).add(r.date).add(r.sourcePath).add(r.sampleIDs).add(r.setID)
        .add(r.rootFolderID).add(r.folderIDs).add(r.sourceIDs)
        .value();
}

} // namespace tarnwick::library
