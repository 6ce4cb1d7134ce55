// A process whose first library folder holds a bundle that is refused: REX
// stays unavailable for the whole run, and the later folders are not tried.

#include "audio/rex/rexdecoder.h"
#include "audio/rex/rexlibrary.h"
#include "audio/rex/rexshim.h"

#include "rexfixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick::audio;
using namespace tarnwick::testing::rex;

namespace {

class REXResources : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_resources = std::make_unique<QTemporaryDir>();
        m_old = makeBundle(m_resources->path(), kBundle, StandIn::full, QStringLiteral("1.6"));
        m_good = makeBundle(m_resources->filePath(QStringLiteral("REX")), kBundle, StandIn::full,
                            QStringLiteral("1.8"));
        REXLoader::setResourceFolderForTesting(m_resources->path());
    }
    void TearDown() override { m_resources.reset(); }

    QString oldModule() const { return moduleOf(m_old); }
    QString goodModule() const { return moduleOf(m_good); }
    QString goodFolder() const { return QFileInfo(m_good).path(); }
    QString folder() const { return m_resources->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_resources;
    QString m_old;
    QString m_good;
};

auto *const resources = static_cast<REXResources *>(::testing::AddGlobalTestEnvironment(new REXResources));

} // namespace

TEST(REXBroken, UnavailableForTheWholeRun)
{
    EXPECT_FALSE(REXDecoder::isAvailable());
    EXPECT_EQ(REXLoader::entryPoints(), nullptr);
    // The version is refused before the bundle's code is loaded, and the good
    // bundle in "REX" is never tried.
    EXPECT_FALSE(StandInProbe(resources->oldModule()).loaded());
    EXPECT_FALSE(StandInProbe(resources->goodModule()).loaded());
    EXPECT_EQ(volca_rex_initialize(resources->goodFolder().toUtf8().constData()), 102);
    EXPECT_FALSE(REXDecoder::isAvailable());

    QTemporaryDir dir;
    const QString path = writeLoop(dir.filePath(QStringLiteral("loop.rx2")), standin::LoopShape{});
    auto info = REXDecoder::info(path);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), REXDecoder::Error(REXDecoder::DecodeError::unavailable()));
    auto rendered = REXDecoder::render(path, true, true);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(REXDecoder::errorMessage(rendered.error()),
              QStringLiteral("REX support isn't installed in this build of the app."));
}
