#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwick::library {

// The library's records. Plain values, compared field by field; dates are
// seconds since 2001-01-01 00:00:00 UTC (common/referencedate.h).

// The frame range [startFrame, endFrame) of a source recording a sample was
// cut from.
struct SampleRegion
{
    QUuid sourceID;
    qint64 startFrame = 0;
    qint64 endFrame = 0;

    bool operator==(const SampleRegion &) const = default;
};

// One audio file kept in the library folder "Samples".
struct Sample
{
    QUuid id;
    QString name;
    // The file's name inside "Samples": the UUID it was made with, ".", the
    // lower-cased extension.
    QString fileName;
    double duration = 0;
    double sampleRate = 0;
    qint64 channels = 0;
    qint64 frameCount = 0;
    qint64 fileSize = 0;
    // 160 peak magnitudes, 0 ... 1, for the waveform strip.
    std::vector<float> peaks;
    double dateAdded = 0;
    std::optional<QUuid> folderID;
    // Normalised tags in ascending order.
    std::vector<QString> tags;
    std::optional<SampleRegion> region;

    bool operator==(const Sample &) const = default;

    // Bytes the sample takes in the device's memory (16-bit mono at 31,250 Hz).
    qint64 volcaBytes() const;
    // "44.1 kHz · Stereo", in the current locale.
    QString formatDescription() const;
};

// A long recording kept in "Sources", from which samples are cut.
struct SourceAudio
{
    QUuid id;
    QString name;
    QString fileName;
    // The path of the imported file, or the text naming the library sample it
    // was made from.
    QString originalPath;
    double duration = 0;
    double sampleRate = 0;
    qint64 channels = 0;
    qint64 frameCount = 0;
    qint64 fileSize = 0;
    std::vector<float> peaks;
    double dateAdded = 0;
    std::vector<QString> tags;

    bool operator==(const SourceAudio &) const = default;

    QString formatDescription() const;
};

// A node of the folder tree; a record only, nothing on disk.
struct Folder
{
    QUuid id;
    QString name;
    std::optional<QUuid> parentID;

    bool operator==(const Folder &) const = default;
};

// A named set of the device's slots; entry i is device slot i.
struct SampleSet
{
    QUuid id;
    QString name;
    std::vector<std::optional<QUuid>> slots;
    double created = 0;
    double modified = 0;
    std::optional<double> lastSent;

    bool operator==(const SampleSet &) const = default;

    // A new set with a fresh id, created and modified now, never sent; the
    // slots cut or padded with empty ones to exactly 100.
    static SampleSet make(const QString &name, std::vector<std::optional<QUuid>> slots = {});

    // Cuts or pads the slots to exactly 100.
    void normalizeSlots();

    // Filled slots, whether or not a sample has the id.
    qint64 assignedCount() const;
};

// What one set or folder import created, kept so it can be removed again.
struct ImportRecord
{
    QUuid id;
    QString name;
    double date = 0;
    QString sourcePath;
    std::vector<QUuid> sampleIDs;
    std::optional<QUuid> setID;
    std::optional<QUuid> rootFolderID;
    std::vector<QUuid> folderIDs;
    // Absent in documents older than the source recordings; kept absent (not
    // empty) when written back.
    std::optional<std::vector<QUuid>> sourceIDs;

    bool operator==(const ImportRecord &) const = default;
};

// Whether every floating-point field is finite. A record that fails this has
// no JSON form, so the operations that make records refuse such values.
bool allFinite(const Sample &sample);
bool allFinite(const SourceAudio &source);
bool allFinite(const SampleSet &set);
bool allFinite(const ImportRecord &record);

size_t qHash(const SampleRegion &region, size_t seed = 0) noexcept;
size_t qHash(const Sample &sample, size_t seed = 0) noexcept;
size_t qHash(const SourceAudio &source, size_t seed = 0) noexcept;
size_t qHash(const Folder &folder, size_t seed = 0) noexcept;
size_t qHash(const SampleSet &set, size_t seed = 0) noexcept;
size_t qHash(const ImportRecord &record, size_t seed = 0) noexcept;

// The record of `records` with this id, copied; none when there is none.
template <typename Record>
std::optional<Record> recordWithID(const std::vector<Record> &records, const QUuid &id)
{
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record &record) { return record.id == id; });
    if (it == records.end())
        return std::nullopt;
    return *it;
}

} // namespace tarnwick::library
