#include "agent/link/LinkSignals.h"

#include <algorithm>
#include <cmath>

namespace dovrel::agent {

namespace {

using microseconds = LinkSignals::microseconds;

// The round trip judged is the least of the last two acknowledgements' (one alone may have been held
// back), when both came within this long; one judged longer ago says nothing of the queue now.
constexpr std::size_t judgedOf = 2;
constexpr auto fresh = std::chrono::seconds(3);
// Asks this soon after the agent left a picture out answer that, not a loss: the client's tick.
constexpr auto ownAskWindow = std::chrono::seconds(1);
// The relay link's backlog counts when it holds more than this much of the rate: a fraction of a
// second that a keyframe of the rate alone does not take.
constexpr auto backlogLimit = std::chrono::milliseconds(250);
// A client with no whole picture asks a second apart (the protocol's controller, when two of its
// once-a-second ticks saw nothing new), this many asks in a row within this much of the second (a busy
// machine's timers).
constexpr std::size_t inARow = 4;
constexpr auto askJitter = std::chrono::milliseconds(150);
// Asks in all but one of this many last seconds: losses that persist.
constexpr int persistSeconds = 4;

double secondsOf(Duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

void LinkSignals::reset() { *this = LinkSignals{}; }

void LinkSignals::forgetBefore(Instant t) {
    const auto old = [t](auto& q, auto at) {
        while (!q.empty() && at(q.front()) < t)
            q.pop_front();
    };
    const auto itself = [](Instant at) { return at; };
    const auto when = [](const auto& s) { return s.at; };
    old(lostAsks_, itself);
    old(sentAgain_, itself);
    old(backedUp_, itself);
    old(sent_, when);
    old(samples_, when);
    old(judged_, when);
}

void LinkSignals::ask(Instant at, Ask why) {
    forgetBefore(at - memory);
    if (why != Ask::lost || (leftOutAt_ && at - *leftOutAt_ < ownAskWindow) || at < excusedUntil_) return;
    if (lostAsks_.size() >= mostAsks) lostAsks_.pop_front();
    lostAsks_.push_back(at);
}

void LinkSignals::excuse(Instant from, Instant until) {
    while (!lostAsks_.empty() && lostAsks_.back() >= from)
        lostAsks_.pop_back();
    excusedUntil_ = std::max(excusedUntil_, until);
}

void LinkSignals::picture(Instant at, std::size_t pieces, bool leftOut, std::size_t bytes) {
    forgetBefore(at - memory);
    if (leftOut)
        leftOutAt_ = at;
    else
        sent_.push_back({at, pieces, bytes});
}

void LinkSignals::control(Instant at, const ControlLinkReading& reading) {
    forgetBefore(at - memory);
    // The first reading holds the handshake's exchanges, acknowledged at once as no later segment may
    // be: it sets where the counts start, and the floor, until the session's acknowledgements confirm it.
    const ControlLinkReading before = lastReading_.value_or(reading);
    const bool first = !lastReading_;
    lastReading_ = reading;
    if (first) {
        if (reading.smoothedRoundTrip.count() > 0) floor_.start(at, reading.smoothedRoundTrip);
        return;
    }
    if (reading.segmentsSentAgain != before.segmentsSentAgain) sentAgain_.push_back(at);
    // The kernel moves its estimate an eighth of the way towards the round trip of each acknowledgement
    // of new data: those of the agent's data since the last reading, no more than came without data of
    // the client's own (which may carry one too), one at least. A kernel that counts neither: one, where
    // the estimate moved.
    const microseconds was = before.smoothedRoundTrip, is = reading.smoothedRoundTrip;
    const uint32_t acked = reading.segmentsAcknowledged - before.segmentsAcknowledged;
    const uint32_t alone = reading.acknowledgementsIn - before.acknowledgementsIn;
    const uint32_t came = reading.segmentsAcknowledged == 0 ? (is != was ? 1 : 0)
                          : acked == 0                      ? 0
                                       : std::clamp<uint32_t>(alone, 1, std::min<uint32_t>(acked, 64));
    if (came == 0 || was.count() <= 0 || is.count() <= 0) return;
    const double kept = std::pow(7.0 / 8.0, came);
    const double value = (static_cast<double>(is.count()) - static_cast<double>(was.count()) * kept) / (1 - kept);
    sample(at, microseconds(static_cast<int64_t>(std::clamp(value, 0.0, 60e6))));
}

void LinkSignals::sample(Instant at, microseconds value) {
    samples_.push_back({at, value});
    if (samples_.size() < judgedOf || at - samples_[samples_.size() - judgedOf].at > fresh) return;
    microseconds least = value;
    for (std::size_t i = samples_.size() - judgedOf; i < samples_.size(); ++i)
        least = std::min(least, samples_[i].value);
    judged_.push_back({at, least});
    floor_.see(at, least, queueThreshold() / 2);
}

microseconds LinkSignals::queueThreshold() const { return queueMargin + floor_.value().value_or(microseconds{}) / 4; }

void LinkSignals::backlog(Instant at, std::size_t bytes, int64_t bitRate) {
    forgetBefore(at - memory);
    const auto limit = static_cast<double>(std::max<int64_t>(bitRate, 0)) / 8 * secondsOf(backlogLimit);
    // A backlog that is falling is the link draining after the rate came down.
    if (static_cast<double>(bytes) > limit && bytes >= lastBacklog_) backedUp_.push_back(at);
    lastBacklog_ = bytes;
}

std::optional<microseconds> LinkSignals::leastJudged(Instant from, Instant to) const {
    std::optional<microseconds> least;
    for (const Sample& s : judged_)
        if (s.at >= from && s.at <= to && (!least || s.value < *least)) least = s.value;
    return least;
}

LinkSignals::Evidence LinkSignals::look(Instant now, Instant since) const {
    Evidence e;
    const double seconds = std::max(secondsOf(now - since), 1e-3);
    for (const Sample& s : judged_) {
        if (s.at < since || now - s.at > fresh) continue;
        if (!e.judgedFirst) e.judgedFirst = s.value;
        e.judgedMost = std::max(e.judgedMost.value_or(s.value), s.value);
        e.judged = s.value;
        ++e.judgedCount;
    }
    for (const Sample& s : samples_)
        if (s.at >= since) {
            ++e.roundTrips;
            e.latest = s.value;
        }
    std::size_t pictures = 0, pieces = 0, bytes = 0;
    for (const Sent& s : sent_)
        if (s.at >= since) {
            ++pictures;
            pieces += s.pieces;
            bytes += s.bytes;
        }
    e.sentRate = static_cast<int64_t>(static_cast<double>(bytes) * 8 / seconds);
    e.sentAgain = static_cast<std::size_t>(std::count_if(sentAgain_.begin(), sentAgain_.end(),
                                                         [&](Instant at) { return at >= since && now - at <= span; }));
    e.backedUp = std::count_if(backedUp_.begin(), backedUp_.end(),
                               [&](Instant at) { return at >= since && now - at <= std::chrono::seconds(1); }) >= 2;

    // The asks, once: how many in the span, in which of the last seconds, and the cadence of the last.
    bool second[persistSeconds] = {};
    std::size_t inCadence = 0;
    for (std::size_t i = 0; i < lostAsks_.size(); ++i) {
        const Instant at = lostAsks_[i];
        if (at >= since) ++e.lostAsks;
        if (at >= since && now - at <= span) ++e.asksLately;
        e.sinceLastAsk = now - at;
        const auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - at).count();
        if (at >= since && ago >= 0 && ago < persistSeconds) second[ago] = true;
        if (i == 0) continue;
        inCadence = std::chrono::abs(at - lostAsks_[i - 1] - std::chrono::seconds(1)) <= askJitter ? inCadence + 1 : 0;
    }
    e.asksPerSecond = static_cast<double>(e.lostAsks) / seconds;
    e.nothingWhole = inCadence + 1 >= inARow && lostAsks_.back() >= since &&
                     now - lostAsks_.back() <= std::chrono::seconds(1) + askJitter;
    e.secondsWithAsks = static_cast<int>(std::count(std::begin(second), std::end(second), true));
    e.lossesPersist = e.secondsWithAsks >= persistSeconds - 1;
    if (pictures > 0 && pieces > 0) {
        // Each ask for a lost picture stands for one picture lost at least (a client asks at most a few
        // times a second however many it lost).
        const double lost = std::min(static_cast<double>(e.lostAsks) / static_cast<double>(pictures), 0.99);
        e.pieceLoss = 1 - std::pow(1 - lost, static_cast<double>(pictures) / static_cast<double>(pieces));
    }
    return e;
}

} // namespace dovrel::agent
