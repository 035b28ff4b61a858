#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/media/capture/ScreenCapturer.h"
#include "agent/media/capture/SyntheticSource.h"
#include "agent/media/encode/VideoEncoder.h"
#include "agent/media/slot/EncoderSlot.h"
#include "runtime/Scheduler.h"
#include "runtime/SerialQueue.h"

namespace dovrel::agent {

// Keeps the pipeline's source standing: builds the source (screen capture, or the synthetic pattern)
// and its first encoder, retrying the build 2, 4, 8, 16, then every 30 s until it stands; restarts
// capture after a wake from sleep, when the stream stops and when it stalls (CaptureWatchdog), giving a
// restart up after 20 s; rebuilds the encoder when it stalls and when the session asks for another codec
// or link; switches displays. What the session asks of the encoder is set under the supervisor's lock,
// so that exactly one of an ask and a restart ending builds for it.
//
// What the capture is to be (its rate, whether a new capture is needed) is kept apart from what it is,
// and the capture is brought to it (`converge`) whenever it is asked and again whenever a restart or a
// set-up ends: an ask that comes while one runs waits for its end, never lost. A new capture asked for
// during a restart follows it, since that restart may have begun before its reason arose (the stream it
// makes may be the one a change of rate ended). A rate is handed to the capturer at once, restart or
// not: one made or restarted from then on starts at it (ScreenCapturer::setCaptureFPS).
//
// Threads: its reads and asks from any thread; set-up, rebuilds, a restart's encoder and display
// switches on "dovrel.capture.setup" (`setup`); the watchdog, the back-off and the restart time-out on
// "dovrel.pipeline" (`timers`); a capture restart on a thread of its own, so that one stuck in the
// display server cannot hold the pipeline.
class CaptureSupervisor {
public:
    using CapturerFactory = std::function<std::shared_ptr<ScreenCapturer>(ScreenCapturer::FrameCallback)>;
    struct Sources {
        CapturerFactory makeCapturer;
        std::function<VideoCodecChoice()> codec;
        std::optional<bool> synthetic; // unset: whether DOVREL_SYNTHETIC is present at each set-up
    };
    // What the supervisor hands the rest of the pipeline.
    class Work {
    public:
        virtual ~Work() = default;
        // A source's picture and sound, on its threads.
        virtual void frame(const CapturedFrame& frame) = 0;
        virtual void audio(std::span<const int16_t> samples, uint32_t rate, uint8_t channels) = 0;
        // Builds and installs an encoder for the source's size; throws what its start throws.
        virtual void buildEncoder(bool forceKeyframe) = 0;
        // Screen capture now shows `capturer`'s current display at this size.
        virtual void sourceShown(const ScreenCapturer& capturer, int width, int height) = 0;
        virtual void displaySwitched() = 0;
        virtual bool streaming() const = 0;
        virtual bool resting() const = 0;
        // On each watchdog tick, before its verdict; `idle`: a screen capture stands and nobody watches.
        virtual void watchdogTicked(bool idle) = 0;
    };

    CaptureSupervisor(Scheduler& clock, SerialQueue& timers, SerialQueue& setup, EncoderSlot& slot, Sources sources,
                      Work& work);

    // The watchdog and the first set-up.
    void start();
    // Stops for good: nothing more is started. Then, on "dovrel.pipeline", `stopTimers`; once the
    // queues are closed, `release`, which waits for restarts and lets the sources go.
    void stop() { stopping_ = true; }
    void stopTimers();
    void release();

    // ---- reads, any thread
    std::shared_ptr<ScreenCapturer> capturer() const;
    bool hasSyntheticSource() const;
    bool restarting() const;
    // A source stands and no restart is under way, which would build its own encoder.
    bool standing() const;
    std::pair<int, int> frameSize() const;
    bool defaultH264() const;

    // ---- what the session asks; true when the encoder in use is to be rebuilt for it (conform)
    bool askCodec(bool h264);
    bool askLink(bool relay);

    // The screen is to be captured at `fps` pictures a second: now, and by every capture made or
    // restarted from now on. Any thread.
    void wantRate(int fps);
    // Restarts screen capture: now, or once the restart or set-up under way ends (asked again meanwhile:
    // once more). Nothing when there is no screen capture; with `only`, nothing unless that is the
    // capturer now or the one being set up. Any thread.
    void restartCapture(const std::string& reason, const ScreenCapturer* only = nullptr);
    // Replaces the encoder (same codec, size and link) on the set-up thread; nothing while capture
    // restarts. Any thread.
    void rebuildEncoderFor(const std::string& reason);
    // On the set-up thread: a new encoder for the same source; one for what the session asks, unless the
    // encoder in use already makes it.
    void rebuildEncoderLocked(const std::string& reason);
    void conformEncoderLocked(const std::string& reason);
    void switchDisplay(uint8_t displayId);
    // On "dovrel.pipeline": one look at the source's health.
    void watchdogTick();

private:
    struct Restart;
    // Under lock_: what is asked now, and whether the encoder in use is to be rebuilt for it.
    bool askUnderLock(EncoderAsk ask);
    void startSetupLoop();
    void setupAttempt(unsigned delaySeconds);
    void setUpSourceAndEncoder();
    // Brings the capture to what is wanted: the rate at once, a new capture unless a restart runs.
    void converge();
    void runRestart(std::shared_ptr<ScreenCapturer> cap, uint64_t token, const std::string& reason);
    // On "dovrel.pipeline": the restart's thread is done, or its time is up.
    void finishRestart(uint64_t token, std::optional<std::string> failure);
    // On the set-up thread: the restarted capture's encoder.
    void completeRestart(const std::shared_ptr<ScreenCapturer>& cap);
    void restartFailed(const std::string& why, std::shared_ptr<ScreenCapturer> cap);
    void setFrameSize(int width, int height);
    Instant now() const { return clock_.now(); }

    Scheduler& clock_;
    SerialQueue& timers_;
    SerialQueue& setup_;
    EncoderSlot& slot_;
    Sources sources_;
    Work& work_;
    std::atomic<bool> stopping_{false};

    // The source and its state; never held while a source or an encoder starts.
    mutable std::mutex lock_;
    std::shared_ptr<ScreenCapturer> capturer_;
    std::unique_ptr<SyntheticSource> synth_;
    int frameW_ = 0;
    int frameH_ = 0;
    VideoCodecChoice codecChoice_;
    std::optional<bool> askedH264_; // what the session core asked for last; else the default
    bool setupRunning_ = false;
    const ScreenCapturer* settingUp_ = nullptr; // the capturer a set-up attempt is starting
    bool restarting_ = false;
    uint64_t restartToken_ = 0;
    // What the capture is to be: the rate (unset: the capturer's own), counted at each change, and a new
    // capture of `newCaptureOf_` when a reason is set.
    std::optional<int> wantedRate_;
    uint64_t wantedChanges_ = 0;
    std::optional<std::string> newCaptureWanted_;
    const ScreenCapturer* newCaptureOf_ = nullptr;
    std::vector<std::shared_ptr<Restart>> restartThreads_;

    // Owned by "dovrel.pipeline".
    std::unique_ptr<Timer> watchdog_;
    std::unique_ptr<Timer> setupTimer_;
    std::unique_ptr<Timer> restartTimeout_;
    bool streamingAtLastTick_ = false;

    // Owned by "dovrel.capture.setup": the words of the capturer the set-up attempt under way made.
    std::optional<CaptureSourceWords> attemptWords_;
};

} // namespace dovrel::agent
