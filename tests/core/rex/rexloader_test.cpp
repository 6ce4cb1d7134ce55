#include "audio/rex/rexlibrary.h"
#include "audio/rex/rexshim.h"

#include "rexfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick::audio;
using namespace tarnwick::testing::rex;

namespace {

struct BundleSetup
{
    const char *name;
    StandIn variant;
    const char *version;
};

const char *const kDebugging = "REX Shared Library Debugging.bundle";
const char *const kTesting = "REX Shared Library Testing.bundle";
const char *const kPlain = "REX Shared Library.bundle";

// Folds the result into one number, 1 for success or the error code. The library is dropped on
// return, so use this only where the code alone matters.
std::int32_t loadCode(const QString &folder)
{
    auto library = REXLibrary::load(folder);
    return library ? 1 : library.error();
}

} // namespace

TEST(REXLibraryLoad, BundleChoiceVersionsAndEntryPoints)
{
    // Versions from 1.7 up to, but not including, 2.0 are accepted, and their parts compare as
    // numbers: 1.10 passes because 10 is above 7, although as text it would sort before "1.7". A
    // version that is missing or has letters in it fails like a missing bundle.
    struct Case
    {
        const char *what;
        std::vector<BundleSetup> bundles;
        // 1 means the load succeeds. 102 is for a version that is too old, 104 for 2.0 and above,
        // and 101 for the other failures in the table.
        std::int32_t code;
        // The bundle that must win, null where the load fails. Debugging comes before Testing and
        // Testing before the plain name, whatever order the bundles were made in. The first one
        // found is final: if it is too old or fails to start, a good one further down is not
        // tried.
        const char *chosen = nullptr;
    } cases[] = {
        {"no bundle", {}, 101},
        {"1.7", {{kPlain, StandIn::full, "1.7"}}, 1, kPlain},
        {"1.7.0", {{kPlain, StandIn::full, "1.7.0"}}, 1, kPlain},
        {"1.9.12", {{kPlain, StandIn::full, "1.9.12"}}, 1, kPlain},
        {"1.10 is above 1.7", {{kPlain, StandIn::full, "1.10"}}, 1, kPlain},
        {"1.6.9", {{kPlain, StandIn::full, "1.6.9"}}, 102},
        {"1.0", {{kPlain, StandIn::full, "1.0"}}, 102},
        {"0.9", {{kPlain, StandIn::full, "0.9"}}, 102},
        {"2.0", {{kPlain, StandIn::full, "2.0"}}, 104},
        {"2.0.1", {{kPlain, StandIn::full, "2.0.1"}}, 104},
        {"3.1", {{kPlain, StandIn::full, "3.1"}}, 104},
        {"no version", {{kPlain, StandIn::full, ""}}, 101},
        {"unreadable version", {{kPlain, StandIn::full, "1.7beta"}}, 101},
        {"missing entry point", {{kPlain, StandIn::noPreviewTempo, "1.8"}}, 101},
        {"initialisation fails", {{kPlain, StandIn::initFails, "1.8"}}, 101},
        {"Open and Close", {{kPlain, StandIn::openCloseNames, "1.8"}}, 1, kPlain},
        {"debugging first",
         {{kPlain, StandIn::full, "1.8"}, {kTesting, StandIn::full, "1.8"}, {kDebugging, StandIn::full, "1.8"}},
         1,
         kDebugging},
        {"testing before plain", {{kPlain, StandIn::full, "1.8"}, {kTesting, StandIn::full, "1.8"}}, 1, kTesting},
        {"debugging alone", {{kDebugging, StandIn::openCloseNames, "1.8"}}, 1, kDebugging},
        {"the first found decides", {{kPlain, StandIn::full, "1.8"}, {kDebugging, StandIn::full, "1.6"}}, 102},
        {"no fallback after a failing start",
         {{kPlain, StandIn::full, "1.8"}, {kTesting, StandIn::initFails, "1.8"}},
         101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps its bundles out of the next case's search.
        QTemporaryDir folder;
        for (const auto &b : c.bundles)
            makeBundle(folder.path(), QString::fromUtf8(b.name), b.variant, QString::fromUtf8(b.version));
        auto library = REXLibrary::load(folder.path());
        if (c.code != 1) {
            ASSERT_FALSE(library);
            EXPECT_EQ(library.error(), c.code);
            continue;
        }
        ASSERT_TRUE(library) << library.error();
        const QString bundle = QDir(folder.path()).filePath(QString::fromUtf8(c.chosen));
        EXPECT_EQ((*library)->bundlePath(), bundle);
        // The probe can attach only while `library` keeps the module loaded, so the library has to
        // outlive this check.
        StandInProbe probe(moduleOf(bundle));
        ASSERT_TRUE(probe.loaded());
        // Loading must have initialised the library exactly once and made no other journalled
        // call. The variant with "Open" and "Close" writes the same "init" line.
        EXPECT_EQ(probe.journal(), QStringList{QStringLiteral("init")});
        const auto &e = (*library)->entryPoints();
        // No entry point may be left unbound in a library that loaded, not even the one for
        // creator information.
        for (const void *entry :
             {reinterpret_cast<const void *>(e.initialize), reinterpret_cast<const void *>(e.uninitialize),
              reinterpret_cast<const void *>(e.create), reinterpret_cast<const void *>(e.destroy),
              reinterpret_cast<const void *>(e.getInfo), reinterpret_cast<const void *>(e.getInfoFromBuffer),
              reinterpret_cast<const void *>(e.getCreatorInfo), reinterpret_cast<const void *>(e.getSliceInfo),
              reinterpret_cast<const void *>(e.setOutputSampleRate), reinterpret_cast<const void *>(e.renderSlice),
              reinterpret_cast<const void *>(e.startPreview), reinterpret_cast<const void *>(e.stopPreview),
              reinterpret_cast<const void *>(e.renderPreviewBatch),
              reinterpret_cast<const void *>(e.setPreviewTempo)})
            EXPECT_NE(entry, nullptr);
    }
}

TEST(REXLibraryLoad, BrokenBundles)
{
    // One bundle path is broken in several ways in turn, so each step first clears away what the
    // previous one left.
    QTemporaryDir folder;
    const QString bundle = QDir(folder.path()).filePath(kBundle);

    // A bundle that is a plain file.
    QFile plain(bundle);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(loadCode(folder.path()), 101);
    ASSERT_TRUE(QFile::remove(bundle));

    // A library that is not a shared object.
    makeBundle(folder.path(), kBundle, StandIn::full, QStringLiteral("1.8"));
    ASSERT_TRUE(QFile::remove(moduleOf(bundle)));
    QFile text(moduleOf(bundle));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    // The version file still says 1.8, so the version is not what makes this load fail.
    EXPECT_EQ(loadCode(folder.path()), 101);

    // No library inside.
    ASSERT_TRUE(QFile::remove(moduleOf(bundle)));
    EXPECT_EQ(loadCode(folder.path()), 101);

    // An empty folder name gives the same code as a folder without a bundle.
    EXPECT_EQ(loadCode(QString()), 101);
}

TEST(REXLoader, LibraryFolderOrder)
{
    struct Case
    {
        const char *what;
        QStringList bundles; // relative to the resource folder
        // An empty string stands for the resource folder itself, which is why "none" needs a null
        // pointer.
        const char *expected; // relative; null for none
    } cases[] = {
        {"nothing", {}, nullptr},
        {"resource folder itself", {kBundle}, ""},
        {"REX before ThirdParty/REX",
         {QStringLiteral("ThirdParty/REX/") + kBundle, QStringLiteral("REX/") + kBundle},
         "REX"},
        {"ThirdParty/REX alone", {QStringLiteral("ThirdParty/REX/") + kBundle}, "ThirdParty/REX"},
        {"resource folder before REX", {QStringLiteral("REX/") + kBundle, kBundle}, ""},
        {"only the plain name counts", {QString::fromUtf8(kDebugging), QString::fromUtf8(kTesting)}, nullptr},
        {"elsewhere", {QStringLiteral("Other/") + kBundle}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir resources;
        // Empty directories are enough here: the folder is picked by the bundle's name, with no
        // module or version inside.
        for (const QString &b : c.bundles)
            ASSERT_TRUE(QDir(resources.path()).mkpath(b));
        const auto folder = REXLoader::libraryFolder(resources.path());
        if (!c.expected) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder);
        const QString expected = QString::fromUtf8(c.expected);
        // Compared as QDir objects, so that two spellings of the same folder count as equal.
        EXPECT_EQ(QDir(*folder), QDir(expected.isEmpty() ? resources.path() : resources.filePath(expected)));
    }
    EXPECT_FALSE(REXLoader::libraryFolder(QString()));
}

TEST(REXLoader, BuildTreeLooksNextToTheExecutable)
{
    EXPECT_EQ(REXLoader::resourceFolder(), QCoreApplication::applicationDirPath());
    // The folder of the test program must hold no bundle, or the tests that expect a missing
    // library would find one.
    EXPECT_FALSE(REXLoader::libraryFolder(REXLoader::resourceFolder()));
}

TEST(REXShim, AnswersNotLoadedWithoutLibrary)
{
    EXPECT_EQ(volca_rex_compiled(), 1);
    // The answers of 200 below depend on there being no entry points.
    EXPECT_EQ(REXLoader::entryPoints(), nullptr);

    const char bytes[] = "x";
    VolcaREXInfo info{};
    // The 7 here and the -5 values below are markers: if a refused call wrote to its outputs, the
    // checks at the end would notice.
    info.channels = 7;
    void *handle = nullptr;
    std::int32_t position = -5, length = -5;
    float left[4] = {}, right[4] = {};
    EXPECT_EQ(volca_rex_info_from_buffer(bytes, 1, &info), 200);
    EXPECT_EQ(volca_rex_open(bytes, 1, &handle, &info), 200);
    // Nothing was opened, so &info merely serves as a handle that is not null.
    EXPECT_EQ(volca_rex_slice_length(&info, 0, &position, &length), 200);
    EXPECT_EQ(volca_rex_render_slice(&info, 0, 4, left, right), 200);
    EXPECT_EQ(volca_rex_render_loop(&info, 120000, 4, left, right), 200);
    volca_rex_close(&info);
    // Closing must accept a null handle as well.
    volca_rex_close(nullptr);
    EXPECT_EQ(info.channels, 7);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(position, -5);
    EXPECT_EQ(length, -5);
}
