// Displays and statistics: the display list, switching displays, DeckStat and the health line once a
// second with their warnings.

#include "PipelineTestSupport.h"
#include "agent/media/pipeline/SessionReports.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

// Takes the newest display-list control message the recorder saw and decodes it. It throws when
// there is none, so a test that expected a list fails instead of comparing against an empty one.
wex::DisplayList lastDisplayList(HostRecorder& rec) {
    const auto lists = rec.controlOf(wex::ControlType::displayList);
    if (lists.empty()) throw std::runtime_error("no display list was sent");
    return wex::DisplayList::decode(lists.back());
}

// Builds a DisplayFlags set from a brace list, so that the expected DisplayInfo values below can
// be written inline.
wex::DisplayFlags flags(std::initializer_list<wex::DisplayFlag> f) {
    wex::DisplayFlags out;
    for (auto x : f)
        out.insert(x);
    return out;
}

} // namespace

// The second monitor is the one marked primary (last field true). The first one, by position, is
// the one streamed and is named "Main display"; the other is named by its number.
TEST(SessionReports, TheDisplayListNumbersTheMonitorsAndMarksTheMainAndTheStreamedOne) {
    PipelineRig rig({{"DP-1", 0, 0, 1920, 1080, false}, {"HDMI-1", 1920, 0, 1280, 1024, true}});
    rig.start();
    rig.pipeline->sendDisplayList();
    const auto list = lastDisplayList(rig.rec);
    ASSERT_EQ(list.displays.size(), 2u);
    // sendDisplayList called with no request gives reqId 0.
    EXPECT_EQ(list.reqId, 0);
    EXPECT_EQ(list.displays[0],
              (wex::DisplayInfo{0, 1920, 1080, 0, 0, flags({wex::DisplayFlag::streaming}), "Main display"}));
    EXPECT_EQ(list.displays[1],
              (wex::DisplayInfo{1, 1280, 1024, 0, 0, flags({wex::DisplayFlag::primary}), "Display 2"}));

    // A lone monitor with no primary mark carries both flags.
    PipelineRig one({{"eDP-1", 0, 0, 2880, 1800, false}});
    one.start();
    one.pipeline->sendDisplayList();
    EXPECT_EQ(lastDisplayList(one.rec).displays[0].flags,
              flags({wex::DisplayFlag::primary, wex::DisplayFlag::streaming}))
        << "without a primary monitor the first one is the main display";
}

TEST(SessionReports, SwitchingDisplaysRebuildsForTheNewSizeAndTellsTheClientAndTheInjector) {
    LogCapture log;
    PipelineRig rig;
    rig.start();
    // Index 0 is already streamed, so no encoder is built and no list is sent.
    rig.pipeline->switchDisplay(0);
    rig.settle();
    EXPECT_EQ(rig.encoders->count(), 1u) << "the display already streamed: nothing happens";
    EXPECT_TRUE(rig.rec.controlOf(wex::ControlType::displayList).empty());

    // The capturer clamps to index 1, the last display, while the log line keeps the asked number
    // 5 together with the size it switched to.
    rig.pipeline->switchDisplay(5); // beyond the list: the last display, logged as asked
    rig.settle();
    EXPECT_TRUE(log.has("• switched to display 5 — 1280×1024"));
    EXPECT_EQ(rig.capturer()->currentIndex(), 1);
    EXPECT_EQ(rig.encoders->last().width, 1280);
    EXPECT_EQ(rig.encoders->last().height, 1024);
    EXPECT_EQ(rig.pipeline->frameWidth(), 1280);
    const auto list = lastDisplayList(rig.rec);
    EXPECT_EQ(list.displays[1].flags, flags({wex::DisplayFlag::streaming}));
    EXPECT_EQ(list.displays[0].flags, flags({wex::DisplayFlag::primary}));
    // The recorder's lock guards areas, which the pipeline fills.
    const std::lock_guard g(rig.rec.lock);
    // One area comes from the start on the first monitor and one from the switch to the monitor at
    // x=1920. The last two numbers equal the size, so each area maps to its own display's full
    // size.
    ASSERT_EQ(rig.rec.areas.size(), 2u);
    EXPECT_EQ(rig.rec.areas[0], (agent::StreamedArea{0, 0, 1920, 1080, 1920, 1080}));
    EXPECT_EQ(rig.rec.areas[1], (agent::StreamedArea{1920, 0, 1280, 1024, 1280, 1024}));
}

TEST(SessionReports, AFailedSwitchIsOnlyLogged) {
    LogCapture log;
    PipelineRig rig;
    rig.start();
    // failStart makes the next capturer start fail. The switch is only logged: no list is sent and
    // the encoder count stays at 1.
    rig.capturer()->failStart = true;
    rig.pipeline->switchDisplay(1);
    rig.settle();
    EXPECT_TRUE(log.has("• display switch failed: capture: no display found"));
    EXPECT_TRUE(rig.rec.controlOf(wex::ControlType::displayList).empty());
    EXPECT_EQ(rig.encoders->count(), 1u);
}

TEST(SessionReports, ASessionGetsItsDisplayListAtOnceAndDeckStatWithTheHealthLineEverySecond) {
    LogCapture log;
    PipelineRig rig;
    rig.start();
    SessionPair sessions;
    UdpSink sink;
    // A target and streaming=true give the reports a session to send DeckStat to and a reason to
    // count the video that leaves.
    rig.rec.setTarget(sessions.agent, sink.sender());
    rig.rec.streaming = true;
    // The display list goes out at once, as the check before any time passes shows.
    rig.pipeline->startSessionReports();
    EXPECT_EQ(rig.rec.controlOf(wex::ControlType::displayList).size(), 1u);

    // 999 ms is just short of the first one-second tick, so there is no DeckStat yet.
    rig.advance(999ms, stillScreen(rig));
    EXPECT_TRUE(rig.rec.controlOf(wex::ControlType::deckStat).empty());
    // Another 2001 ms brings the clock to 3000 ms. The ticks at 1 s, 2 s and 3 s give three
    // DeckStats and three health lines.
    rig.advance(2001ms, [&] {
        rig.capturer()->deliver(rig.clock.now());
        rig.capturer()->audio(std::vector<int16_t>(512, 300));
    });
    const auto stats = rig.rec.controlOf(wex::ControlType::deckStat);
    ASSERT_EQ(stats.size(), 3u);
    const auto stat = wex::DeckStat::decode(stats[0]);
    EXPECT_EQ(stat.reqId, 0);
    EXPECT_EQ(stat.cpu, 37);
    EXPECT_EQ(stat.ram, 61);
    EXPECT_EQ(stat.battery, -1);
    EXPECT_EQ(stat.flags, 1);
    EXPECT_EQ(log.count("[health] "), 3u);
    // Each second: one picture captured and encoded, one piece of 12 + 8 + 26 + 16 bytes, one buffer.
    EXPECT_TRUE(log.has("[health] cap=1/s enc=1/s out=1f 0kB via lan  | audio buf=1 sent=1\n")) << log.text();
    {
        const std::lock_guard g(rig.rec.lock);
        ASSERT_FALSE(rig.rec.videoReports.empty());
        // The last video report pairs the same per-second count as the health line with the path
        // label "lan".
        EXPECT_EQ(rig.rec.videoReports.back(), (std::pair<int, std::string>{1, "lan"}));
    }

    // After stopping, five more seconds add no DeckStat, and the last video report is reset to {0,
    // "idle"}.
    rig.pipeline->stopSessionReports();
    rig.advance(5s);
    EXPECT_EQ(rig.rec.controlOf(wex::ControlType::deckStat).size(), 3u);
    const std::lock_guard g(rig.rec.lock);
    EXPECT_EQ(rig.rec.videoReports.back(), (std::pair<int, std::string>{0, "idle"}))
        << "the window drops the figures of a session that is over at once";
}

TEST(SessionReports, WarningsForMissingVideoEverySecondAndForMissingAudioEveryFiveMinutes) {
    LogCapture log;
    PipelineRig rig;
    rig.start();
    // Streaming, but no picture is ever delivered and no target is set. Each tick therefore warns
    // of zero video with the path "lan(NO VIDEO CONN)".
    rig.rec.streaming = true;
    rig.pipeline->startSessionReports();
    rig.advance(3s);
    EXPECT_EQ(log.count("⚠︎ streaming but ZERO video frames left the agent this second (cap=0/s enc=0/s "
                        "path=lan(NO VIDEO CONN)) — the controller will show black"),
              3u);
    const std::string noAudio = "⚠︎ no system audio is being captured — PulseAudio is not delivering it. The "
                                "screen is unaffected. (Repeated at most every 5 minutes.)";
    EXPECT_EQ(log.count(noAudio), 1u);
    // 3 s + 297 s puts the clock at 300 s, only 299 s after the first warning at 1 s. One more
    // second reaches 301 s, which is 300 s after it.
    rig.advance(297s); // the first came at the first tick, 1 s in
    EXPECT_EQ(log.count(noAudio), 1u);
    rig.advance(1s);
    EXPECT_EQ(log.count(noAudio), 2u) << "300 s after the first";

    // With nobody streaming, the per-second video warning stops.
    rig.rec.streaming = false;
    const std::size_t warned = log.count("ZERO video");
    rig.advance(3s);
    EXPECT_EQ(log.count("ZERO video"), warned) << "nobody watches: nothing is missing";
}

TEST(SessionReports, TheHealthLineNamesDroppedPiecesAndThePath) {
    // Worked example: 1536000 bytes / 1024 = 1500 kB. The earlier 62-byte second shows as 0kB, so
    // the division truncates. Any nonzero dropped count appends DROPPED and its reason.
    agent::Diag::Tick t{60, 59, 1200, 1536000, 4, 187, 95744, 187};
    EXPECT_EQ(agent::healthLine(t, "lan"), "[health] cap=60/s enc=59/s out=1200f 1500kB via lan  | audio buf=187 "
                                           "sent=187  DROPPED=4 (no connection to send on)");
    t.dropped = 0;
    EXPECT_EQ(agent::healthLine(t, "relay"),
              "[health] cap=60/s enc=59/s out=1200f 1500kB via relay  | audio buf=187 sent=187");
    SessionPair s;
    // With no relay, a sender gives "lan" and a null one gives "NO VIDEO CONN". With the relay, a
    // null target or a closed queue reads "DOWN" and an open queue reads "relay".
    agent::SendTarget lan{s.agent, 1, false, UdpSink().sender()};
    agent::SendTarget noRoute{s.agent, 1, false, nullptr};
    agent::SendTarget relayDown{s.agent, 1, true, nullptr};
    qtApp();
    SerialQueue owner("test.net");
    // A sink that accepts every write; only whether the queue is open or closed matters to the
    // label.
    auto queue = std::make_shared<agent::TransportMediaQueue>(
        owner, agent::TransportMediaQueue::Sink{[](wex::ByteView) { return true; }, [] {}, [] { return 0u; }}, [] {},
        nullptr);
    agent::SendTarget relay{s.agent, 1, true, queue};
    EXPECT_EQ(agent::videoPathLabel(&lan), "lan");
    EXPECT_EQ(agent::videoPathLabel(&noRoute), "lan(NO VIDEO CONN)");
    EXPECT_EQ(agent::videoPathLabel(&relay), "relay");
    EXPECT_EQ(agent::videoPathLabel(&relayDown), "relay(DOWN)");
    // The close runs on the owner queue through sync, so it has finished before the next label is
    // read.
    owner.sync([&] { queue->close(); });
    EXPECT_EQ(agent::videoPathLabel(&relay), "relay(DOWN)") << "the session on the link is over";
    EXPECT_EQ(agent::videoPathLabel(nullptr), "lan(NO VIDEO CONN)");
}
