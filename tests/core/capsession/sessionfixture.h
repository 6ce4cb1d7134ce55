#pragma once

#include "capture/capturesession.h"

#include "support/jackdevice.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace tarnwick::testing {

// Settings in a temporary folder of the test's own, and a stand-in device on
// the JACK test server that plays a known sound on its second output when a
// Note On reaches it.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("capsession"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        QSettings().clear();
    }

    void openDevice(JackTestDevice::Options options = {}, float amplitude = 0.5f)
    {
        QString error;
        device = JackTestDevice::open(QStringLiteral("vol"), options, &error);
        ASSERT_TRUE(device) << error.toStdString();
        rate = device->sampleRate();
        sound = knownSound(amplitude);
        if (options.audioOutputs > 1)
            device->setSound(1, sound);
    }

    std::unique_ptr<capture::CaptureSession> makeSession(qint64 slot = 7)
    {
        return std::make_unique<capture::CaptureSession>(slot, uniqueJackName(QStringLiteral("ses")));
    }

    // The listed input named after the device.
    std::optional<quint32> deviceInput(const capture::CaptureSession &session) const
    {
        for (const auto &input : session.inputs())
            if (input.name == device->name())
                return input.id;
        return std::nullopt;
    }

    // A cosine with a period of 100 frames, 110 periods plus one frame long,
    // starting and ending on a crest.
    static std::vector<float> knownSound(float amplitude)
    {
        std::vector<float> result(110 * 100 + 1);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = amplitude * static_cast<float>(std::cos(2 * std::numbers::pi * double(i) / 100.0));
        return result;
    }

    static bool isRecordingWith(const capture::CaptureSession &session, const QString &line)
    {
        const auto *recording = std::get_if<capture::CaptureSession::Recording>(&session.phase());
        return recording && recording->status == line;
    }

    QTemporaryDir settingsFolder;
    std::unique_ptr<JackTestDevice> device;
    double rate = 0;
    std::vector<float> sound;
};

} // namespace tarnwick::testing
