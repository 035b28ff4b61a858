// Viewers who come back on GNOME's Wayland session: the real DovrelAgent (the one built beside this
// benchmark, or the one "--agent PATH" names) on a headless GNOME session at 1920x1080@60, painted by a
// full-screen Wayland client (the busy scene, moving all the time), with its default codec, and
// DovrelController's own client (WEXClient with a video surface: dialling, decoding) as the viewer on
// loopback. A first session, then sessions that come back 2.0, 2.1, … 3.5 s after the last one left, all
// on one agent. While nobody watches the agent asks for a picture a second at its watchdog's tick (every
// 5 s), which on GNOME ends the screen cast made for the last viewer and starts another: each session
// leaves 2.7 s before such a tick (learnt from when the agent began the first such restart), so that the
// returns fall before, during and after that restart; a session lasts at least "--session S" seconds
// (3 by default), up to the tick it must leave by.
//
// For each session: the pictures shown a second, from its first picture to its end and over its last two
// seconds; the time from the dial to its first picture, and from the session's start (authenticated) to
// it; the painter's longest wait for the compositor during it (the compositor's own stalls); and when,
// after the last one left, the agent began and ended that restart. Then a few sessions come
// back the moment the new screen cast for nobody stands, as the restart builds its encoder. The load average goes
// beside the run; "--agent-log PATH" keeps the agent's log (and the compositor's, in PATH.mutter). Prints figures;
// asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include "BenchClient.h"
#include "EventLoopWait.h"
#include "FlipSquare.h"
#include "MachineLoad.h"
#include "controller/client/session/WEXClient.h"
#include "controller/client/video/VideoSurface.h"
#include "tests/controller/media/AgentUnderTest.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/GnomeSession.h"
#include "tests/support/TempHome.h"

using namespace dovrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int W = 1920, H = 1080;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// When each picture the client decoded was ready to show.
struct Shown {
    std::mutex lock;
    std::vector<Clock::time_point> at;
    std::vector<Clock::time_point> since(Clock::time_point t) {
        const std::lock_guard g(lock);
        std::vector<Clock::time_point> out;
        for (const auto& p : at)
            if (p >= t) out.push_back(p);
        return out;
    }
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// When the agent began and ended its restarts for nobody, as its log shows them (looked at every few
// milliseconds while a benchmark waits).
class RestartWatch {
public:
    explicit RestartWatch(const controller::test::AgentUnderTest& agent) : agent_(agent) { look(); }
    // Lets the event loop run until `until`, looking at the log.
    void passUntil(Clock::time_point until) {
        while (Clock::now() < until) {
            bench::pump(5ms);
            look();
        }
    }
    // Lets the event loop run until the restart's new screen cast stands, looking at the log closely.
    bool passUntilCastStands(Clock::duration limit) {
        for (const auto until = Clock::now() + limit; !cast_; look()) {
            if (Clock::now() > until) return false;
            bench::pump(1ms);
        }
        return true;
    }
    std::optional<Clock::time_point> began() const { return began_; }
    std::optional<Clock::time_point> ended() const { return ended_; }
    void forget() { began_.reset(), cast_.reset(), ended_.reset(); }

private:
    void look() {
        const std::string text = agent_.log();
        const std::size_t began = occurrences(text, "a capture rate of 1 needs a new screen cast");
        const std::size_t cast = occurrences(text, "• GNOME screen cast of");
        const std::size_t ended = occurrences(text, "• capture restarted");
        const Clock::time_point now = Clock::now();
        if (began > beganCount_) began_ = now, cast_.reset(), ended_.reset();
        if (cast > castCount_ && began_ && !cast_) cast_ = now;
        if (ended > endedCount_ && began_ && !ended_) ended_ = now;
        beganCount_ = began;
        castCount_ = cast;
        endedCount_ = ended;
    }
    const controller::test::AgentUnderTest& agent_;
    std::size_t beganCount_ = 0, castCount_ = 0, endedCount_ = 0;
    std::optional<Clock::time_point> began_, cast_, ended_;
};

struct Row {
    std::string name;
    double perSecond = 0;     // first picture to the end
    double lastTwo = 0;       // the last two seconds
    double dialToFirst = -1;  // ms; -1: none came
    double startToFirst = -1; // ms
    double length = 0;        // s
    double paintPause = 0;    // ms: the painter's longest wait for the compositor to take a frame
    std::string restart;      // for nobody, since the last one left
    std::string failure;
};

void print(const Row& r) {
    if (!r.failure.empty()) {
        std::printf("  %-18s %s\n", r.name.c_str(), r.failure.c_str());
        return;
    }
    std::printf("  %-18s %6.1f %7.1f %8.0f %9.0f %6.1f %6.0f   %s\n", r.name.c_str(), r.perSecond, r.lastTwo,
                r.dialToFirst, r.startToFirst, r.length, r.paintPause, r.restart.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = bench::takeIsolatedOption(argc, argv);
    std::string agentPath = DOVREL_AGENT_BINARY;
    Clock::duration shortest = 3s;
    std::string keptLog; // where the agent's log is copied at the end
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--agent") == 0) agentPath = argv[i + 1];
        if (std::strcmp(argv[i], "--session") == 0) shortest = std::chrono::seconds(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--agent-log") == 0) keptLog = argv[i + 1];
    }
    constexpr auto watchdogEvery = 5s;   // the agent's
    constexpr auto leaveBefore = 2700ms; // its tick after each session leaves
    // Children first, while this process has one thread.
    test::GnomeSession gnome(std::vector<test::GnomeMonitor>{{W, H, 60}});
    if (!gnome.available()) {
        std::printf("GNOME return: cannot run: %s\n", gnome.reason().c_str());
        return 0;
    }
    auto* flips = static_cast<bench::FlipLog*>(
        ::mmap(nullptr, sizeof(bench::FlipLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (flips) bench::FlipLog;
    flips->start = true;
    const pid_t painter = ::fork();
    if (painter == 0) bench::runWaylandPainter(gnome.env(), W, H, flips);

    QCoreApplication app(argc, argv);
    std::printf("GNOME return: %dx%d@60 headless mutter, a full-screen Wayland client painting all the time; "
                "agent %s; scheduling: %s\n",
                W, H, agentPath.c_str(), mode.c_str());
    const std::string loadBefore = bench::loadAverage();

    test::TempDir dir;
    const uint16_t videoPort = test::freeUdpPort();
    controller::WEXClient client(bench::benchClientConfig(dir, videoPort), std::make_shared<bench::NoRelayAccount>());
    auto surface = std::make_shared<controller::VideoSurface>();
    Shown shown;
    surface->setObserver([&](const controller::VideoPicture& p) {
        const std::lock_guard g(shown.lock);
        shown.at.push_back(p.decodedAt);
    });
    client.attachVideoSurface(surface);
    Clock::time_point establishedAt{};
    QObject::connect(&client, &controller::WEXClient::sessionEstablished, &client,
                     [&] { establishedAt = Clock::now(); });
    if (!bench::waitFor([&] { return client.security().hasIdentity(); }, 10s)) {
        std::printf("  cannot run: the client's identity was not ready within 10 s\n");
        return 0;
    }

    controller::test::AgentUnderTest agent;
    const auto& pub = client.security().identity().publicKey();
    client.security().trustAgent(agent.publicKey(), agent.room());
    std::string why;
    if (!agent.start(agentPath, wex::ByteView(pub.data(), pub.size()), videoPort, gnome.env(), why)) {
        std::printf("  cannot run: %s\n", why.c_str());
        return 0;
    }
    if (!bench::waitFor([&] { return agent.log().find("• capture pipeline ready") != std::string::npos; }, 20s)) {
        std::printf("  cannot run: the agent's capture did not stand within 20 s; its log ends:\n%s\n",
                    agent.tail(20).c_str());
        return 0;
    }
    RestartWatch watch(agent);
    watch.passUntil(Clock::now() + 3s); // the agent settles at its capture for nobody

    std::printf("\n  %-18s %6s %7s %8s %9s %6s %6s   %s\n", "session", "pict/s", "last 2s", "dial->1st", "start->1st",
                "length", "paint", "restart for nobody since the last left");
    std::printf("  %-18s %6s %7s %8s %9s %6s %6s\n", "", "", "pict/s", "ms", "ms", "s", "stall");
    std::optional<Clock::time_point> tick; // one of the agent's watchdog ticks, once learnt
    Clock::time_point leftAt{};
    // The first session; one that leaves in step with the agent's ticks, once they are learnt (not shown);
    // then those that come back.
    // Last, a few that come back the moment the new screen cast for nobody stands, while the restart
    // builds its encoder.
    constexpr int sweepEnd = 15, atStand = 4;
    for (int step = -2; step <= sweepEnd + atStand; ++step) {
        Row row;
        Clock::duration gap = std::chrono::milliseconds(2000 + 100 * std::clamp(step, 0, sweepEnd));
        if (step == -2) {
            row.name = "first";
        } else if (step == -1) {
            row.name = "in step";
        } else if (step <= sweepEnd) {
            char name[32];
            std::snprintf(name, sizeof name, "back after %.1f s", seconds(gap));
            row.name = name;
            watch.passUntil(leftAt + gap);
        } else {
            if (step == sweepEnd + 1) std::printf("  as the new screen cast for nobody stands:\n");
            row.name = "back as it stands";
            if (!watch.passUntilCastStands(watchdogEvery + 5s)) row.failure = "no new screen cast for nobody";
            gap = Clock::now() - leftAt;
        }
        // The restart for nobody this session came back around, as far as it went before the dial.
        const auto began = watch.began(), ended = watch.ended();
        const Clock::time_point dial = Clock::now();
        // It leaves `leaveBefore` ahead of a tick, once it had its shortest time.
        Clock::time_point leave = dial + shortest;
        if (tick) {
            Clock::time_point t = *tick;
            while (t < leave + leaveBefore)
                t += watchdogEvery;
            leave = t - leaveBefore;
        }
        establishedAt = {};
        if (row.failure.empty()) client.connectToHost(QString("127.0.0.1:%1").arg(agent.controlPort()));
        if (row.failure.empty() &&
            !bench::waitFor([&] { return client.phaseKind() == controller::PhaseKind::connected; }, 15s))
            row.failure = "no session (status \"" + client.status().toStdString() + "\")";
        if (row.failure.empty()) {
            watch.passUntil(leave);
            const Clock::time_point end = Clock::now();
            row.length = seconds(end - dial);
            const auto pictures = shown.since(dial);
            if (!pictures.empty()) {
                const Clock::time_point first = pictures.front();
                row.dialToFirst = 1000 * seconds(first - dial);
                if (establishedAt != Clock::time_point{}) row.startToFirst = 1000 * seconds(first - establishedAt);
                row.perSecond = static_cast<double>(pictures.size() - 1) / std::max(seconds(end - first), 0.001);
                std::size_t lastTwo = 0;
                for (const auto& p : pictures)
                    if (p >= end - 2s) ++lastTwo;
                row.lastTwo = static_cast<double>(lastTwo) / 2;
            }
            // A compositor that stops taking frames stalls its painter too.
            int64_t last = std::chrono::duration_cast<std::chrono::nanoseconds>(dial.time_since_epoch()).count();
            const uint32_t flipped = std::min(flips->count.load(std::memory_order_acquire), bench::FlipLog::capacity);
            for (uint32_t i = 0; i < flipped; ++i) {
                if (flips->flips[i].atNs <= last) continue;
                row.paintPause = std::max(row.paintPause, static_cast<double>(flips->flips[i].atNs - last) / 1e6);
                last = flips->flips[i].atNs;
            }
            const int64_t endNs = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
            row.paintPause = std::max(row.paintPause, static_cast<double>(endNs - last) / 1e6);
        }
        if (step >= 0) {
            // Where the dial fell: before the restart, during it, or after it.
            char text[96];
            if (!began)
                std::snprintf(text, sizeof text, "none before the dial");
            else if (!ended)
                std::snprintf(text, sizeof text, "began %.2f s after, still running at the dial",
                              seconds(*began - (dial - gap)));
            else
                std::snprintf(text, sizeof text, "began %.2f s after, stood at %.2f s", seconds(*began - (dial - gap)),
                              seconds(*ended - (dial - gap)));
            row.restart = text;
        }
        client.disconnectSession();
        leftAt = Clock::now();
        watch.forget();
        if (step == -2) {
            // The first restart for nobody tells when the agent's watchdog ticks.
            watch.passUntil(leftAt + watchdogEvery + 1s);
            if (!watch.began()) {
                std::printf("  cannot go on: the agent began no new screen cast once nobody watched\n");
                break;
            }
            tick = *watch.began();
            watch.forget();
        }
        if (step != -1) print(row);
    }
    std::printf("  load average before / after: %s / %s\n", loadBefore.c_str(), bench::loadAverage().c_str());
    if (!keptLog.empty()) {
        std::ofstream(keptLog) << agent.log();
        std::ofstream(keptLog + ".mutter") << gnome.mutterLog();
    }
    bench::pump(500ms);
    flips->stop = true;
    ::waitpid(painter, nullptr, 0);
    return 0;
}
