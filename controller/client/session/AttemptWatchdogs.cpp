/*
 * Runs two deadlines per connection attempt on the owning thread. The reach timer calls the host's
 * unreachable() unless reached() came first. The handshake timer is armed once per attempt, and
 * only begin() or handshakeDone() allows it to be armed again. Each timer clears its own handle
 * before calling the host.
 */
#include "controller/client/session/AttemptWatchdogs.h"

namespace dovrel::controller {

using namespace std::chrono_literals;

namespace {
constexpr auto handshakeTimeout = 45s;
} // namespace

AttemptWatchdogs::AttemptWatchdogs(Host& host, Scheduler& clock) : host_(host), clock_(clock) {}

void AttemptWatchdogs::begin() {
    thread_.check(__func__);
    // Attempt numbers only grow, so a caller can compare a saved number with attempt() to tell
    // whether its attempt has been superseded.
    ++attempt_;
    handshakeArmed_ = false;
}

void AttemptWatchdogs::armReach(const std::string& name, bool relay, Duration deadline) {
    thread_.check(__func__);
    reached_ = false;
    reachTimer_ = clock_.after(deadline, [this, name, relay] {
        reachTimer_.reset();
        if (reached_) return;
        // The handshake deadline is dropped as well, so the host hears of only one failure.
        handshakeTimer_.reset();
        host_.unreachable(name, relay);
    });
}

void AttemptWatchdogs::reached() {
    thread_.check(__func__);
    reached_ = true;
    reachTimer_.reset();
}

void AttemptWatchdogs::stopReach() {
    thread_.check(__func__);
    reachTimer_.reset();
}

void AttemptWatchdogs::armHandshake() {
    thread_.check(__func__);
    // A re-dial within the attempt calls this again, but keeps the first deadline, which is still
    // counted from the first Hello.
    if (handshakeArmed_) return;
    handshakeArmed_ = true;
    handshakeTimer_ = clock_.after(handshakeTimeout, [this] {
        handshakeTimer_.reset();
        host_.handshakeOverdue();
    });
}

void AttemptWatchdogs::handshakeDone() {
    thread_.check(__func__);
    handshakeTimer_.reset();
    handshakeArmed_ = false;
}

void AttemptWatchdogs::stopHandshake() {
    thread_.check(__func__);
    handshakeTimer_.reset();
}

} // namespace dovrel::controller
