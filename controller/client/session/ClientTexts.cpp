/*
 * Builds the session client's user-facing messages and short status lines from a host address, a
 * machine's name, a handshake stage or plain numbers. Every message that names the other machine
 * goes through `machine`, which uses `namedByAddress` to choose between "NAME (HOST)" and "the
 * computer at HOST", depending on whether the name adds anything beyond the address. Each function
 * only concatenates text into a new string and keeps no state.
 */
#include "controller/client/session/ClientTexts.h"

#include <algorithm>
#include <cctype>

namespace dovrel::controller::texts {

namespace {
// What the texts call the machine at the other end.
constexpr std::string_view other = "computer";
} // namespace

std::string unreachableOnLan(std::string_view host) {
    std::string s = "Couldn’t reach the ";
    s.append(other).append(" at ").append(host).append(". Make sure both computers are on the same network, that it");
    s.append(" is awake, and that the address matches the one shown in the DOVRELÆ window on it (Set up by hand) - "
             "then try again.");
    return s;
}

namespace {
// A machine paired by its address alone is called by it: its name says nothing the address does not.
bool namedByAddress(std::string_view name, std::string_view host) {
    // Compares byte by byte and ignores case through `tolower`. The casts to unsigned char keep
    // bytes above 127 from reaching `tolower` as negative values. Example: "Desk.LAN" against
    // "desk.lan" is equal, while "desk" against "desk.lan" already fails on size.
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // An empty name also counts as named by address, so a machine with no name falls back to the
    // address form.
    if (name.empty() || same(name, host)) return true;
    // "[fe80::1]" names the address "fe80::1".
    return name.size() == host.size() + 2 && name.front() == '[' && name.back() == ']' &&
           same(name.substr(1, host.size()), host);
}

// "NAME (HOST)", or "the computer at HOST" without a name of its own.
std::string machine(std::string_view name, std::string_view host) {
    std::string s;
    if (namedByAddress(name, host))
        s.append("the ").append(other).append(" at ").append(host);
    else
        s.append(name).append(" (").append(host).append(")");
    return s;
}
} // namespace

std::string unreachableEitherWay(std::string_view name, std::string_view host) {
    std::string s = "Couldn’t reach ";
    if (namedByAddress(name, host))
        s.append(machine(name, host)).append(" on this network, nor through the relay.");
    else
        s.append(name).append(" - not at ").append(host).append(" on this network, nor through the relay.");
    s.append(" Make sure it is awake, and on this network or online - then try again.");
    return s;
}

std::string notRunning(std::string_view name, std::string_view host) {
    return "DOVRELÆ isn’t running on " + machine(name, host) +
           ": that computer answered, but nothing there takes the connection. Start DOVRELÆ on it, then try again.";
}

std::string stoppedRunning(std::string_view name, std::string_view host) {
    return "DOVRELÆ isn’t running on " + machine(name, host) +
           " any more. Still trying: the session goes on by itself once DOVRELÆ starts there again.";
}

// `maxSide` bounds both sides, so it is shown as a square: 3840, 2160 and 2048 read "3840 × 2160
// pixels, larger than this computer shows (2048 × 2048 at most)".
std::string pictureTooLarge(int width, int height, int maxSide) {
    return "That machine sends a picture of " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels, larger than this computer shows (" + std::to_string(maxSide) + " × " + std::to_string(maxSide) +
           " at most).";
}

std::string videoPortTaken(uint16_t port) {
    return "The picture can’t arrive: another program on this computer holds UDP port " + std::to_string(port) +
           ", where the picture comes in. Close that program (or the other DOVRELÆ window using it), then connect "
           "again.";
}

std::string unreachableThroughRelay(std::string_view name) {
    std::string s = "Couldn’t reach ";
    s.append(name).append(". It may be offline or not connected to the internet - make sure the ").append(other);
    s.append(" is awake and online, then try again.");
    return s;
}

std::string handshakeStalled(HandshakeStage stage) {
    std::string s = "Couldn’t finish connecting. ";
    // Each stage names the reply that never came. A value outside these three cases leaves only
    // the opening sentence.
    switch (stage) {
    case HandshakeStage::dialing:
        s.append("Something answered on that address but never identified itself as DOVRELÆ - check the address "
                 "matches the one shown in the DOVRELÆ window on the ");
        s.append(other).append(".");
        break;
    case HandshakeStage::sentPskAuth:
        s.append("The ").append(other);
        s.append(" received the pairing code but never answered it. That usually means it’s running an older version "
                 "of DOVRELÆ than this computer - update it, then try again.");
        break;
    case HandshakeStage::sentKeypairAuth:
        s.append("The ").append(other);
        s.append(" never confirmed this computer. If DOVRELÆ was reinstalled on it, the pairing was cleared - unpair "
                 "it here and pair again with its link.");
        break;
    }
    return s;
}

// The reason code goes out as its plain number, so 3 gives "rejected (reason 3)".
std::string statusRejected(int reason) { return "rejected (reason " + std::to_string(reason) + ")"; }

std::string statusHandshakeTimedOut(HandshakeStage stage) {
    // The result of `rawValue` is wrapped in std::string so the + concatenation applies.
    return "handshake timed out at: " + std::string(rawValue(stage));
}

} // namespace dovrel::controller::texts
