#pragma once

// A session on a simulated link, on a fake clock: the agent's rule (LinkRate) with a screen, its encoder,
// the pace, the copies and the control connection as models; a link that shapes as a router's token
// bucket does (a small burst, a queue behind it, whatever arrives while it is full is dropped), a way
// behind it with a round trip of its own and jitter, that may lose a share of its packets at random; a
// bulk TCP upload that may share the link; and a controller that asks for keyframes as the protocol's
// controller does (when a whole picture shows that pictures are missing, at most every 250 ms, and when
// two of its once-a-second ticks saw no new picture), or also on every broken picture, as
// DovrelController does; the agent answers an ask with a keyframe where the screen shows small changes.
//
// The control connection is TCP as the kernel keeps it: the agent's statistics and pongs (and more, if
// asked) share the link's queue with the video; the client acknowledges them at once (DovrelController,
// and Linux after a quiet spell) or holds the acknowledgement 40 ms, sending it sooner with data of its
// own (a ping, a keyframe ask, input, an upload's chunks); the agent's smoothed round trip moves an eighth towards the
// round trip of each acknowledgement of new data, and the socket counts the agent's segments acknowledged and the
// client's segments without data, as TCP_INFO does; each acknowledgement of new data measures its round
// trip by the timestamp it echoes (Linux's default), a segment sent again or not. A segment lost in the
// queue is sent again after the retransmission timeout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "../../support/FakeScheduler.h"
#include "agent/link/LinkRate.h"
#include "agent/link/PiecePacer.h"

namespace dovrel::test {

using namespace std::chrono_literals;

// What the screen does: pictures a second (varying by up to `varies` of that from second to second),
// and whether each takes what the rate gives it (a moving picture) or only a small change (a blinking
// cursor). A small change's keyframe holds what the screen shows, whatever the rate (a still 1080p desktop
// here: about 55 kB), and comes every `keyframeEvery` pictures as well (the encoder's periodic one).
struct Screen {
    double picturesPerSecond = 60;
    double varies = 0;
    bool small = false;
    std::size_t keyframeBytes = 55000;
    uint32_t keyframeEvery = 0;
};
inline const Screen busyScreen{};
inline const Screen terminalScreen{37, 0.2};
inline const Screen blinkingCursor{2, 0, true, 55000, 120};
inline const Screen slideshow{5};

struct LinkConditions {
    int64_t bitRate = 0; // 0: as fast as the agent sends
    std::chrono::milliseconds queue{50};
    double randomLoss = 0; // share of packets lost at random on the way, the video's and the control connection's
    // The client acknowledges the control connection at once (DovrelController), and asks for a
    // keyframe on every broken picture too (at most every 250 ms), not only when a whole one shows a gap.
    bool dovrelController = false;
    // The control connection has a queue of its own in front of the link (a router that queues each
    // flow apart): it shows nothing of what the video fills.
    bool controlApart = false;
    bool noCopies = false; // no piece can go twice (the relay's stream)
    // The way's own round trip behind the link, and up to this much more on each packet at random.
    std::chrono::milliseconds roundTrip{2};
    std::chrono::milliseconds jitter{0};
    int clientPerSecond = 0;    // the client's own segments a second (input, a file it sends)
    bool competingFlow = false; // a bulk TCP upload through the same link
    Screen screen = busyScreen;
};

class SimulatedSession {
public:
    struct Seen {
        Instant at;
        agent::LinkRate::Change change;
    };

    SimulatedSession(agent::SendRate base, LinkConditions link, uint32_t seed = 7) : link_(link), random_(seed) {
        rule_.reset(base);
        rule_.copiesPossible(!link.noCopies);
        start_ = clock_.now();
        // The handshake's quick exchanges: the estimate starts at the way's own round trip.
        srtt_ = std::chrono::duration_cast<std::chrono::microseconds>(link.roundTrip) + 200us;
        rule_.controlLink(reading());
        rule_.keyframeAsked(agent::LinkRate::Ask::joining);
        lastAsk_ = start_;
        keyframeWanted_ = true;
    }

    agent::LinkRate& rule() { return rule_; }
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
    // Changes of the rate in [from, to) of the session, probes and dips aside.
    std::size_t changesBetween(Duration from, Duration to) const {
        return static_cast<std::size_t>(std::count_if(changes_.begin(), changes_.end(), [&](const Seen& s) {
            return s.change.ofRate() && s.at >= start_ + from && s.at < start_ + to;
        }));
    }
    // Whole pictures the client got in [from, to), a second, and their bits a second.
    double wholePerSecond(Duration from, Duration to) const { return perSecond(whole_, from, to, false); }
    double wholeBitsPerSecond(Duration from, Duration to) const { return perSecond(whole_, from, to, true); }
    double flowBitsPerSecond(Duration from, Duration to) const { return perSecond(flowDelivered_, from, to, true); }
    double sentBits(Duration from, Duration to) const { return perSecond(offered_, from, to, true); }
    // The longest time in [from, to) without a new whole picture, or without a clean one (nothing lost
    // since the last picture that repairs: a keyframe, or a refresh wave).
    Duration longestFreeze(Duration from, Duration to) const {
        std::vector<Instant> at;
        for (const auto& seen : whole_)
            at.push_back(seen.first);
        return longestGap(at, from, to);
    }
    Duration longestUnclean(Duration from, Duration to) const { return longestGap(clean_, from, to); }
    // Seconds in [from, to) in which the agent sent more than `bitRate`, pictures and copies.
    int secondsAbove(int64_t bitRate, Duration from, Duration to) const {
        int above = 0;
        for (Duration t = from; t + 1s <= to; t += 1s)
            above += perSecond(offered_, t, t + 1s, true) > static_cast<double>(bitRate) ? 1 : 0;
        return above;
    }
    // The link's queue, as a round trip would meet it, at its median over [from, to).
    Duration medianQueue(Duration from, Duration to) const {
        std::vector<Duration> in;
        for (const auto& [at, d] : queueDelay_)
            if (at >= start_ + from && at < start_ + to) in.push_back(d);
        if (in.empty()) return {};
        std::nth_element(in.begin(), in.begin() + static_cast<long>(in.size() / 2), in.end());
        return in[in.size() / 2];
    }

private:
    enum class Kind { video, control, flow };
    struct Packet {
        std::size_t bytes;
        Kind kind;
        uint32_t frame = 0;   // video: the picture it belongs to
        uint32_t piece = 0;   // video: which of its pieces
        uint32_t segment = 0; // control: the segment it carries
        Instant sentAt{};     // control: when this copy of it went (its timestamp)
    };
    // A TCP upload in congestion avoidance after a slow start, its window halved once a round trip at
    // most for the losses it notices a round trip after they happened.
    struct Flow {
        double window = 3000;
        double threshold = 1e9;
        std::size_t inFlight = 0;
        Instant halvedAt{};
        std::deque<Instant> losses;
    };
    static constexpr std::size_t flowPacket = 1500;
    static constexpr std::size_t piece = 1044;
    struct Ack {
        Instant at;
        uint32_t upTo;
        Instant echo;
        bool alone;
    };
    struct Segment {
        Instant sentAt;
        Instant resendAt;
        int tries = 0;
    };

    Duration longestGap(const std::vector<Instant>& times, Duration from, Duration to) const {
        Instant last = start_ + from;
        Duration longest{};
        for (const Instant at : times)
            if (at >= start_ + from && at < start_ + to) {
                longest = std::max(longest, at - last);
                last = at;
            }
        return std::max(longest, start_ + to - last);
    }

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    double perSecond(const std::vector<std::pair<Instant, std::size_t>>& list, Duration from, Duration to,
                     bool bits) const {
        double sum = 0;
        for (const auto& [at, bytes] : list)
            if (at >= start_ + from && at < start_ + to) sum += bits ? static_cast<double>(bytes) * 8 : 1;
        return sum / std::chrono::duration<double>(to - from).count();
    }

    agent::ControlLinkReading reading() const {
        return {std::chrono::duration_cast<std::chrono::microseconds>(srtt_), sentAgain_, acknowledged_, acksAlone_};
    }

    void step(Instant now) {
        screen(now);
        pace(now);
        flow(now);
        shape(now);
        deliver(now);
        control(now);
        const auto sinceStart = now - start_;
        if (sinceStart % 1000ms == 0ms) tick(now);
        if (sinceStart % 1000ms == 500ms) agentSends(now); // the agent's once-a-second statistics
        if (link_.clientPerSecond > 0 && sinceStart % (1000ms / link_.clientPerSecond) == 0ms) clientSends(now);
        if (sinceStart % 10ms == 0ms) queueDelay_.emplace_back(now, queueDelay());
        // The follower reads the socket and weighs what came ten times a second.
        if (sinceStart % 100ms == 0ms) {
            rule_.controlLink(reading());
            if (auto c = rule_.decide()) changes_.push_back({now, *c});
        }
    }

    Duration queueDelay() const {
        if (link_.bitRate <= 0) return {};
        return std::chrono::microseconds(
            static_cast<int64_t>(static_cast<double>(queued_) * 8e6 / static_cast<double>(link_.bitRate)));
    }

    // The screen and its encoder: a picture takes the rate's bits for the time since the one before (a
    // keyframe several times that), within the encoder's buffer of 300 ms of the rate; a small change
    // takes a little whatever the rate.
    void screen(Instant now) {
        if (now < nextPicture_) return;
        const agent::SendRate rate = rule_.current();
        if (now - secondBegan_ >= 1s) {
            secondBegan_ = now;
            picturesNow_ = link_.screen.picturesPerSecond * (1 + link_.screen.varies * (2 * uniform() - 1));
        }
        const double perSecond = std::min(picturesNow_, static_cast<double>(std::max(rate.frameRate, 1)));
        nextPicture_ = now + std::chrono::microseconds(static_cast<int64_t>(1e6 / perSecond));
        const double since = std::min(std::chrono::duration<double>(now - lastPicture_).count(), 0.3);
        lastPicture_ = now;
        const double buffer = static_cast<double>(rate.bitRate) / 8 * 0.3;
        double bytes = std::min(static_cast<double>(rate.bitRate) / 8 * since / 1.05, buffer) * (0.6 + 0.8 * uniform());
        const uint32_t frame = ++frameId_;
        const Screen& shown = link_.screen;
        keyframeWanted_ = keyframeWanted_ || (shown.keyframeEvery && frame % shown.keyframeEvery == 0);
        if (keyframeWanted_)
            bytes = std::min(shown.small ? static_cast<double>(shown.keyframeBytes) : bytes * 4, buffer);
        if (shown.small && !keyframeWanted_) bytes = 1500;
        if (keyframeWanted_ || repairWanted_) repairs_.insert(frame);
        keyframeWanted_ = repairWanted_ = false;
        const auto pieces = static_cast<std::size_t>(std::ceil(bytes / 1000));
        frames_[frame] = std::vector<bool>(pieces, false);
        const agent::Copies copies = link_.noCopies ? agent::Copies{} : rule_.copies();
        std::size_t sent = pieces * (copies.everyPiece ? 2 : 1);
        // The fill's copies: the pictures' pieces in turn while the credit lasts.
        const double fillPerMs = static_cast<double>(copies.fillTo) / 8 / 1000;
        const double most = fillPerMs * static_cast<double>(agent::Copies::fillAcross.count());
        fillCredit_ =
            std::clamp(fillCredit_ + fillPerMs * std::chrono::duration<double, std::milli>(now - fillAt_).count(),
                       -most, most) -
            static_cast<double>(sent * piece);
        fillAt_ = now;
        std::size_t fill = 0;
        while (fillPerMs > 0 && fillCredit_ >= static_cast<double>(piece)) {
            fillCredit_ -= piece;
            ++fill;
        }
        const int64_t budget = std::max(copies.everyPiece ? 2 * rate.bitRate : rate.bitRate, copies.fillTo);
        pace_.setRate(rule_.lossesSeen() ? static_cast<int64_t>(static_cast<double>(budget) * 1.2) : 0);
        for (std::size_t i = 0; i < sent + fill; ++i)
            paced_.push_back(
                {pace_.slot(now, piece), Packet{piece, Kind::video, frame, static_cast<uint32_t>(i % pieces)}});
        rule_.picture(pieces, false, (sent + fill) * piece);
    }

    void pace(Instant now) {
        while (!paced_.empty() && paced_.front().first <= now) {
            offered_.emplace_back(now, paced_.front().second.bytes);
            enqueue(now, paced_.front().second);
            paced_.pop_front();
        }
    }

    void enqueue(Instant now, const Packet& p) {
        if (link_.bitRate <= 0 || (p.kind == Kind::control && link_.controlApart)) return onTheWay(now, p);
        const auto limit = static_cast<std::size_t>(link_.bitRate / 8 * link_.queue.count() / 1000) + 4000;
        if (queued_ + p.bytes > limit) {
            if (p.kind == Kind::flow) flow_.losses.push_back(now + link_.roundTrip + link_.queue);
            return;
        }
        queue_.push_back(p);
        queued_ += p.bytes;
    }

    // Behind the link: half the way's round trip, and jitter. Packets keep their order.
    void onTheWay(Instant now, const Packet& p) {
        const auto jitter = std::chrono::microseconds(static_cast<int64_t>(uniform() * 1000 * link_.jitter.count()));
        lastOnTheWay_ = std::max(now + link_.roundTrip / 2 + jitter, lastOnTheWay_);
        way_.emplace(lastOnTheWay_, p);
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
        while (!flowAcks_.empty() && flowAcks_.front() <= now) {
            flowAcks_.pop_front();
            if (flow_.inFlight > 0) --flow_.inFlight;
            const double packet = static_cast<double>(flowPacket);
            flow_.window += flow_.window < flow_.threshold ? packet : packet * packet / flow_.window;
        }
    }

    void shape(Instant now) {
        tokens_ = std::min<double>(tokens_ + static_cast<double>(link_.bitRate) / 8 / 1000, 4000.0);
        while (!queue_.empty() && (link_.bitRate <= 0 || tokens_ >= static_cast<double>(queue_.front().bytes))) {
            tokens_ -= static_cast<double>(queue_.front().bytes);
            queued_ -= queue_.front().bytes;
            onTheWay(now, queue_.front());
            queue_.pop_front();
        }
    }

    // At the client.
    void arrive(Instant now, const Packet& p) {
        if (p.kind == Kind::flow) {
            flowAcks_.push_back(now + link_.roundTrip / 2);
            flowDelivered_.emplace_back(now, p.bytes);
            return;
        }
        if (link_.randomLoss > 0 && uniform() < link_.randomLoss) return;
        if (p.kind == Kind::control) {
            received_.push_back({p.segment, p.sentAt});
            // At once (DovrelController asks for it; Linux does it anyway for what comes after a quiet
            // spell longer than its retransmission timeout), or held until the delayed-acknowledgement
            // timer or data of the client's own.
            const bool quiet = now - lastReceived_ > 200ms;
            lastReceived_ = now;
            if (link_.dovrelController || quiet)
                acknowledge(now, true);
            else if (!ackDue_)
                ackDue_ = now + 40ms;
            return;
        }
        auto it = frames_.find(p.frame);
        if (it == frames_.end()) return;
        // Pieces come in order: a piece of a later picture says the earlier ones will never be whole.
        if (link_.dovrelController && it != frames_.begin()) {
            frames_.erase(frames_.begin(), it);
            if (now - lastAsk_ > 250ms) ask(now);
        }
        it->second[p.piece] = true;
        if (std::find(it->second.begin(), it->second.end(), false) != it->second.end()) return;
        // A whole picture: a gap before it asks for a keyframe, at most every 250 ms. It is clean where
        // nothing was lost since the last whole picture that repairs.
        whole_.emplace_back(now, it->second.size() * 1000);
        const bool gap = lastWhole_ + 1 < p.frame;
        if (lastWhole_ != 0 && gap && now - lastAsk_ > 250ms) ask(now);
        broken_ = !repairs_.count(p.frame) && (broken_ || gap);
        if (!broken_) clean_.push_back(now);
        lastWhole_ = p.frame;
        ++wholeSinceTick_;
        frames_.erase(frames_.begin(), std::next(it));
    }

    void ask(Instant now) {
        lastAsk_ = now;
        clientSends(now, true);
    }

    // The client's once-a-second tick: a ping, and a keyframe ask when two ticks saw nothing new.
    void tick(Instant now) {
        if (now == start_) return;
        staleTicks_ = wholeSinceTick_ == 0 ? staleTicks_ + 1 : 0;
        wholeSinceTick_ = 0;
        if (staleTicks_ >= 2 && now - lastAsk_ > 900ms)
            ask(now);
        else
            clientSends(now);
        agentSends(now + link_.roundTrip); // the pong, once the ping has crossed
    }

    // A segment of the client's own (an ask, a ping, input): it carries a held acknowledgement along.
    void clientSends(Instant now, bool asks = false) {
        if (asks) asks_.push_back(now + link_.roundTrip / 2);
        if (ackDue_) acknowledge(now, false);
    }

    // The client acknowledges what came; the acknowledgement reaches the agent half a round trip later.
    void acknowledge(Instant now, bool alone) {
        ackDue_.reset();
        // It echoes the timestamp of the first segment that came since the last one (Linux's default).
        if (!received_.empty())
            acks_.push_back({now + link_.roundTrip / 2, received_.back().first, received_.front().second, alone});
        received_.clear();
    }

    void agentSends(Instant at) { pending_.push_back(at); }

    void transmit(Instant now, uint32_t id) {
        Segment& s = segments_[id];
        s.sentAt = now;
        s.resendAt = now + std::max<Duration>(200ms, srtt_ + 4 * rttvar_) * (1 << std::min(s.tries, 6));
        enqueue(now, Packet{100, Kind::control, 0, 0, id, now});
    }

    // The control connection at the agent: what it sends, what it sends again, and what comes back.
    void control(Instant now) {
        while (!pending_.empty() && pending_.front() <= now) {
            pending_.pop_front();
            transmit(now, ++segmentId_);
        }
        for (auto& [id, s] : segments_)
            if (s.resendAt <= now) {
                ++s.tries;
                ++sentAgain_;
                transmit(now, id);
            }
        if (ackDue_ && *ackDue_ <= now) acknowledge(now, true);
        while (!asks_.empty() && asks_.front() <= now) {
            rule_.keyframeAsked(agent::LinkRate::Ask::lost);
            asks_.pop_front();
            // Where the pictures are small changes, the answer is a keyframe, captured at once; where they
            // take the rate, the encoder's refresh waves repair within it, by the next picture here.
            repairWanted_ = true;
            if (link_.screen.small) {
                keyframeWanted_ = true;
                nextPicture_ = now;
            }
        }
        while (!acks_.empty() && acks_.front().at <= now) {
            tookAck(now, acks_.front());
            acks_.pop_front();
        }
    }

    // An acknowledgement of everything up to the newest segment the client had, alone or with data of the
    // client's: where it acknowledges new data, its echoed timestamp measures the round trip, a segment
    // sent again or not.
    void tookAck(Instant now, const Ack& ack) {
        if (ack.alone) ++acksAlone_;
        bool acked = false;
        for (auto it = segments_.begin(); it != segments_.end() && it->first <= ack.upTo; acked = true) {
            ++acknowledged_;
            it = segments_.erase(it);
        }
        if (!acked) return;
        const Duration sample = now - ack.echo;
        rttvar_ = (3 * rttvar_ + std::chrono::abs(srtt_ - sample)) / 4;
        srtt_ = (7 * srtt_ + sample) / 8;
    }

    LinkConditions link_;
    std::mt19937 random_;
    FakeScheduler clock_;
    agent::LinkRate rule_{clock_};
    agent::PaceSchedule pace_;
    Instant start_{};
    // The screen and the send path.
    Instant nextPicture_{}, lastPicture_{}, secondBegan_{};
    double picturesNow_ = 0;
    double fillCredit_ = 0;
    Instant fillAt_{};
    bool keyframeWanted_ = false, repairWanted_ = false;
    uint32_t frameId_ = 0;
    std::deque<std::pair<Instant, Packet>> paced_;
    std::vector<std::pair<Instant, std::size_t>> offered_;
    // The link.
    std::deque<Packet> queue_;
    std::size_t queued_ = 0;
    double tokens_ = 0;
    std::multimap<Instant, Packet> way_;
    Instant lastOnTheWay_{};
    std::vector<std::pair<Instant, Duration>> queueDelay_;
    Flow flow_;
    std::deque<Instant> flowAcks_;
    std::vector<std::pair<Instant, std::size_t>> flowDelivered_;
    // The client.
    std::map<uint32_t, std::vector<bool>> frames_; // which of each picture's pieces arrived
    std::vector<std::pair<Instant, std::size_t>> whole_;
    std::vector<Instant> clean_;
    std::set<uint32_t> repairs_; // the pictures that repair what was lost before: keyframes, refresh waves
    bool broken_ = false;        // a picture was lost since the last whole one that repairs
    uint32_t lastWhole_ = 0;
    Instant lastAsk_{};
    int wholeSinceTick_ = 0, staleTicks_ = 0;
    std::vector<std::pair<uint32_t, Instant>> received_; // control segments not yet acknowledged, their timestamps
    std::optional<Instant> ackDue_;
    Instant lastReceived_{};
    // The control connection.
    std::deque<Instant> asks_; // on their way to the agent
    std::deque<Ack> acks_;
    std::deque<Instant> pending_;
    uint32_t segmentId_ = 0;
    std::map<uint32_t, Segment> segments_;
    Duration srtt_{}, rttvar_{1ms};
    uint32_t sentAgain_ = 0, acknowledged_ = 0, acksAlone_ = 0;
    std::vector<Seen> changes_;
};

} // namespace dovrel::test
