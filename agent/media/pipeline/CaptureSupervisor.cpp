#include "agent/media/pipeline/CaptureSupervisor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/common/AgentLog.h"
#include "agent/common/Diag.h"
#include "agent/media/pipeline/CaptureWatchdog.h"
#include "runtime/SignalStack.h"

namespace dovrel::agent {

using namespace std::chrono_literals;

namespace {

constexpr unsigned firstSetupDelay = 2; // seconds; doubled after each failure
constexpr unsigned longestSetupDelay = 30;
constexpr auto restartTimeLimit = 20s;
constexpr auto watchdogEvery = 5s;
constexpr int syntheticWidth = 1280;
constexpr int syntheticHeight = 720;

std::string size(int w, int h) { return std::to_string(w) + "×" + std::to_string(h); }

} // namespace

// A capture restart on a thread of its own.
struct CaptureSupervisor::Restart {
    std::thread thread;
    std::atomic<bool> done{false};
};

CaptureSupervisor::CaptureSupervisor(Scheduler& clock, SerialQueue& timers, SerialQueue& setup, EncoderSlot& slot,
                                     Sources sources, Work& work)
    : clock_(clock), timers_(timers), setup_(setup), slot_(slot), sources_(std::move(sources)), work_(work) {
    codecChoice_ = sources_.codec();
    slot_.ask({codecChoice_.h264, false});
}

void CaptureSupervisor::start() {
    timers_.post([this] {
        watchdog_.reset();
        watchdog_ = clock_.every(watchdogEvery, watchdogEvery, [this] { watchdogTick(); });
    });
    startSetupLoop();
}

void CaptureSupervisor::stopTimers() {
    timers_.assertCurrent(__func__);
    watchdog_.reset();
    setupTimer_.reset();
    restartTimeout_.reset();
}

void CaptureSupervisor::release() {
    std::vector<std::shared_ptr<Restart>> restarts;
    {
        const std::lock_guard guard(lock_);
        restarts.swap(restartThreads_);
    }
    for (const auto& r : restarts)
        r->thread.join();
    // Sources before the encoder, so that no picture reaches an encoder that is going.
    std::shared_ptr<ScreenCapturer> capturer;
    std::unique_ptr<SyntheticSource> synth;
    {
        const std::lock_guard guard(lock_);
        capturer = std::move(capturer_);
        synth = std::move(synth_);
    }
}

// ---- reads

std::shared_ptr<ScreenCapturer> CaptureSupervisor::capturer() const {
    const std::lock_guard guard(lock_);
    return capturer_;
}

bool CaptureSupervisor::hasSyntheticSource() const {
    const std::lock_guard guard(lock_);
    return synth_ != nullptr;
}

bool CaptureSupervisor::restarting() const {
    const std::lock_guard guard(lock_);
    return restarting_;
}

bool CaptureSupervisor::standing() const {
    const std::lock_guard guard(lock_);
    return !restarting_ && (capturer_ || synth_);
}

std::pair<int, int> CaptureSupervisor::frameSize() const {
    const std::lock_guard guard(lock_);
    return {frameW_, frameH_};
}

bool CaptureSupervisor::defaultH264() const {
    const std::lock_guard guard(lock_);
    return codecChoice_.h264;
}

void CaptureSupervisor::setFrameSize(int width, int height) {
    const std::lock_guard guard(lock_);
    frameW_ = width;
    frameH_ = height;
}

// ---- what the session asks

bool CaptureSupervisor::askUnderLock(EncoderAsk ask) {
    slot_.ask(ask);
    // Without a source the next set-up builds for it, during a restart the restart does; an encoder that
    // makes it already needs no replacing.
    const auto active = slot_.installed();
    return !restarting_ && (capturer_ || synth_) && !(active && active->serves(ask));
}

bool CaptureSupervisor::askCodec(bool h264) {
    const std::lock_guard guard(lock_);
    askedH264_ = h264;
    return askUnderLock({h264, slot_.asked().relay});
}

bool CaptureSupervisor::askLink(bool relay) {
    const std::lock_guard guard(lock_);
    return askUnderLock({slot_.asked().h264, relay});
}

// ---- set-up

void CaptureSupervisor::startSetupLoop() {
    {
        const std::lock_guard guard(lock_);
        // One loop at a time: a second would only race the first to the same result.
        if (setupRunning_ || stopping_) return;
        setupRunning_ = true;
    }
    setup_.post([this] { setupAttempt(firstSetupDelay); });
}

void CaptureSupervisor::setupAttempt(unsigned delaySeconds) {
    {
        const std::lock_guard guard(lock_);
        if (capturer_ || synth_ || stopping_) {
            setupRunning_ = false;
            return;
        }
    }
    try {
        setUpSourceAndEncoder();
        print("• capture pipeline ready");
        {
            const std::lock_guard guard(lock_);
            setupRunning_ = false;
        }
        converge(); // what was asked while it started
        return;
    } catch (const std::exception& e) {
        bool standing = false;
        {
            const std::lock_guard guard(lock_);
            settingUp_ = nullptr;
            standing = capturer_ != nullptr;          // only its encoder failed
            if (!standing) newCaptureWanted_.reset(); // of a capturer that is gone
        }
        if (standing) converge();
        // In the words of the capture this attempt made, if it got that far.
        const std::string hint = attemptWords_ ? " (" + attemptWords_->setUpHint + ")" : "";
        print(std::string("⚠︎ capture setup failed: ") + e.what() + " — retrying in " +
              std::to_string(delaySeconds) + "s" + hint);
    }
    const unsigned next = std::min(delaySeconds * 2, longestSetupDelay);
    timers_.post([this, delaySeconds, next] {
        if (stopping_) return;
        setupTimer_ = clock_.after(std::chrono::seconds(delaySeconds),
                                   [this, next] { setup_.post([this, next] { setupAttempt(next); }); });
    });
}

void CaptureSupervisor::setUpSourceAndEncoder() {
    setup_.assertCurrent(__func__);
    attemptWords_.reset();
    const VideoCodecChoice choice = sources_.codec();
    bool h264 = true;
    {
        const std::lock_guard guard(lock_);
        codecChoice_ = choice;
        // A session that asked for its own codec keeps it across a rebuilt pipeline.
        h264 = askedH264_.value_or(choice.h264);
        slot_.ask({h264, slot_.asked().relay});
    }
    if (sources_.synthetic.value_or(std::getenv("DOVREL_SYNTHETIC") != nullptr)) {
        auto source = std::make_unique<SyntheticSource>(syntheticWidth, syntheticHeight,
                                                        [this](const CapturedFrame& f) { work_.frame(f); });
        source->start();
        {
            const std::lock_guard guard(lock_);
            frameW_ = syntheticWidth;
            frameH_ = syntheticHeight;
            synth_ = std::move(source);
        }
        print("• SYNTHETIC source " + size(syntheticWidth, syntheticHeight) + " (no screen capture)");
    } else {
        std::shared_ptr<ScreenCapturer> cap = sources_.makeCapturer([this](const CapturedFrame& f) { work_.frame(f); });
        attemptWords_ = cap->sourceWords();
        cap->setOnAudio([this](std::span<const int16_t> samples, uint32_t rate, uint8_t channels) {
            work_.audio(samples, rate, channels);
        });
        // A capturer left behind by a restart given up on hears its stream end when its successor takes
        // over: that is no reason to restart the successor. The capturer says why its stream ended: the
        // system stopped it, or a new capture rate needs a new stream.
        cap->setOnStreamStopped([this, from = cap.get()](const std::string& why) {
            restartCapture(why.empty() ? "stream stopped by the system" : why, from);
        });
        std::optional<int> rate;
        {
            const std::lock_guard guard(lock_);
            settingUp_ = cap.get();
            newCaptureWanted_.reset();
            rate = wantedRate_;
        }
        // Its stream starts at the rate wanted: on GNOME another would cost a new screen cast at once.
        if (rate) cap->setCaptureFPS(*rate);
        cap->start(0); // a failure drops the capturer with the exception
        const Instant t = now();
        Diag::stamp(Diag::Stamp::lastCaptureAt, t);
        Diag::stamp(Diag::Stamp::lastStreamAt, t);
        const int w = cap->width(), h = cap->height();
        {
            const std::lock_guard guard(lock_);
            capturer_ = cap;
            settingUp_ = nullptr;
            frameW_ = w;
            frameH_ = h;
        }
        print("• capture " + size(w, h));
        work_.sourceShown(*cap, w, h);
    }
    work_.buildEncoder(false); // the source stays when this throws; the watchdog repairs the encoder
    const VideoCodecChoice shown =
        h264 == choice.h264 ? choice : VideoCodecChoice{h264, VideoCodecChoice::Why::requested};
    print(encoderReadyLine(shown));
}

// ---- what the capture is to be

void CaptureSupervisor::wantRate(int fps) {
    {
        const std::lock_guard guard(lock_);
        if (wantedRate_ == fps) return;
        wantedRate_ = fps;
        ++wantedChanges_;
    }
    converge();
}

void CaptureSupervisor::restartCapture(const std::string& reason, const ScreenCapturer* only) {
    {
        const std::lock_guard guard(lock_);
        const ScreenCapturer* current = capturer_ ? capturer_.get() : settingUp_;
        // No screen capture, or a capturer left behind by a restart given up on.
        if (stopping_ || !current || (only && only != current)) return;
        if (!newCaptureWanted_) newCaptureWanted_ = reason;
        newCaptureOf_ = current;
    }
    converge();
}

void CaptureSupervisor::converge() {
    // The rate first, so that a restart begun below starts its stream at it. It is set outside the lock
    // (a capturer may tell of its stream's end from inside): whoever set it last looks again, until
    // what it set is still what is wanted.
    for (;;) {
        std::shared_ptr<ScreenCapturer> cap;
        std::optional<int> rate;
        uint64_t changes = 0;
        {
            const std::lock_guard guard(lock_);
            if (stopping_) return;
            cap = capturer_;
            rate = wantedRate_;
            changes = wantedChanges_;
        }
        if (cap && rate && cap->captureFPS() != *rate) cap->setCaptureFPS(*rate);
        const std::lock_guard guard(lock_);
        if (changes == wantedChanges_ && cap == capturer_) break;
    }
    std::shared_ptr<ScreenCapturer> cap;
    std::string reason;
    uint64_t token = 0;
    {
        const std::lock_guard guard(lock_);
        // A set-up under way, or a restart: its end comes back here.
        if (stopping_ || !newCaptureWanted_ || !capturer_ || restarting_) return;
        reason = *std::exchange(newCaptureWanted_, std::nullopt);
        if (newCaptureOf_ != capturer_.get()) return; // of a capturer that is gone
        restarting_ = true;
        cap = capturer_;
        token = ++restartToken_;
    }
    runRestart(std::move(cap), token, reason);
}

// ---- restarts

void CaptureSupervisor::runRestart(std::shared_ptr<ScreenCapturer> cap, uint64_t token, const std::string& reason) {
    print("⚠︎ restarting screen capture — " + reason);
    timers_.post([this, token] {
        restartTimeout_ = clock_.after(restartTimeLimit, [this, token] {
            finishRestart(token, "timed out after " + std::to_string(restartTimeLimit.count()) + "s");
        });
    });
    auto job = std::make_shared<Restart>();
    const std::lock_guard guard(lock_);
    // The supervisor began to stop after the check above: it joins only the threads it finds here.
    if (stopping_) return;
    for (auto it = restartThreads_.begin(); it != restartThreads_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = restartThreads_.erase(it);
        } else {
            ++it;
        }
    }
    job->thread = std::thread([this, cap = std::move(cap), token, done = job]() mutable {
        armSignalStack();
        std::optional<std::string> failure;
        try {
            cap->restart();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // A restart given up on holds the last reference: its capture stops here.
        cap.reset();
        timers_.post([this, token, failure] { finishRestart(token, failure); });
        done->done = true;
    });
    restartThreads_.push_back(std::move(job));
}

void CaptureSupervisor::finishRestart(uint64_t token, std::optional<std::string> failure) {
    timers_.assertCurrent(__func__);
    std::shared_ptr<ScreenCapturer> cap;
    {
        const std::lock_guard guard(lock_);
        // The other of the two outcomes (the restart itself, its time-out) came first.
        if (!restarting_ || token != restartToken_ || stopping_) return;
        cap = capturer_;
    }
    restartTimeout_.reset();
    if (!failure && !cap) failure = "the capture went away";
    if (failure) return restartFailed(*failure, std::move(cap));
    // Opening a codec can take long: never on this thread. The restart lasts until its encoder stands.
    setup_.post([this, cap] { completeRestart(cap); });
}

void CaptureSupervisor::completeRestart(const std::shared_ptr<ScreenCapturer>& cap) {
    setup_.assertCurrent(__func__);
    if (stopping_) return;
    const Instant t = now();
    Diag::stamp(Diag::Stamp::lastCaptureAt, t);
    Diag::stamp(Diag::Stamp::lastStreamAt, t);
    const int w = cap->width(), h = cap->height();
    setFrameSize(w, h);
    work_.sourceShown(*cap, w, h);
    try {
        work_.buildEncoder(true);
        print("• capture restarted — " + size(w, h) + ", fresh keyframe forced");
    } catch (const std::exception& e) {
        return restartFailed(e.what(), cap);
    }
    bool stale = false;
    {
        const std::lock_guard guard(lock_);
        restarting_ = false;
        // Asked for after the restart's build had read it, and left to the restart.
        const auto active = slot_.installed();
        stale = active && !active->serves(slot_.asked());
    }
    if (stale) conformEncoderLocked("a client asked for another codec or link during the restart");
    converge(); // what was asked while it ran
}

void CaptureSupervisor::restartFailed(const std::string& why, std::shared_ptr<ScreenCapturer> cap) {
    print("• capture restart FAILED: " + why + " — will retry");
    {
        const std::lock_guard guard(lock_);
        if (capturer_ == cap) capturer_.reset();
        restarting_ = false;
        newCaptureWanted_.reset(); // the next set-up makes a new capture anyway
    }
    // It stops as it goes, unless the abandoned restart still holds it; stopping waits for the display
    // server, which is the set-up thread's to wait for.
    setup_.post([gone = std::move(cap)] {});
    startSetupLoop();
}

// ---- rebuilds

void CaptureSupervisor::rebuildEncoderFor(const std::string& reason) {
    if (!standing()) return; // a restart builds its own encoder
    // Opening a codec (a hardware device too) can take long: never on the caller's thread, which may be
    // "dovrel.net" or the timers'. The set-up thread does it and the log reports how it went.
    setup_.post([this, reason] { rebuildEncoderLocked(reason); });
}

void CaptureSupervisor::rebuildEncoderLocked(const std::string& reason) {
    if (stopping_) return;
    setup_.assertCurrent(__func__);
    if (!standing()) return;
    print("⚠︎ rebuilding encoder — " + reason);
    try {
        work_.buildEncoder(true);
        print("• encoder rebuilt — fresh keyframe forced");
    } catch (const std::exception& e) {
        // The old encoder stays. When it serves what the session asked for it goes on; when it does not
        // (another codec or link), no picture leaves until a rebuild works: the watchdog tries again.
        print(std::string("• encoder rebuild FAILED: ") + e.what());
    }
}

void CaptureSupervisor::conformEncoderLocked(const std::string& reason) {
    if (stopping_) return;
    setup_.assertCurrent(__func__);
    // An earlier change's build may have read this one too.
    if (slot_.serving()) return;
    rebuildEncoderLocked(reason);
}

void CaptureSupervisor::switchDisplay(uint8_t displayId) {
    const auto cap = capturer();
    if (!cap || cap->currentIndex() == displayId) return;
    setup_.post([this, cap, displayId] {
        if (stopping_) return;
        const std::string n = std::to_string(displayId);
        try {
            cap->start(displayId);
        } catch (const std::exception& e) {
            print(std::string("• display switch failed: ") + e.what());
            return;
        }
        const int w = cap->width(), h = cap->height();
        setFrameSize(w, h);
        work_.sourceShown(*cap, w, h);
        try {
            work_.buildEncoder(true);
        } catch (const std::exception& e) {
            print(std::string("• display switch failed: ") + e.what()); // the old encoder goes on
            return;
        }
        work_.displaySwitched();
        print("• switched to display " + n + " — " + size(w, h));
    });
}

// ---- watchdog

void CaptureSupervisor::watchdogTick() {
    timers_.assertCurrent(__func__);
    if (stopping_) return;
    WatchdogView view;
    std::shared_ptr<ScreenCapturer> cap;
    {
        const std::lock_guard guard(lock_);
        view.restarting = restarting_;
        view.haveCapturer = capturer_ != nullptr;
        view.haveSynthetic = synth_ != nullptr;
        cap = capturer_;
    }
    view.resting = work_.resting();
    if (cap) view.source = cap->sourceWords().source;
    view.streaming = work_.streaming();
    view.streamingAtLastTick = streamingAtLastTick_;
    streamingAtLastTick_ = view.streaming;
    const Instant t = now();
    view.sinceStream = t - Diag::stampOf(Diag::Stamp::lastStreamAt);
    view.sinceCapture = t - Diag::stampOf(Diag::Stamp::lastCaptureAt);
    view.sinceEncode = t - Diag::stampOf(Diag::Stamp::lastEncodeAt);
    work_.watchdogTicked(cap && !view.streaming && !view.restarting);

    const WatchdogVerdict verdict = watchdogVerdict(view);
    switch (verdict.act) {
    case WatchdogVerdict::Act::nothing: break;
    case WatchdogVerdict::Act::revive: startSetupLoop(); break;
    case WatchdogVerdict::Act::restartCapture: restartCapture(verdict.reason); break;
    case WatchdogVerdict::Act::rebuildEncoder: rebuildEncoderFor(verdict.reason); break;
    }
}

} // namespace dovrel::agent
