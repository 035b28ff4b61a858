#include <map>
#include <mutex>
#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include "controller/platform/AdvertisedNames.h"
#include "protocol/DovrelService.h"

namespace dovrel::controller {

namespace {

struct PollDeleter {
    void operator()(AvahiThreadedPoll* p) const { avahi_threaded_poll_free(p); }
};
struct ClientDeleter {
    void operator()(AvahiClient* c) const { avahi_client_free(c); }
};

// One service instance as Avahi names it; the same agent is seen once per interface and protocol.
struct Instance {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    std::string name;
    std::string domain;
    auto operator<=>(const Instance&) const = default;
};

wex::DovrelService::TxtRecord recordOf(AvahiStringList* txt) {
    wex::DovrelService::TxtRecord record;
    for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
        char* key = nullptr;
        char* value = nullptr;
        if (avahi_string_list_get_pair(entry, &key, &value, nullptr) < 0) continue;
        if (key && value) record.emplace(key, value);
        avahi_free(key);
        avahi_free(value);
    }
    return record;
}

// Avahi calls back on its poll thread with the poll's lock held; the names are read under a lock of
// their own, so that a reader never waits on the daemon.
class AvahiAdvertisedNames final : public AdvertisedNames {
public:
    AvahiAdvertisedNames() : poll_(avahi_threaded_poll_new()) {
        if (!poll_) return;
        int error = 0;
        client_.reset(
            avahi_client_new(avahi_threaded_poll_get(poll_.get()), AVAHI_CLIENT_NO_FAIL, &clientChanged, this, &error));
        if (client_) avahi_threaded_poll_start(poll_.get());
    }

    ~AvahiAdvertisedNames() override {
        if (poll_) avahi_threaded_poll_stop(poll_.get());
        browser_ = nullptr; // freed with the client
        client_.reset();
    }

    std::optional<QString> nameOf(const QString& deviceId) const override {
        const std::string id = deviceId.toLower().toStdString();
        const std::lock_guard lock(mutex_);
        for (const auto& [instance, advert] : heard_)
            if (advert.deviceId == id) return QString::fromStdString(advert.name);
        return std::nullopt;
    }

private:
    static void clientChanged(AvahiClient* c, AvahiClientState state, void* self) {
        static_cast<AvahiAdvertisedNames*>(self)->onClientState(c, state);
    }

    void onClientState(AvahiClient* c, AvahiClientState state) {
        if (state == AVAHI_CLIENT_S_RUNNING && !browser_) {
            const std::string type(wex::DovrelService::type);
            browser_ = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                                 AvahiLookupFlags(0), &browsed, this);
        } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
            // The daemon went away: its browser with it, and what it told is no longer known.
            browser_ = nullptr;
            const std::lock_guard lock(mutex_);
            heard_.clear();
        }
    }

    static void browsed(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
        auto* names = static_cast<AvahiAdvertisedNames*>(self);
        if (event == AVAHI_BROWSER_NEW) {
            // Freed by itself once it has answered.
            avahi_service_resolver_new(avahi_service_browser_get_client(b), interface, protocol, name, type, domain,
                                       AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &resolved, names);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            const std::lock_guard lock(names->mutex_);
            names->heard_.erase(Instance{interface, protocol, name, domain});
        }
    }

    static void resolved(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char*, const char* domain, const char*,
                         const AvahiAddress*, uint16_t, AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        auto* names = static_cast<AvahiAdvertisedNames*>(self);
        if (event == AVAHI_RESOLVER_FOUND) {
            if (const auto advert = wex::DovrelService::parse(recordOf(txt))) {
                const std::lock_guard lock(names->mutex_);
                names->heard_[Instance{interface, protocol, name, domain}] = *advert;
            }
        }
        avahi_service_resolver_free(r);
    }

    std::unique_ptr<AvahiThreadedPoll, PollDeleter> poll_;
    std::unique_ptr<AvahiClient, ClientDeleter> client_;
    AvahiServiceBrowser* browser_ = nullptr; // owned by the client
    mutable std::mutex mutex_;
    std::map<Instance, wex::DovrelService::Advert> heard_;
};

} // namespace

std::unique_ptr<AdvertisedNames> makeAvahiAdvertisedNames() { return std::make_unique<AvahiAdvertisedNames>(); }

} // namespace dovrel::controller
