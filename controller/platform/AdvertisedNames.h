#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

namespace dovrel::controller {

// The names agents on this network give themselves in their DNS-SD advertisement: what a machine
// reached by a typed address calls itself. Anyone on the network can advertise anything, so a name
// counts only from a service that names the agent's device identifier, which a session proved, at the
// address the machine is reached at. Any thread.
class AdvertisedNames {
public:
    virtual ~AdvertisedNames() = default;
    // The name advertised for the device `deviceId` (any case) by a service at `host` (its address, or
    // the host name it is advertised under; any case) and `port` (when given). Nothing while no such
    // service has been heard.
    virtual std::optional<QString> nameOf(const QString& deviceId, const QString& host,
                                          std::optional<uint16_t> port) const = 0;
};

// Browses for the agents' service through the Avahi daemon for as long as it lives; without a daemon
// it hears nothing and waits for one. A client that failed (the daemon or the system bus went away) is
// made anew: at once, then every few seconds while the system bus is not there.
std::unique_ptr<AdvertisedNames> makeAvahiAdvertisedNames();

} // namespace dovrel::controller
