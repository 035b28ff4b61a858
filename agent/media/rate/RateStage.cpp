#include "agent/media/rate/RateStage.h"

#include <algorithm>

#include "agent/common/MonoClock.h"

namespace dovrel::agent {

namespace {
SendRate rateOf(const VideoBudget& budget) { return {budget.averageBitRate, budget.expectedFrameRate}; }
} // namespace

RateStage::RateStage(Scheduler& clock, SerialQueue& timers, const PipelineHost& host, MediaSendPath& sendPath,
                     EncoderSlot& slot, Budget budget, Steps& steps)
    : clock_(clock), timers_(timers), host_(host), sendPath_(sendPath), slot_(slot), budget_(std::move(budget)),
      steps_(steps) {}

std::optional<ControlLinkReading> RateStage::controlLink() const {
    return host_.controlLink ? host_.controlLink() : std::nullopt;
}

std::size_t RateStage::relayBacklog() const {
    // What waits in front of the link (the relay's queue); the pace's own wait is the encoder's
    // overshoot, not the link's.
    const auto target = host_.sendTarget();
    return target && target->route ? target->route->backlog() : 0;
}

bool RateStage::throughRelay() const {
    const auto target = host_.sendTarget();
    return target && target->isRelay;
}

SendRate RateStage::sendRateUnderLock(const VideoBudget& base) const {
    return follower_.base() == rateOf(base) ? sendRate_ : rateOf(base);
}

SendRate RateStage::sendRate() const {
    const VideoBudget base = budget();
    const std::lock_guard guard(lock_);
    return sendRateUnderLock(base);
}

void RateStage::begin(bool relay) {
    // Unpaced, as long as the link drops nothing: pacing holds a big picture back for what would be tens
    // of milliseconds at the budget, and a link that takes it whole needs none.
    const VideoBudget base = budgetFor(relay);
    follower_.begin(rateOf(base));
    sendPath_.setAudioFormatFor(base.averageBitRate, base.averageBitRate);
    const std::lock_guard guard(lock_);
    sendRate_ = follower_.current();
}

void RateStage::take(SendRate rate) {
    // The sound takes its share of a slowed link while it is captured (LinkAudio: a quarter at most); the
    // picture the rest.
    const int64_t full = budget().averageBitRate;
    sendPath_.setAudioFormatFor(rate.bitRate, full);
    if (rate.bitRate < full) rate.bitRate = std::max(rate.bitRate - sendPath_.audioShare(), rate.bitRate / 2);
    {
        const std::lock_guard guard(lock_);
        sendRate_ = rate;
    }
    paceGate();
    if (!retarget()) steps_.rebuildForRate();
    steps_.captureRateChanged();
}

void RateStage::catchUp() {
    const VideoBudget base = budget();
    SendRate told, rate;
    {
        const std::lock_guard guard(lock_);
        told = told_.rate;
        rate = sendRateUnderLock(base);
    }
    if (slot_.installed() && told != rate) take(rate);
}

void RateStage::install(const std::shared_ptr<const InstalledEncoder>& encoder) {
    std::shared_ptr<const InstalledEncoder> replaced;
    const std::lock_guard guard(lock_);
    replaced = slot_.install(encoder);
    told_ = {encoder->format.generation, encoder->startRate};
}

bool RateStage::retarget() {
    const VideoBudget base = budget();
    const std::lock_guard guard(lock_);
    const auto active = slot_.installed();
    const SendRate rate = sendRateUnderLock(base);
    if (!active || (told_.generation == active->format.generation && told_.rate == rate)) return true;
    if (!active->encoder->retarget(rate.bitRate, rate.frameRate)) return false;
    told_ = {active->format.generation, rate};
    return true;
}

void RateStage::paceGate() {
    const VideoBudget base = budget();
    const std::lock_guard guard(lock_);
    gate_.setRate(sendRateUnderLock(base).frameRate, base.expectedFrameRate);
}

void RateStage::offer(const CapturedFrame& frame, VideoEncoder& encoder) {
    {
        // Beyond the send rate's pictures a second, a picture waits for its slot (or a newer one).
        const std::lock_guard guard(lock_);
        if (gate_.offer(frame)) return encoder.encode(frame, MonoClock::micros(), false);
        if (std::exchange(gateTimerArmed_, true)) return;
    }
    timers_.post([this] { armGateTimer(); });
}

void RateStage::armGateTimer() {
    timers_.assertCurrent(__func__);
    std::optional<Instant> at;
    {
        const std::lock_guard guard(lock_);
        at = gate_.heldUntil();
        if (!at) {
            gateTimerArmed_ = false;
            return;
        }
    }
    gateTimer_ = clock_.after(std::max(*at - clock_.now(), Duration{}), [this] { releaseHeldPicture(); });
}

void RateStage::releaseHeldPicture() {
    timers_.assertCurrent(__func__);
    if (stopping_) return;
    const auto encoder = slot_.serving();
    {
        const std::lock_guard guard(lock_);
        if (const auto frame = gate_.release(clock_.now())) {
            gateTimerArmed_ = false;
            if (host_.streaming() && encoder) encoder->encode(*frame, MonoClock::micros(), false);
            return;
        }
    }
    armGateTimer(); // not yet due: its slot moved
}

// Pictures at the link's base frame rate while a client watches, whatever the send rate: a lower one
// leaves pictures out at the gate. Otherwise only what keeps the capture proven alive, so that a busy
// desktop costs nothing while nobody looks.
int RateStage::captureRate(bool streaming) const { return streaming ? budget().expectedFrameRate : idleCaptureFPS; }

int RateStage::capturedFor(int pictures) const {
    const int capture = budget().expectedFrameRate;
    const int sent = std::max(sendRate().frameRate, 1);
    return pictures * ((capture + sent - 1) / sent);
}

void RateStage::startFollowing() {
    timers_.assertCurrent(__func__);
    linkTimer_.reset();
    linkTimer_ = clock_.every(linkEvery, linkEvery, [this] { follow(); });
}

void RateStage::follow() {
    timers_.assertCurrent(__func__);
    if (stopping_ || !host_.streaming()) return;
    follower_.follow();
}

void RateStage::stopTimers() {
    timers_.assertCurrent(__func__);
    linkTimer_.reset();
    gateTimer_.reset();
}

} // namespace dovrel::agent
