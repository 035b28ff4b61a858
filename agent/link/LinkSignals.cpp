#include "agent/link/LinkSignals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace dovrel::agent {

namespace {

using std::chrono::microseconds;

// Signals this recent count as now.
constexpr auto recently = std::chrono::seconds(3);
// A round trip judged longer ago than this says nothing of the queue now; the samples judged together
// come within this long.
constexpr auto staleRoundTrip = std::chrono::seconds(3);
constexpr auto judgedWithin = std::chrono::seconds(4);
// Asks a second apart and as regular as a clock, this many in a row, while this many pictures a second
// went out: a client that sees nothing whole.
constexpr std::size_t frozenAsks = 4;
constexpr std::pair<Duration, Duration> frozenSpacing{std::chrono::milliseconds(900), std::chrono::milliseconds(1150)};
constexpr auto frozenJitter = std::chrono::milliseconds(120);
constexpr double frozenPictures = 8;
// Asks in this many of the last seconds: losses that persist.
constexpr int persistSeconds = 4;
constexpr int persistAtLeast = 3;

// The sample of [from, to] in `samples` that `first` puts first (the least, the most); nothing when none
// came.
template <class Samples, class Compare>
std::optional<microseconds> pickBetween(const Samples& samples, Instant from, Instant to, Compare first) {
    std::optional<microseconds> picked;
    for (const auto& s : samples)
        if (s.at >= from && s.at <= to && (!picked || first(s.value, *picked))) picked = s.value;
    return picked;
}

} // namespace

void LinkSignals::reset() { *this = LinkSignals{}; }

void LinkSignals::forgetBefore(Instant t) {
    const auto old = [t](auto& q, auto at) {
        while (!q.empty() && at(q.front()) < t)
            q.pop_front();
    };
    old(lostAsks_, [](Instant at) { return at; });
    old(sent_, [](const Sent& s) { return s.at; });
    old(samples_, [](const Sample& s) { return s.at; });
    old(judged_, [](const Sample& s) { return s.at; });
    old(sentAgain_, [](Instant at) { return at; });
    old(backedUp_, [](Instant at) { return at; });
}

bool LinkSignals::ownAsk(Instant at) const {
    return (leftOutAt_ && at - *leftOutAt_ < ownAskWindow) || at < excusedUntil_;
}

void LinkSignals::excuse(Instant from, Instant until) {
    while (!lostAsks_.empty() && lostAsks_.back() >= from)
        lostAsks_.pop_back();
    excusedUntil_ = std::max(excusedUntil_, until);
}

void LinkSignals::ask(Instant at, Ask why) {
    forgetBefore(at - memory);
    if (why == Ask::lost && !ownAsk(at)) lostAsks_.push_back(at);
}

void LinkSignals::picture(Instant at, std::size_t pieces, bool leftOut, std::size_t bytes) {
    forgetBefore(at - memory);
    if (leftOut) {
        leftOutAt_ = at;
        return;
    }
    sent_.push_back({at, pieces, bytes});
}

void LinkSignals::control(Instant at, const ControlLinkReading& reading) {
    forgetBefore(at - memory);
    const microseconds after = reading.smoothedRoundTrip;
    // The first reading holds the handshake's exchanges, acknowledged at once as no later segment may
    // be: it sets where the estimate starts, not the floor.
    if (!lastReading_) {
        lastReading_ = reading;
        return;
    }
    if (reading.segmentsSentAgain > lastReading_->segmentsSentAgain) {
        const uint32_t more = std::min<uint32_t>(reading.segmentsSentAgain - lastReading_->segmentsSentAgain, 8);
        sentAgain_.insert(sentAgain_.end(), more, at);
    }
    const microseconds before = lastReading_->smoothedRoundTrip;
    const bool segmentsCame = reading.segmentsIn != 0 && reading.segmentsIn != lastReading_->segmentsIn;
    if (after == before && segmentsCame && after.count() > 0) {
        // Acknowledgements that left the estimate where it stood measured what it holds.
        sample(at, after);
    } else if (after != before && before.count() > 0 && after.count() > 0) {
        // The kernel moves its estimate an eighth of the way towards each sample: with one segment come
        // since the last reading, its move gives that sample; with several, what they measured if alike
        // (a segment that acknowledged nothing new moves nothing, which makes the figure a little nearer
        // the estimate).
        const uint32_t came = segmentsCame && lastReading_->segmentsIn != 0
                                  ? std::min<uint32_t>(reading.segmentsIn - lastReading_->segmentsIn, 64)
                                  : 1;
        const double kept = std::pow(7.0 / 8.0, came);
        const double value =
            (static_cast<double>(after.count()) - static_cast<double>(before.count()) * kept) / (1 - kept);
        sample(at, microseconds(static_cast<int64_t>(std::clamp(value, 0.0, 60e6))));
    }
    lastReading_ = reading;
}

void LinkSignals::sample(Instant at, microseconds value) {
    samples_.push_back({at, value});
    std::size_t counted = 0;
    microseconds least = microseconds::max();
    for (auto it = samples_.rbegin(); it != samples_.rend() && counted < judgedSamples; ++it) {
        if (at - it->at > judgedWithin) break;
        least = std::min(least, it->value);
        ++counted;
    }
    // One sample alone may be an acknowledgement held back: two at least.
    if (counted < 2) return;
    judged_.push_back({at, least});
    learnHeld(at);
    if (floor_.count() == 0 || least < floor_) {
        floor_ = least;
        floorSeen_ = at;
    } else if (least <= floor_ + queueThreshold() / 2) {
        floorSeen_ = at;
    }
}

void LinkSignals::backlog(Instant at, std::size_t bytes, int64_t bitRate) {
    forgetBefore(at - memory);
    const auto limit = static_cast<std::size_t>(std::max<int64_t>(bitRate, 0) / 8 * backlogLimit.count() / 1000);
    // A backlog that is falling is the link draining after the rate came down.
    if (bytes > limit && bytes >= lastBacklog_) backedUp_.push_back(at);
    lastBacklog_ = bytes;
}

std::optional<microseconds> LinkSignals::judged(Instant now) const {
    if (judged_.empty() || now - judged_.back().at > staleRoundTrip) return std::nullopt;
    return judged_.back().value;
}

bool LinkSignals::heldKnown() const { return judged_.size() >= heldLearnt; }

microseconds LinkSignals::queueThreshold() const { return queueMargin + floor_ / 4 + held_; }

void LinkSignals::learnHeld(Instant at) {
    if (!heldKnown()) return;
    // Only while some round trip lately came near the floor: a client that holds acknowledgements back
    // now and then still acknowledges some at once, and a queue of the picture's own delays them all.
    const microseconds nearFloor = floor_ + queueMargin / 2;
    if (std::none_of(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.value <= nearFloor; })) return;
    std::vector<microseconds> values;
    values.reserve(judged_.size());
    for (const Sample& s : judged_)
        values.push_back(s.value);
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const microseconds now = std::clamp(*middle - floor_, microseconds{}, microseconds(heldAtMost));
    // What it held back a while ago fades slowly: a few prompt ones in a row say little of the next.
    const auto faded = std::chrono::duration_cast<microseconds>((at - heldAt_) * heldFades.count() / 1000);
    held_ = std::max(now, held_ - std::min(held_, faded));
    heldAt_ = at;
}

microseconds LinkSignals::queueDelay(Instant now) const {
    const auto j = judged(now);
    return j ? std::max(microseconds{}, *j - floor_) : microseconds{};
}

bool LinkSignals::floorOld(Instant now) const { return floor_.count() > 0 && now - floorSeen_ > floorLife; }

void LinkSignals::relearnFloor(Instant from, Instant to) {
    // What was judged meanwhile, or the least sample where too few came; a round trip that did not move
    // still stands where it last did.
    std::optional<microseconds> least = pickBetween(judged_, from, to, std::less<>());
    if (!least) least = leastBetween(from, to);
    if (!least && !judged_.empty()) least = judged_.back().value;
    if (least) {
        floor_ = *least;
        floorSeen_ = to;
    }
}

std::optional<microseconds> LinkSignals::leastBetween(Instant from, Instant to) const {
    return pickBetween(samples_, from, to, std::less<>());
}

std::optional<microseconds> LinkSignals::mostJudgedBetween(Instant from, Instant to) const {
    return pickBetween(judged_, from, to, std::greater<>());
}

std::size_t LinkSignals::samplesBetween(Instant from, Instant to) const {
    return static_cast<std::size_t>(
        std::count_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.at >= from && s.at <= to; }));
}

LinkSignals::Queue LinkSignals::queueAt(Instant now, Instant since) const {
    const auto latest = judged(now);
    if (!latest || floor_.count() == 0 || judged_.back().at < since || !heldKnown()) return Queue::unknown;
    if (*latest - floor_ <= queueThreshold()) return Queue::normal;
    // Above the floor by more than a calm link shows: growing, or standing, unless it came down from the
    // highest of the span (or of the one before it) by more than jitter.
    const Instant spanFrom = now - trendSpan;
    auto first = std::find_if(judged_.begin(), judged_.end(), [&](const Sample& s) { return s.at >= spanFrom; });
    if (first != judged_.begin()) --first;
    const auto highest = std::max_element(first, judged_.end(), [](const Sample& a, const Sample& b) {
                             return a.value < b.value;
                         })->value;
    return *latest + queueMargin / 2 < highest ? Queue::draining : Queue::growing;
}

LinkSignals::Evidence LinkSignals::look(Instant now, Instant since) const {
    Evidence e;
    e.queue = queueAt(now, since);
    if (heldKnown() && !samples_.empty() && samples_.back().at >= since && now - samples_.back().at <= staleRoundTrip) {
        const microseconds threshold = queueThreshold(), latest = samples_.back().value - floor_;
        e.aboveThreshold = latest > threshold;
        // A margin past the threshold, twice running: far past the link. One that falls drains what a
        // moment past the link left.
        if (samples_.size() >= 2) {
            const microseconds deep = threshold + queueMargin, before = samples_[samples_.size() - 2].value - floor_;
            e.deep = latest > deep && before > deep && latest + queueMargin / 4 >= before;
        }
    }
    e.frozen = frozen(now, since);
    const auto after = [&](const std::deque<Instant>& q) {
        return static_cast<std::size_t>(
            std::count_if(q.begin(), q.end(), [&](Instant at) { return at >= since && now - at <= recently; }));
    };
    e.segmentsSentAgain = after(sentAgain_);
    e.sentAgain = e.segmentsSentAgain > 0;
    e.lossesNow = after(lostAsks_) > 0;
    e.backedUp = std::count_if(backedUp_.begin(), backedUp_.end(),
                               [&](Instant at) { return at >= since && now - at <= std::chrono::seconds(1); }) >= 2;
    int seconds = 0;
    for (int s = 0; s < persistSeconds; ++s)
        if (lostAsks(std::max(since, now - std::chrono::seconds(s + 1)), now - std::chrono::seconds(s)) > 0) ++seconds;
    e.lossesPersist = seconds >= persistAtLeast;
    return e;
}

bool LinkSignals::frozen(Instant now, Instant since) const {
    // A client that sees no whole picture asks once a second, as its picture stands still; one that
    // loses some asks when a whole one shows a gap, at no pace of its own. Pictures went out meanwhile.
    if (lostAsks_.size() < frozenAsks) return false;
    // The cadence may have begun before `since`; two of its asks since then say it goes on.
    const auto last = lostAsks_.end() - frozenAsks;
    if (*(lostAsks_.end() - 2) < since || now - lostAsks_.back() > frozenSpacing.second) return false;
    Duration shortest = Duration::max(), longest{};
    for (auto it = last + 1; it != lostAsks_.end(); ++it) {
        shortest = std::min(shortest, *it - *(it - 1));
        longest = std::max(longest, *it - *(it - 1));
    }
    if (shortest < frozenSpacing.first || longest > frozenSpacing.second || longest - shortest > frozenJitter)
        return false;
    const auto pictures = std::count_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.at >= *last; });
    return static_cast<double>(pictures) / std::chrono::duration<double>(now - *last).count() >= frozenPictures;
}

std::size_t LinkSignals::lostAsks(Instant from, Instant to) const {
    return static_cast<std::size_t>(
        std::count_if(lostAsks_.begin(), lostAsks_.end(), [&](Instant at) { return at >= from && at < to; }));
}

double LinkSignals::promptAsks(Instant from, Instant to) const {
    std::size_t gaps = 0, prompt = 0;
    for (std::size_t i = 1; i < lostAsks_.size(); ++i) {
        if (lostAsks_[i - 1] < from || lostAsks_[i] >= to) continue;
        ++gaps;
        if (lostAsks_[i] - lostAsks_[i - 1] <= askSpacing + askSlack) ++prompt;
    }
    return gaps == 0 ? 0 : static_cast<double>(prompt) / static_cast<double>(gaps);
}

double LinkSignals::pieceLoss(Instant from, Instant to) const {
    std::size_t pictures = 0, pieces = 0;
    for (const Sent& s : sent_)
        if (s.at >= from && s.at < to) {
            ++pictures;
            pieces += s.pieces;
        }
    if (pictures == 0 || pieces == 0) return 0;
    const double lost = std::min(static_cast<double>(lostAsks(from, to)) / static_cast<double>(pictures), 0.99);
    const double perPicture = static_cast<double>(pieces) / static_cast<double>(pictures);
    return 1 - std::pow(1 - lost, 1 / perPicture);
}

std::optional<int64_t> LinkSignals::sentRate(Instant from, Instant to) const {
    std::size_t bytes = 0;
    for (const Sent& s : sent_)
        if (s.at >= from && s.at < to) bytes += s.bytes;
    if (bytes == 0 || to <= from) return std::nullopt;
    return static_cast<int64_t>(static_cast<double>(bytes) * 8 / std::chrono::duration<double>(to - from).count());
}

double LinkSignals::asksPerSecond(Instant from, Instant to) const {
    return static_cast<double>(lostAsks(from, to)) / std::max(std::chrono::duration<double>(to - from).count(), 1e-3);
}

} // namespace dovrel::agent
