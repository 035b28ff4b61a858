#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "agent/core/SendTarget.h"
#include "agent/link/SendRate.h"
#include "agent/media/encode/VideoEncoder.h"
#include "agent/media/send/MediaSendPath.h"
#include "agent/media/slot/KeyframeSpacing.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the session asked of the encoder: its codec, and whether its budget is the relay's.
struct EncoderAsk {
    bool h264 = true;
    bool relay = false;
};

// An encoder put in use, with what it was built for.
struct InstalledEncoder {
    std::shared_ptr<VideoEncoder> encoder;
    PictureFormat format; // its generation, codec and size
    bool relay = false;
    SendRate startRate; // the rate it was opened at
    bool serves(EncoderAsk ask) const { return format.h264 == ask.h264 && relay == ask.relay; }
};

// Where the slot's pictures go once it has let them through. Called on the encoders' output threads.
class PictureOutlet {
public:
    virtual ~PictureOutlet() = default;
    // The session now, and whether it is streamed to: read in this order, they belong to one session.
    virtual std::shared_ptr<const SendTarget> sendTarget() const = 0;
    virtual bool streaming() const = 0;
    virtual PictureSent send(EncodedPicture&& picture, const PictureFormat& format,
                             const std::shared_ptr<const SendTarget>& target) = 0;
    // For measuring: the picture's way out, once the slot is done with it.
    virtual void sent(const PictureTrace& trace) = 0;
};

// What a build needs from the rest of the pipeline: the settings for what is asked, and the encoder's
// way into use (the rate it was told, the gate, the capture rate).
class EncoderPlan {
public:
    virtual ~EncoderPlan() = default;
    virtual VideoEncoderConfig configFor(EncoderAsk ask) = 0;
    // Puts `encoder` in use; false when it takes no rate the link has moved to meanwhile.
    virtual bool putInUse(const std::shared_ptr<const InstalledEncoder>& encoder, bool keyframeForced) = 0;
};

// The encoder in use, its builds, and the rule that no picture of another goes out: a replaced
// encoder's last pictures and those of one made for what the session asked before are dropped, and a
// session's first picture is a keyframe that went out whole. Keyframes asked for are spaced
// (KeyframeSpacing); a picture left out whole, or too large to send, asks for the next.
//
// Threads: builds on any thread, one at a time (the build lock, held while an encoder opens); what is
// asked and the encoder in use are read from any thread without a lock; pictures come on the encoders'
// output threads.
class EncoderSlot {
public:
    using Factory = std::function<std::shared_ptr<VideoEncoder>(VideoEncoderConfig, VideoEncoder::OutputCallback)>;

    EncoderSlot(Scheduler& clock, Factory make, PictureOutlet& outlet);

    // What the session asks from now on; it holds before an encoder for it stands.
    void ask(EncoderAsk ask) { asked_.store(ask); }
    EncoderAsk asked() const { return asked_.load(); }
    std::shared_ptr<const InstalledEncoder> installed() const { return installed_.load(); }
    // The encoder a captured picture goes to: the one in use while it serves what is asked; else none.
    std::shared_ptr<VideoEncoder> serving() const;

    // Builds, starts and puts in use an encoder for what is asked, again while the session asks for
    // something else meanwhile or the plan cannot give it its rate; throws what a start throws.
    void build(bool forceKeyframe, EncoderPlan& plan);
    // Puts `encoder` in use (the plan's part of a build) and hands back the one it replaces, for the
    // caller to let go outside its locks: a capture thread inside encode() keeps that one alive.
    std::shared_ptr<const InstalledEncoder> install(std::shared_ptr<const InstalledEncoder> encoder);

    // The next picture a keyframe, spaced from the last one.
    void forceKeyframe(Instant now);
    // The time between the last two pictures encoded.
    Duration pictureInterval() const { return pictureInterval_.load(); }
    // Pictures a second lately: an eighth of the way towards each picture's interval (a second at most).
    int picturesPerSecond() const;

private:
    void picture(const PictureFormat& format, EncodedPicture&& picture);
    // The session of `target` has had a keyframe go out to it, so other pictures may follow.
    bool keyed(const SendTarget& target) const { return keyedSession_.load().lock() == target.session; }
    void unmarkKeyed(const SendTarget& target);

    Scheduler& clock_;
    Factory make_;
    PictureOutlet& outlet_;
    std::atomic<EncoderAsk> asked_{};
    std::atomic<std::shared_ptr<const InstalledEncoder>> installed_;
    std::mutex buildLock_;
    uint64_t nextGeneration_ = 0; // under buildLock_
    KeyframeSpacing keyframeSpacing_;
    std::atomic<std::weak_ptr<wex::SecureSession>> keyedSession_;
    std::atomic<Instant> lastPictureAt_{};
    std::atomic<Duration> pictureInterval_{Duration::max()};
    std::atomic<Duration> meanInterval_{Duration{}}; // zero: none yet
};

} // namespace dovrel::agent
