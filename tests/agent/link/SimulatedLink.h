#pragma once

// A session on a simulated link, on a fake clock: the agent's rule (LinkRate) with its encoder, pace and
// control connection as models, a link that shapes as a router's token bucket does (a small burst, a
// queue of 50 ms behind it, whatever arrives while it is full is dropped), a way behind it with a round
// trip of its own (which may change mid-session) and jitter, that may lose a share of the video at
// random, and a controller that asks for keyframes as the plain WEX controller does: when a whole picture
// shows that frames are missing (at most every 250 ms), and when two of its once-a-second ticks saw no
// new picture; or also on every broken picture, as DovrelController does. The control connection's
// segments share the link's queue: a queue the video fills delays them, one that overflows drops them
// and they are sent again, as TCP does; several may be acknowledged between two readings of the socket
// (file transfers, input). A bulk TCP flow may share the link too, halving its window at each loss.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "../../support/FakeScheduler.h"
#include "agent/link/LinkRate.h"
#include "agent/link/PiecePacer.h"

namespace dovrel::test {

using namespace std::chrono_literals;

struct LinkConditions {
    int64_t bitRate = 0; // 0: as fast as the agent sends
    std::size_t burstBytes = 4000;
    std::chrono::milliseconds queue{50};
    double videoLoss = 0; // share of video pieces lost at random on the way
    // The client acknowledges most segments after holding the acknowledgement back a while (tens of
    // milliseconds, as measured of the real one), some at once, some later.
    std::chrono::milliseconds heldAck{25};
    // The control connection has a queue of its own in front of the link (a router that queues each
    // flow apart): it shows nothing of what the video fills.
    bool controlApart = false;
    // No piece can go twice (the relay's stream).
    bool noCopies = false;
    // The client asks for a keyframe on every broken picture too (at most every 250 ms), as
    // DovrelController does, not only when a whole one shows a gap.
    bool asksOnBroken = false;
    // The way's own round trip behind the link, and up to this much more on each packet at random.
    std::chrono::milliseconds roundTrip{2};
    std::chrono::milliseconds jitter{0};
    // Control segments the agent sends a second beside its statistics and pongs.
    int controlPerSecond = 0;
    // A bulk TCP upload through the same link.
    bool competingFlow = false;
};

class SimulatedSession {
public:
    struct Seen {
        Instant at;
        agent::LinkRate::Change change;
    };

    SimulatedSession(agent::SendRate base, LinkConditions link, uint32_t seed = 7) : link_(link), random_(seed) {
        // The handshake's quick exchanges measured the way's own round trip before any video was sent.
        srtt_ = std::chrono::microseconds(link.roundTrip) + 200us;
        rule_.reset(base);
        rule_.copiesPossible(!link.noCopies);
        start_ = clock_.now();
        // The client's first ask comes as the session stands.
        rule_.keyframeAsked(agent::LinkRate::Ask::joining);
        lastAsk_ = start_;
        keyframeWanted_ = true;
    }

    agent::LinkRate& rule() { return rule_; }
    FakeScheduler& clock() { return clock_; }
    Instant start() const { return start_; }
    void setLink(LinkConditions link) {
        if (link_.competingFlow && !link.competingFlow) flow_ = Flow{};
        link_ = link;
    }

    void run(Duration length) {
        const Instant end = clock_.now() + length;
        while (clock_.now() < end) {
            clock_.advance(1ms);
            step(clock_.now());
        }
    }

    const std::vector<Seen>& changes() const { return changes_; }
    // Changes of the rate in [from, to) of the session (a probe's copies are none).
    std::size_t changesBetween(Duration from, Duration to) const {
        return static_cast<std::size_t>(std::count_if(changes_.begin(), changes_.end(), [&](const Seen& s) {
            return s.change.ofRate() && s.at >= start_ + from && s.at < start_ + to;
        }));
    }
    // Whole pictures the client got in [from, to) of the session, a second.
    double wholePerSecond(Duration from, Duration to) const {
        return static_cast<double>(wholeBetween(from, to).size()) / std::chrono::duration<double>(to - from).count();
    }
    // Bits a second of whole pictures the client got.
    double wholeBitsPerSecond(Duration from, Duration to) const {
        double bits = 0;
        for (const auto& [at, b] : whole_)
            if (at >= start_ + from && at < start_ + to) bits += static_cast<double>(b);
        return bits / std::chrono::duration<double>(to - from).count();
    }
    // The longest time in [from, to) without a new whole picture.
    Duration longestFreeze(Duration from, Duration to) const {
        Instant last = start_ + from;
        Duration longest{};
        for (const Instant at : wholeBetween(from, to)) {
            longest = std::max(longest, at - last);
            last = at;
        }
        return std::max(longest, start_ + to - last);
    }
    // Bits a second the competing flow got through in [from, to).
    double flowBitsPerSecond(Duration from, Duration to) const {
        double bits = 0;
        for (const auto& [at, b] : flowDelivered_)
            if (at >= start_ + from && at < start_ + to) bits += static_cast<double>(b) * 8;
        return bits / std::chrono::duration<double>(to - from).count();
    }
    // How long in [from, to) the rule sent above `bitRate`.
    Duration timeAbove(int64_t bitRate, Duration from, Duration to) const {
        Duration above{};
        int64_t rate = rates_.empty() ? 0 : rates_.front().second;
        Instant t = start_ + from;
        for (const auto& [at, r] : rates_) {
            if (at <= t) {
                rate = r;
                continue;
            }
            if (at >= start_ + to) break;
            if (rate > bitRate) above += at - t;
            t = at;
            rate = r;
        }
        if (rate > bitRate) above += start_ + to - t;
        return above;
    }

private:
    enum class Kind { video, control, flow };
    struct Packet {
        std::size_t bytes;
        Kind kind;
        uint32_t frame = 0;   // video: the picture it belongs to
        uint32_t piece = 0;   // video: which of its pieces
        uint32_t segment = 0; // control: the segment it carries
    };
    // A TCP upload in congestion avoidance after a slow start, its window halved once a round trip at
    // most for the losses it notices a round trip after they happened.
    struct Flow {
        double window = 3000;
        double threshold = 1e9;
        std::size_t inFlight = 0;
        Instant halvedAt{};
        std::deque<Instant> losses; // noticed then
    };
    static constexpr std::size_t flowPacket = 1500;
    struct Segment {
        Instant sentAt;
        std::optional<Instant> resendAt;
        int tries = 0;
    };

    std::vector<Instant> wholeBetween(Duration from, Duration to) const {
        std::vector<Instant> out;
        for (const auto& [at, b] : whole_)
            if (at >= start_ + from && at < start_ + to) out.push_back(at);
        return out;
    }

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    void step(Instant now) {
        if (rates_.empty() || rates_.back().second != rule_.current().bitRate)
            rates_.emplace_back(now, rule_.current().bitRate);
        encode(now);
        pace(now);
        flow(now);
        shape(now);
        deliver(now);
        acknowledge(now);
        resend(now);
        const auto sinceStart = now - start_;
        if (sinceStart % 1000ms == 0ms) tick(now);
        if (sinceStart % 1000ms == 500ms) sendSegment(now); // the agent's once-a-second statistics
        if (link_.controlPerSecond > 0 && sinceStart % (1000ms / link_.controlPerSecond) == 0ms) sendSegment(now);
        // The follower reads the socket and weighs what came ten times a second.
        if (sinceStart % 100ms == 0ms) {
            rule_.controlLink({srtt_, sentAgain_, segmentsIn_});
            if (auto c = rule_.decide()) changes_.push_back({now, *c});
        }
    }

    // The encoder: pictures at the rate, each about the rate's share, a keyframe several times that.
    void encode(Instant now) {
        const agent::SendRate rate = rule_.current();
        if (now < nextPicture_) return;
        nextPicture_ = now + std::chrono::microseconds(1000000 / std::max(rate.frameRate, 1));
        const double average = static_cast<double>(rate.bitRate) / 8 / std::max(rate.frameRate, 1) / 1.05;
        double bytes = average * (0.6 + 0.8 * uniform());
        if (keyframeWanted_) {
            bytes = average * 4;
            keyframeWanted_ = false;
        }
        const auto pieces = static_cast<std::size_t>(std::ceil(bytes / 1000));
        const uint32_t frame = ++frameId_;
        frames_[frame] = std::vector<bool>(pieces, false);
        const int copies = rule_.twice() ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy)
            for (std::size_t i = 0; i < pieces; ++i)
                paced_.push_back(
                    {pace_.slot(now, 1044), Packet{1044, Kind::video, frame, static_cast<uint32_t>(i), 0}});
        rule_.picture(pieces, false, pieces * copies * 1044);
        pace_.setRate(rule_.lossesSeen() ? static_cast<int64_t>(static_cast<double>(rate.bitRate) * 1.2 * copies) : 0);
    }

    void pace(Instant now) {
        while (!paced_.empty() && paced_.front().first <= now) {
            enqueue(now, paced_.front().second);
            paced_.pop_front();
        }
    }

    void enqueue(Instant now, const Packet& p) {
        if (link_.bitRate <= 0 || (p.kind == Kind::control && link_.controlApart)) {
            onTheWay(now, p);
            return;
        }
        const auto limit = static_cast<std::size_t>(link_.bitRate / 8 * link_.queue.count() / 1000) + link_.burstBytes;
        if (queued_ + p.bytes > limit) {
            // Dropped: the queue is full. The flow notices a round trip later.
            if (p.kind == Kind::flow) flow_.losses.push_back(now + link_.roundTrip + link_.queue);
            return;
        }
        queue_.push_back(p);
        queued_ += p.bytes;
    }

    // Behind the link: half the way's round trip, and jitter.
    void onTheWay(Instant now, const Packet& p) {
        const auto jitter = std::chrono::microseconds(static_cast<int64_t>(uniform() * 1000 * link_.jitter.count()));
        // Packets of one flow keep their order.
        Instant at = now + link_.roundTrip / 2 + jitter;
        at = std::max(at, lastOnTheWay_);
        lastOnTheWay_ = at;
        way_.emplace(at, p);
    }

    void deliver(Instant now) {
        while (!way_.empty() && way_.begin()->first <= now) {
            arrive(now, way_.begin()->second);
            way_.erase(way_.begin());
        }
    }

    void flow(Instant now) {
        if (!link_.competingFlow) return;
        while (!flow_.losses.empty() && flow_.losses.front() <= now) {
            flow_.losses.pop_front();
            if (flow_.inFlight > 0) --flow_.inFlight;
            if (now - flow_.halvedAt < link_.roundTrip + link_.queue) continue;
            flow_.halvedAt = now;
            flow_.window = std::max(flow_.window / 2, 2.0 * flowPacket);
            flow_.threshold = flow_.window;
        }
        while (static_cast<double>((flow_.inFlight + 1) * flowPacket) <= flow_.window) {
            ++flow_.inFlight;
            enqueue(now, Packet{flowPacket, Kind::flow});
        }
    }

    void shape(Instant now) {
        if (link_.bitRate <= 0) {
            while (!queue_.empty()) {
                onTheWay(now, queue_.front());
                queue_.pop_front();
            }
            queued_ = 0;
            return;
        }
        tokens_ = std::min<double>(tokens_ + static_cast<double>(link_.bitRate) / 8 / 1000,
                                   static_cast<double>(link_.burstBytes));
        while (!queue_.empty() && tokens_ >= static_cast<double>(queue_.front().bytes)) {
            tokens_ -= static_cast<double>(queue_.front().bytes);
            queued_ -= queue_.front().bytes;
            onTheWay(now, queue_.front());
            queue_.pop_front();
        }
    }

    // At the client.
    void arrive(Instant now, const Packet& p) {
        if (p.kind == Kind::flow) {
            // Acknowledged at once; the acknowledgement takes the other half of the way back.
            flowAcks_.push_back(now + link_.roundTrip / 2);
            flowDelivered_.emplace_back(now, p.bytes);
            return;
        }
        if (p.kind == Kind::control) {
            // It acknowledges the segment at once, or holds the acknowledgement back a while.
            const double u = uniform();
            const Duration held = u < 0.1 ? Duration(200us)
                                  : u < 0.2
                                      ? Duration(link_.heldAck * 9 / 5)
                                      : Duration(link_.heldAck + std::chrono::milliseconds(int(uniform() * 8) - 4));
            acks_.push_back({now + held + link_.roundTrip / 2, p.segment});
            return;
        }
        if (link_.videoLoss > 0 && uniform() < link_.videoLoss) return;
        auto it = frames_.find(p.frame);
        if (it == frames_.end()) return;
        // Pieces come in order: a piece of a later picture says the earlier ones will never be whole.
        if (link_.asksOnBroken && it != frames_.begin()) {
            frames_.erase(frames_.begin(), it);
            if (now - lastAsk_ > 250ms) ask(now);
        }
        it->second[p.piece] = true;
        if (std::find(it->second.begin(), it->second.end(), false) != it->second.end()) return;
        // A whole picture: a gap before it asks for a keyframe, at most every 250 ms.
        whole_.emplace_back(now, it->second.size() * 8000);
        if (lastWhole_ != 0 && lastWhole_ + 1 < p.frame && now - lastAsk_ > 250ms) ask(now);
        lastWhole_ = p.frame;
        ++wholeSinceTick_;
        frames_.erase(frames_.begin(), std::next(it));
    }

    void ask(Instant now) {
        lastAsk_ = now;
        rule_.keyframeAsked(agent::LinkRate::Ask::lost);
        keyframeWanted_ = false; // repaired in refresh waves, no bigger than the pictures around them
    }

    // The client's once-a-second tick: a ping, and a keyframe ask when two ticks saw nothing new.
    void tick(Instant now) {
        if (now == start_) return;
        if (wholeSinceTick_ == 0) {
            if (++staleTicks_ >= 2 && now - lastAsk_ > 900ms) ask(now);
        } else {
            staleTicks_ = 0;
        }
        wholeSinceTick_ = 0;
        sendSegment(now); // the agent's answer to the ping
    }

    void sendSegment(Instant now) {
        const uint32_t id = ++segmentId_;
        segments_[id] = {now, std::nullopt, 0};
        transmit(now, id);
    }

    void transmit(Instant now, uint32_t id) {
        Segment& s = segments_[id];
        s.sentAt = now;
        const auto rto = std::max<Duration>(200ms, srtt_ + 4 * rttvar_) * (1 << std::min(s.tries, 6));
        s.resendAt = now + rto;
        enqueue(now, Packet{100, Kind::control, 0, 0, id});
    }

    void resend(Instant now) {
        for (auto& [id, s] : segments_)
            if (s.resendAt && *s.resendAt <= now) {
                ++s.tries;
                ++sentAgain_;
                transmit(now, id);
            }
    }

    void acknowledge(Instant now) {
        while (!flowAcks_.empty() && flowAcks_.front() <= now) {
            flowAcks_.pop_front();
            if (flow_.inFlight > 0) --flow_.inFlight;
            const double packet = static_cast<double>(flowPacket);
            flow_.window += flow_.window < flow_.threshold ? packet : packet * packet / flow_.window;
        }
        while (!acks_.empty() && acks_.front().first <= now) {
            const auto it = segments_.find(acks_.front().second);
            acks_.pop_front();
            ++segmentsIn_;
            if (it == segments_.end()) continue;
            const auto sample = std::chrono::duration_cast<std::chrono::microseconds>(now - it->second.sentAt);
            segments_.erase(it);
            rttvar_ = (3 * rttvar_ + std::chrono::abs(srtt_ - sample)) / 4;
            srtt_ = (7 * srtt_ + sample) / 8;
        }
        std::sort(acks_.begin(), acks_.end());
    }

    LinkConditions link_;
    std::mt19937 random_;
    FakeScheduler clock_;
    agent::LinkRate rule_{clock_};
    agent::PaceSchedule pace_;
    Instant start_{};
    Instant nextPicture_{};
    bool keyframeWanted_ = false;
    uint32_t frameId_ = 0;
    std::map<uint32_t, std::vector<bool>> frames_; // which of each picture's pieces arrived
    std::deque<std::pair<Instant, Packet>> paced_;
    std::deque<Packet> queue_;
    std::size_t queued_ = 0;
    std::multimap<Instant, Packet> way_;
    Instant lastOnTheWay_{};
    Flow flow_;
    std::deque<Instant> flowAcks_;
    std::vector<std::pair<Instant, std::size_t>> flowDelivered_;
    double tokens_ = 0;
    // The client.
    std::vector<std::pair<Instant, std::size_t>> whole_; // when, and its bits
    uint32_t lastWhole_ = 0;
    Instant lastAsk_{};
    int wholeSinceTick_ = 0;
    int staleTicks_ = 0;
    // The control connection.
    uint32_t segmentId_ = 0;
    uint32_t segmentsIn_ = 1;
    std::map<uint32_t, Segment> segments_;
    std::deque<std::pair<Instant, uint32_t>> acks_;
    std::chrono::microseconds srtt_{200}, rttvar_{100};
    uint32_t sentAgain_ = 0;
    std::vector<Seen> changes_;
    std::vector<std::pair<Instant, int64_t>> rates_;
};

} // namespace dovrel::test
