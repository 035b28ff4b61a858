#include "agent/media/slot/EncoderSlot.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "agent/common/Diag.h"

namespace dovrel::agent {

EncoderSlot::EncoderSlot(Scheduler& clock, Factory make, PictureOutlet& outlet)
    : clock_(clock), make_(std::move(make)), outlet_(outlet) {}

std::shared_ptr<VideoEncoder> EncoderSlot::serving() const {
    const auto active = installed_.load();
    return active && active->serves(asked_.load()) ? active->encoder : nullptr;
}

void EncoderSlot::build(bool forceKeyframe, EncoderPlan& plan) {
    const std::lock_guard build(buildLock_);
    for (;;) {
        const EncoderAsk ask = asked_.load();
        VideoEncoderConfig config = plan.configFor(ask);
        config.h264 = ask.h264;
        config.picturesPerSecond = picturesPerSecond();
        auto active = std::make_shared<InstalledEncoder>();
        active->format = {++nextGeneration_, ask.h264, config.width, config.height};
        active->relay = ask.relay;
        active->startRate = {config.startBitRate, config.startFrameRate};
        active->encoder =
            make_(config, [this, format = active->format](EncodedPicture&& p) { picture(format, std::move(p)); });
        active->encoder->start();
        if (forceKeyframe) active->encoder->requestKeyframe();
        const bool rateTaken = plan.putInUse(active, forceKeyframe);
        // A session that asked for another codec or link meanwhile gets it now.
        if (rateTaken && active->serves(asked_.load())) return;
        forceKeyframe = true;
    }
}

int EncoderSlot::picturesPerSecond() const {
    const Duration mean = meanInterval_.load();
    return mean > Duration{} ? static_cast<int>(std::lround(1.0 / std::chrono::duration<double>(mean).count())) : 0;
}

std::shared_ptr<const InstalledEncoder> EncoderSlot::install(std::shared_ptr<const InstalledEncoder> encoder) {
    return installed_.exchange(std::move(encoder));
}

void EncoderSlot::forceKeyframe(Instant now) {
    // One that comes too soon after the last keyframe waits for the picture that completes the spacing.
    if (keyframeSpacing_.request(now))
        if (const auto active = installed_.load()) active->encoder->requestKeyframe();
}

void EncoderSlot::unmarkKeyed(const SendTarget& target) {
    auto keyed = keyedSession_.load();
    if (keyed.lock() == target.session) keyedSession_.compare_exchange_strong(keyed, {});
}

void EncoderSlot::picture(const PictureFormat& format, EncodedPicture&& picture) {
    const auto active = installed_.load();
    // The last pictures of a replaced encoder belong to a stream the client no longer decodes.
    if (!active || active->format.generation != format.generation) return;
    Diag::add(Diag::Counter::encoded);
    const Instant encodedAt = clock_.now();
    Diag::stamp(Diag::Stamp::lastEncodeAt, encodedAt);
    const Duration interval = encodedAt - lastPictureAt_.exchange(encodedAt);
    pictureInterval_.store(interval);
    const Duration mean = meanInterval_.load();
    const Duration seen = std::min<Duration>(interval, std::chrono::seconds(1));
    meanInterval_.store(mean == Duration{} ? seen : mean + (seen - mean) / 8);
    const bool keyframe = picture.keyframe;
    // The session first, then whether it is streamed to, then what it asked: read in the order the
    // session core sets them the other way round, they belong to one session.
    const std::shared_ptr<const SendTarget> target = outlet_.sendTarget();
    if (target && target->session && outlet_.streaming()) {
        if (!active->serves(asked_.load())) return; // made for what the session asked before
        if (!keyframe && !keyed(*target)) {
            // Of an older stream, or before the keyframe that waits for its spacing: the session has no
            // picture to predict it from. It has never had a keyframe, so there is nothing to space from.
            active->encoder->requestKeyframe();
            return;
        }
    }
    PictureTrace trace{picture.capturedAt, picture.convertMicros, picture.encodeMicros, 0, {}};
    const auto begun = std::chrono::steady_clock::now();
    trace.sent = outlet_.send(std::move(picture), format, target);
    if (trace.sent.leftOut && target) {
        // The pictures after one left out would refer to it: none goes until a keyframe has.
        unmarkKeyed(*target);
        active->encoder->requestKeyframe();
    }
    // Only a keyframe that went out whole gives the session a picture to predict the next ones from;
    // one lost for want of a route leaves it unkeyed, and its next picture asks for another.
    if (keyframe && target && trace.sent.pieces > 0 && trace.sent.dropped == 0) keyedSession_.store(target->session);
    // Only IDRs count: a refresh wave's first picture answers no request for a keyframe.
    if (keyframeSpacing_.picture(keyframe, clock_.now()) || trace.sent.tooLarge) active->encoder->requestKeyframe();
    trace.sendMicros = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count());
    outlet_.sent(trace);
}

} // namespace dovrel::agent
