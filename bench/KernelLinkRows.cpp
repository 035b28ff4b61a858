// The picture on links the kernel shapes ("slow_link_bench --kernel"): the real DovrelAgent runs in a
// network namespace of its own (ip netns exec) and streams a busy 1920x1080 desktop (a private Xvfb, the
// whole screen moving at 60 pictures a second) over a veth pair to a foreign controller in a second
// namespace, which asks for keyframes only as the protocol's controller must (ForeignController.h). The
// link is shaped on the agent's side by tc tbf (4 kB burst, 50 ms queue); random loss is made by the
// controller dropping a share of the video datagrams. Each row is a session of its own with a fresh
// agent, begun under the shaping, once with H.264 and once with HEVC.
//
// Figures, over the row's window (from the 10th second, or the 30th to the 90th for the 90 s rows): whole
// pictures a second (every piece came), clean ones (decoded without concealment on an unbroken chain),
// the longest time without a whole picture, Mbit/s of whole pictures received, Mbit/s the agent sent
// (handed to IP in its namespace, before the shaper), the share of packets the shaper dropped, the
// agent's changes of rate ("• link: sending" lines; its probes with copies of the pieces are none), keyframe
// asks; after the 3 and 1 Mbit/s rows the limit is
// lifted and the time until over 6 Mbit/s cross the veth in a second is measured. "--sound" plays a tone
// (PulseAudio's module-sine into a null sink) on the agent's side: the share of sound that arrived is the
// seconds of sound received (each frame's samples at the rate it announces) over the window's seconds.
//
// "--client dovrel" puts DovrelController's own client at the controller's end instead (DovrelClientEnd.h),
// in the same namespace, reached over the same shaped veth, asking for keyframes as the program does (on
// every broken picture). It shows pictures with pieces missing, concealed, and does not say which came
// whole: its rows give pictures shown and clean ones, the longest time without a clean picture, and where
// whole pictures' Mbit/s would be, what crossed the link. Each row also gives the agent's changes of rate
// after the 30th second and the last rate it logged, with its share of the link.
//
// Rows "3M-90" and "10M" are steady links for 90 s; "steps" a link that goes 10 -> 3 -> 10 Mbit/s (40 s each,
// each part's figures from 20 s after its step); "tcp" a 10 Mbit/s link with a bulk TCP upload through it
// from the 20th to the 60th second (the picture's and the upload's share, and how soon the picture takes
// the link back); "deep" 5 Mbit/s with 400 ms of queue behind it; "jitter" 10 Mbit/s with the way back
// 10 ms long, give or take 4 at random (netem on the controller's side). Rows with a limit also give the shaper's
// queue at its median over the window (what waited in it, read four times a second) and the seconds the
// agent sent above the link at the session's start (a session begins at the full budget).
//
// "--only 3M,1M" runs those rows (ids: unshaped, loss0.5, loss1, loss2, 5M, 5M-loss0.5, 3M, 1M, 3M-90, 10M, steps,
// tcp, deep), "--screen terminal|video|cursor|slideshow" draws another screen than the busy one (ScreenScenes.h),
// "--codec h264" or "--codec hevc" one codec, "--seconds N" shortens every row to N seconds (the window scaled alike),
// "--seed N" seeds the random loss, "--agent PATH" measures another DovrelAgent, "--agent-env NAME=VALUE"
// sets its environment, "--agent-log" adds the agent's log and each row second by second. The HEVC rows
// run the agent with DOVREL_HEVC, so that libx265 encodes where no graphics card does; an agent that knows
// no such setting sends H.264 to a controller that asks for HEVC: the figures say which codec came. Needs root and tc;
// skips with a reason otherwise.
#include "KernelLinkRows.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <QCoreApplication>
#include <unistd.h>
#include <vector>

#include "BulkUpload.h"
#include "BusyScene.h"
#include "DovrelClientEnd.h"
#include "ForeignController.h"
#include "KernelLink.h"
#include "MachineLoad.h"
#include "PictureTimes.h"
#include "ScreenScenes.h"
#include "tests/controller/media/AgentUnderTest.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/XvfbServer.h"

namespace dovrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int W = 1920, H = 1080;
constexpr auto sampleEvery = 250ms;
constexpr auto climbLimit = 60s;
constexpr double climbTarget = 6e6;
// A change of the rate itself; the rest of the link's lines are probes with copies of the pieces.
const std::string rateLine = "• link: sending";

struct LinkRow {
    std::string id;   // as "--only" names it
    std::string name; // in the figures
    int64_t rate = 0; // bits a second; 0: no limit
    double loss = 0;  // share of the video datagrams the controller drops
    Clock::duration length = 30s;
    Clock::duration from = 10s; // the figures' window begins then
    bool climb = false;         // then the limit goes: how soon does the agent send at full rate again
    // The link's rate changes at these times of the session (another user's traffic, a worse radio cell).
    std::vector<std::pair<Clock::duration, int64_t>> steps = {};
    // A bulk TCP upload through the same link from then until then.
    std::optional<std::pair<Clock::duration, Clock::duration>> bulk = {};
    std::chrono::milliseconds queue{50}; // the shaper's queue behind its rate
    // The way back delayed this long, give or take `jitter` at random.
    std::chrono::milliseconds delay{0}, jitter{0};
};

std::vector<LinkRow> allRows() {
    return {
        {"unshaped", "unshaped", 0, 0, 30s, 10s, false},
        {"loss0.5", "no limit, 0.5 % lost", 0, 0.005, 30s, 10s, false},
        {"loss1", "no limit, 1 % lost", 0, 0.01, 30s, 10s, false},
        {"5M", "5 Mbit/s", 5'000'000, 0, 90s, 30s, false},
        {"5M-loss0.5", "5 Mbit/s, 0.5 % lost", 5'000'000, 0.005, 90s, 30s, false},
        {"3M", "3 Mbit/s", 3'000'000, 0, 30s, 10s, true},
        {"1M", "1 Mbit/s", 1'000'000, 0, 30s, 10s, true},
        {"3M-90", "3 Mbit/s", 3'000'000, 0, 90s, 30s, false},
        {"10M", "10 Mbit/s", 10'000'000, 0, 90s, 30s, false},
        {"steps", "10 -> 3 -> 10 Mbit/s", 10'000'000, 0, 120s, 20s, false, {{40s, 3'000'000}, {80s, 10'000'000}}},
        {"tcp", "10 Mbit/s, a TCP upload 20-60 s", 10'000'000, 0, 90s, 30s, false, {}, std::pair{20s, 60s}},
        {"deep", "5 Mbit/s, 400 ms of queue", 5'000'000, 0, 60s, 10s, false, {}, {}, 400ms},
        {"loss2", "no limit, 2 % lost", 0, 0.02, 30s, 10s, false},
        {"jitter",
         "10 Mbit/s, the way back 10 ms give or take 4",
         10'000'000,
         0,
         90s,
         30s,
         false,
         {},
         {},
         50ms,
         10ms,
         4ms},
    };
}

// Who is at the controller's end of the link.
enum class Client { foreign, dovrel };

struct Options {
    std::string agent = DOVREL_AGENT_BINARY;
    Client client = Client::foreign;
    std::vector<std::string> only;
    std::vector<wex::VideoCodec> codecs = {wex::VideoCodec::h264, wex::VideoCodec::hevc};
    std::optional<int> seconds;
    bool sound = false;
    bool agentLog = false;
    uint32_t seed = 1;
    Screen screen = Screen::busy;
    std::map<std::string, std::string> agentEnv;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--agent" && more) o.agent = argv[++i];
        if (a == "--only" && more) {
            std::istringstream ids(argv[++i]);
            for (std::string id; std::getline(ids, id, ',');)
                o.only.push_back(id);
        }
        if (a == "--codec" && more) {
            const std::string c = argv[++i];
            o.codecs = {c == "hevc" ? wex::VideoCodec::hevc : wex::VideoCodec::h264};
        }
        if (a == "--seconds" && more) o.seconds = std::stoi(argv[++i]);
        if (a == "--seed" && more) o.seed = static_cast<uint32_t>(std::stoul(argv[++i]));
        if (a == "--agent-env" && more) {
            const std::string setting = argv[++i];
            const auto eq = setting.find('=');
            o.agentEnv[setting.substr(0, eq)] = eq == std::string::npos ? "" : setting.substr(eq + 1);
        }
        if (a == "--client" && more) o.client = std::string(argv[++i]) == "dovrel" ? Client::dovrel : Client::foreign;
        if (a == "--screen" && more) o.screen = screenNamed(argv[++i]);
        if (a == "--sound") o.sound = true;
        if (a == "--agent-log") o.agentLog = true;
    }
    return o;
}

const char* clientName(Client c) { return c == Client::dovrel ? "DovrelController's client" : "foreign"; }

const char* codecName(wex::VideoCodec c) { return c == wex::VideoCodec::h264 ? "H.264" : "HEVC"; }

// The codec asked for, and what came when that differs: "HEVC (H.264 came)".
std::string codecsText(wex::VideoCodec asked, const std::vector<wex::VideoCodec>& came) {
    std::string text = codecName(asked);
    if (came.empty() || (came.size() == 1 && came.front() == asked)) return text;
    text += " (";
    for (std::size_t i = 0; i < came.size(); ++i)
        text += std::string(i ? ", " : "") + codecName(came[i]);
    return text + " came)";
}

// The link's counters and the agent's changes of rate, four times a second.
struct Sample {
    Clock::time_point at;
    KernelLink::Counters counters;
    std::size_t linkLines = 0;
    uint64_t bulkBytes = 0; // the upload's bytes received so far
};

struct Samples {
    std::vector<Sample> list;
    // The first sample at or after `t`.
    const Sample& at(Clock::time_point t) const {
        for (const Sample& s : list)
            if (s.at >= t) return s;
        return list.back();
    }
    // Bits a second over [from, to] of one counter.
    double rate(Clock::time_point from, Clock::time_point to, uint64_t KernelLink::Counters::*counter) const {
        const Sample &a = at(from), &b = at(to);
        const double span = seconds(b.at - a.at);
        return span > 0 ? static_cast<double>(b.counters.*counter - a.counters.*counter) * 8 / span : 0;
    }
    double droppedShare(Clock::time_point from, Clock::time_point to) const {
        const Sample &a = at(from), &b = at(to);
        const auto dropped = b.counters.droppedPackets - a.counters.droppedPackets;
        const auto all = dropped + b.counters.passedPackets - a.counters.passedPackets;
        return all ? 100.0 * static_cast<double>(dropped) / static_cast<double>(all) : 0;
    }
};

struct Figures {
    std::string client;
    std::string link;
    std::string codec;
    bool ran = false;
    bool tellsWhole = true; // else `whole` and `wholeMbps` are not known, and `freeze` is between clean pictures
    double shown = 0, whole = 0, clean = 0, freeze = 0, wholeMbps = 0, crossedMbps = 0, sentMbps = 0, dropped = 0,
           sound = 0;
    std::size_t changes = 0, asks = 0;
    std::size_t lateChanges = 0; // after the session's 30th second, to its end
    std::string lastRate = "-";  // the agent's last rate by the end, and its share of the link then
    std::string climb = "-";
    std::string formats = "-";
    std::string notes;   // the rows with steps or an upload: what each part shows
    double queueMs = -1; // the shaper's queue over the window, its median; -1: no limit
    int startAbove = -1; // seconds the agent sent above the link in the session's first 5; -1: no limit
};

// Every change of rate in the agent's log, in order (its probes show in the whole log).
std::vector<std::string> linkLines(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = log.find(rateLine); at != std::string::npos; at = log.find(rateLine, at + 1)) {
        const auto start = log.rfind('\n', at) + 1;
        out.push_back(log.substr(start, log.find('\n', at) - start));
    }
    return out;
}

template <typename T, typename Time>
std::size_t countBetween(const std::vector<T>& items, Time when, Clock::time_point from, Clock::time_point to) {
    std::size_t n = 0;
    for (const T& item : items)
        n += when(item) >= from && when(item) < to ? 1 : 0;
    return n;
}

class RowRunner {
public:
    RowRunner(const Options& options, KernelLink& link, const std::string& display, const test::PulseAudioServer* pulse)
        : options_(options), link_(link), display_(display), pulse_(pulse) {}

    Figures run(const LinkRow& row, wex::VideoCodec codec) {
        Figures f;
        f.client = clientName(options_.client);
        f.link = row.name;
        f.codec = codecName(codec);
        std::printf("\n== %s, %s, %s at the controller's end%s\n  load average at the start: %s\n", row.name.c_str(),
                    codecName(codec), f.client.c_str(), pulse_ ? ", a tone playing" : "", loadAverage().c_str());
        std::fflush(stdout);
        std::string why;
        if (!link_.shape(row.rate, why, row.queue)) return failed(f, why);
        if (!link_.delayReturn(row.delay, row.jitter, why)) return failed(f, why);
        const std::unique_ptr<ControllerEnd> controller = makeEnd(row, codec);
        if (controller->videoPort() == 0) return failed(f, "the controller's sockets did not open");
        controller::test::AgentUnderTest agent;
        std::map<std::string, std::string> env = options_.agentEnv;
        env["DISPLAY"] = display_;
        // HEVC in software where no graphics card encodes it (an agent from before that knows no such
        // setting sends H.264, and the figures say so).
        if (codec == wex::VideoCodec::hevc) env.emplace("DOVREL_HEVC", "1");
        // The foreign controller asks for H.264 by what it says it decodes; DovrelController's client says
        // it decodes both, so the agent is told.
        if (codec == wex::VideoCodec::h264 && options_.client == Client::dovrel) env.emplace("DOVREL_H264", "1");
        if (pulse_) env["PULSE_SERVER"] = pulse_->server();
        const wex::Bytes key = controller->publicKey();
        if (!agent.start(options_.agent, key, controller->videoPort(), env, why, link_.onAgentSide()))
            return failed(f, why);
        const uint64_t overrunsBefore = link_.controllerOverruns();
        if (!controller->begin(KernelLink::agentAddress(), agent.controlPort(), agent.publicKey(), agent.room(), why))
            return failed(f, why + "; the agent's log ends:\n" + agent.tail(20));

        const auto start = controller->sessionStart();
        const auto end = start + row.length;
        Samples samples;
        std::optional<BulkUpload> bulk;
        std::size_t nextStep = 0;
        const auto sample = [&] {
            samples.list.push_back(
                {Clock::now(), link_.read(), countOccurrences(agent.log(), rateLine), bulk ? bulk->received() : 0});
        };
        while (Clock::now() < end) {
            const auto t = Clock::now() - start;
            if (nextStep < row.steps.size() && t >= row.steps[nextStep].first)
                link_.shape(row.steps[nextStep++].second, why, row.queue);
            if (row.bulk && !bulk && t >= row.bulk->first) {
                bulk.emplace(link_.agentSide(), link_.controllerSide(), KernelLink::controllerAddress(), 5099);
                bulk->start();
            }
            if (row.bulk && bulk && t >= row.bulk->second) bulk->end();
            sample();
            controller->pass(sampleEvery);
        }
        sample();
        if (bulk) bulk->stop();
        if (row.climb) f.climb = climb(samples, agent, *controller);
        ControllerLog seen = controller->log();
        if (seen.codecs.empty()) seen.codecs = encoderCodecs(agent.log());
        const uint64_t overruns = link_.controllerOverruns() - overrunsBefore;

        const auto from = start + row.from;
        const double span = seconds(end - from);
        const auto time = [](auto t) { return t; };
        // The pictures a freeze is measured between: whole ones where the end tells them, else clean ones.
        const std::vector<Clock::time_point> pictures = freezePictures(seen);
        f.ran = true;
        f.tellsWhole = seen.tellsWhole;
        f.codec = codecsText(codec, seen.codecs);
        f.shown = static_cast<double>(countBetween(seen.shown, time, from, end)) / span;
        f.whole = static_cast<double>(countBetween(pictures, time, from, end)) / span;
        f.clean = static_cast<double>(countBetween(seen.clean, time, from, end)) / span;
        f.freeze = longestFreeze(pictures, from, end);
        f.wholeMbps = wholeMbps(seen, from, end);
        f.crossedMbps = samples.rate(from, end, &KernelLink::Counters::passedBytes) / 1e6;
        f.sentMbps = samples.rate(from, end, &KernelLink::Counters::offeredBytes) / 1e6;
        f.dropped = samples.droppedShare(from, end);
        f.changes = samples.at(end).linkLines - samples.at(from).linkLines;
        f.asks = countBetween(seen.keyframeAsks, time, from, end);
        const auto late = std::min(start + 30s, end);
        f.lateChanges = samples.at(end).linkLines - samples.at(late).linkLines;
        f.lastRate = lastRate(agent.log(), samples.at(end).linkLines, linkAt(row, end - start));
        if (pulse_) sound(f, seen, from, end);
        const auto picture = [&](Clock::time_point a, Clock::time_point b) {
            return seen.tellsWhole ? wholeMbps(seen, a, b) : pictureCrossed(samples, a, b);
        };
        if (row.rate > 0) {
            f.queueMs = medianQueue(row, samples, from, end, start);
            f.startAbove = secondsAbove(samples, start, start + 5s, row.rate);
        }
        if (!row.steps.empty()) f.notes = stepNotes(row, samples, pictures, picture, start);
        if (row.bulk) f.notes = bulkNotes(row, samples, picture, start);

        if (seen.tellsWhole) {
            std::printf("  from %.0f s to %.0f s: %.1f whole pictures a second, %.1f clean; longest without a whole "
                        "picture %.1f s\n",
                        seconds(row.from), seconds(row.length), f.whole, f.clean, f.freeze);
            std::printf("  whole pictures brought %.2f Mbit/s; ", f.wholeMbps);
        } else {
            // This end shows pictures with pieces missing, concealed, and does not say which came whole.
            std::printf("  from %.0f s to %.0f s: %.1f pictures shown a second (concealed ones too), %.1f clean; "
                        "longest without a clean picture %.1f s (without any %.1f s)\n",
                        seconds(row.from), seconds(row.length), f.shown, f.clean, f.freeze,
                        longestFreeze(seen.shown, from, end));
            std::printf("  whole pictures: not told by this client; ");
        }
        std::printf("%.2f Mbit/s crossed the link; the agent sent %.2f Mbit/s, the shaper dropped %.1f %% of packets\n",
                    f.crossedMbps, f.sentMbps, f.dropped);
        std::printf("  the agent's changes of rate: %zu (after the 30th second: %zu; its last rate: %s); keyframes "
                    "asked for: %zu (%zu in the whole session)\n",
                    f.changes, f.lateChanges, f.lastRate.c_str(), f.asks, seen.keyframeAsks.size());
        if (row.rate > 0)
            std::printf("  the shaper's queue: %.0f ms at its median; the agent sent above the link in %d of the "
                        "session's first 5 s\n",
                        f.queueMs, f.startAbove);
        if (seen.countsDatagrams)
            std::printf("  video in %s; datagrams that came: %llu, dropped here at random: %llu\n", f.codec.c_str(),
                        static_cast<unsigned long long>(seen.videoDatagrams),
                        static_cast<unsigned long long>(seen.droppedHere));
        else
            std::printf("  video in %s\n", f.codec.c_str());
        if (!seen.failure.empty()) std::printf("  the session broke off: %s\n", seen.failure.c_str());
        if (overruns > 0)
            std::printf("  the controller's side could not take %llu datagrams (its socket was full): losses that "
                        "are not the link's\n",
                        static_cast<unsigned long long>(overruns));
        if (pulse_) std::printf("  sound: %.0f %% arrived; formats: %s\n", f.sound, f.formats.c_str());
        if (row.climb) std::printf("  over 6 Mbit/s again after the limit went: %s\n", f.climb.c_str());
        if (!f.notes.empty()) std::printf("  %s\n", f.notes.c_str());
        printLinkLines(agent.log(), samples, start);
        if (options_.agentLog) printSeconds(agent.log(), samples, seen, start);
        std::fflush(stdout);
        link_.shape(0, why);
        link_.delayReturn({}, {}, why);
        return f;
    }

private:
    using Mbps = std::function<double(Clock::time_point, Clock::time_point)>;

    std::unique_ptr<ControllerEnd> makeEnd(const LinkRow& row, wex::VideoCodec codec) {
        const EndPlace place{&link_.controllerSide(), KernelLink::controllerAddress(), row.loss, options_.seed};
        if (options_.client == Client::dovrel) return std::make_unique<DovrelClientEnd>(place);
        return std::make_unique<ForeignController>(ForeignController::Options{place, codec}, identity_);
    }

    static std::vector<Clock::time_point> freezePictures(const ControllerLog& seen) {
        if (!seen.tellsWhole) return seen.clean;
        std::vector<Clock::time_point> whole;
        for (const auto& p : seen.whole)
            whole.push_back(p.at);
        return whole;
    }

    static double wholeMbps(const ControllerLog& seen, Clock::time_point from, Clock::time_point to) {
        double bytes = 0;
        for (const auto& p : seen.whole)
            if (p.at >= from && p.at < to) bytes += static_cast<double>(p.bytes);
        return to > from ? bytes * 8 / seconds(to - from) / 1e6 : 0;
    }

    // Where the end does not tell whole pictures: what crossed the link for the session, the upload's
    // bytes taken off.
    static double pictureCrossed(const Samples& samples, Clock::time_point from, Clock::time_point to) {
        const Sample &a = samples.at(from), &b = samples.at(to);
        if (b.at <= a.at) return 0;
        const double bytes = static_cast<double>(b.counters.passedBytes - a.counters.passedBytes) -
                             static_cast<double>(b.bulkBytes - a.bulkBytes);
        return std::max(0.0, bytes) * 8 / seconds(b.at - a.at) / 1e6;
    }

    // The codecs the agent's encoder announced in its log, each once, in order.
    static std::vector<wex::VideoCodec> encoderCodecs(const std::string& log) {
        std::vector<std::pair<std::size_t, wex::VideoCodec>> found;
        for (const auto& [line, codec] : {std::pair{"• H.264 encoder ready", wex::VideoCodec::h264},
                                          std::pair{"• HEVC encoder ready", wex::VideoCodec::hevc}})
            if (const auto at = log.find(line); at != std::string::npos) found.emplace_back(at, codec);
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<wex::VideoCodec> out;
        for (const auto& [at, codec] : found)
            out.push_back(codec);
        return out;
    }

    // The median of what waited in the shaper's queue over [from, to), in milliseconds of the link.
    static double medianQueue(const LinkRow& row, const Samples& samples, Clock::time_point from, Clock::time_point to,
                              Clock::time_point start) {
        std::vector<double> ms;
        for (const Sample& s : samples.list)
            if (s.at >= from && s.at < to)
                ms.push_back(static_cast<double>(s.counters.backlogBytes) * 8e3 /
                             static_cast<double>(linkAt(row, s.at - start)));
        if (ms.empty()) return 0;
        std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
        return ms[ms.size() / 2];
    }

    // Seconds in [from, to) in which the agent sent more than `link`.
    static int secondsAbove(const Samples& samples, Clock::time_point from, Clock::time_point to, int64_t link) {
        int above = 0;
        for (auto t = from; t + 1s <= to; t += 1s)
            above += samples.rate(t, t + 1s, &KernelLink::Counters::offeredBytes) > static_cast<double>(link) ? 1 : 0;
        return above;
    }

    // The link's rate at a time of the session.
    static int64_t linkAt(const LinkRow& row, Clock::duration t) {
        int64_t rate = row.rate;
        for (const auto& [when, r] : row.steps)
            if (t >= when) rate = r;
        return rate;
    }

    // The agent's last rate among its first `lines` changes, with its share of `link` (bits a second).
    static std::string lastRate(const std::string& log, std::size_t lines, int64_t link) {
        const auto all = linkLines(log);
        if (lines == 0 || all.empty()) return "none logged";
        const std::string& line = all[std::min(lines, all.size()) - 1];
        const auto at = line.find(rateLine);
        const std::string rest = line.substr(at + rateLine.size());
        std::string text = rest.substr(0, rest.find(" —"));
        while (!text.empty() && text.front() == ' ')
            text.erase(text.begin());
        try {
            const double mbit = std::stod(text);
            if (link > 0) {
                char share[48];
                std::snprintf(share, sizeof share, " (%.0f %% of the link)",
                              100 * mbit * 1e6 / static_cast<double>(link));
                text += share;
            }
        } catch (const std::exception&) {
        }
        return text;
    }

    // Each step's link: the picture's Mbit/s from 20 s after it as a share of the link, the longest freeze
    // in the 5 s after it, and the seconds the agent sent above the link from 5 s after it.
    static std::string stepNotes(const LinkRow& row, const Samples& samples,
                                 const std::vector<Clock::time_point>& pictures, const Mbps& picture,
                                 Clock::time_point start) {
        std::string notes;
        std::vector<std::pair<Clock::duration, int64_t>> parts = {{Clock::duration{}, row.rate}};
        parts.insert(parts.end(), row.steps.begin(), row.steps.end());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto begin = start + parts[i].first;
            const auto stop = start + (i + 1 < parts.size() ? parts[i + 1].first : row.length);
            const double link = static_cast<double>(parts[i].second) / 1e6;
            const double got = picture(begin + 20s, stop);
            const int above = secondsAbove(samples, begin + 5s, stop, parts[i].second);
            const int first = secondsAbove(samples, begin, begin + 5s, parts[i].second);
            char text[260];
            std::snprintf(text, sizeof text,
                          "%s%.0f Mbit/s from %.0f s: the picture %.2f Mbit/s from 20 s after (%.0f %%), longest "
                          "freeze in its first 5 s %.1f s, %d s of them sent above it, %d s sent above it after",
                          notes.empty() ? "" : "; ", link, seconds(parts[i].first), got, 100 * got / link,
                          longestFreeze(pictures, begin, begin + 5s), first, above);
            notes += text;
        }
        return notes;
    }

    // Beside the upload: the picture's and the upload's Mbit/s from 10 s after it began; after it ended,
    // how soon the picture brought 80 % of the link over a second, and what it brought from 20 s after.
    static std::string bulkNotes(const LinkRow& row, const Samples& samples, const Mbps& picture,
                                 Clock::time_point start) {
        const auto began = start + row.bulk->first, ended = start + row.bulk->second;
        const double beside = picture(began + 10s, ended);
        const Sample &a = samples.at(began + 10s), &b = samples.at(ended);
        const double upload =
            b.at > a.at ? static_cast<double>(b.bulkBytes - a.bulkBytes) * 8 / seconds(b.at - a.at) / 1e6 : 0;
        const double link = static_cast<double>(row.rate) / 1e6;
        std::string back = "not within " + std::to_string(static_cast<int>(seconds(start + row.length - ended))) + " s";
        for (auto t = ended + 1s; t <= start + row.length; t += 250ms)
            if (picture(t - 1s, t) >= 0.8 * link) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f s", seconds(t - ended));
                back = text;
                break;
            }
        char text[300];
        std::snprintf(text, sizeof text,
                      "beside the upload: the picture %.2f Mbit/s, the upload %.2f Mbit/s; after it ended: 80 %% "
                      "of the link again after %s, %.2f Mbit/s from 20 s after",
                      beside, upload, back.c_str(), picture(ended + 20s, start + row.length));
        return text;
    }

    static Figures failed(Figures f, const std::string& why) {
        std::printf("  cannot run: %s\n", why.c_str());
        std::fflush(stdout);
        return f;
    }

    // The limit goes; how long until over 6 Mbit/s cross the veth in a second.
    std::string climb(Samples& samples, controller::test::AgentUnderTest& agent, ControllerEnd& controller) {
        std::string why;
        link_.shape(0, why);
        const auto lifted = Clock::now();
        while (Clock::now() - lifted < climbLimit) {
            controller.pass(sampleEvery);
            const auto now = Clock::now();
            samples.list.push_back({now, link_.read(), countOccurrences(agent.log(), rateLine)});
            if (now - lifted >= 1s && samples.rate(now - 1s, now, &KernelLink::Counters::passedBytes) > climbTarget) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f s", seconds(now - lifted));
                return text;
            }
        }
        return "over " + std::to_string(static_cast<int>(seconds(climbLimit))) + " s";
    }

    // The share of the window's seconds of sound that arrived, and the formats it came in.
    static void sound(Figures& f, const ControllerLog& seen, Clock::time_point from, Clock::time_point to) {
        double heard = 0;
        std::map<std::pair<uint32_t, int>, std::size_t> formats;
        for (const auto& s : seen.sound) {
            if (s.at < from || s.at >= to || s.rate == 0) continue;
            heard += static_cast<double>(s.sampleFrames) / s.rate;
            ++formats[{s.rate, s.channels}];
        }
        f.sound = 100 * heard / seconds(to - from);
        f.formats.clear();
        for (const auto& [format, n] : formats)
            f.formats += (f.formats.empty() ? "" : ", ") + std::to_string(format.first / 1000) + " kHz x" +
                         std::to_string(format.second);
        if (f.formats.empty()) f.formats = "none";
    }

    // The agent's own words on its rate, with when they came.
    static void printLinkLines(const std::string& log, const Samples& samples, Clock::time_point start) {
        const auto lines = linkLines(log);
        std::size_t shown = 0;
        for (const Sample& s : samples.list)
            for (; shown < s.linkLines && shown < lines.size(); ++shown)
                std::printf("    by %5.1f s: %s\n", seconds(s.at - start), lines[shown].c_str());
    }

    static void printSeconds(const std::string& log, const Samples& samples, const ControllerLog& seen,
                             Clock::time_point start) {
        std::printf("  its log:\n%s\n", log.c_str());
        std::printf("  second by second (sent kbit/s, packets the shaper dropped, %s / clean pictures, keyframe "
                    "asks):\n",
                    seen.tellsWhole ? "whole" : "shown");
        const auto time = [](auto x) { return x; };
        for (auto t = start; t + 1s <= samples.list.back().at; t += 1s) {
            const auto &a = samples.at(t), &b = samples.at(t + 1s);
            const std::size_t pictures = seen.tellsWhole
                                             ? countBetween(
                                                   seen.whole, [](const auto& p) { return p.at; }, t, t + 1s)
                                             : countBetween(seen.shown, time, t, t + 1s);
            std::printf("    %3.0f s: %6.0f kbit/s  %4llu dropped  %3zu / %3zu  %zu\n", seconds(t - start),
                        samples.rate(t, t + 1s, &KernelLink::Counters::offeredBytes) / 1000,
                        static_cast<unsigned long long>(b.counters.droppedPackets - a.counters.droppedPackets),
                        pictures, countBetween(seen.clean, time, t, t + 1s),
                        countBetween(seen.keyframeAsks, time, t, t + 1s));
        }
    }

    const Options& options_;
    KernelLink& link_;
    std::string display_;
    const test::PulseAudioServer* pulse_;
    wex::DeviceIdentity identity_;
};

void printTable(const std::vector<Figures>& all, bool withSound) {
    std::printf(
        "\n| client | link | codec | shown a second | whole a second | clean a second | longest freeze | whole "
        "pictures Mbit/s | crossed the link Mbit/s | agent sent Mbit/s | shaper dropped | rate changes | after "
        "30 s | last rate | keyframe asks | over 6 Mbit/s again | median queue | above the link in the first 5 s "
        "|%s\n",
        withSound ? " sound arrived | sound formats |" : "");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|%s\n",
                withSound ? "---|---|" : "");
    for (const Figures& f : all)
        if (!f.notes.empty()) std::printf("%s, %s: %s\n", f.link.c_str(), f.codec.c_str(), f.notes.c_str());
    bool someUntold = false;
    for (const Figures& f : all) {
        if (!f.ran) {
            std::printf("| %s | %s | %s | did not run |\n", f.client.c_str(), f.link.c_str(), f.codec.c_str());
            continue;
        }
        char whole[32] = "-", wholeMbps[32] = "-";
        if (f.tellsWhole) {
            std::snprintf(whole, sizeof whole, "%.1f", f.whole);
            std::snprintf(wholeMbps, sizeof wholeMbps, "%.2f", f.wholeMbps);
        }
        someUntold = someUntold || !f.tellsWhole;
        std::printf(
            "| %s | %s | %s | %.1f | %s | %.1f | %.1f s%s | %s | %.2f | %.2f | %.1f %% | %zu | %zu | %s | %zu | "
            "%s |",
            f.client.c_str(), f.link.c_str(), f.codec.c_str(), f.shown, whole, f.clean, f.freeze,
            f.tellsWhole ? "" : " *", wholeMbps, f.crossedMbps, f.sentMbps, f.dropped, f.changes, f.lateChanges,
            f.lastRate.c_str(), f.asks, f.climb.c_str());
        if (f.queueMs >= 0)
            std::printf(" %.0f ms | %d s |", f.queueMs, f.startAbove);
        else
            std::printf(" - | - |");
        if (withSound) std::printf(" %.0f %% | %s |", f.sound, f.formats.c_str());
        std::printf("\n");
    }
    if (someUntold)
        std::printf("* between clean pictures: DovrelController's client shows pictures with pieces missing, "
                    "concealed, and does not tell which came whole\n");
}

} // namespace

bool wantsKernelLinks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--kernel") return true;
    return false;
}

int runKernelLinks(int argc, char** argv, const std::string& scheduling) {
    const auto began = Clock::now();
    const Options options = parse(argc, argv);
    KernelLink link;
    if (!link.available()) {
        std::printf("slow link (kernel): cannot run: %s\n", link.reason().c_str());
        return 0;
    }
    test::XvfbServer xvfb(W, H);
    if (!xvfb.running()) {
        std::printf("slow link (kernel): cannot run: %s\n", xvfb.failure().c_str());
        return 0;
    }
    std::optional<test::PulseAudioServer> pulse;
    if (options.sound) {
        pulse.emplace();
        if (!pulse->running() || pulse->pactl({"load-module", "module-sine", "frequency=440"}) != 0) {
            std::printf("slow link (kernel): cannot play a tone: %s\n",
                        pulse->running() ? "module-sine would not load" : pulse->failure().c_str());
            return 0;
        }
    }
    const pid_t painter = ::fork();
    if (painter == 0) runScenePainter(xvfb.display(), W, H, options.screen);
    // DovrelController's client lives in Qt's event loop on this thread.
    int qtArgc = 1;
    std::optional<QCoreApplication> app;
    if (options.client == Client::dovrel) app.emplace(qtArgc, argv);

    std::printf("slow link (kernel): %s at %dx%d, %s on Xvfb %s; agent at %s and %s at %s in network "
                "namespaces, tc tbf on the agent's side (4 kB burst, 50 ms queue unless the row says)%s\n",
                options.agent.c_str(), W, H, screenWords(options.screen), xvfb.display().c_str(),
                KernelLink::agentAddress().c_str(),
                options.client == Client::dovrel ? "DovrelController's client" : "a foreign controller",
                KernelLink::controllerAddress().c_str(), options.sound ? "; a 440 Hz tone playing" : "");
    std::printf("scheduling: %s; %u hardware threads\n", scheduling.c_str(), std::thread::hardware_concurrency());

    RowRunner runner(options, link, xvfb.display(), pulse ? &*pulse : nullptr);
    std::vector<Figures> all;
    for (LinkRow row : allRows()) {
        if (!options.only.empty() && std::find(options.only.begin(), options.only.end(), row.id) == options.only.end())
            continue;
        if (options.seconds) {
            const Clock::duration length = std::chrono::seconds(*options.seconds);
            row.from = std::chrono::duration_cast<Clock::duration>(row.from * (seconds(length) / seconds(row.length)));
            row.length = length;
        }
        for (const auto codec : options.codecs)
            all.push_back(runner.run(row, codec));
    }
    printTable(all, options.sound);
    std::printf("\nthe run took %.0f s\n", seconds(Clock::now() - began));
    ::kill(painter, SIGTERM);
    ::waitpid(painter, nullptr, 0);
    return 0;
}

} // namespace dovrel::bench
