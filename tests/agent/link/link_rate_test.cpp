// The rule the agent follows the link by, on a fake clock, against a simulated link as real ones are
// (a way with a round trip of its own and jitter, several acknowledgements between two readings of the
// socket), with a controller that asks only for gaps as the plain WEX controller does and with one that
// asks on every broken picture as DovrelController does. What is asserted is what a user gets: the
// share of the link in whole pictures, how often the rate changes, how soon it recovers, what another
// flow keeps; and the signals the rule is judged by.
#include <gtest/gtest.h>

#include "SimulatedLink.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace dovrel::test;
using namespace std::chrono_literals;

namespace {

const SendRate lan{12000000, 60};

std::string timeline(const SimulatedSession& s) {
    std::string out;
    for (const auto& seen : s.changes())
        out += std::to_string(std::chrono::duration<double>(seen.at - s.start()).count()) + " s " +
               seen.change.logLine() + "\n";
    return out;
}

// A home link as measured: a 20 ms way behind the router, a few ms of jitter, the control connection
// busy enough that several acknowledgements come between two readings.
LinkConditions home(int64_t bitRate, bool asksOnBroken) {
    return {.bitRate = bitRate, .asksOnBroken = asksOnBroken, .roundTrip = 20ms, .jitter = 4ms, .controlPerSecond = 8};
}

const char* controllerName(bool asksOnBroken) { return asksOnBroken ? "asks on every broken picture" : "gaps only"; }

} // namespace

TEST(LinkRate, ASteadyLinkIsFoundAndMostlyLeftAlone) {
    for (const bool asksOnBroken : {false, true})
        for (const int64_t link : {3'000'000, 5'000'000, 10'000'000}) {
            SimulatedSession s(lan, home(link, asksOnBroken));
            s.run(90s);
            SCOPED_TRACE(timeline(s));
            SCOPED_TRACE(std::to_string(link) + ", " + controllerName(asksOnBroken));
            EXPECT_GE(s.wholeBitsPerSecond(30s, 90s), 0.75 * static_cast<double>(link));
            EXPECT_LE(s.changesBetween(30s, 90s), 10u);
            EXPECT_LE(s.longestFreeze(30s, 90s), 1s);
            EXPECT_GE(s.wholePerSecond(30s, 90s), 25);
            EXPECT_LE(s.timeAbove(link, 30s, 90s), 15s) << "probes only";
        }
}

TEST(LinkRate, ALinkThatStepsDownAndBackIsFollowedBothWays) {
    for (const bool asksOnBroken : {false, true}) {
        SimulatedSession s(lan, home(10'000'000, asksOnBroken));
        s.run(40s);
        s.setLink(home(3'000'000, asksOnBroken));
        s.run(40s);
        s.setLink(home(10'000'000, asksOnBroken));
        s.run(40s);
        SCOPED_TRACE(timeline(s));
        SCOPED_TRACE(controllerName(asksOnBroken));
        EXPECT_LE(s.longestFreeze(40s, 50s), 4s) << "at the step down";
        EXPECT_GE(s.wholeBitsPerSecond(60s, 80s), 0.7 * 3'000'000);
        EXPECT_LE(s.timeAbove(3'000'000, 45s, 80s), 10s) << "probes only";
        EXPECT_GE(s.wholeBitsPerSecond(100s, 120s), 0.75 * 10'000'000) << "the link got faster: found within 20 s";
    }
}

TEST(LinkRate, AWayThatGetsLongerMidSessionIsLearntAgainWithinSeconds) {
    // A route change: the round trip steps up by 80 ms, later back. No queue of the agent's grew.
    SimulatedSession s(lan, home(5'000'000, false));
    s.run(40s);
    LinkConditions longer = home(5'000'000, false);
    longer.roundTrip = 100ms;
    s.setLink(longer);
    s.run(40s);
    s.setLink(home(5'000'000, false));
    s.run(30s);
    SCOPED_TRACE(timeline(s));
    EXPECT_GE(s.wholeBitsPerSecond(60s, 80s), 0.5 * 5'000'000) << "not pinned low by the old floor";
    EXPECT_GE(s.wholeBitsPerSecond(90s, 110s), 0.6 * 5'000'000);
    EXPECT_LE(s.changesBetween(60s, 80s), 6u);
}

TEST(LinkRate, BesideABulkUploadThePictureAndTheUploadShareTheLinkAndThePictureTakesItBack) {
    for (const bool asksOnBroken : {false, true}) {
        SimulatedSession s(lan, home(10'000'000, asksOnBroken));
        s.run(20s);
        LinkConditions shared = home(10'000'000, asksOnBroken);
        shared.competingFlow = true;
        s.setLink(shared);
        s.run(40s);
        s.setLink(home(10'000'000, asksOnBroken));
        s.run(40s);
        SCOPED_TRACE(timeline(s));
        SCOPED_TRACE(controllerName(asksOnBroken));
        // Neither starves the other, and the picture takes the link back once the flow has gone.
        EXPECT_GE(s.wholeBitsPerSecond(30s, 60s), 0.05 * 10'000'000);
        EXPECT_GE(s.flowBitsPerSecond(30s, 60s), 0.3 * 10'000'000);
        EXPECT_GE(s.wholeBitsPerSecond(90s, 100s), 0.6 * 10'000'000);
    }
}

TEST(LinkRate, AFastLinkThatLosesAtRandomKeepsItsRateAndGetsEachPieceTwice) {
    for (const bool asksOnBroken : {false, true})
        for (const double loss : {0.005, 0.01}) {
            LinkConditions lossy{.videoLoss = loss, .asksOnBroken = asksOnBroken, .roundTrip = 5ms, .jitter = 2ms};
            SimulatedSession s(lan, lossy);
            s.run(60s);
            SCOPED_TRACE(timeline(s));
            SCOPED_TRACE(std::to_string(loss) + ", " + controllerName(asksOnBroken));
            EXPECT_GE(s.wholePerSecond(20s, 60s), 40);
            EXPECT_GE(s.timeAbove(lan.bitRate - 1, 20s, 60s), 35s);
            EXPECT_TRUE(s.rule().twice());
        }
}

TEST(LinkRate, CopiesEndWhenTheLinkFillsAndTheRateFollowsIt) {
    SimulatedSession s(lan, {.videoLoss = 0.01, .roundTrip = 5ms});
    s.run(30s);
    SCOPED_TRACE(timeline(s));
    ASSERT_TRUE(s.rule().twice());
    s.setLink({.bitRate = 15'000'000, .videoLoss = 0.01, .roundTrip = 5ms});
    s.run(30s);
    SCOPED_TRACE(timeline(s));
    const auto& changes = s.changes();
    const auto ended = std::find_if(changes.begin(), changes.end(),
                                    [&](const auto& seen) { return seen.at >= s.start() + 30s && !seen.change.twice; });
    ASSERT_NE(ended, changes.end());
    EXPECT_LE(ended->at - s.start(), 55s) << "the copies end once a queue shows";
    EXPECT_GE(s.wholePerSecond(45s, 60s), 30);
}

TEST(LinkRate, WhereOnlyTheVideoQueuesLossesThatFallWithTheRateKeepItDown) {
    // A router that queues each flow apart: the control connection shows nothing of the video's queue.
    struct Case {
        int64_t link;
        double wholePerSecond;
    };
    for (const bool asksOnBroken : {false, true})
        for (const Case c : {Case{3'000'000, 20}, Case{1'000'000, 5}})
            for (const uint32_t seed : {7u, 11u}) {
                LinkConditions apart{.bitRate = c.link, .controlApart = true, .asksOnBroken = asksOnBroken};
                SimulatedSession s(lan, apart, seed);
                s.run(60s);
                SCOPED_TRACE(timeline(s));
                SCOPED_TRACE(std::to_string(c.link) + ", " + controllerName(asksOnBroken));
                EXPECT_LE(s.timeAbove(c.link, 20s, 60s), 30s);
                EXPECT_LT(s.rule().current().bitRate, c.link * 11 / 10);
                EXPECT_FALSE(s.rule().twice());
                EXPECT_GE(s.wholePerSecond(30s, 60s), c.wholePerSecond);
            }
}

TEST(LinkRate, WhereNoPieceCanGoTwiceProbesAreStepsOfTheRate) {
    LinkConditions relay = home(5'000'000, false);
    relay.noCopies = true;
    SimulatedSession s(lan, relay);
    s.run(120s);
    SCOPED_TRACE(timeline(s));
    for (const auto& seen : s.changes())
        EXPECT_FALSE(seen.change.twice);
    EXPECT_GE(s.wholeBitsPerSecond(30s, 120s), 0.8 * 5'000'000);
}

TEST(LinkRate, ABaseBelowTheFloorStaysAndANewSessionStartsAtItsBase) {
    SimulatedSession s({300000, 30}, {.bitRate = 200000});
    s.run(20s);
    for (const auto& seen : s.changes())
        EXPECT_EQ(seen.change.rate.bitRate, 300000);
    s.rule().reset(lan);
    EXPECT_EQ(s.rule().current(), lan);
    EXPECT_FALSE(s.rule().lossesSeen());
    EXPECT_EQ(s.rule().mode(), LinkRate::Mode::climbing);
}

TEST(LinkRate, TheLargestBaseComesDownAndGoesBackWithoutOverflow) {
    // A gigabit, the most DOVREL_BITRATE sets, behind a relay link that backs up.
    test::FakeScheduler clock;
    LinkRate rule(clock);
    rule.reset({1'000'000'000, 60});
    std::size_t queued = 0;
    std::optional<LinkRate::Change> first;
    for (int i = 0; i < 8 && !first; ++i) {
        rule.backlog(queued += std::size_t{1} << 28);
        clock.advance(250ms);
        first = rule.decide();
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, LinkRate::Reason::linkBackedUp);
    EXPECT_EQ(first->rate.bitRate, static_cast<int64_t>(1'000'000'000 * LinkRate::overflowShare));
    for (int i = 0; i < 2400; ++i) {
        rule.backlog(0);
        clock.advance(250ms);
        rule.decide();
    }
    EXPECT_EQ(rule.current().bitRate, 1'000'000'000);
}

// The control connection's estimate as the kernel keeps it: an eighth of the way towards each sample,
// and a count of the segments that came.
struct KernelEstimate {
    std::chrono::microseconds srtt{0};
    uint32_t segmentsIn = 1;
    void acknowledged(std::chrono::microseconds sample) {
        srtt = srtt.count() == 0 ? sample : srtt + (sample - srtt) / 8;
        ++segmentsIn;
    }
    ControlLinkReading reading() const { return {srtt, 0, segmentsIn}; }
};

TEST(LinkSignals, EachAcknowledgementsRoundTripIsReadFromTheEstimateAndAQueueIsJudgedAboveAFloorThatExpires) {
    LinkSignals signals;
    KernelEstimate kernel;
    Instant t{std::chrono::hours(1)};
    // `acks` acknowledgements measuring `rtt` each come between two readings.
    const auto acks = [&](std::chrono::microseconds rtt, int count = 1) {
        for (int i = 0; i < count; ++i)
            kernel.acknowledged(rtt);
        t += 400ms;
        signals.control(t, kernel.reading());
    };
    const auto near = [](std::optional<std::chrono::microseconds> v, std::chrono::microseconds want) {
        return v && std::chrono::abs(*v - want) < 200us;
    };
    // The first reading is the handshake's; no queue is judged before a few round trips of the session.
    acks(20ms);
    for (int i = 0; i < 3; ++i)
        acks(20ms);
    EXPECT_TRUE(near(signals.judged(t), 20ms));
    EXPECT_EQ(signals.look(t, t - 5s).queue, LinkSignals::Queue::unknown);
    for (int i = 0; i < 4; ++i)
        acks(20ms);
    EXPECT_TRUE(near(signals.roundTripFloor(), 20ms));
    // An acknowledgement held back now and then is no queue; several between two readings are read as
    // what they measured, not as one that moved the estimate eight times as far.
    acks(70ms);
    acks(21ms, 3);
    acks(22ms);
    EXPECT_EQ(signals.look(t, t - 5s).queue, LinkSignals::Queue::normal);
    const Instant queueFrom = t;
    acks(150ms, 2);
    acks(160ms);
    acks(170ms, 4);
    EXPECT_TRUE(near(signals.judged(t), 150ms)) << signals.judged(t)->count();
    EXPECT_EQ(signals.look(t, queueFrom).queue, LinkSignals::Queue::growing);
    EXPECT_EQ(signals.look(t, t + 1ms).queue, LinkSignals::Queue::unknown) << "only what came since counts";
    for (const auto rtt : {140ms, 130ms, 120ms})
        acks(rtt);
    EXPECT_EQ(signals.look(t, t - 1s).queue, LinkSignals::Queue::draining);
    // A longer way: nothing near the floor comes any more, and after a while the floor is old.
    while (!signals.floorOld(t))
        acks(90ms);
    EXPECT_GE(t - queueFrom, LinkSignals::floorLife);
    signals.relearnFloor(t - 1s, t);
    EXPECT_TRUE(near(signals.roundTripFloor(), 90ms));
    EXPECT_FALSE(signals.floorOld(t));
    EXPECT_EQ(signals.look(t, t - 1s).queue, LinkSignals::Queue::normal);
    // A shorter way is taken as it shows.
    for (int i = 0; i < 3; ++i)
        acks(10ms);
    EXPECT_TRUE(near(signals.roundTripFloor(), 10ms));
}

TEST(LinkSignals, AClientThatSeesNothingWholeAsksOnceASecondAndThatIsAFullLink) {
    LinkSignals signals;
    Instant t{std::chrono::hours(1)};
    const Instant from = t;
    for (int ms = 0; ms < 5000; ms += 16) {
        signals.picture(t + std::chrono::milliseconds(ms), 12);
        if (ms % 1008 < 16 && ms > 0) signals.ask(t + std::chrono::milliseconds(ms), LinkSignals::Ask::lost);
    }
    t += 5000ms;
    EXPECT_TRUE(signals.look(t, from).frozen);
    EXPECT_TRUE(signals.look(t, from).over());
    // Asks at a pace that follows the gaps whole pictures show are no freeze.
    LinkSignals lossy;
    for (int ms = 0; ms < 4000; ms += 16) {
        lossy.picture(from + std::chrono::milliseconds(ms), 12);
        if (ms % 592 < 16 || ms % 400 < 16) lossy.ask(from + std::chrono::milliseconds(ms), LinkSignals::Ask::lost);
    }
    EXPECT_FALSE(lossy.look(t, from).frozen);
}

TEST(LinkSignals, AsksThatComeAsSoonAsTheClientMayAskAreToldFromThoseBetweenWholePictures) {
    const auto promptWith = [](std::initializer_list<int> gapsMs) {
        LinkSignals signals;
        const Instant from{std::chrono::hours(1)};
        Instant t = from;
        signals.ask(t, LinkSignals::Ask::lost);
        for (const int gap : gapsMs)
            signals.ask(t += std::chrono::milliseconds(gap), LinkSignals::Ask::lost);
        return signals.promptAsks(from, t + 1ms);
    };
    EXPECT_EQ(promptWith({251, 267, 251, 284, 251, 300}), 1.0);
    EXPECT_LT(promptWith({251, 610, 480, 1200, 267, 900}), 0.5);
    EXPECT_EQ(promptWith({1000, 1008, 992}), 0.0);
    EXPECT_EQ(promptWith({}), 0.0);
}

TEST(LinkSignals, AsksRightAfterAPictureTheAgentLeftOutAreItsOwnAndPieceLossIsPerPiece) {
    LinkSignals signals;
    Instant t{std::chrono::hours(1)};
    for (int i = 0; i < 60; ++i)
        signals.picture(t += 16ms, 20);
    // One picture in sixty lost, of twenty pieces each: about one piece in 1200.
    signals.ask(t, LinkSignals::Ask::lost);
    EXPECT_NEAR(signals.pieceLoss(t - 2s, t + 1ms), 1.0 / 1200, 0.0001);
    signals.picture(t += 16ms, 0, true);
    signals.ask(t += 100ms, LinkSignals::Ask::lost);
    signals.ask(t += 100ms, LinkSignals::Ask::still);
    signals.ask(t += 100ms, LinkSignals::Ask::joining);
    EXPECT_EQ(signals.lostAsks(t - 5s, t + 1ms), 1u);
    signals.ask(t += LinkSignals::ownAskWindow, LinkSignals::Ask::lost);
    EXPECT_EQ(signals.lostAsks(t - 5s, t + 1ms), 2u);
}

TEST(LinkRate, TheLargestBaseGoesThroughEveryRuleWithoutOverflow) {
    // A gigabit, the most DOVREL_BITRATE sets: a relay backlog of gigabytes halves it, and with the
    // backlog gone it climbs back; every rate on the way is one a link could carry, never one an
    // overflow made.
    test::FakeScheduler clock;
    LinkRate rule(clock);
    constexpr int64_t base = 1'000'000'000;
    rule.reset({base, 60});
    std::size_t queued = 0;
    std::optional<LinkRate::Change> first;
    std::vector<int64_t> rates;
    for (int i = 0; i < 8; ++i) {
        rule.keyframeAsked(LinkRate::Ask::lost);
        rule.backlog(queued += std::size_t{1} << 28);
        clock.advance(250ms);
        if (auto c = rule.decide()) {
            if (!first) first = c;
            rates.push_back(c->rate.bitRate);
        }
    }
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->lower());
    EXPECT_EQ(first->rate.bitRate, base / 2);
    for (int i = 0; i < 2400; ++i) {
        rule.backlog(0);
        clock.advance(250ms);
        if (auto c = rule.decide()) rates.push_back(c->rate.bitRate);
    }
    for (const int64_t r : rates) {
        EXPECT_GE(r, LinkRate::floorBitRate) << "a rate below the floor";
        EXPECT_LE(r, base) << "a rate above the base";
    }
    EXPECT_EQ(rule.current().bitRate, base);
}
