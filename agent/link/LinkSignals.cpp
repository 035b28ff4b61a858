#include "agent/link/LinkSignals.h"

#include <algorithm>

namespace dovrel::agent {

namespace {

// Asks this soon after the agent left a picture out answer that, not a loss: the client's tick.
constexpr auto ownAskWindow = std::chrono::seconds(1);
// The relay link's backlog counts when it holds more than this much of the rate: a fraction of a
// second that a keyframe of the rate alone does not take.
constexpr auto backlogLimit = std::chrono::milliseconds(250);

double secondsOf(Duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

void LinkSignals::reset() { *this = LinkSignals{}; }

void LinkSignals::forgetBefore(Instant t) {
    roundTrips_.forgetBefore(t);
    asks_.forgetBefore(t);
    while (!backedUp_.empty() && backedUp_.front() < t)
        backedUp_.pop_front();
    while (!sent_.empty() && sent_.front().at < t)
        sent_.pop_front();
}

void LinkSignals::ask(Instant at, Ask why) {
    forgetBefore(at - memory);
    if (why == Ask::lost && !(leftOutAt_ && at - *leftOutAt_ < ownAskWindow)) asks_.ask(at);
}

void LinkSignals::excuse(Instant from, Instant until) { asks_.excuse(from, until); }

void LinkSignals::picture(Instant at, std::size_t pieces, bool leftOut, std::size_t bytes) {
    forgetBefore(at - memory);
    if (leftOut)
        leftOutAt_ = at;
    else
        sent_.push_back({at, pieces, bytes});
}

void LinkSignals::control(Instant at, const ControlLinkReading& reading) {
    forgetBefore(at - memory);
    roundTrips_.reading(at, reading);
}

void LinkSignals::backlog(Instant at, std::size_t bytes, int64_t bitRate) {
    forgetBefore(at - memory);
    const auto limit = static_cast<double>(std::max<int64_t>(bitRate, 0)) / 8 * secondsOf(backlogLimit);
    // A backlog that is falling is the link draining after the rate came down.
    if (static_cast<double>(bytes) > limit && bytes >= lastBacklog_) backedUp_.push_back(at);
    lastBacklog_ = bytes;
}

LinkSignals::Evidence LinkSignals::look(Instant now, Instant since) const {
    Evidence e;
    const double seconds = e.seconds = std::max(secondsOf(now - since), 1e-3);
    for (const RoundTrips::Sample& s : roundTrips_.judged()) {
        if (s.at < since || now - s.at > RoundTrips::fresh) continue;
        if (!e.judgedFirst) e.judgedFirst = s.value;
        e.judgedMost = std::max(e.judgedMost.value_or(s.value), s.value);
        e.judged = s.value;
        ++e.judgedCount;
    }
    for (const RoundTrips::Sample& s : roundTrips_.samples())
        if (s.at >= since) {
            ++e.roundTrips;
            e.latest = s.value;
        }
    std::size_t bytes = 0;
    for (const Sent& s : sent_) {
        e.picturesLately += now - s.at <= span / 2 ? 1.0 / secondsOf(span / 2) : 0;
        if (s.at < since) continue;
        ++e.pictures, e.pieces += s.pieces, bytes += s.bytes;
    }
    e.sentRate = static_cast<int64_t>(static_cast<double>(bytes) * 8 / seconds);
    const auto& sentAgain = roundTrips_.sentAgain();
    e.sentAgain = static_cast<std::size_t>(
        std::count_if(sentAgain.begin(), sentAgain.end(), [&](Instant at) { return at >= since && now - at <= span; }));
    e.backedUp = std::count_if(backedUp_.begin(), backedUp_.end(),
                               [&](Instant at) { return at >= since && now - at <= std::chrono::seconds(1); }) >= 2;

    static_cast<LostAsks::Seen&>(e) = asks_.look(now, since, span);
    return e;
}

} // namespace dovrel::agent
