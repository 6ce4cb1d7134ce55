/*
 * Connects transfers to the real sound system by passing each request on to the application's
 * device list, its RtAudio output or the system's hog and watch helpers.
 */
#include "transfer/transferbackend.h"

#include "audio/rtaudiooutput.h"

namespace tarnwick::transfer {

namespace {

class SystemTransferBackend final : public TransferBackend
{
public:
    explicit SystemTransferBackend(QString clientName)
        : m_clientName(std::move(clientName))
        , m_hog(makeSystemAudioHog())
    {
    }

    OutputListing listOutputs() override
    {
        auto listing = audio::AudioDeviceList::list(audio::AudioScope::output);
        return OutputListing{std::move(listing.devices), listing.defaultID};
    }

    // Each call makes a separate output, owned by the caller, that is given this backend's client
    // name.
    std::unique_ptr<audio::AudioOutput> output(const audio::OutputTarget &target) override
    {
        return std::make_unique<audio::RtAudioOutput>(target, m_clientName);
    }

    // The backend keeps ownership, so the reference must not outlive it.
    AudioHog &hog() override { return *m_hog; }

    std::unique_ptr<DeviceWatch> watch(const QString &deviceName) override { return watchSystemDevice(deviceName); }

private:
    QString m_clientName;
    std::unique_ptr<AudioHog> m_hog;
};

} // namespace

std::unique_ptr<TransferBackend> makeSystemTransferBackend(QString clientName)
{
    return std::make_unique<SystemTransferBackend>(std::move(clientName));
}

} // namespace tarnwick::transfer
