// What an agent that means harm with its sound costs DovrelController: the program itself (offscreen,
// its sound on a private PulseAudio server) in a session with a scripted agent that completes the
// handshake as any agent does and then, for a few seconds, sends audio frames whose headers it chooses:
//
//   low rates      every rate from 1 to 7999 Hz in turn, mono, each frame a full datagram of samples;
//   mixed          random well-formed frames: any rate up to 400 kHz, 1 to 40 channels, any length up
//                  to a full datagram;
//   beyond         rates above 192 kHz (to 384 kHz) and 9 to 32 channels at 48 kHz;
//   disagreeing    frames whose sample count says more than they carry, or less;
//   alternating    10 ms frames of 96 kHz mono, then 48 kHz on 8 channels, on every frame.
//
// For each, a controller of its own: its resident memory once the session stands, the most it reached
// while the frames came (sampled every 20 ms), and once the agent has ended the session; how many
// times it opened a sound output (new playback streams on the sound server); and whether it was still
// running. A controller past 2 GiB is ended there by the bench, to spare the machine.
// "--controller PATH" measures another build (an older one, for a before and after); "--seconds N"
// how long each case sends (6 s). Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QUdpSocket>

#include "HostileAgent.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempHome.h"

using namespace std::chrono_literals;
using dovrel::test::ChildProcess;
using dovrel::test::HostileAgent;
using dovrel::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t fullDatagramSamples = (65507 - 36 - 9) / 2;
constexpr int64_t capMiB = 2048;

void pumpFor(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    } while (Clock::now() < until);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        pumpFor(5ms);
    }
    return true;
}

// Resident memory of a process in MiB, -1 once it is gone.
int64_t residentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            int64_t kb = 0;
            in >> kb;
            return kb / 1024;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// Playback streams the sound server made, as `pactl subscribe` reported them.
std::size_t streamsOpened(const std::string& events) {
    std::size_t n = 0;
    for (std::size_t at = events.find("'new' on sink-input"); at != std::string::npos;
         at = events.find("'new' on sink-input", at + 1))
        ++n;
    return n;
}

struct Case {
    const char* name;
    std::chrono::microseconds spacing; // between frames
    std::function<wex::Bytes(uint64_t i, std::mt19937& random)> frame;
};

std::vector<Case> cases() {
    auto full = std::make_shared<std::vector<int16_t>>();
    {
        std::mt19937 random(7);
        *full = HostileAgent::noise(fullDatagramSamples, random);
    }
    return {
        {"low rates (1-7999 Hz mono, full datagrams)", 250us,
         [full](uint64_t i, std::mt19937&) {
             return HostileAgent::audio(static_cast<uint32_t>(1 + i % 7999), 1, fullDatagramSamples, *full);
         }},
        {"mixed (random well-formed rates and channels)", 250us,
         [](uint64_t, std::mt19937& random) {
             std::uniform_int_distribution<uint32_t> rate(1, 400000), channels(1, 40), samples(1, fullDatagramSamples);
             const auto c = static_cast<uint8_t>(channels(random));
             const uint32_t n = std::max<uint32_t>(samples(random) / c * c, c);
             return HostileAgent::audio(rate(random), c, n, HostileAgent::noise(n, random));
         }},
        {"beyond (above 192 kHz, 9-32 channels)", 250us,
         [full](uint64_t i, std::mt19937& random) {
             if (i % 2 == 0) {
                 std::uniform_int_distribution<uint32_t> rate(192001, 384000);
                 return HostileAgent::audio(rate(random), 2, fullDatagramSamples / 2 * 2, *full);
             }
             const auto c = static_cast<uint8_t>(9 + i / 2 % 24);
             return HostileAgent::audio(48000, c, fullDatagramSamples / c * c, *full);
         }},
        {"disagreeing (sample count against size)", 250us,
         [full](uint64_t i, std::mt19937&) {
             const std::vector<int16_t> some(full->begin(), full->begin() + 4096);
             switch (i % 3) {
             case 0: return HostileAgent::audio(48000, 2, 0xFFFFFFFF, some);
             case 1: return HostileAgent::audio(48000, 2, 4098, some);
             default: return HostileAgent::audio(48000, 2, 2, *full);
             }
         }},
        {"alternating (96 kHz mono, 48 kHz 8 channels)", 5000us,
         [full](uint64_t i, std::mt19937&) {
             const std::vector<int16_t> tenMs(full->begin(), full->begin() + 3840);
             return i % 2 == 0 ? HostileAgent::audio(96000, 1, 960, {tenMs.begin(), tenMs.begin() + 960})
                               : HostileAgent::audio(48000, 8, 3840, tenMs);
         }},
    };
}

struct Figures {
    int64_t before = -1, peak = -1, atEnd = -1;
    std::size_t opened = 0;
    bool capped = false, up = false;
    double cappedAfter = 0; // seconds of frames
    std::string why;
};

Figures runCase(const std::string& binary, const Case& c, std::chrono::seconds seconds, const std::string& pactl,
                const std::string& server) {
    Figures f;
    TempDir home;
    HostileAgent hostile;
    dovrel::test::TestAgent& agent = hostile.agent;
    if (!agent.listen()) {
        f.why = "the scripted agent could not listen";
        return f;
    }
    hostile.videoPort = dovrel::test::freeUdpPort();

    ChildProcess::Options events;
    events.env = {{"HOME", home.str()}, {"XDG_RUNTIME_DIR", home.str()}};
    events.logFile = home.file("events.out");
    ChildProcess subscribe({pactl, "-s", server, "subscribe"}, events);

    ChildProcess::Options o;
    o.env = {{"HOME", home.str()},
             {"XDG_CONFIG_HOME", home.file(".config")},
             {"XDG_DATA_HOME", home.file(".local/share")},
             {"XDG_RUNTIME_DIR", home.str()},
             {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"DOVREL_VIDEO_PORT", std::to_string(hostile.videoPort)},
             {"DOVREL_INPUT_PORT", std::to_string(agent.inputPort())}};
    o.logFile = home.file("controller.out");
    ChildProcess controller(
        {binary, "-autoHost", "127.0.0.1:" + std::to_string(agent.controlPort()), "-pairingCode", agent.pairingCode},
        o);
    if (!pumpUntil([&] { return agent.inSession() || !controller.running(); }, 30s) || !agent.inSession()) {
        f.why = "no session; the controller's log ends:\n" +
                dovrel::test::lastLines(dovrel::test::readFile(home.file("controller.out")), 8);
        return f;
    }
    pumpFor(500ms); // the session's first messages
    const pid_t pid = controller.pid();
    f.before = f.peak = residentMiB(pid);
    const std::size_t openedBefore = streamsOpened(dovrel::test::readFile(home.file("events.out")));

    std::mt19937 random(72);
    const auto start = Clock::now();
    auto next = start;
    auto sampled = start;
    for (uint64_t i = 0; Clock::now() - start < seconds; ++i) {
        hostile.sendAudio(c.frame(i, random));
        next += c.spacing;
        if (Clock::now() - sampled >= 20ms) {
            sampled = Clock::now();
            const int64_t rss = residentMiB(pid);
            if (rss < 0) break;
            f.peak = std::max(f.peak, rss);
            if (rss > capMiB) {
                f.capped = true;
                f.cappedAfter = std::chrono::duration<double>(Clock::now() - start).count();
                ::kill(pid, SIGKILL);
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (next > Clock::now()) std::this_thread::sleep_until(next);
    }
    f.up = controller.running();
    if (f.up) {
        f.peak = std::max(f.peak, residentMiB(pid));
        // The agent ends the session; what the controller holds once it has let go of it.
        agent.sendSealed(wex::ControlType::bye, {});
        pumpUntil([&] { return dovrel::test::readFile(home.file("controller.out")).find("bye") != std::string::npos; },
                  10s);
        pumpFor(1s);
        f.atEnd = residentMiB(pid);
        f.up = controller.running();
    }
    f.opened = streamsOpened(dovrel::test::readFile(home.file("events.out"))) - openedBefore;
    if (!f.up && !f.capped)
        f.why = "the controller ended; its log ends:\n" +
                dovrel::test::lastLines(dovrel::test::readFile(home.file("controller.out")), 6);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string binary = DOVREL_CONTROLLER_BINARY;
    auto seconds = 6s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--controller") binary = argv[i + 1];
        if (name == "--seconds") seconds = std::chrono::seconds(std::max(1, std::atoi(argv[i + 1])));
    }
    std::printf("hostile sound: %s, %lld s of frames a case\n", binary.c_str(),
                static_cast<long long>(seconds.count()));
    if (::access(binary.c_str(), X_OK) != 0) {
        std::printf("cannot run: no program at %s\n", binary.c_str());
        return 0;
    }
    dovrel::test::PulseAudioServer pulse;
    if (!pulse.running()) {
        std::printf("cannot run: no sound server: %s\n", pulse.failure().c_str());
        return 0;
    }
    const std::string pactl = dovrel::test::findProgram("pactl");
    std::printf("%-46s %10s %10s %14s %8s  %s\n", "case", "before MiB", "peak MiB", "session end MiB", "outputs",
                "controller");
    for (const Case& c : cases()) {
        const Figures f = runCase(binary, c, seconds, pactl, pulse.server());
        const std::string end = f.atEnd >= 0 ? std::to_string(f.atEnd) : "-";
        char capped[64];
        std::snprintf(capped, sizeof capped, "ended by the bench past 2 GiB after %.1f s", f.cappedAfter);
        const char* state = f.capped ? capped : f.up ? "still running" : "ended by itself";
        std::printf("%-46s %10lld %10lld %15s %8zu  %s\n", c.name, static_cast<long long>(f.before),
                    static_cast<long long>(f.peak), end.c_str(), f.opened, state);
        if (!f.why.empty()) std::printf("    %s\n", f.why.c_str());
        std::fflush(stdout);
    }
    return 0;
}
