#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/core/SessionPipeline.h"
#include "agent/media/encode/VideoBudget.h"
#include "agent/media/pipeline/CaptureSupervisor.h"
#include "agent/media/pipeline/LossRepair.h"
#include "agent/media/pipeline/SessionReports.h"
#include "agent/media/pipeline/SystemStats.h"
#include "agent/media/rate/RateStage.h"
#include "agent/media/send/MediaSendPath.h"
#include "agent/media/slot/EncoderSlot.h"
#include "runtime/Scheduler.h"
#include "runtime/SerialQueue.h"

namespace dovrel::agent {

// The agent's one capture-and-encode pipeline, alive for the whole process whether or not a client
// watches: a source feeding one encoder whose pictures go out through the send path. It conducts the
// rooms that do the work:
//   CaptureSupervisor  builds the source and its first encoder, retries, restarts capture, rebuilds;
//   EncoderSlot        the encoder in use, its builds, and the rule that no picture of another goes out;
//   RateStage          the rate the link rule gives: the gate, the encoder's rate, the capture rate;
//   LossRepair         whether a client's keyframe request is a loss, and repairing in refresh waves;
//   SessionReports     the display list and the once-a-second reports;
//   MediaSendPath      pictures and sound sealed and sent.
// Captured pictures pass here (`frame`: to the slot's encoder, through the rate stage's gate), and what the
// session core asks is handed to the room it concerns.
//
// Threads: "dovrel.pipeline" owns the timers (the watchdog, the reports, the link, the gate, the set-up
// back-off, the restart time-out); "dovrel.capture.setup" runs the blocking set-up, display switches and
// encoder builds; a capture restart runs on a thread of its own. Pictures are encoded, sealed and sent on
// the capture and encoder threads. The session core calls on "dovrel.net".
class CapturePipeline final : public SessionPipeline,
                              private PictureOutlet,
                              private EncoderPlan,
                              private CaptureSupervisor::Work,
                              private RateStage::Steps {
public:
    using CapturerFactory = CaptureSupervisor::CapturerFactory;
    using EncoderFactory = EncoderSlot::Factory;

    struct Options {
        // Timers and time stamps; they run on "dovrel.pipeline". Null: the real clock.
        Scheduler* clock = nullptr;
        CapturerFactory makeCapturer;                     // null: X11 capture of $DISPLAY with PulseAudio
        EncoderFactory makeEncoder;                       // null: libavcodec (makeVideoEncoder)
        std::function<VideoCodecChoice()> codec;          // null: chooseDefaultCodec (DOVREL_H264, hardware)
        std::optional<bool> synthetic;                    // unset: whether DOVREL_SYNTHETIC is present
        std::function<VideoBudget(bool relay)> budget;    // null: the link's budget with DOVREL_BITRATE/FPS
        std::shared_ptr<PowerAssertions> power;           // rest mode and wake from sleep; null: none
        std::function<SystemStats::Sample()> sampleStats; // null: /proc
        std::function<void()> rotateLog;                  // null: AgentLog::rotateIfNeeded
        // Called on the encoder's output thread once a picture's last piece went out; for measuring.
        std::function<void(const PictureTrace&)> onPictureSent;
    };

    static constexpr int idleCaptureFPS = RateStage::idleCaptureFPS;

    CapturePipeline();
    explicit CapturePipeline(Options options);
    // Stops the timers, the sources and the encoder; waits for a set-up or restart in progress.
    ~CapturePipeline() override;
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    // ---- SessionPipeline
    void attach(PipelineHost host) override;
    void start() override;
    bool defaultH264() const override { return supervisor_.defaultH264(); }
    void rebuildEncoder(bool h264, const std::string& reason) override;
    void applyLinkBudget(bool relay) override;
    void requestKeyframe() override;
    void repairPicture() override;
    bool resting() const override { return resting_; }
    void setRest(bool on) override;
    void switchDisplay(uint8_t displayId) override { supervisor_.switchDisplay(displayId); }
    void startSessionReports() override;
    void stopSessionReports() override;

    // ---- any thread
    void restartCapture(const std::string& reason) { supervisor_.restartCapture(reason); }
    void rebuildEncoderFor(const std::string& reason) { supervisor_.rebuildEncoderFor(reason); }
    void sendDisplayList();
    void applySendRate(SendRate rate) { rate_.take(rate); }

    // ---- what tests look at
    SerialQueue& timerQueue() { return *ctl_; }
    // Waits until the set-up queue has done what was handed to it before.
    void waitForSetup() {
        setup_->sync([] {});
    }
    SendRate sendRate() const { return rate_.sendRate(); }
    std::shared_ptr<VideoEncoder> currentEncoder() const;
    std::shared_ptr<ScreenCapturer> capturer() const { return supervisor_.capturer(); }
    bool restarting() const { return supervisor_.restarting(); }
    bool useH264() const { return slot_.asked().h264; }
    int frameWidth() const { return supervisor_.frameSize().first; }
    const MediaSendPath& sendPath() const { return sendPath_; }

private:
    Instant now() const { return clock_->now(); }
    bool streaming() const override { return host_.streaming(); }
    // The screen is captured at the rate stage's rate while a client watches.
    void applyCaptureRate();
    // On "dovrel.pipeline": back to the plain encoder once losses have stopped.
    void calmDown();
    // Makes the encoder's next picture a keyframe, spaced from the last one, and has the screen show it.
    void forceKeyframe();

    // ---- PictureOutlet (the encoders' output threads)
    std::shared_ptr<const SendTarget> sendTarget() const override { return host_.sendTarget(); }
    PictureSent send(EncodedPicture&& picture, const PictureFormat& format,
                     const std::shared_ptr<const SendTarget>& target) override;
    void sent(const PictureTrace& trace) override;
    // ---- EncoderPlan (a build's thread)
    VideoEncoderConfig configFor(EncoderAsk ask) override;
    bool putInUse(const std::shared_ptr<const InstalledEncoder>& encoder, bool keyframeForced) override;
    // ---- CaptureSupervisor::Work
    void frame(const CapturedFrame& frame) override;
    void audio(std::span<const int16_t> samples, uint32_t rate, uint8_t channels) override;
    void buildEncoder(bool forceKeyframe) override { slot_.build(forceKeyframe, *this); }
    void sourceShown(const ScreenCapturer& capturer, int width, int height) override;
    void displaySwitched() override { sendDisplayList(); }
    void watchdogTicked(bool idle) override;
    // ---- RateStage::Steps
    void rebuildForRate() override;
    void captureRateChanged() override { applyCaptureRate(); }

    Options options_;
    Scheduler* clock_;
    PipelineHost host_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> resting_{false};
    // Closed as the pipeline goes: from then on whatever a thread posts to them is dropped.
    std::unique_ptr<SerialQueue> setup_; // "dovrel.capture.setup"
    std::unique_ptr<SerialQueue> ctl_;   // "dovrel.pipeline"
    MediaSendPath sendPath_{host_};
    EncoderSlot slot_;
    RateStage rate_;
    LossRepair repair_;
    CaptureSupervisor supervisor_;
    SessionReports reports_;
};

} // namespace dovrel::agent
