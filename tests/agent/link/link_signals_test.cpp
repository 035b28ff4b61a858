// What the link rule reads: the round trips of the acknowledgements of the agent's own data, out of the
// kernel's smoothed estimate and its counts (as the kernel keeps them, on a real socket too); the
// client's keyframe asks, however many it sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "agent/link/LinkSignals.h"
#include "agent/link/LossTest.h"
#include "agent/net/KernelTcpInfo.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

namespace {

using microseconds = std::chrono::microseconds;

// The control connection's estimate as the kernel keeps it: an eighth of the way towards the round trip
// of each acknowledgement of new data, and counts of the agent's segments acknowledged and of the
// segments without data that came.
struct KernelEstimate {
    microseconds srtt{20000};
    uint32_t acknowledged = 1, alone = 1;
    // One acknowledgement of `segments` of the agent's, alone or riding on data of the client's.
    void acknowledgement(microseconds rtt, uint32_t segments = 1, bool withData = false) {
        srtt += (rtt - srtt) / 8;
        acknowledged += segments;
        if (!withData) ++alone;
    }
    ControlLinkReading reading() const { return {srtt, 0, acknowledged, alone}; }
};

bool near(std::optional<microseconds> v, microseconds want) { return v && std::chrono::abs(*v - want) < 300us; }

} // namespace

TEST(LinkSignals, RoundTripsComeOnlyFromAcknowledgementsOfTheAgentsOwnData) {
    LinkSignals signals;
    KernelEstimate kernel;
    Instant t{std::chrono::hours(1)};
    const auto read = [&] {
        t += 100ms;
        signals.control(t, kernel.reading());
    };
    read(); // the handshake's: where the counts start, and the floor until the session confirms it
    EXPECT_TRUE(near(signals.roundTrips().floor().value(), 20ms));
    EXPECT_FALSE(signals.roundTrips().floor().confirmed());
    for (int i = 0; i < 3; ++i) {
        kernel.acknowledgement(21ms);
        read();
    }
    EXPECT_TRUE(near(signals.look(t, t - 1s).judged, 21ms));
    const Instant from = t + 1us;
    EXPECT_TRUE(signals.roundTrips().floor().confirmed());
    // The client uploads, types and asks: its data segments come and move nothing.
    for (int i = 0; i < 20; ++i)
        read();
    EXPECT_EQ(signals.look(t, from).roundTrips, 0u);
    // A queue: two of the agent's segments acknowledged by one acknowledgement, one riding on a keyframe
    // ask, then two acknowledged one by one between two readings. Each is read as what it measured.
    kernel.acknowledgement(80ms, 2);
    read();
    kernel.acknowledgement(90ms, 1, true);
    read();
    kernel.acknowledgement(100ms);
    kernel.acknowledgement(100ms);
    read();
    const auto e = signals.look(t, from);
    EXPECT_EQ(e.roundTrips, 3u);
    EXPECT_TRUE(near(e.latest, 100ms)) << e.latest->count();
    EXPECT_TRUE(near(e.judged, 90ms)) << e.judged->count() << ": the least of the last two";
    EXPECT_TRUE(near(signals.roundTrips().floor().value(), 20ms)) << "the handshake's, confirmed, and no queue's";
}

TEST(LinkSignals, TheFloorIsLearntAgainWhenNoRoundTripComesNearItAndFollowsAShorterWayAtOnce) {
    LinkSignals signals;
    KernelEstimate kernel;
    Instant t{std::chrono::hours(1)};
    const auto acknowledged = [&](microseconds rtt) {
        kernel.acknowledgement(rtt);
        t += 500ms;
        signals.control(t, kernel.reading());
    };
    signals.control(t, kernel.reading());
    for (int i = 0; i < 4; ++i)
        acknowledged(20ms);
    EXPECT_FALSE(signals.roundTrips().floor().old(t));
    // A longer way: nothing near the floor comes any more, and after its life it is old.
    const Instant longer = t;
    while (!signals.roundTrips().floor().old(t))
        acknowledged(90ms);
    EXPECT_GE(t - longer, RoundTripFloor::life);
    signals.roundTrips().floor().learn(t, *signals.roundTrips().leastJudged(t - 1s, t));
    EXPECT_TRUE(near(signals.roundTrips().floor().value(), 90ms));
    EXPECT_FALSE(signals.roundTrips().floor().old(t));
    for (int i = 0; i < 3; ++i)
        acknowledged(10ms);
    EXPECT_TRUE(near(signals.roundTrips().floor().value(), 10ms));
}

TEST(LinkSignals, AFloodOfAsksIsKeptToWhatAClientCanAskAndEachLookReadsItOnce) {
    // An authenticated controller may send keyframe asks as fast as it likes: what is kept, and so what
    // each decision reads, is bounded by what a client that asks as the protocol says can ask in the
    // signals' memory.
    LinkSignals signals;
    Instant t{std::chrono::hours(1)};
    for (int i = 0; i < 100000; ++i)
        signals.ask(t += 10us, LinkSignals::Ask::lost);
    EXPECT_LE(signals.asksKept(), LinkSignals::mostAsks);
    EXPECT_EQ(signals.look(t, t - 1s).lostAsks, LinkSignals::mostAsks) << "the newest are what counts";
}

TEST(LinkSignals, AClientThatSeesNothingWholeAsksOnceASecondAndAsksRightAfterAPictureLeftOutAreTheAgentsOwn) {
    LinkSignals signals;
    Instant t{std::chrono::hours(1)};
    for (int ms = 0; ms < 5000; ms += 16) {
        signals.picture(t + std::chrono::milliseconds(ms), 12);
        if (ms % 1008 < 16 && ms > 0) signals.ask(t + std::chrono::milliseconds(ms), LinkSignals::Ask::lost);
    }
    EXPECT_TRUE(signals.look(t + 5s, t).nothingWhole);
    // Asks that follow the gaps whole pictures show come at no pace of their own.
    LinkSignals lossy;
    for (int ms = 0; ms < 4000; ms += 16) {
        lossy.picture(t + std::chrono::milliseconds(ms), 12);
        if (ms % 592 < 16 || ms % 400 < 16) lossy.ask(t + std::chrono::milliseconds(ms), LinkSignals::Ask::lost);
    }
    EXPECT_FALSE(lossy.look(t + 4s, t).nothingWhole);
    LinkSignals pieces;
    pieces.picture(t, 20);
    pieces.picture(t + 1s, 0, true);
    pieces.ask(t + 1100ms, LinkSignals::Ask::lost);
    pieces.ask(t + 1200ms, LinkSignals::Ask::still);
    EXPECT_EQ(pieces.look(t + 1300ms, t).lostAsks, 0u) << "an answer to a picture the agent left out";
}

TEST(LinkSignals, TheAsksOfAClientThatSpacesThemTellTheShareOfPiecesLost) {
    // A client that asks on each broken picture, but no sooner than a quarter second after its last ask:
    // sixty pictures of twenty pieces a second, pieces lost at random. Counted plainly, its asks say a
    // third of a loss of 0.6 % (a broken picture in nine, and most fall in its blind time).
    std::mt19937 random(5);
    for (const double loss : {0.002, 0.006}) {
        SCOPED_TRACE(loss);
        double sum = 0;
        constexpr int runs = 8;
        for (int run = 0; run < runs; ++run) {
            LinkSignals signals;
            const Instant t{std::chrono::hours(1)};
            Instant lastAsk = t - 1s;
            for (int i = 0; i < 60 * 10; ++i) {
                const Instant at = t + std::chrono::microseconds(i * 16667);
                signals.picture(at, 20);
                bool broken = false;
                for (int piece = 0; piece < 20; ++piece)
                    broken |= std::uniform_real_distribution<double>(0, 1)(random) < loss;
                if (broken && at - lastAsk >= 250ms) signals.ask(lastAsk = at, LinkSignals::Ask::lost);
            }
            sum += LossTest::pieceLoss(signals.look(t + 10s, t));
        }
        // The blind time undone overshoots a little as the asks near a client's most.
        EXPECT_NEAR(sum / runs, loss, loss * 0.4);
    }
}

TEST(KernelTcpInfo, ARealSocketsReadingCountsWhatWasAcknowledgedAndAnOlderKernelsLeavesItUnknown) {
    // A loopback connection: the agent's side sends, the other acknowledges.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int agent = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(agent, 0);
    const auto before = readKernelTcpInfo(agent);
    ASSERT_TRUE(before);
    char bytes[100] = {};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(::send(agent, bytes, sizeof bytes, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bytes));
        ASSERT_EQ(::recv(client, bytes, sizeof bytes, MSG_WAITALL), static_cast<ssize_t>(sizeof bytes));
    }
    // The acknowledgements come as the kernel sends them: waited for, not slept for.
    std::optional<ControlLinkReading> after;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!after || after->segmentsAcknowledged < before->segmentsAcknowledged + 5) &&
           std::chrono::steady_clock::now() < deadline) {
        after = readKernelTcpInfo(agent);
        std::this_thread::yield();
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->segmentsAcknowledged, before->segmentsAcknowledged + 5);
    EXPECT_GT(after->smoothedRoundTrip.count(), 0);
    EXPECT_EQ(after->segmentsSentAgain, 0u);
    EXPECT_FALSE(readKernelTcpInfo(-1));
    // A kernel that fills the structure only as far as the segments sent again counts nothing after.
    unsigned char info[512];
    std::memset(info, 0xab, sizeof info);
    const ControlLinkReading shortOne = controlLinkFrom(info, 104);
    EXPECT_GT(shortOne.smoothedRoundTrip.count(), 0);
    EXPECT_EQ(shortOne.segmentsAcknowledged, 0u);
    EXPECT_EQ(shortOne.acknowledgementsIn, 0u);
    ::close(agent);
    ::close(client);
    ::close(server);
}
