// The rule the agent follows the link by, on a fake clock, against a simulated link as real ones are:
// a way with a round trip of its own and jitter, a controller that asks only for gaps and acknowledges
// as Linux does by itself, and DovrelController, which acknowledges at once and asks on every broken
// picture; a busy screen, a terminal whose picture rate varies between 30 and 45 a second, a slideshow
// of five pictures a second, a blinking cursor. What is asserted is what a user gets, over a few seeds:
// the share of the link in whole pictures, the time above a link that got slower, how soon a faster one
// is found, what another flow keeps, the queue a deep buffer holds. The simulated encoder's pictures
// vary more than a real one's, and whole pictures are counted without the pieces' headers: the shares
// here run about a tenth below what the kernel bench (bench/slow_link_bench --kernel) measures for the
// same rule.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "SimulatedLink.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace dovrel::test;
using namespace std::chrono_literals;

namespace {

const SendRate lan{12000000, 60};
constexpr uint32_t seeds[] = {3, 7, 11};

// A home link: a 20 ms way behind the router, a few ms of jitter.
LinkConditions home(int64_t bitRate, bool dovrel, Screen screen = busyScreen) {
    return {.bitRate = bitRate, .dovrelController = dovrel, .roundTrip = 20ms, .jitter = 4ms, .screen = screen};
}

std::string timeline(const SimulatedSession& s) {
    std::string out;
    for (const auto& seen : s.changes())
        out += std::to_string(std::chrono::duration<double>(seen.at - s.start()).count()) + " s " +
               seen.change.logLine() + "\n";
    return out;
}

std::string caseName(bool dovrel, const Screen& screen) {
    const char* kind = screen.small                    ? ", a blinking cursor"
                       : screen.varies > 0             ? ", a terminal"
                       : screen.picturesPerSecond < 10 ? ", a slideshow"
                                                       : ", a busy screen";
    return std::string(dovrel ? "DovrelController" : "a plain controller") + kind;
}

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// The mean over the seeds of what `figure` makes of a session that `run` ran; over `sessions` seeds from
// the first, where a session now and then goes far astray and three would say more of chance than of the rule.
double meanOverSeeds(const std::function<double(uint32_t)>& figure, uint32_t sessions = 0) {
    std::vector<uint32_t> chosen(std::begin(seeds), std::end(seeds));
    if (sessions) {
        chosen.resize(sessions);
        std::iota(chosen.begin(), chosen.end(), 1u);
    }
    double sum = 0;
    for (const uint32_t seed : chosen)
        sum += figure(seed);
    return sum / static_cast<double>(chosen.size());
}

// How long after `from` the pictures first brought `share` of `link` over a second (`limit` if never).
double secondsUntil(const SimulatedSession& s, double share, int64_t link, Duration from, Duration limit) {
    for (Duration t = from + 1s; t <= from + limit; t += 250ms)
        if (s.wholeBitsPerSecond(t - 1s, t) >= share * static_cast<double>(link)) return seconds(t - from);
    return seconds(limit);
}

} // namespace

TEST(LinkRate, ALinkThatStepsDownAndUpIsFollowedBothWays) {
    // A slideshow's five pictures a second leave no room for copies to fill: its own pictures probe, each
    // judged on a handful of pictures whose sizes vary by half, so more of them fail and it is found later.
    for (const bool dovrel : {false, true})
        for (const Screen& screen : {busyScreen, terminalScreen, slideshow}) {
            double shares[3] = {}, above = 0, freeze = 0, back = 0;
            for (uint32_t seed = 1; seed <= 12; ++seed) {
                SimulatedSession s(lan, home(10'000'000, dovrel, screen), seed);
                s.run(40s);
                s.setLink(home(3'000'000, dovrel, screen));
                s.run(40s);
                s.setLink(home(10'000'000, dovrel, screen));
                s.run(40s);
                SCOPED_TRACE(timeline(s));
                shares[0] += s.wholeBitsPerSecond(20s, 40s) / 10e6;
                shares[1] += s.wholeBitsPerSecond(60s, 80s) / 3e6;
                shares[2] += s.wholeBitsPerSecond(100s, 120s) / 10e6;
                above += s.secondsAbove(3'000'000, 40s, 45s);
                freeze += seconds(s.longestFreeze(40s, 45s));
                back += secondsUntil(s, 0.8, 10'000'000, 80s, 40s);
                EXPECT_LE(s.secondsAbove(3'000'000, 40s, 45s), 4) << "seed " << seed;
            }
            SCOPED_TRACE(caseName(dovrel, screen));
            const double n = 12;
            for (const double share : shares)
                EXPECT_GE(share / n, 0.55) << "of each step's link, from 20 s after it";
            // A slideshow's next picture may be a fifth of a second away, and a lowering waits for it.
            EXPECT_LE(above / n, screen.picturesPerSecond < 10 ? 2.5 : 2) << "seconds above the slower link";
            EXPECT_LE(freeze / n, 2.5) << "seconds without a whole picture as the link got slower";
            EXPECT_LE(back / n, screen.picturesPerSecond < 10 ? 25 : 20) << "seconds until 80 % of the faster link";
        }
}

TEST(LinkRate, ASteadyLinkIsFilledAndASessionBehindASlowerOneComesDownFirst) {
    for (const bool dovrel : {false, true})
        for (const int64_t link : {3'000'000, 10'000'000}) {
            SCOPED_TRACE(caseName(dovrel, busyScreen) + ", " + std::to_string(link));
            const auto share = [&](uint32_t seed) {
                SimulatedSession s(lan, home(link, dovrel), seed);
                s.run(90s);
                return s.wholeBitsPerSecond(30s, 90s) / static_cast<double>(link);
            };
            EXPECT_GE(meanOverSeeds(share), 0.65);
            // The session starts at the full budget: the link is a step down from its first moment.
            const auto above = [&](uint32_t seed) {
                SimulatedSession s(lan, home(link, dovrel), seed);
                s.run(10s);
                return static_cast<double>(s.secondsAbove(link, 0s, 10s));
            };
            EXPECT_LE(meanOverSeeds(above), link < 10'000'000 ? 5 : 3);
        }
}

TEST(LinkRate, ADeepBufferIsKeptShort) {
    // 400 ms of buffer behind 5 Mbit/s: a rule that waited for losses would fill it, and one that took
    // each queue there for the top of a router's buffer would halve the rate for it.
    for (const bool dovrel : {false, true})
        for (const Screen& screen : {busyScreen, terminalScreen}) {
            SCOPED_TRACE(caseName(dovrel, screen));
            LinkConditions deep = home(5'000'000, dovrel, screen);
            deep.queue = 400ms;
            double queue = 0, share = 0;
            for (const uint32_t seed : seeds) {
                SimulatedSession s(lan, deep, seed);
                s.run(60s);
                SCOPED_TRACE(timeline(s));
                queue += seconds(s.medianQueue(10s, 60s));
                share += s.wholeBitsPerSecond(20s, 60s) / 5e6;
            }
            EXPECT_LE(queue / std::size(seeds), 0.03);
            EXPECT_GE(share / std::size(seeds), 0.75);
        }
}

TEST(LinkRate, BesideABulkUploadNeitherStarvesAndThePictureTakesTheLinkBack) {
    for (const bool dovrel : {false, true}) {
        SCOPED_TRACE(caseName(dovrel, busyScreen));
        double picture = 0, upload = 0, back = 0;
        for (const uint32_t seed : seeds) {
            SimulatedSession s(lan, home(10'000'000, dovrel), seed);
            s.run(20s);
            LinkConditions shared = home(10'000'000, dovrel);
            shared.competingFlow = true;
            s.setLink(shared);
            s.run(40s);
            s.setLink(home(10'000'000, dovrel));
            s.run(30s);
            SCOPED_TRACE(timeline(s));
            picture += s.wholeBitsPerSecond(30s, 60s) / 10e6;
            upload += s.flowBitsPerSecond(30s, 60s) / 10e6;
            back += secondsUntil(s, 0.8, 10'000'000, 60s, 30s);
        }
        const double n = std::size(seeds);
        // The simulated upload halves its window once a round trip, harder on the picture than a real
        // one (the kernel bench measures that): the picture keeps a fifth at least here.
        EXPECT_GE(picture / n, 0.2);
        EXPECT_GE(upload / n, 1.0 / 3);
        EXPECT_LE(back / n, 20);
    }
}

TEST(LinkRate, ALinkThatLosesAtRandomIsNotTakenForItsLoadAndGetsEachPieceTwice) {
    // A fast link: whole pictures a second from the 10th. At 5 % a client asks about as often as it may at
    // any rate a loss test tries, down to the floor: the losses stay untold, and copies must not wait for
    // a rate where they are told. Behind 3 or 5 Mbit/s a test at half the rate sees a handful of asks
    // either way (read as load, the rate stayed halved and every probe failed on the link's own losses):
    // the share of the link in whole pictures from the 30th, where each piece twice takes half of it.
    struct Case {
        int64_t link; // 0: the local network
        double loss, least;
    };
    for (const bool dovrel : {false, true})
        for (const Case c : {Case{0, 0.005, 50},
                             {0, 0.01, 50},
                             {0, 0.02, 50},
                             {0, 0.05, 35},
                             {3'000'000, 0.005, 0.38},
                             {5'000'000, 0.005, 0.38}}) {
            SCOPED_TRACE(caseName(dovrel, busyScreen) + ", " + std::to_string(c.link) + ", " + std::to_string(c.loss));
            LinkConditions lossy = c.link ? home(c.link, dovrel)
                                          : LinkConditions{.dovrelController = dovrel, .roundTrip = 5ms, .jitter = 2ms};
            lossy.randomLoss = c.loss;
            const auto figure = [&](uint32_t seed) {
                SimulatedSession s(lan, lossy, seed);
                s.run(c.link ? 90s : 40s);
                SCOPED_TRACE(timeline(s));
                if (!c.link) {
                    EXPECT_TRUE(s.rule().copies().everyPiece);
                    return s.wholePerSecond(10s, 40s);
                }
                return s.wholeBitsPerSecond(30s, 90s) / static_cast<double>(c.link);
            };
            // Behind a slower link about one session in sixteen, with either controller, loses keyframe after
            // keyframe to the random losses, comes down to the floor and takes a minute to climb back.
            EXPECT_GE(meanOverSeeds(figure, c.link ? 12 : 0), c.least);
        }
}

TEST(LinkRate, WhereOnlyTheVideoQueuesLossesThatFallWithTheRateKeepItDown) {
    // A router that queues each flow apart: the control connection shows nothing of the video's queue.
    for (const bool dovrel : {false, true})
        for (const int64_t link : {1'000'000, 3'000'000}) {
            SCOPED_TRACE(caseName(dovrel, busyScreen) + ", " + std::to_string(link));
            LinkConditions apart = home(link, dovrel);
            apart.controlApart = true;
            const auto share = [&](uint32_t seed, bool ends) {
                SimulatedSession s(lan, apart, seed);
                s.run(60s);
                SCOPED_TRACE(timeline(s));
                if (ends) {
                    EXPECT_FALSE(s.rule().copies().everyPiece) << "losses of load taken for the link's own";
                    EXPECT_LT(s.rule().current().bitRate, link * 11 / 10);
                }
                return s.wholeBitsPerSecond(20s, 60s) / static_cast<double>(link);
            };
            // Blind to the video's queue, the rule learns the link from losses alone, which a probe's copies
            // hide: it tests them at half the rate now and then.
            EXPECT_GE(meanOverSeeds([&](uint32_t seed) { return share(seed, true); }), 0.4);
            // Half the rate can land on the link itself, where losses of load go on, thinner: read as the
            // link's own, they must not send the rate back above it. No session of many falls so far.
            for (uint32_t seed = 20; seed < 44; ++seed)
                EXPECT_GE(share(seed, false), 0.25) << "seed " << seed;
        }
}

TEST(LinkRate, AQuietScreenNeverHoldsTheRateDown) {
    // A busy screen finds a 10 Mbit/s link, then only a cursor blinks for half a minute (the link as it
    // was, or slower), then the screen is busy again on the fast link: nothing but the cursor's pictures
    // and its keyframes went meanwhile (no probe's copies or steps, which a cursor's pictures cannot fill),
    // nothing above the slower link, and the rate the screen gets is what the link carries: at once where
    // it stayed as it was, and as after a step up where a keyframe lost behind the slower link told of it.
    for (const bool dovrel : {false, true})
        for (const int64_t quiet : {10'000'000, 2'000'000}) {
            SCOPED_TRACE(caseName(dovrel, busyScreen) + ", " + std::to_string(quiet));
            const auto figure = [&](uint32_t seed) {
                SimulatedSession s(lan, home(10'000'000, dovrel), seed);
                s.run(30s);
                const int64_t before = s.rule().current().bitRate;
                s.setLink(home(quiet, dovrel, blinkingCursor));
                s.run(30s);
                SCOPED_TRACE(timeline(s));
                // Behind the slower link a probe under way as it slowed may find that out, and rightly.
                if (quiet == 10'000'000) {
                    EXPECT_GE(s.rule().current().bitRate, before) << "lowered while nothing moved";
                }
                EXPECT_LT(s.sentBits(31s, 60s), 0.1 * 10e6);
                EXPECT_EQ(s.secondsAbove(quiet, 31s, 60s), 0);
                s.setLink(home(10'000'000, dovrel));
                s.run(20s);
                return quiet == 10'000'000 ? s.wholeBitsPerSecond(61s, 70s) / 10e6
                                           : secondsUntil(s, 0.8, 10'000'000, 60s, 20s);
            };
            if (quiet == 10'000'000)
                EXPECT_GE(meanOverSeeds(figure), 0.55);
            else
                EXPECT_LE(meanOverSeeds(figure), 20) << "seconds until 80 % of the faster link";
        }
}

TEST(LinkRate, AStillScreenBehindALinkThatGotSlowerComesThroughCleanSoon) {
    // Only a cursor blinks; the link steps down from 10 to 3 Mbit/s, and the encoder's periodic keyframe
    // comes behind it, bigger than the slower link's buffer takes at the rate the agent had. Each answer
    // to an ask is such a keyframe again: only a rate that brings its pace near the link gets one through.
    // The losses stay as thick at half the rate, which the cursor's pictures never fill; read as the
    // link's own, each piece went twice, and no clean picture came for a quarter of a minute.
    for (const bool dovrel : {false, true}) {
        SCOPED_TRACE(caseName(dovrel, blinkingCursor));
        const auto unclean = [&](uint32_t seed) {
            SimulatedSession s(lan, home(10'000'000, dovrel, blinkingCursor), seed);
            s.run(50s);
            s.setLink(home(3'000'000, dovrel, blinkingCursor));
            s.run(40s);
            SCOPED_TRACE(timeline(s));
            EXPECT_EQ(s.secondsAbove(3'000'000, 50s, 90s), 0);
            EXPECT_FALSE(s.rule().copies().everyPiece) << "losses of load taken for the link's own";
            return seconds(s.longestUnclean(50s, 90s));
        };
        EXPECT_LE(meanOverSeeds(unclean, 12), 8) << "seconds without a clean picture";
    }
}

TEST(LinkRate, AStillScreenOnALinkThatLosesAtRandomGetsTheFullRateSoonOnceItMoves) {
    // What a still screen's keyframes tell of a link is too little to tell random losses from bursts that
    // do not fit: the rate may come down while it stands still. The screen moves after a minute, on a fast
    // link that loses 2 or 5 % of its packets: the losses persist at whatever rate was left, even the
    // lowest, and copies from the rate they were first seen at bring the full rate back.
    for (const bool dovrel : {false, true})
        for (const double loss : {0.02, 0.05}) {
            SCOPED_TRACE(caseName(dovrel, blinkingCursor) + ", " + std::to_string(loss));
            const auto back = [&](uint32_t seed) {
                LinkConditions lossy{
                    .dovrelController = dovrel, .roundTrip = 5ms, .jitter = 2ms, .screen = blinkingCursor};
                lossy.randomLoss = loss;
                SimulatedSession s(lan, lossy, seed);
                s.run(60s);
                lossy.screen = busyScreen;
                s.setLink(lossy);
                double waited = 0;
                for (; waited < 60 && s.rule().current().bitRate < 6'000'000; waited += 0.5)
                    s.run(500ms);
                SCOPED_TRACE(timeline(s));
                return waited;
            };
            EXPECT_LE(meanOverSeeds(back, 24), loss < 0.05 ? 8 : 15) << "seconds until 6 Mbit/s";
        }
}

TEST(LinkRate, WhereNoPieceCanGoTwiceProbesAreStepsOfTheRate) {
    LinkConditions relay = home(5'000'000, false);
    relay.noCopies = true;
    SimulatedSession s(lan, relay);
    s.run(90s);
    SCOPED_TRACE(timeline(s));
    for (const auto& seen : s.changes())
        EXPECT_FALSE(seen.change.copies.everyPiece);
    EXPECT_GE(s.wholeBitsPerSecond(30s, 90s), 0.7 * 5'000'000);
}

TEST(LinkRate, AWayThatGetsLongerMidSessionDoesNotPinTheRateLow) {
    // A route change: the round trip steps up by 80 ms, later back. No queue of the agent's grew.
    for (const bool dovrel : {false, true}) {
        SimulatedSession s(lan, home(5'000'000, dovrel));
        s.run(40s);
        LinkConditions longer = home(5'000'000, dovrel);
        longer.roundTrip = 100ms;
        s.setLink(longer);
        s.run(40s);
        s.setLink(home(5'000'000, dovrel));
        s.run(30s);
        SCOPED_TRACE(timeline(s));
        EXPECT_GE(s.wholeBitsPerSecond(60s, 80s), 0.45 * 5'000'000);
        EXPECT_GE(s.wholeBitsPerSecond(90s, 110s), 0.45 * 5'000'000);
    }
}

TEST(LinkRate, ANewSessionStartsAtItsBaseAndABaseBelowTheFloorStays) {
    SimulatedSession s({300000, 30}, {.bitRate = 200000});
    s.run(20s);
    for (const auto& seen : s.changes())
        EXPECT_EQ(seen.change.rate.bitRate, 300000) << seen.change.logLine();
    s.rule().reset(lan);
    EXPECT_EQ(s.rule().current(), lan);
    EXPECT_FALSE(s.rule().lossesSeen());
    EXPECT_EQ(s.rule().phase(), LinkRate::Phase::steady);
}

TEST(LinkRate, TheLargestBaseComesDownAndGoesBackWithoutOverflow) {
    // A gigabit, the most DOVREL_BITRATE sets, behind a relay link that backs up for two seconds. The rule
    // clamps every rate it enters, so an overflow of its arithmetic would show as a rate at the floor or at
    // the base: the first lowering lands well between them, and the rate climbs back to the base.
    test::FakeScheduler clock;
    LinkRate rule(clock);
    constexpr int64_t base = 1'000'000'000;
    rule.reset({base, 60});
    rule.copiesPossible(false);
    std::size_t queued = 0;
    std::optional<int64_t> firstLowered;
    for (int i = 0; i < 2400; ++i) {
        rule.backlog(i < 8 ? queued += std::size_t{1} << 28 : 0);
        // A quarter of a second's pictures at the rate.
        rule.picture(1000, false, static_cast<std::size_t>(rule.current().bitRate / 8 / 4));
        clock.advance(250ms);
        if (const auto c = rule.decide(); c && c->lower() && !firstLowered) firstLowered = c->rate.bitRate;
    }
    ASSERT_TRUE(firstLowered) << "a link that backs up lowers the rate";
    EXPECT_LT(*firstLowered, base / 2);
    EXPECT_GT(*firstLowered, base / 10);
    EXPECT_EQ(rule.current().bitRate, base);
}
