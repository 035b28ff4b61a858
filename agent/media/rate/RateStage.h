#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "agent/core/SessionPipeline.h"
#include "agent/link/LinkFollower.h"
#include "agent/media/encode/VideoBudget.h"
#include "agent/media/rate/PictureGate.h"
#include "agent/media/send/MediaSendPath.h"
#include "agent/media/slot/EncoderSlot.h"
#include "runtime/Scheduler.h"
#include "runtime/SerialQueue.h"

namespace dovrel::agent {

// The rate the session's pictures are sent at, and what it costs: following the link is media's only
// way in (LinkView, RateTaker). A rate the link rule gives becomes the sound's share of it, the gate
// that leaves out the pictures beyond its frame rate (evenly spaced, before the encoder: the screen is
// captured at the link's base frame rate all session long, since a new capture rate is a new capture
// stream on GNOME) and the encoder's bit rate: the encoder in use takes it where it can
// (VideoEncoder::retargetsInPlace), else one is built for it; a step made while an encoder is being
// built reaches that encoder too. Once the link has lost pictures, a picture's pieces are paced.
//
// Threads: a rate is taken on any thread; pictures are offered on the capture threads; the gate's timer
// and the link's weighing run on "dovrel.pipeline" (`timers`). One lock guards the rate, the record of
// which encoder was told which rate, and the gate.
class RateStage final : public LinkView, public RateTaker {
public:
    using Budget = std::function<VideoBudget(bool relay)>;
    // What a step of the rate asks of the rest of the pipeline.
    class Steps {
    public:
        virtual ~Steps() = default;
        // The encoder in use takes no new rate while it runs: one is to be built for the rate.
        virtual void rebuildForRate() = 0;
        // The screen is to be captured at captureRate() now.
        virtual void captureRateChanged() = 0;
    };
    static constexpr int idleCaptureFPS = 1;
    // How often, during a session, the link's signals are weighed: as often as the control connection's
    // socket is read, so that each acknowledgement's round trip is seen on its own.
    static constexpr std::chrono::milliseconds linkEvery{100};

    RateStage(Scheduler& clock, SerialQueue& timers, const PipelineHost& host, MediaSendPath& sendPath,
              EncoderSlot& slot, Budget budget, Steps& steps);

    // ---- LinkView and RateTaker, for the link follower
    std::optional<ControlLinkReading> controlLink() const override;
    std::size_t relayBacklog() const override;
    bool throughRelay() const override;
    void takeRate(SendRate rate) override { take(rate); }
    void pace(int64_t bitsPerSecond, Copies copies) override { sendPath_.setPace(bitsPerSecond, copies); }

    // The link's base budget, and that of the link the session asks for now.
    VideoBudget budgetFor(bool relay) const { return budget_(relay); }
    VideoBudget budget() const { return budgetFor(slot_.asked().relay); }
    // What the session's pictures are sent at now.
    SendRate sendRate() const;
    // What the link rule weighs: each picture of the session sent or left out, and the client's keyframe
    // requests told apart (LossRepair). Any thread.
    void pictureSent(const PictureSent& sent) {
        follower_.picture(sent.pieces - sent.copies, sent.leftOut, sent.bytes);
    }
    void keyframeAsked(LinkRate::Ask why) { follower_.keyframeAsked(why); }

    // A session starts on the link: its rate starts at the link's base budget, unpaced.
    void begin(bool relay);
    // From now on the session's pictures are sent at `rate`. Any thread.
    void take(SendRate rate);
    // The encoder in use makes the link's stream; it takes the rate the link carries, should an earlier
    // session's link have left it below.
    void catchUp();
    // Puts an encoder opened at `encoder->startRate` in use in the slot; one that takes no rate while it
    // runs gets fewer, larger steps.
    void install(const std::shared_ptr<const InstalledEncoder>& encoder);
    // Tells the encoder in use the send rate, unless it was told already; false when it takes no new
    // rate while it runs. Whichever of a build and a step tells it last tells it the newest rate.
    bool retarget();
    // The gate lets the send rate's pictures through, of those captured at the base frame rate.
    void paceGate();

    // A captured picture for `encoder`: it goes now, or waits at the gate for its slot. Capture threads.
    void offer(const CapturedFrame& frame, VideoEncoder& encoder);
    // The screen's capture rate: the base frame rate while a client watches, else one picture a second.
    int captureRate(bool streaming) const;
    // Pictures to capture for `pictures` to pass the gate.
    int capturedFor(int pictures) const;

    // On "dovrel.pipeline": the link is weighed while a session's reports run.
    void startFollowing();
    void stopFollowing() { linkTimer_.reset(); }
    void follow();
    // Stops for good; then, on "dovrel.pipeline", `stopTimers`.
    void stop() { stopping_ = true; }
    void stopTimers();

private:
    // The send rate for the link budget `base`, under lock_.
    SendRate sendRateUnderLock(const VideoBudget& base) const;
    void armGateTimer();
    void releaseHeldPicture();

    Scheduler& clock_;
    SerialQueue& timers_;
    const PipelineHost& host_;
    MediaSendPath& sendPath_;
    EncoderSlot& slot_;
    Budget budget_;
    Steps& steps_;
    std::atomic<bool> stopping_{false};
    LinkFollower follower_{clock_, *this, *this};

    mutable std::mutex lock_;
    SendRate sendRate_;
    struct Told {
        uint64_t generation = 0;
        SendRate rate;
    } told_;
    PictureGate gate_;
    bool gateTimerArmed_ = false;

    // Owned by "dovrel.pipeline".
    std::unique_ptr<Timer> gateTimer_;
    std::unique_ptr<Timer> linkTimer_;
};

} // namespace dovrel::agent
