#include "agent/link/LostAsks.h"

#include <algorithm>
#include <iterator>

namespace dovrel::agent {

namespace {

// A client with no whole picture asks a second apart (the protocol's controller, when two of its
// once-a-second ticks saw nothing new), this many asks in a row within this much of the second (a busy
// machine's timers).
constexpr std::size_t inARow = 4;
constexpr auto askJitter = std::chrono::milliseconds(150);
// Asks in all but one of this many last seconds: losses that persist.
constexpr int persistSeconds = 4;

} // namespace

void LostAsks::ask(Instant at) {
    if (at < excusedUntil_) return;
    if (asks_.size() >= most_) asks_.pop_front();
    asks_.push_back(at);
}

void LostAsks::excuse(Instant from, Instant until) {
    while (!asks_.empty() && asks_.back() >= from)
        asks_.pop_back();
    excusedUntil_ = std::max(excusedUntil_, until);
}

void LostAsks::forgetBefore(Instant t) {
    while (!asks_.empty() && asks_.front() < t)
        asks_.pop_front();
}

LostAsks::Seen LostAsks::look(Instant now, Instant since, Duration lately) const {
    Seen s;
    bool second[persistSeconds] = {};
    std::size_t inCadence = 0;
    for (std::size_t i = 0; i < asks_.size(); ++i) {
        const Instant at = asks_[i];
        if (at >= since) ++s.lostAsks;
        if (at >= since && now - at <= lately) s.asksLately += 1 / std::chrono::duration<double>(lately).count();
        s.sinceLastAsk = now - at;
        const auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - at).count();
        if (at >= since && ago >= 0 && ago < persistSeconds) second[ago] = true;
        if (i == 0) continue;
        inCadence = std::chrono::abs(at - asks_[i - 1] - std::chrono::seconds(1)) <= askJitter ? inCadence + 1 : 0;
    }
    s.asksPerSecond =
        static_cast<double>(s.lostAsks) / std::max(std::chrono::duration<double>(now - since).count(), 1e-3);
    s.nothingWhole =
        inCadence + 1 >= inARow && asks_.back() >= since && now - asks_.back() <= std::chrono::seconds(1) + askJitter;
    s.lossesPersist = std::count(std::begin(second), std::end(second), true) >= persistSeconds - 1;
    return s;
}

} // namespace dovrel::agent
