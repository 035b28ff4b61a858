// The real DovrelAgent recording a tone from a private PulseAudio server while it streams a moving desktop
// (a private Xvfb) to the real client through the in-process shaper. As the link slows to 1 Mbit/s the
// agent sends its sound at lower rates and on one channel, and a session on a fast link gets 48 kHz
// stereo: the client's player receives each format as it comes, plays them all into the one output it
// opened, and the tone arrives in each at its frequency and level. While nothing plays, the agent sends
// no sound at all, and a tone that starts again is heard again in the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>

#include "../client/ClientTestSupport.h"
#include "AgentUnderTest.h"
#include "BusyPainter.h"
#include "FreeUdpPort.h"
#include "LinkShaper.h"
#include "PulseAudioServer.h"
#include "ToneMeasure.h"
#include "TonePlayer.h"
#include "XvfbServer.h"
#include "controller/client/video/VideoSurface.h"

using namespace dovrel;
using namespace dovrel::controller;
using namespace dovrel::controller::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double toneHz = 440, toneLevel = 0.5;
constexpr AudioFormat full{48000, 2};

// What the client's player wrote to the sound system, stamped as it came.
struct HeardSound {
    struct Output final : AudioOutput {
        explicit Output(HeardSound& h) : heard(h) {}
        void write(std::span<const int16_t> samples) override {
            const std::lock_guard g(heard.lock);
            heard.writes.push_back({Clock::now(), std::vector<int16_t>(samples.begin(), samples.end())});
        }
        std::chrono::milliseconds buffered() const override { return {}; }
        bool failed() const override { return false; }
        HeardSound& heard;
    };
    AudioOutputFactory factory() {
        return [this](const AudioFormat& format, std::string&) -> std::unique_ptr<AudioOutput> {
            const std::lock_guard g(lock);
            opened.push_back(format);
            return std::make_unique<Output>(*this);
        };
    }
    std::vector<int16_t> all() { return between(Clock::time_point::min(), Clock::time_point::max()); }
    // The samples written within [from, to].
    std::vector<int16_t> between(Clock::time_point from, Clock::time_point to) {
        const std::lock_guard g(lock);
        std::vector<int16_t> out;
        for (const auto& [at, samples] : writes)
            if (at >= from && at <= to) out.insert(out.end(), samples.begin(), samples.end());
        return out;
    }

    std::mutex lock;
    std::vector<AudioFormat> opened;
    std::vector<std::pair<Clock::time_point, std::vector<int16_t>>> writes;
};

// The formats the player received, as the test saw them follow one another.
struct FormatWatch {
    struct Run {
        AudioFormat format;
        Clock::time_point first, last;
    };
    const AudioPlayer& player;
    std::vector<Run> runs;

    void look() {
        const auto format = player.incoming();
        if (!format) return;
        const auto now = Clock::now();
        if (runs.empty() || runs.back().format != *format)
            runs.push_back({*format, now, now});
        else
            runs.back().last = now;
    }
    // Waits until the player has received a format that `which` takes for `d` on end.
    template <class Which> bool waitFor(Which which, Clock::duration d, std::chrono::milliseconds limit) {
        return waitUntil(
            [&] {
                look();
                return !runs.empty() && which(runs.back().format) && runs.back().last - runs.back().first >= d;
            },
            limit);
    }
    std::string text() const {
        std::ostringstream out;
        for (const Run& r : runs)
            out << r.format.sampleRate << "/" << int(r.format.channels) << " for "
                << std::chrono::duration_cast<std::chrono::milliseconds>(r.last - r.first).count() << " ms; ";
        return out.str();
    }
};

// The lines of the agent's log that hold `mark`, or (`holding` false) those that do not.
std::string logLines(const AgentUnderTest& agent, std::string_view mark, bool holding = true) {
    std::istringstream in(agent.log());
    std::string out, line;
    while (std::getline(in, line))
        if ((line.find(mark) != std::string::npos) == holding) out += line + "\n";
    return out;
}

// The agent's changes of rate, out of its log.
std::string rateLines(const AgentUnderTest& agent) { return logLines(agent, "• link: "); }

// Seconds of the session in which the agent captured sound and sent none of it, from `from` characters of
// its log on.
std::ptrdiff_t silentSeconds(const AgentUnderTest& agent, std::size_t from) {
    static const std::regex silent(R"(audio buf=[1-9]\d* sent=0\b)");
    const std::string log = agent.log().substr(from);
    return std::distance(std::sregex_iterator(log.begin(), log.end(), silent), std::sregex_iterator());
}

// The agent's log without its once-a-second health lines, and the sound server's: why sound stopped coming.
std::string soundNotes(const AgentUnderTest& agent, const dovrel::test::PulseAudioServer& pulse) {
    return logLines(agent, "[health]", false) + "-- the sound server:\n" + dovrel::test::lastLines(pulse.log(), 60);
}

// Sessions the agent saw end with the controller's connection.
std::size_t sessionsLetGo(const AgentUnderTest& agent) {
    const std::string log = agent.log();
    std::size_t n = 0;
    for (std::size_t at = log.find("client gone"); at != std::string::npos; at = log.find("client gone", at + 1))
        ++n;
    return n;
}

} // namespace

TEST(LinkSound, AsTheLinkSlowsTheToneArrivesInEachFormatTheAgentSendsAndAtFullQualityOnceItIsFast) {
    app();
    dovrel::test::PulseAudioServer pulse;
    if (!pulse.available()) GTEST_SKIP() << pulse.failure();
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    dovrel::test::TonePlayer tone(pulse.server(), {toneHz, toneLevel});
    ASSERT_TRUE(tone.playing()) << tone.failure();
    dovrel::test::XvfbServer x(1280, 720);
    if (!x.available()) GTEST_SKIP() << x.failure();
    ASSERT_TRUE(x.running()) << x.failure();
    // A screen that keeps moving, but not more than a slow link carries once the agent has come down.
    dovrel::test::BusyPainter painter(x.display(), 40);

    HeardSound heard; // outlives the client, whose sound thread writes into it
    ClientFixture f;
    f.config.videoPort = dovrel::test::freeUdpPort();
    f.config.audioOutputs = heard.factory();
    dovrel::test::LinkShaper shaper(f.config.videoPort);
    AgentUnderTest agent;
    const wex::Bytes key = f.keyTrusting(agent.publicKey(), agent.room());
    std::string why;
    // A budget of 3 Mbit/s, at which the sound is 48 kHz stereo: the agent comes down to 0.75 Mbit/s
    // within seconds. Its sound server is this test's (PULSE_SERVER).
    ASSERT_TRUE(agent.start(DOVREL_AGENT_BINARY, key, shaper.port(),
                            {{"DISPLAY", x.display()}, {"DOVREL_H264", "1"}, {"DOVREL_BITRATE", "3000000"}}, why))
        << why;
    f.config.inputPort = agent.inputPort();
    WEXClient& c = f.make();
    c.attachVideoSurface(std::make_shared<VideoSurface>());
    const auto session = [&] {
        c.connectToHost(QString("127.0.0.1:%1").arg(agent.controlPort()));
        return f.waitPhase(PhaseKind::connected, 15s);
    };
    ASSERT_TRUE(session()) << f.message() << " / " << f.status() << "\n" << agent.tail(30);
    const AudioThread* sound = nullptr;
    c.runOnClientThread([&](ClientCore& core) { sound = &core.audioPlayer(); });
    FormatWatch watch{sound->player(), {}};
    const auto isFull = [](AudioFormat format) { return format == full; };

    ASSERT_TRUE(watch.waitFor(isFull, 1500ms, 20s)) << watch.text() << "\n" << rateLines(agent);
    const auto shapedAt = Clock::now();
    shaper.setRate(1'000'000);
    // Down, through whichever formats the link rule's steps pass, to 8 kHz mono (0.75 Mbit/s and below),
    // and held there.
    ASSERT_TRUE(watch.waitFor(
        [](AudioFormat format) {
            return format == AudioFormat{8000, 1};
        },
        3s, 60s))
        << watch.text() << "\n"
        << rateLines(agent);
    // One output all along: no change of format reopened it.
    EXPECT_EQ(heard.opened, (std::vector<AudioFormat>{full}));
    const std::size_t goneBefore = sessionsLetGo(agent);
    c.disconnectSession();
    ASSERT_TRUE(f.waitPhase(PhaseKind::disconnected, 10s));
    // The agent refuses a second controller while a session stands: it has let this one go first.
    ASSERT_TRUE(waitUntil([&] { return sessionsLetGo(agent) > goneBefore; }, 10s)) << agent.tail(20);

    // A session on a fast link begins at the full budget: 48 kHz stereo again.
    shaper.setRate(0);
    const auto fastAt = Clock::now();
    ASSERT_TRUE(session()) << f.message() << " / " << f.status();
    ASSERT_TRUE(watch.waitFor(isFull, 1500ms, 20s)) << watch.text() << "\n" << rateLines(agent);
    c.disconnectSession();
    // Every frame that came before the end played before anything is measured.
    ASSERT_TRUE(f.waitPhase(PhaseKind::disconnected, 10s));
    ASSERT_TRUE(sound->waitIdle(5s));

    // The formats in the order the player received them: 48 kHz stereo; then, behind the slow link, lower
    // ones on one channel (below 3 Mbit/s no stereo rate fits in a quarter of the link), whichever the rule's
    // rates passed through on the way down (it may step past any of them), ending at 8 kHz mono; then
    // 48 kHz stereo again.
    std::vector<AudioFormat> order;
    for (const FormatWatch::Run& run : watch.runs)
        if (order.empty() || order.back() != run.format) order.push_back(run.format);
    ASSERT_GE(order.size(), 3u) << watch.text();
    EXPECT_EQ(order.front(), full);
    EXPECT_EQ(order.back(), full);
    EXPECT_EQ(order[order.size() - 2], (AudioFormat{8000, 1})) << watch.text();
    for (std::size_t i = 1; i + 1 < order.size(); ++i)
        EXPECT_EQ(order[i].channels, 1) << watch.text() << "\n" << rateLines(agent);

    // The tone in what was played in each format that lasted, a little way in from either end; behind
    // the slow link with what it lost while the agent still sent more than it carried. The formats waited
    // for above lasted: full quality before the link slowed and after, 8 kHz behind it, each measured.
    int before = 0, behind = 0, after = 0;
    for (const FormatWatch::Run& run : watch.runs) {
        // Before the link slowed down, and after.
        const auto end = run.first < shapedAt ? std::min(run.last, shapedAt) : run.last;
        if (end - run.first < 600ms) continue;
        const bool lossless = run.first < shapedAt || run.first > fastAt;
        ++(run.first < shapedAt ? before : run.first > fastAt ? after : behind);
        SCOPED_TRACE(std::to_string(run.format.sampleRate) + " Hz, " + std::to_string(run.format.channels) +
                     " channel(s)" + (lossless ? "" : " behind the slow link"));
        const auto samples = heard.between(run.first + 150ms, end - 100ms);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const dovrel::test::HeardTone t = dovrel::test::measureTone(samples, 2, channel, 48000);
            EXPECT_GT(t.sounding, 48000u / 4);
            EXPECT_NEAR(t.hz, toneHz, toneHz * (lossless ? 0.02 : 0.05));
            // Behind the slow link a piece lost is a click, which only the peak would count.
            EXPECT_NEAR(lossless ? t.peak : t.level, toneLevel, lossless ? 0.03 : 0.1);
        }
    }
    EXPECT_GE(before, 1) << watch.text();
    EXPECT_GE(behind, 1) << watch.text();
    EXPECT_GE(after, 1) << watch.text();
}

// A still screen and a sink that plays nothing: the agent records the silence and sends none of it. When
// a tone stops, the silence after it goes for a moment and then nothing; the player holds its output
// through the gap (what it played last is silence: no click), and the next tone plays in it.
TEST(LinkSound, ASilentMachineSendsNoSoundAndSoundThatStartsAgainIsHeardInTheSameOutput) {
    app();
    dovrel::test::PulseAudioServer pulse;
    if (!pulse.available()) GTEST_SKIP() << pulse.failure();
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    dovrel::test::XvfbServer x(640, 480);
    if (!x.available()) GTEST_SKIP() << x.failure();
    ASSERT_TRUE(x.running()) << x.failure();

    HeardSound heard;
    ClientFixture f;
    f.config.videoPort = dovrel::test::freeUdpPort();
    f.config.audioOutputs = heard.factory();
    AgentUnderTest agent;
    const wex::Bytes key = f.keyTrusting(agent.publicKey(), agent.room());
    std::string why;
    ASSERT_TRUE(agent.start(DOVREL_AGENT_BINARY, key, f.config.videoPort,
                            {{"DISPLAY", x.display()}, {"DOVREL_H264", "1"}}, why))
        << why;
    f.config.inputPort = agent.inputPort();
    WEXClient& c = f.make();
    c.attachVideoSurface(std::make_shared<VideoSurface>());
    c.connectToHost(QString("127.0.0.1:%1").arg(agent.controlPort()));
    ASSERT_TRUE(f.waitPhase(PhaseKind::connected, 15s)) << f.message() << " / " << f.status() << "\n" << agent.tail(30);

    // Recorded silence in the session, and nothing reached the player.
    ASSERT_TRUE(waitUntil([&] { return silentSeconds(agent, 0) >= 1; }, 30s)) << soundNotes(agent, pulse);
    EXPECT_TRUE(heard.all().empty());
    std::optional<dovrel::test::TonePlayer> tone(std::in_place, pulse.server(),
                                                 dovrel::test::TonePlayer::Tone{toneHz, toneLevel});
    ASSERT_TRUE(waitUntil([&] { return heard.all().size() >= 48000 * 2; }, 20s)) << soundNotes(agent, pulse);
    std::size_t logAt = agent.log().size();
    tone.reset();
    ASSERT_TRUE(waitUntil([&] { return silentSeconds(agent, logAt) >= 2; }, 30s)) << soundNotes(agent, pulse);
    const std::vector<int16_t> first = heard.all();
    logAt = agent.log().size();
    ASSERT_TRUE(waitUntil([&] { return silentSeconds(agent, logAt) >= 1; }, 30s)) << soundNotes(agent, pulse);
    EXPECT_EQ(heard.all().size(), first.size()) << "sound sent while the machine was silent";
    const auto [quietest, loudest] = std::minmax_element(first.end() - 9600, first.end());
    EXPECT_LT(std::max(-int{*quietest}, int{*loudest}), 16) << "the last 0.1 s before the gap";

    constexpr double againHz = 660;
    tone.emplace(pulse.server(), dovrel::test::TonePlayer::Tone{againHz, toneLevel});
    ASSERT_TRUE(waitUntil([&] { return heard.all().size() >= first.size() + 48000 * 2; }, 20s))
        << soundNotes(agent, pulse);
    c.disconnectSession();
    ASSERT_TRUE(f.waitPhase(PhaseKind::disconnected, 10s));
    EXPECT_EQ(heard.opened, (std::vector<AudioFormat>{full})) << "one output through the gap";
    // From 150 ms in, past where the sound server started the tone.
    const std::vector<int16_t> again = heard.all();
    const dovrel::test::HeardTone t =
        dovrel::test::measureTone(std::span<const int16_t>(again).subspan(first.size() + 2 * 7200, 48000), 2, 0, 48000);
    EXPECT_GT(t.sounding, 12000u);
    EXPECT_NEAR(t.hz, againHz, againHz * 0.02);
    EXPECT_NEAR(t.peak, toneLevel, 0.03);
}
