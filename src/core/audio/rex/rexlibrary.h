#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace tarnwick::audio {

// Result codes of the REX Shared Library and of our loader and shim. 1 is
// success; the codes below are the ones the decoder gives a meaning of its own.
namespace REXCode {
inline constexpr std::int32_t ok = 1;
inline constexpr std::int32_t libraryNotLoaded = 101; // no bundle, unloadable, missing entry point, refused to start
inline constexpr std::int32_t versionTooOld = 102;
inline constexpr std::int32_t versionTooNew = 104;
inline constexpr std::int32_t outOfMemory = 105;
inline constexpr std::int32_t fileCorrupt = 106;
inline constexpr std::int32_t fileTooNew = 107;
inline constexpr std::int32_t noLoopLength = 108;
inline constexpr std::int32_t shimNotLoaded = 200; // answered by the shim itself
} // namespace REXCode

// The calling convention we expect of the library's entry points. Every
// record is passed with its size in bytes; output buffers come as a pair of
// channel pointers, the right one null for mono.
using REXHandle = void *;
using REXCreateCallback = std::int32_t (*)(std::int32_t percentDone, void *userData);

struct REXEntryPoints
{
    unsigned char (*initialize)() = nullptr; // REXInitializeDLL, or Open; non-zero when ready
    void (*uninitialize)() = nullptr;        // REXUninitializeDLL, or Close
    std::int32_t (*create)(REXHandle *handle, const char *bytes, std::int32_t size,
                           REXCreateCallback callback, void *userData) = nullptr;
    void (*destroy)(REXHandle *handle) = nullptr;
    std::int32_t (*getInfo)(REXHandle handle, std::int32_t infoSize, void *info) = nullptr;
    std::int32_t (*getInfoFromBuffer)(std::int32_t size, const char *bytes, std::int32_t infoSize,
                                      void *info) = nullptr;
    std::int32_t (*getCreatorInfo)(REXHandle handle, std::int32_t infoSize, void *info) = nullptr;
    std::int32_t (*getSliceInfo)(REXHandle handle, std::int32_t slice, std::int32_t infoSize,
                                 void *info) = nullptr;
    std::int32_t (*setOutputSampleRate)(REXHandle handle, std::int32_t rate) = nullptr;
    std::int32_t (*renderSlice)(REXHandle handle, std::int32_t slice, std::int32_t frames,
                                float *outputs[2]) = nullptr;
    std::int32_t (*startPreview)(REXHandle handle) = nullptr;
    std::int32_t (*stopPreview)(REXHandle handle) = nullptr;
    std::int32_t (*renderPreviewBatch)(REXHandle handle, std::int32_t frames, float *outputs[2]) = nullptr;
    std::int32_t (*setPreviewTempo)(REXHandle handle, std::int32_t tempo) = nullptr;
};

// One loaded library bundle. A bundle is a folder holding two items:
//   "version"     the library's version as text, "major.minor" or "major.minor.patch"
//   "library.so"  the shared object, loaded by its absolute path only
// Only versions from 1.7 up to, not including, 2.0 are accepted, and the
// version is checked before any of the bundle's code is loaded.
class REXLibrary
{
public:
    // The bundle names tried inside a folder, in this order.
    static constexpr const char *bundleNames[] = {
        "REX Shared Library Debugging.bundle",
        "REX Shared Library Testing.bundle",
        "REX Shared Library.bundle",
    };

    // Takes the first bundle of `bundleNames` that exists in `folder`, checks
    // its version, binds every entry point and starts the library. Fails with
    // a loader code (101, 102 or 104).
    static std::expected<std::unique_ptr<REXLibrary>, std::int32_t> load(const QString &folder);

    REXLibrary(const REXLibrary &) = delete;
    REXLibrary &operator=(const REXLibrary &) = delete;
    // Stops the library and unloads the bundle.
    ~REXLibrary();

    const REXEntryPoints &entryPoints() const { return m_entryPoints; }
    const QString &bundlePath() const { return m_bundlePath; }

private:
    REXLibrary(void *module, const REXEntryPoints &entryPoints, QString bundlePath);

    void *m_module;
    REXEntryPoints m_entryPoints;
    QString m_bundlePath;
};

// The library of the whole process: loaded at most once and never unloaded.
namespace REXLoader {

// Loads the library from `folder` on the first call and answers its code;
// every later call answers that same code without trying again.
std::int32_t initialize(const QString &folder);

// The bound entry points, or null when no library was loaded.
const REXEntryPoints *entryPoints();

// The folder the application keeps its resources in: "<prefix>/share/tarnwick"
// for an installed application, else the executable's own folder (a build
// tree). Empty when there is no application object.
QString resourceFolder();

// The first of the resource folder, its "REX" and its "ThirdParty/REX"
// subfolders that holds "REX Shared Library.bundle".
std::optional<QString> libraryFolder(const QString &resourceFolder);

// Tests only: makes resourceFolder() answer `folder`. Must be called before
// the decoder first checks its availability.
void setResourceFolderForTesting(const QString &folder);

} // namespace REXLoader

} // namespace tarnwick::audio
