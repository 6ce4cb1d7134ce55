#pragma once

// This process finds the stand-in REX library among its resources, so every
// test here runs with REX support.

#include "audio/rex/rexlibrary.h"

#include "rexfixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing::rex {

class REXResources : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_resources = std::make_unique<QTemporaryDir>();
        m_bundle = makeBundle(m_resources->filePath(QStringLiteral("REX")), kBundle, StandIn::full,
                              QStringLiteral("1.8.1"));
        audio::REXLoader::setResourceFolderForTesting(m_resources->path());
    }
    void TearDown() override { m_resources.reset(); }

    QString module() const { return moduleOf(m_bundle); }

private:
    std::unique_ptr<QTemporaryDir> m_resources;
    QString m_bundle;
};

inline REXResources *const resources =
    static_cast<REXResources *>(::testing::AddGlobalTestEnvironment(new REXResources));

} // namespace tarnwick::testing::rex
