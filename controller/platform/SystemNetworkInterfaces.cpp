/*
 * Lists this computer's IPv4 interface addresses with getifaddrs, and decides whether a host
 * string lies on one of its directly attached networks. onOwnNetwork strips IPv6 brackets and a
 * %scope, counts an IPv6 literal only when it is link-local, and matches an IPv4 literal against
 * each interface's subnet; host names never match.
 */
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "controller/platform/NetworkInterfaces.h"

namespace dovrel::controller {

std::optional<std::vector<InterfaceAddress>> SystemNetworkInterfaces::ipv4Addresses() const {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    // The list is freed by freeifaddrs on every return after a successful call.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    std::vector<InterfaceAddress> out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // Skips entries with no address or netmask, and every family but IPv4.
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
        // Kept in host order, so masks apply with plain integer arithmetic.
        out.push_back({ntohl(address->sin_addr.s_addr), ntohl(mask->sin_addr.s_addr)});
    }
    return out;
}

bool onOwnNetwork(std::string_view host, const NetworkInterfaces& interfaces) {
    std::string text(host);
    // An IPv6 address may come in brackets, and with the interface it is reached on.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (const auto scope = text.find('%'); scope != std::string::npos) text.resize(scope);
    in6_addr v6{};
    // An IPv6 literal never reaches the interface list; only fe80::/10 counts.
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LINKLOCAL(&v6);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
    const uint32_t address = ntohl(v4.s_addr);
    const auto own = interfaces.ipv4Addresses();
    if (!own) return false;
    for (const InterfaceAddress& i : *own)
        if (i.mask != 0 && (address & i.mask) == (i.address & i.mask)) return true;
    return false;
}

} // namespace dovrel::controller
