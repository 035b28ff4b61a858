#include "agent/link/LinkSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dovrel::agent {

namespace {

using std::chrono::microseconds;

// Signals this recent count as now.
constexpr auto recently = std::chrono::seconds(3);
// A round trip that did not move is taken again this often.
constexpr auto standsEvery = std::chrono::seconds(1);
// A round trip older than this says nothing of the queue now.
constexpr auto staleRoundTrip = std::chrono::seconds(2);
// Asks a second apart and as regular as a clock, this many in a row, while this many pictures a second
// went out: a client that sees nothing whole.
constexpr std::size_t frozenAsks = 4;
constexpr std::pair<Duration, Duration> frozenSpacing{std::chrono::milliseconds(900), std::chrono::milliseconds(1150)};
constexpr auto frozenJitter = std::chrono::milliseconds(120);
constexpr double frozenPictures = 8;
// Asks in this many of the last seconds: losses that persist.
constexpr int persistSeconds = 4;
constexpr int persistAtLeast = 3;

} // namespace

void LinkSignals::reset() { *this = LinkSignals{}; }

void LinkSignals::forgetBefore(Instant t) {
    const auto old = [t](auto& q, auto at) {
        while (!q.empty() && at(q.front()) < t)
            q.pop_front();
    };
    old(lostAsks_, [](Instant at) { return at; });
    old(sent_, [](const Sent& s) { return s.at; });
    old(roundTrips_, [](const Sample& s) { return s.at; });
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
    // The kernel moves its estimate only as acknowledgements come: a reading that did not move says
    // nothing new, but once a second that it still stands there.
    const microseconds rtt = reading.smoothedRoundTrip;
    if (rtt.count() > 0 && !firstReading_) firstReading_ = at;
    const bool moved = !lastReading_ || lastReading_->smoothedRoundTrip != rtt;
    if (rtt.count() > 0 && (moved || roundTrips_.empty() || at - roundTrips_.back().at >= standsEvery)) {
        roundTrips_.push_back({at, rtt});
        if (floor_.count() == 0 || rtt < floor_) {
            floor_ = std::max(rtt, kernelLeast_);
            floorSeen_ = at;
        } else if (rtt <= floor_ + queueThreshold() / 2) {
            floorSeen_ = at;
        }
    }
    if (reading.leastRoundTrip.count() > 0) kernelLeast_ = reading.leastRoundTrip;
    if (lastReading_ && reading.segmentsSentAgain > lastReading_->segmentsSentAgain) {
        const uint32_t more = std::min<uint32_t>(reading.segmentsSentAgain - lastReading_->segmentsSentAgain, 8);
        sentAgain_.insert(sentAgain_.end(), more, at);
    }
    lastReading_ = reading;
}

void LinkSignals::backlog(Instant at, std::size_t bytes, int64_t bitRate) {
    forgetBefore(at - memory);
    const auto limit = static_cast<std::size_t>(std::max<int64_t>(bitRate, 0) / 8 * backlogLimit.count() / 1000);
    // A backlog that is falling is the link draining after the rate came down.
    if (bytes > limit && bytes >= lastBacklog_) backedUp_.push_back(at);
    lastBacklog_ = bytes;
}

std::optional<microseconds> LinkSignals::latestRoundTrip() const {
    if (roundTrips_.empty()) return std::nullopt;
    return roundTrips_.back().value;
}

microseconds LinkSignals::queueThreshold() const {
    const microseconds held =
        kernelLeast_.count() > 0 && kernelLeast_ < floor_ ? floor_ - kernelLeast_ : microseconds{};
    return queueMargin + floor_ / 8 + held / 4;
}

microseconds LinkSignals::queueDelay() const {
    if (roundTrips_.empty()) return {};
    return std::max(microseconds{}, roundTrips_.back().value - floor_);
}

bool LinkSignals::floorOld(Instant now) const {
    if (!firstReading_) return false;
    return floorLearnt_ ? now - floorSeen_ > floorLife : now - *firstReading_ >= firstLearning;
}

void LinkSignals::relearnFloor(Instant from, Instant to) {
    // A round trip that did not move meanwhile still stands where it last did.
    auto least = leastBetween(from, to);
    if (!least && !roundTrips_.empty() && roundTrips_.back().at < from) least = roundTrips_.back().value;
    if (least) {
        floor_ = std::max(*least, kernelLeast_);
        floorSeen_ = to;
        floorLearnt_ = true;
    }
}

std::optional<microseconds> LinkSignals::mostBetween(Instant from, Instant to) const {
    std::optional<microseconds> most;
    for (const Sample& s : roundTrips_)
        if (s.at >= from && s.at <= to) most = most ? std::max(*most, s.value) : s.value;
    return most;
}

std::optional<microseconds> LinkSignals::leastBetween(Instant from, Instant to) const {
    std::optional<microseconds> least;
    for (const Sample& s : roundTrips_)
        if (s.at >= from && s.at <= to) least = least ? std::min(*least, s.value) : s.value;
    return least;
}

LinkSignals::Queue LinkSignals::queueAt(Instant now, Instant since) const {
    if (!floorLearnt_ || roundTrips_.empty() || roundTrips_.back().at < since ||
        now - roundTrips_.back().at > staleRoundTrip)
        return Queue::unknown;
    const microseconds latest = roundTrips_.back().value;
    if (latest - floor_ <= queueThreshold()) return Queue::normal;
    // Above the floor by more than a calm link shows: growing, or standing, unless it came down from
    // the highest of the span (or of the one before it) by more than jitter.
    const Instant spanFrom = now - trendSpan;
    auto first =
        std::find_if(roundTrips_.begin(), roundTrips_.end(), [&](const Sample& s) { return s.at >= spanFrom; });
    if (first != roundTrips_.begin()) --first;
    const auto highest = std::max_element(first, roundTrips_.end(), [](const Sample& a, const Sample& b) {
                             return a.value < b.value;
                         })->value;
    return latest + queueMargin / 2 < highest ? Queue::draining : Queue::growing;
}

LinkSignals::Evidence LinkSignals::look(Instant now, Instant since) const {
    Evidence e;
    e.queue = queueAt(now, since);
    e.frozen = frozen(now, since);
    const auto after = [&](const std::deque<Instant>& q) {
        return static_cast<std::size_t>(
            std::count_if(q.begin(), q.end(), [&](Instant at) { return at >= since && now - at <= recently; }));
    };
    e.sentAgain = after(sentAgain_) > 0;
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
