/*
 * Produces a session's reports: the display list sent to the controller on demand, and a
 * once-a-second tick that sends DeckStat, logs the health line with its warnings, and feeds the
 * window its frame rate and video path. start, tick, stop and halt each assert they run on the
 * timers queue, which owns the timer, the lazily made SystemStats and the time of the last
 * no-audio note.
 */
#include "agent/media/pipeline/SessionReports.h"

#include <algorithm>
#include <chrono>

#include "agent/common/AgentLog.h"

namespace dovrel::agent {

wex::DisplayList displayListOf(const ScreenCapturer& capturer) {
    const std::vector<MonitorInfo> monitors = capturer.displays();
    // Computed up front so that, when no monitor is marked primary, the first one takes the flag
    // instead.
    const bool anyPrimary = std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    wex::DisplayList list;
    list.reqId = 0;
    // Monitors past maxDisplays are dropped; each kept one's id is its index, so ids run densely
    // from 0.
    for (std::size_t i = 0; i < monitors.size() && i < wex::DisplayList::maxDisplays; ++i) {
        const MonitorInfo& m = monitors[i];
        const int index = static_cast<int>(i);
        wex::DisplayInfo info;
        info.displayId = static_cast<uint8_t>(i);
        // A plain cast to 16 bits: a size above 65535 wraps instead of being clamped.
        info.width = static_cast<uint16_t>(m.width);
        info.height = static_cast<uint16_t>(m.height);
        info.originX = 0;
        info.originY = 0;
        if (m.primary || (!anyPrimary && i == 0)) info.flags.insert(wex::DisplayFlag::primary);
        if (capturer.currentIndex() == index) info.flags.insert(wex::DisplayFlag::streaming);
        info.name = capturer.name(index);
        list.displays.push_back(std::move(info));
    }
    return list;
}

std::string videoPathLabel(const SendTarget* target) {
    // A relay target is up only with a route whose link is up; any other target needs just a
    // route, and a null target reads "lan(NO VIDEO CONN)".
    if (target && target->isRelay) return target->route && target->route->linkUp() ? "relay" : "relay(DOWN)";
    return target && target->route ? "lan" : "lan(NO VIDEO CONN)";
}

std::string healthLine(const Diag::Tick& t, const std::string& pathLabel) {
    std::string line = "[health] cap=" + std::to_string(t.cap) + "/s enc=" + std::to_string(t.enc) +
                       "/s out=" + std::to_string(t.frames) + "f " + std::to_string(t.bytes / 1024) + "kB via " +
                       pathLabel + "  | audio buf=" + std::to_string(t.aBuf) + " sent=" + std::to_string(t.aSent);
    if (t.dropped >= 1) line += "  DROPPED=" + std::to_string(t.dropped) + " (no connection to send on)";
    return line;
}

namespace {
constexpr auto statsEvery = std::chrono::seconds(1);
constexpr auto noAudioNoteGap = std::chrono::seconds(300);
} // namespace

SessionReports::SessionReports(Scheduler& clock, SerialQueue& timers, const PipelineHost& host, Sources sources)
    : clock_(clock), timers_(timers), host_(host), sources_(std::move(sources)) {}

void SessionReports::sendDisplayList(const ScreenCapturer& capturer) const {
    host_.sendControl(displayListOf(capturer).encode(), wex::ControlType::displayList);
}

void SessionReports::start() {
    timers_.assertCurrent(__func__);
    // Dropping any earlier timer first keeps a second start from leaving two tickers running.
    timer_.reset();
    Diag::tick(); // the first report counts from now
    // First tick one second after start, then every second; the callback captures this, and
    // timer_, which holds it, is reset by stop and halt.
    timer_ = clock_.every(statsEvery, statsEvery, [this] { tick(); });
}

void SessionReports::stop() {
    timers_.assertCurrent(__func__);
    timer_.reset();
    // After the last tick, on the same thread: the window shows no figures of a session that is over.
    if (host_.videoReport) host_.videoReport(0, idleVideoPath);
}

void SessionReports::halt() {
    timers_.assertCurrent(__func__);
    timer_.reset();
}

void SessionReports::tick() {
    timers_.assertCurrent(__func__);
    sources_.rotateLog();
    SystemStats::Sample sample;
    if (sources_.sampleStats) {
        sample = sources_.sampleStats();
    } else {
        // With no injected sampler, SystemStats is made on the first tick and kept, because its
        // CPU figure is a difference from the previous tick's counters.
        if (!stats_) stats_.emplace();
        sample = stats_->sample();
    }
    wex::DeckStat stat;
    stat.reqId = 0;
    stat.cpu = sample.cpu;
    stat.ram = sample.ram;
    stat.battery = -1;
    stat.flags = wex::DeckStat::flagAwake;
    host_.sendControl(stat.encode(), wex::ControlType::deckStat);

    const Diag::Tick t = Diag::tick();
    const auto target = host_.sendTarget();
    const std::string label = videoPathLabel(target.get());
    print(healthLine(t, label));
    const bool watching = host_.streaming();
    // Both audio counts zero while someone watches means no audio moved this second; the note
    // prints at once the first time, then at most once per noAudioNoteGap (300 s).
    if (watching && t.aBuf == 0 && t.aSent == 0) {
        const Instant at = clock_.now();
        if (!lastNoAudioNote_ || at - *lastNoAudioNote_ >= noAudioNoteGap) {
            lastNoAudioNote_ = at;
            print("⚠︎ no system audio is being captured — PulseAudio is not delivering it. The screen is "
                  "unaffected. (Repeated at most every 5 minutes.)");
        }
    }
    // Unthrottled: logged every second that frames stay at zero, with the capture and encode rates
    // to show where the stream stopped.
    if (host_.streaming() && t.frames == 0)
        print("⚠︎ streaming but ZERO video frames left the agent this second (cap=" + std::to_string(t.cap) +
              "/s enc=" + std::to_string(t.enc) + "/s path=" + label + ") — the controller will show black");
    // The encoded pictures of the last second serve as the window's frame rate.
    if (host_.videoReport) host_.videoReport(static_cast<int>(t.enc), label);
}

} // namespace dovrel::agent
