#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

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

// What one service instance said, and where it said it from.
struct Heard {
    wex::DovrelService::Advert advert;
    std::string address; // without an interface scope
    std::string hostName;
    uint16_t port = 0;
};

// A host as dialled and as advertised compare without brackets, scope, trailing dot or letter case.
std::string plainHost(std::string_view host) {
    std::string s(host);
    if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    if (const auto scope = s.find('%'); scope != std::string::npos) s.resize(scope);
    if (!s.empty() && s.back() == '.') s.pop_back();
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

constexpr unsigned retryMs = 5000;

// Avahi calls back on its poll thread with the poll's lock held; the names are read under a lock of
// their own, so that a reader never waits on the daemon.
class AvahiAdvertisedNames final : public AdvertisedNames {
public:
    AvahiAdvertisedNames() : poll_(avahi_threaded_poll_new()) {
        if (!poll_) return;
        api_ = avahi_threaded_poll_get(poll_.get());
        makeClient(); // before the poll thread runs: nothing else touches the client yet
        avahi_threaded_poll_start(poll_.get());
    }

    ~AvahiAdvertisedNames() override {
        if (!poll_) return;
        avahi_threaded_poll_stop(poll_.get());
        if (retry_) api_->timeout_free(retry_);
        browser_ = nullptr; // freed with the client
        client_.reset();
    }

    std::optional<QString> nameOf(const QString& deviceId, const QString& host,
                                  std::optional<uint16_t> port) const override {
        const std::string id = deviceId.toLower().toStdString();
        const std::string at = plainHost(host.toStdString());
        if (id.empty() || at.empty()) return std::nullopt;
        const std::lock_guard lock(mutex_);
        for (const auto& [instance, heard] : heard_)
            if (heard.advert.deviceId == id && (heard.address == at || plainHost(heard.hostName) == at) &&
                (!port || heard.port == *port))
                return QString::fromStdString(heard.advert.name);
        return std::nullopt;
    }

private:
    // On the poll thread (or before it runs). Without a system bus there is no client: tried again later.
    void makeClient() {
        int error = 0;
        client_.reset(avahi_client_new(api_, AVAHI_CLIENT_NO_FAIL, &clientChanged, this, &error));
        if (!client_) remakeAfter(retryMs);
    }

    void remakeAfter(unsigned ms) {
        timeval when{};
        avahi_elapse_time(&when, ms, 0);
        if (retry_)
            api_->timeout_update(retry_, &when);
        else
            retry_ = api_->timeout_new(api_, &when, &remake, this);
    }

    // Out of the failed client's own callback: a new client, the old one and its browser gone.
    static void remake(AvahiTimeout* t, void* self) {
        auto* names = static_cast<AvahiAdvertisedNames*>(self);
        names->api_->timeout_update(t, nullptr);
        names->browser_ = nullptr;
        names->client_.reset();
        names->makeClient();
    }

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
            {
                const std::lock_guard lock(mutex_);
                heard_.clear();
            }
            // A failed client hears nothing more, not even the daemon coming back: a new one does.
            if (state == AVAHI_CLIENT_FAILURE) remakeAfter(0);
        }
    }

    static void browsed(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
        auto* names = static_cast<AvahiAdvertisedNames*>(self);
        if (event == AVAHI_BROWSER_NEW) {
            // Freed by itself once it has answered. The address is of the family the service was heard
            // on: a host has one of each, and a service is heard on each family it has.
            avahi_service_resolver_new(avahi_service_browser_get_client(b), interface, protocol, name, type, domain,
                                       protocol, AvahiLookupFlags(0), &resolved, names);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            const std::lock_guard lock(names->mutex_);
            names->heard_.erase(Instance{interface, protocol, name, domain});
        }
    }

    static void resolved(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char*, const char* domain,
                         const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* self) {
        auto* names = static_cast<AvahiAdvertisedNames*>(self);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            if (const auto advert = wex::DovrelService::parse(recordOf(txt))) {
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                avahi_address_snprint(text, sizeof text, address);
                const std::lock_guard lock(names->mutex_);
                names->heard_[Instance{interface, protocol, name, domain}] =
                    Heard{*advert, plainHost(text), hostName ? hostName : "", port};
            }
        }
        avahi_service_resolver_free(r);
    }

    std::unique_ptr<AvahiThreadedPoll, PollDeleter> poll_;
    const AvahiPoll* api_ = nullptr;
    std::unique_ptr<AvahiClient, ClientDeleter> client_;
    AvahiServiceBrowser* browser_ = nullptr; // owned by the client
    AvahiTimeout* retry_ = nullptr;          // owned by the poll
    mutable std::mutex mutex_;
    std::map<Instance, Heard> heard_;
};

} // namespace

std::unique_ptr<AdvertisedNames> makeAvahiAdvertisedNames() { return std::make_unique<AvahiAdvertisedNames>(); }

} // namespace dovrel::controller
