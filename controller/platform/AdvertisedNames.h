#pragma once

#include <memory>
#include <optional>

#include <QString>

namespace dovrel::controller {

// The names agents on this network give themselves in their DNS-SD advertisement, by device
// identifier: what a machine reached by a typed address calls itself. Any thread.
class AdvertisedNames {
public:
    virtual ~AdvertisedNames() = default;
    // Nothing while no agent with that identifier (any case) has been heard.
    virtual std::optional<QString> nameOf(const QString& deviceId) const = 0;
};

// Browses for the agents' service through the Avahi daemon for as long as it lives; without a daemon
// it hears nothing and waits for one.
std::unique_ptr<AdvertisedNames> makeAvahiAdvertisedNames();

} // namespace dovrel::controller
