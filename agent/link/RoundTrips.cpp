#include "agent/link/RoundTrips.h"

#include <algorithm>
#include <cmath>

namespace dovrel::agent {

namespace {

// The round trip judged is the least of the last two: a client holds one acknowledgement back now and
// then (delayed acknowledgements, 40 ms on Linux), a queue delays every one.
constexpr std::size_t judgedOf = 2;

} // namespace

void RoundTrips::forgetBefore(Instant t) {
    while (!samples_.empty() && samples_.front().at < t)
        samples_.pop_front();
    while (!judged_.empty() && judged_.front().at < t)
        judged_.pop_front();
    while (!sentAgain_.empty() && sentAgain_.front() < t)
        sentAgain_.pop_front();
}

void RoundTrips::reading(Instant at, const ControlLinkReading& reading) {
    // The first reading holds the handshake's exchanges, acknowledged at once as no later segment may
    // be: it sets where the counts start, and the floor, until the session's acknowledgements confirm it.
    const ControlLinkReading before = last_.value_or(reading);
    const bool first = !last_;
    last_ = reading;
    if (first) {
        if (reading.smoothedRoundTrip.count() > 0) floor_.start(at, reading.smoothedRoundTrip);
        return;
    }
    // As Karn's rule has it, what a segment sent again held up is no round trip: the estimate moved by
    // this reading and the next is left out.
    if (reading.segmentsSentAgain != before.segmentsSentAgain) {
        sentAgain_.push_back(at);
        heldUp_ = 2;
    }
    if (heldUp_ > 0) {
        --heldUp_;
        return;
    }
    // The acknowledgements of new data since the last reading: of the agent's segments acknowledged, no
    // more than came without data of the client's own (which may carry one too), one at least. A kernel
    // that counts neither: one, where the estimate moved.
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

void RoundTrips::sample(Instant at, microseconds value) {
    samples_.push_back({at, value});
    if (samples_.size() < judgedOf || at - samples_[samples_.size() - judgedOf].at > fresh) return;
    microseconds least = value;
    for (std::size_t i = samples_.size() - judgedOf; i < samples_.size(); ++i)
        least = std::min(least, samples_[i].value);
    judged_.push_back({at, least});
    floor_.see(at, least, queueThreshold() / 2);
}

std::optional<RoundTrips::microseconds> RoundTrips::leastJudged(Instant from, Instant to) const {
    std::optional<microseconds> least;
    for (const Sample& s : judged_)
        if (s.at >= from && s.at <= to && (!least || s.value < *least)) least = s.value;
    return least;
}

} // namespace dovrel::agent
