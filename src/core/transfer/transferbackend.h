#pragma once

#include "audio/audiodevicelist.h"
#include "audio/outputstream.h"
#include "transfer/audiohog.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::transfer {

// The outputs listed by one refresh, and which of them the system plays to
// by default (none when it isn't listed or isn't known).
struct OutputListing
{
    std::vector<audio::AudioInputDevice> devices;
    std::optional<quint32> defaultID;

    bool operator==(const OutputListing &) const = default;
};

// Where a transfer session meets the sound system: the device list, streams
// on a chosen output and pair, exclusive use and watching a device. Tests
// put a fake in its place.
class TransferBackend
{
public:
    virtual ~TransferBackend() = default;
    virtual OutputListing listOutputs() = 0;
    // An output on the device named in `target`; the device is looked up by
    // its name again each time a stream opens.
    virtual std::unique_ptr<audio::AudioOutput> output(const audio::OutputTarget &target) = 0;
    virtual AudioHog &hog() = 0;
    virtual std::unique_ptr<DeviceWatch> watch(const QString &deviceName) = 0;
};

// The system's sound devices, through the application's device list and
// output layer; JACK streams are clients named `clientName`.
std::unique_ptr<TransferBackend> makeSystemTransferBackend(QString clientName);

} // namespace tarnwick::transfer
