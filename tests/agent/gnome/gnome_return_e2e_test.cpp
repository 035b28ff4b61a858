// The DovrelAgent program on a headless GNOME session of the test's own, whose screen never stands still,
// and a scripted controller that comes back again and again: each time just as the agent, a moment after
// the last viewer left, begins the new screen cast of a picture a second. Whatever the moment inside that
// restart a session begins, it gets the screen's pictures at the screen's rate, not one a second.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../service/AgentProcess.h"
#include "GnomeTestSupport.h"

using namespace dovrel::test;
using namespace std::chrono_literals;

namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Polls `done` every couple of milliseconds: the restart to come back in lasts a few tens of them.
template <typename F> bool closely(F&& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Receives the session's pictures until `count` came; false when the time ran out first.
bool picturesCome(TestController& c, int count, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int seen = 0;
    while (seen < count && std::chrono::steady_clock::now() < until)
        if (c.receiveVideoFrame(500ms)) ++seen;
    return seen >= count;
}

} // namespace

TEST(GnomeReturn, AViewerWhoComesBackWhileTheCaptureRestartsGetsThePicturesAtTheScreensRate) {
    GnomeSession gnome(std::vector<GnomeMonitor>{{1280, 720, 60}});
    if (!gnome.available()) GTEST_SKIP() << "no headless GNOME session here: " << gnome.reason();
    WaylandProbe screen(gnome, "moving");
    ASSERT_TRUE(screen.ready()) << screen.log() << gnome.mutterLog();

    TempDir home;
    TestController c;
    writeFile(home.file(".config/Dovrel/relay.json"), "{\"lan\": true}");
    const wex::Bytes key = c.publicKey();
    writeFile(home.file(".dovrel/paired"), std::string(key.begin(), key.end()));
    std::map<std::string, std::string> env = gnome.env();
    env.merge(agentprocess::lanOnLoopback(c));
    agentprocess::AgentProcess agent(home, env, false);
    const std::string logPath = home.file(".dovrel-agent.log");
    const auto log = [&] { return readFile(logPath); };
    std::string text;
    const auto ports = agentprocess::waitForMatch(log, agentprocess::banner, text, 20000ms);
    ASSERT_EQ(ports.size(), 3u) << text;
    ASSERT_TRUE(pollUntil([&] { return log().find("• capture pipeline ready") != std::string::npos; })) << log();
    const auto come = [&] {
        return c.connect(static_cast<uint16_t>(std::stoi(ports[1])), static_cast<uint16_t>(std::stoi(ports[2]))) &&
               c.authenticateWithKey();
    };

    // One a second would take 50 s for the 60 pictures a second of the screen asked for here.
    ASSERT_TRUE(come());
    ASSERT_TRUE(picturesCome(c, 60, 20s)) << "the first session\n" << lastLines(log(), 30);
    for (int session = 1; session <= 4; ++session) {
        // Back as soon as the agent begins its screen cast for nobody, or as soon as that cast stands and
        // the restart builds its encoder.
        const std::string mark = session % 2 ? "restarting screen capture" : "• GNOME screen cast of";
        const std::size_t before = occurrences(log(), mark);
        c.close();
        ASSERT_TRUE(closely([&] { return occurrences(log(), mark) > before; }, 20s)) << log();
        ASSERT_TRUE(come());
        EXPECT_TRUE(picturesCome(c, 60, 20s)) << "session " << session << "\n" << lastLines(log(), 30);
    }
}
