// What a streaming session costs and delivers, on a busy 1920x1080 desktop in a private Xvfb with
// software H.264 at the local-network budget:
//  1. the capture pipeline as the agent runs it, sealing and sending to a UDP socket: capture to last
//     piece sent (p50/p95/p99), frames per second, and the bit rate actually sent over 10 s against the
//     budget (average and the one-second burst limit);
//  2. the DovrelAgent program itself: its processor use (% of one core) with no session on a still and
//     on a busy desktop, and with a 1080p60 session, and what the controller received;
//  3. a still session as a user meets it: DovrelAgent with its default codec on a still desktop, recording a
//     PulseAudio null sink that plays nothing: what the controller receives (sound and picture apart) and
//     the agent's processor use.
// `--agent <path>` measures another DovrelAgent program in 2 and 3 (an earlier build, say); `--still` runs 3
// alone. Prints figures; asserts nothing.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "BusyScene.h"
#include "agent/common/AgentError.h"
#include "agent/common/Diag.h"
#include "agent/media/encode/LibavVideoEncoder.h"
#include "agent/media/pipeline/CapturePipeline.h"
#include "agent/media/x11/X11ScreenCapturer.h"
#include "agent/net/UdpSender.h"
#include "protocol/EphemeralKey.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestController.h"
#include "tests/support/XvfbServer.h"

#include <QCoreApplication>

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Length of each measured span, used for the sleeps and as the divisor in every rate; at 10 s,
// 25,000,000 bytes work out to 20 Mbit/s.
constexpr auto measureFor = 10s;

// Sorts its own copy of the samples and picks the one at index floor(p/100 × n), capped at n−1.
// With 10 samples, p50 gives index 5 (the sixth smallest) and p95 and p99 both give index 9. An
// empty vector gives 0.
double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100 * static_cast<double>(v.size())))];
}

// Counts what arrives on a UDP socket on 127.0.0.1, per second.
class UdpCounter {
public:
    // Binds to port 0 on the loopback so the kernel picks a free port, then reads it back with
    // getsockname. The receiving thread starts only after fd_ and port_ are set, because run()
    // uses fd_.
    UdpCounter() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // 16 << 20 is 16 MiB, a receive buffer large enough that datagrams can queue in the kernel
        // while run() holds the lock.
        const int big = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The thread sees stop_ within one 50 ms poll timeout. It is joined before the descriptor is
    // closed, so run() never polls a closed fd.
    ~UdpCounter() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    // Zeroes the counts and restarts the per-second buckets from now, so traffic from before the
    // call, such as the warm-up or session start, is left out.
    void reset() {
        const std::lock_guard g(lock_);
        bytes_ = datagrams_ = audioBytes_ = 0;
        perSecond_.clear();
        since_ = Clock::now();
    }
    struct Totals {
        uint64_t bytes = 0, datagrams = 0, busiestSecond = 0, audioBytes = 0;
    };
    // busiestSecond is the largest per-second bucket since the last reset(). It is read under the
    // same lock that run() updates with.
    Totals totals() {
        const std::lock_guard g(lock_);
        Totals t{bytes_, datagrams_, 0, audioBytes_};
        for (auto b : perSecond_)
            t.busiestSecond = std::max(t.busiestSecond, b);
        return t;
    }

private:
    // Polls with a 50 ms timeout so stop_ is checked even when nothing arrives. The 64 KiB buffer
    // holds any UDP datagram whole. Timeouts, errors and empty reads are skipped without counting.
    void run() {
        uint8_t buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            const std::lock_guard g(lock_);
            bytes_ += static_cast<uint64_t>(n);
            ++datagrams_;
            // A datagram whose third byte equals the audio stream's value is counted as sound.
            // Datagrams of two bytes or fewer go only into the totals.
            if (n > 2 && buf[2] == static_cast<uint8_t>(wex::Stream::audio)) audioBytes_ += static_cast<uint64_t>(n);
            // Whole seconds since reset(): a datagram 2.7 s after the reset lands in bucket 2. The
            // vector grows on demand, and seconds with no traffic stay at 0.
            const auto second = static_cast<std::size_t>((Clock::now() - since_) / 1s);
            if (perSecond_.size() <= second) perSecond_.resize(second + 1);
            perSecond_[second] += static_cast<uint64_t>(n);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    uint64_t bytes_ = 0, datagrams_ = 0, audioBytes_ = 0;
    std::vector<uint64_t> perSecond_;
    Clock::time_point since_ = Clock::now();
    std::thread thread_;
};

// User plus system time of this whole process, all threads included, with microsecond resolution.
// Since the pipeline runs in process, this covers capture, encoding and sending.
double cpuSecondsOfSelf() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time of every thread of a process, in nanoseconds (schedstat), so that a fraction of a
// percent shows.
double cpuSecondsOf(pid_t pid) {
    double total = 0;
    std::error_code ec;
    // With the error_code overload, a pid whose /proc entry is gone gives an empty loop and a
    // total of 0 instead of throwing. The first field of each thread's schedstat is its run time
    // in nanoseconds.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// Keeps the pipeline's log lines out of the figures.
class Quiet {
public:
    // Flushes stdio before pointing fd 1 at /dev/null, so text already buffered is still printed.
    // The original stdout is kept as a duplicate for the destructor.
    Quiet() : saved_(::dup(1)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::close(null);
    }
    // Flushes first, so anything the pipeline buffered goes to /dev/null and not into the figures
    // printed afterwards. Then it restores and closes the saved descriptor.
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

// Audio capturer that never runs: start() throws a capture error and running() is always false. It
// is handed to the screen capturer so that only the picture is measured.
class NoAudio final : public AudioCapturer {
public:
    void start(Callback) override { throw AgentError(AgentError::Kind::capture, "not measured"); }
    void stop() override {}
    bool running() const override { return false; }
};

// Runs the agent's capture pipeline inside this process against a private Xvfb with a busy scene.
// Its sealed datagrams go to a local UdpCounter. It measures for measureFor after a one-second
// warm-up, then prints the figures.
void inProcessSession(int w, int h) {
    test::XvfbServer xvfb(w, h);
    if (!xvfb.running()) {
        std::printf("no Xvfb: %s\n", xvfb.failure().c_str());
        return;
    }
    bench::BusyScene scene(xvfb.display(), w, h);
    UdpCounter sink;

    // Both ends' ephemeral keys are made here, so the session keys can be derived without a
    // controller. The sink never opens the sealed datagrams; it only counts them.
    wex::EphemeralKey a, c;
    const auto keys = wex::SessionKeys::derive(c.sharedSecret(a.publicKey()).view(), c.publicKey(), a.publicKey());
    auto target = std::make_shared<SendTarget>();
    target->session = std::make_shared<wex::SecureSession>(keys, wex::Direction::agentToClient);
    target->sessionId = 1;
    target->route = UdpSender::connectTo("127.0.0.1", sink.port());
    const std::shared_ptr<const SendTarget> published = target;

    // The lock guards the four timing vectors. The picture, piece and byte counts are atomics
    // updated outside it.
    std::mutex lock;
    std::vector<double> latencyMs;
    std::atomic<bool> measuring{false};
    std::atomic<uint64_t> pictures{0}, pieces{0}, bytes{0};
    CapturePipeline::Options o;
    o.makeCapturer = [display = xvfb.display()](ScreenCapturer::FrameCallback cb) {
        X11ScreenCapturer::Options xo;
        xo.displayName = display;
        xo.audio = std::make_shared<NoAudio>();
        return std::shared_ptr<ScreenCapturer>(std::make_shared<X11ScreenCapturer>(std::move(cb), std::move(xo)));
    };
    o.makeEncoder = [](VideoEncoderConfig config, VideoEncoder::OutputCallback out) {
        return std::shared_ptr<VideoEncoder>(
            std::make_shared<LibavVideoEncoder>(config, std::move(out), LibavVideoEncoder::Hardware::never));
    };
    o.codec = [] { return VideoCodecChoice{true, VideoCodecChoice::Why::requested}; };
    o.synthetic = false;
    // The budget follows whatever relay flag the pipeline passes in. The printed figures compare
    // against VideoBudget::lan(), the budget for the local network.
    o.budget = [](bool relay) { return VideoBudget::forLink(relay); };
    o.rotateLog = [] {};
    std::vector<double> convertMs, encodeMs, sendMs, beforeMs;
    // Samples are taken only while measuring is true. Latency runs from the capture timestamp to
    // the moment the last piece was sent. beforeMs is what is left after conversion, encoding and
    // sending: 12 ms total with 1 + 8 + 1 ms gives 2 ms.
    o.onPictureSent = [&](const PictureTrace& t) {
        if (!measuring) return;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t.capturedAt).count();
        ++pictures;
        pieces += t.sent.pieces;
        bytes += t.sent.bytes;
        const std::lock_guard g(lock);
        latencyMs.push_back(ms);
        convertMs.push_back(t.convertMicros / 1000.0);
        encodeMs.push_back(t.encodeMicros / 1000.0);
        sendMs.push_back(t.sendMicros / 1000.0);
        beforeMs.push_back(ms - (t.convertMicros + t.encodeMicros + t.sendMicros) / 1000.0);
    };
    std::atomic<bool> streaming{false};
    double cpu = 0;
    Diag::Tick counts;
    uint64_t skipped = 0;
    {
        // The pipeline and host are declared after quiet, so they are destroyed before stdout is
        // restored. Their shutdown output is muted too.
        Quiet quiet;
        CapturePipeline pipeline(std::move(o));
        PipelineHost host;
        // The host's callbacks hold references to published and streaming. Both outlive the
        // pipeline, which ends with this block.
        host.sendTarget = [&] { return published; };
        host.streaming = [&] { return streaming.load(); };
        pipeline.attach(host);
        pipeline.start();
        pipeline.waitForSetup();
        // streaming is turned on only after waitForSetup() returns, and the keyframe request
        // follows it.
        streaming = true;
        pipeline.requestKeyframe();
        std::this_thread::sleep_for(1s); // warm-up
        // Order matters: reset the sink, restart the Diag counts, then open the measuring window
        // and take the CPU baseline. This way all figures cover the same span.
        sink.reset();
        Diag::tick();
        measuring = true;
        const double cpu0 = cpuSecondsOfSelf();
        std::this_thread::sleep_for(measureFor);
        cpu = cpuSecondsOfSelf() - cpu0;
        measuring = false;
        // The capture and encode counts since the tick just before measuring started, divided
        // below by the nominal 10 s.
        counts = Diag::tick();
        skipped = pipeline.currentEncoder()->framesSkipped();
        // The sink's totals are read after this pause and after teardown, so they can include
        // pictures sent after measuring went false. The sender-side bytes and pictures stop
        // exactly at that point.
        std::this_thread::sleep_for(100ms);
    }
    const double seconds = std::chrono::duration<double>(measureFor).count();
    const VideoBudget budget = VideoBudget::lan();
    const auto received = sink.totals();
    // The pipeline is destroyed by now, so nothing else appends to the vectors. The lock only
    // matches how they were written.
    const std::lock_guard g(lock);
    std::printf("\n1. capture pipeline in process, %dx%d busy desktop, software H.264 (libx264), LAN budget\n", w, h);
    std::printf("   capture -> last piece sent: p50 %.2f ms   p95 %.2f ms   p99 %.2f ms   (%zu pictures)\n",
                pct(latencyMs, 50), pct(latencyMs, 95), pct(latencyMs, 99), latencyMs.size());
    std::printf("     of which: grab and hand-over to the encoder p50 %.2f ms, conversion p50 %.2f ms, encoding p50 "
                "%.2f ms, payload + seal + send p50 %.2f ms (p95 %.2f / %.2f / %.2f / %.2f ms)\n",
                pct(beforeMs, 50), pct(convertMs, 50), pct(encodeMs, 50), pct(sendMs, 50), pct(beforeMs, 95),
                pct(convertMs, 95), pct(encodeMs, 95), pct(sendMs, 95));
    // Pieces per picture is 0 when no picture was sent, which avoids dividing by zero.
    std::printf("   captured %.1f/s, encoded %.1f/s, sent %.1f pictures/s (%.1f pieces each); %llu frames the encoder "
                "skipped because it was still busy\n",
                static_cast<double>(counts.cap) / seconds, static_cast<double>(counts.enc) / seconds,
                static_cast<double>(pictures) / seconds,
                pictures ? static_cast<double>(pieces) / static_cast<double>(pictures) : 0.0,
                static_cast<unsigned long long>(skipped));
    // The sent rate comes from the sender's byte count; the busiest second comes from what the
    // socket received. The burst limit is bytes per second times 8: 5,000,000 B/s prints as 40
    // Mbit/s.
    std::printf("   sent over %.0f s: %.2f Mbit/s on the wire (budget %.0f Mbit/s average, burst limit %.0f Mbit/s);"
                " busiest second %.2f Mbit/s\n",
                seconds, static_cast<double>(bytes) * 8 / seconds / 1e6,
                static_cast<double>(budget.averageBitRate) / 1e6,
                static_cast<double>(budget.burstBytesPerSecond) * 8 / 1e6,
                static_cast<double>(received.busiestSecond) * 8 / 1e6);
    std::printf("   received on the socket: %llu datagrams, %.2f Mbit/s\n",
                static_cast<unsigned long long>(received.datagrams),
                static_cast<double>(received.bytes) * 8 / seconds / 1e6);
    // Can exceed 100 when several threads work at once: 12 s of processor time over 10 s prints
    // 120%.
    std::printf("   processor: %.0f%% of one core (capture, conversion, encoding, sealing, sending)\n",
                cpu / seconds * 100);
}

// Starts `binary` with its home in `home` (the local network on, `controller` paired) on `display`, with
// `pulseServer` for its sound, its video to `videoPort`, and `extra` in its environment; its control and
// input ports once its capture is ready, nothing when it did not come up.
std::optional<std::pair<uint16_t, uint16_t>>
startAgent(test::ChildProcess& agent, const std::string& binary, const test::TempDir& home,
           const test::TestController& controller, const std::string& display, const std::string& pulseServer,
           uint16_t videoPort, std::map<std::string, std::string> extra = {}) {
    // Writes the agent's config with the local network on, and a paired file holding the
    // controller's raw public key bytes. Before starting, the home is set up so the agent accepts
    // that controller.
    std::filesystem::create_directories(home.file(".config/Dovrel"));
    std::ofstream(home.file(".config/Dovrel/relay.json")) << "{\"lan\": true}";
    std::filesystem::create_directories(home.file(".dovrel"));
    const wex::Bytes key = controller.publicKey();
    std::ofstream(home.file(".dovrel/paired"), std::ios::binary)
        .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
    test::ChildProcess::Options opts;
    // Control and input ports of 0 let the agent choose its own. They are then read back from its
    // log.
    opts.env = {{"HOME", home.str()},
                {"XDG_CONFIG_HOME", home.file(".config")},
                {"DISPLAY", display},
                {"PULSE_SERVER", pulseServer},
                {"DOVREL_CONTROL_PORT", "0"},
                {"DOVREL_INPUT_PORT", "0"},
                {"DOVREL_VIDEO_PORT", std::to_string(videoPort)}};
    // std::map::insert keeps existing keys, so extra can add variables but cannot override the
    // ones set above.
    opts.env.insert(extra.begin(), extra.end());
    if (!agent.start({binary}, opts)) {
        std::printf("DovrelAgent would not start\n");
        return std::nullopt;
    }
    const std::string logPath = home.file(".dovrel-agent.log");
    std::smatch ports;
    std::string log;
    // Re-reads the whole log every 20 ms for up to 500 tries, about 10 s. It needs both the ready
    // line and the ports line before returning.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(logPath);
        log.assign(std::istreambuf_iterator<char>(in), {});
        if (log.find("• capture pipeline ready") != std::string::npos &&
            std::regex_search(log, ports, std::regex(R"(CONTROL tcp/(\d+), INPUT udp/(\d+))")))
            return std::make_pair(static_cast<uint16_t>(std::stoi(ports[1])),
                                  static_cast<uint16_t>(std::stoi(ports[2])));
        std::this_thread::sleep_for(20ms);
    }
    std::printf("DovrelAgent did not come up:\n%s\n", log.c_str());
    return std::nullopt;
}

// The process's processor use over `measureFor` (% of one core), running `during` once a second.
double processorUse(pid_t pid, const std::function<void()>& during) {
    // Divides the schedstat difference by the nominal measureFor, not the measured elapsed time.
    // 0.05 s of processor time gives 0.5%. during runs at the start of each one-second step, about
    // ten times in all.
    const double c0 = cpuSecondsOf(pid);
    const auto end = Clock::now() + measureFor;
    while (Clock::now() < end) {
        if (during) during();
        std::this_thread::sleep_for(1s);
    }
    return (cpuSecondsOf(pid) - c0) / std::chrono::duration<double>(measureFor).count() * 100;
}

// The 1-, 5- and 15-minute load averages, the first three fields of /proc/loadavg.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Measures the separate agent process three ways: idle on a still screen, idle on a busy screen,
// then in a streaming session. PULSE_SERVER points at a socket that does not exist, and
// DOVREL_H264=1 is set.
void programCost(int w, int h, const std::string& agentBinary) {
    test::XvfbServer xvfb(w, h);
    if (!xvfb.running()) return;
    test::TempDir home;
    test::TestController controller;
    UdpCounter sink;
    test::ChildProcess agent;
    const auto ports = startAgent(agent, agentBinary, home, controller, xvfb.display(), "unix:/nonexistent",
                                  sink.port(), {{"DOVREL_H264", "1"}});
    if (!ports) return;
    const auto cost = [&](const std::function<void()>& during) { return processorUse(agent.pid(), during); };
    std::this_thread::sleep_for(6s); // past the first watchdog tick, which settles the idle capture rate
    const double idleStill = cost({});
    double idleBusy = 0, session = 0;
    UdpCounter::Totals received;
    {
        // The busy scene lives only in this block, so it covers the idle-busy and the session
        // measurements but not the still one.
        bench::BusyScene scene(xvfb.display(), w, h);
        std::this_thread::sleep_for(1s);
        idleBusy = cost({});
        // first is the control port and second is the input port, as parsed from the agent's log.
        controller.connect(ports->first, ports->second);
        if (!controller.authenticateWithKey()) {
            std::printf("the controller could not authenticate\n");
            return;
        }
        std::this_thread::sleep_for(1s);
        sink.reset();
        // The sink is reset just before this, so the received figures cover only the session's
        // measured span. keepAlive is sent about once a second.
        session = cost([&] { controller.keepAlive(); });
        received = sink.totals();
    }
    const double seconds = std::chrono::duration<double>(measureFor).count();
    std::printf("\n2. DovrelAgent program, %dx%d Xvfb, software H.264, %.0f s each\n", w, h, seconds);
    std::printf("   no session, still desktop:  %.3f%% of one core\n", idleStill);
    std::printf("   no session, busy desktop:   %.3f%% of one core\n", idleBusy);
    std::printf("   1080p60 session, busy desktop: %.0f%% of one core; the controller received %.2f Mbit/s in %llu "
                "datagrams (busiest second %.2f Mbit/s)\n",
                session, static_cast<double>(received.bytes) * 8 / seconds / 1e6,
                static_cast<unsigned long long>(received.datagrams),
                static_cast<double>(received.busiestSecond) * 8 / 1e6);
}

// A session on a still desktop while the machine plays nothing: what goes to the controller is what a still
// screen and silence cost.
void stillSession(int w, int h, const std::string& agentBinary) {
    // Needs both an X server and a PulseAudio server. The failure reasons of both are printed side
    // by side when either is missing.
    test::XvfbServer xvfb(w, h);
    test::PulseAudioServer pulse;
    if (!xvfb.running() || !pulse.running()) {
        std::printf("\n3. still session: not measured (%s%s)\n", xvfb.failure().c_str(), pulse.failure().c_str());
        return;
    }
    test::TempDir home;
    test::TestController controller;
    UdpCounter sink;
    test::ChildProcess agent;
    // No extra environment is passed, so the agent uses its default codec. Sound comes from the
    // PulseAudio server started here.
    const auto ports = startAgent(agent, agentBinary, home, controller, xvfb.display(), pulse.server(), sink.port());
    if (!ports) return;
    controller.connect(ports->first, ports->second);
    if (!controller.authenticateWithKey()) {
        std::printf("the controller could not authenticate\n");
        return;
    }
    std::this_thread::sleep_for(3s); // past the first picture and the session's start
    // The load average is taken before and after the measured span, so the figure can be read
    // against what else the machine was doing.
    const std::string loadBefore = loadAverage();
    sink.reset();
    const double cpu = processorUse(agent.pid(), [&] { controller.keepAlive(); });
    const double seconds = std::chrono::duration<double>(measureFor).count();
    const auto received = sink.totals();
    std::printf("\n3. still session, %dx%d Xvfb, default codec, a PulseAudio null sink playing nothing, %.0f s (%s)\n",
                w, h, seconds, agentBinary.c_str());
    // The picture rate is the total minus the datagrams classed as audio by their third byte in
    // UdpCounter::run.
    std::printf("   the controller received %.3f Mbit/s in %llu datagrams: sound %.3f Mbit/s, picture %.3f Mbit/s\n",
                static_cast<double>(received.bytes) * 8 / seconds / 1e6,
                static_cast<unsigned long long>(received.datagrams),
                static_cast<double>(received.audioBytes) * 8 / seconds / 1e6,
                static_cast<double>(received.bytes - received.audioBytes) * 8 / seconds / 1e6);
    std::printf("   DovrelAgent: %.2f%% of one core; load average %s before, %s after\n", cpu, loadBefore.c_str(),
                loadAverage().c_str());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the pipeline's queues run Qt event loops
    // Defaults to the build's DOVREL_AGENT_BINARY. --agent replaces it only when a value follows,
    // and unknown arguments are ignored.
    std::string agentBinary = DOVREL_AGENT_BINARY;
    bool stillOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--agent" && i + 1 < argc) agentBinary = argv[++i];
        if (arg == "--still") stillOnly = true;
    }
    std::printf("agent session, %u hardware threads\n", std::thread::hardware_concurrency());
    // stdout is flushed after each part, so its lines appear in order even when stdout is a pipe
    // and fully buffered.
    std::fflush(stdout);
    if (!stillOnly) {
        inProcessSession(1920, 1080);
        std::fflush(stdout);
        programCost(1920, 1080, agentBinary);
        std::fflush(stdout);
    }
    // The still session runs whether or not --still is given; --still only skips parts 1 and 2.
    stillSession(1920, 1080, agentBinary);
    return 0;
}
