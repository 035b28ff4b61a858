#include "agent/media/pipeline/CapturePipeline.h"

#include "agent/common/AgentLog.h"
#include "agent/common/Diag.h"
#include "agent/media/x11/X11ScreenCapturer.h"

namespace dovrel::agent {

namespace {

CapturePipeline::Options withDefaults(CapturePipeline::Options o) {
    if (!o.clock) o.clock = &realScheduler();
    if (!o.makeCapturer)
        o.makeCapturer = [](ScreenCapturer::FrameCallback onFrame) -> std::shared_ptr<ScreenCapturer> {
            return std::make_shared<X11ScreenCapturer>(std::move(onFrame));
        };
    if (!o.makeEncoder) o.makeEncoder = makeVideoEncoder;
    if (!o.codec) o.codec = chooseDefaultCodec;
    if (!o.budget) o.budget = [](bool relay) { return VideoBudget::forLink(relay).withEnvironmentOverrides(); };
    if (!o.rotateLog) o.rotateLog = [] { AgentLog::rotateIfNeeded(); };
    return o;
}

} // namespace

CapturePipeline::CapturePipeline() : CapturePipeline(Options{}) {}

CapturePipeline::CapturePipeline(Options options)
    : options_(withDefaults(std::move(options))), clock_(options_.clock),
      setup_(std::make_unique<SerialQueue>("dovrel.capture.setup")),
      ctl_(std::make_unique<SerialQueue>("dovrel.pipeline")), slot_(*clock_, options_.makeEncoder, *this),
      rate_(*clock_, *ctl_, host_, sendPath_, slot_, options_.budget, *this),
      supervisor_(*clock_, *ctl_, *setup_, slot_, {options_.makeCapturer, options_.codec, options_.synthetic}, *this),
      reports_(*clock_, *ctl_, host_, {options_.sampleStats, options_.rotateLog}) {
    attach({});
    rate_.begin(false);
    supervisor_.wantRate(rate_.captureRate(false)); // nobody watches yet
}

CapturePipeline::~CapturePipeline() {
    stopping_ = true;
    supervisor_.stop();
    rate_.stop();
    if (options_.power) options_.power->setOnWake(nullptr);
    // Every thread that posts to the queues (the network's link changes, a restart, a stream the system
    // stopped, the timers) finds them closed from here on, and each step posted before sees the pipeline
    // stopping.
    ctl_->close();
    ctl_->sync([this] {
        supervisor_.stopTimers();
        reports_.halt();
        rate_.stopTimers();
    });
    // A set-up step under way ends first; then the restarts and the sources, so that no picture reaches
    // an encoder that is going; then the encoder, whose output thread ends with it.
    setup_->close();
    supervisor_.release();
    slot_.install(nullptr);
}

void CapturePipeline::attach(PipelineHost host) {
    if (!host.sendTarget) host.sendTarget = [] { return std::shared_ptr<const SendTarget>(); };
    if (!host.streaming) host.streaming = [] { return false; };
    if (!host.sendControl) host.sendControl = [](wex::Bytes, wex::ControlType) {};
    if (!host.dropClient) host.dropClient = [] {};
    host_ = std::move(host);
}

void CapturePipeline::start() {
    if (options_.power) options_.power->setOnWake([this] { supervisor_.restartCapture("woke from sleep"); });
    supervisor_.start();
}

std::shared_ptr<VideoEncoder> CapturePipeline::currentEncoder() const {
    const auto active = slot_.installed();
    return active ? active->encoder : nullptr;
}

// ---- pictures

void CapturePipeline::frame(const CapturedFrame& frame) {
    Diag::add(Diag::Counter::captured);
    Diag::stamp(Diag::Stamp::lastCaptureAt, now());
    if (!streaming()) return; // counted, not encoded: nobody watches
    // While the encoder the session asked for is being built, the one it replaces gets nothing.
    if (const auto encoder = slot_.serving()) rate_.offer(frame, *encoder);
}

void CapturePipeline::audio(std::span<const int16_t> samples, uint32_t rate, uint8_t channels) {
    sendPath_.sendAudio(samples, rate, channels);
}

PictureSent CapturePipeline::send(EncodedPicture&& picture, const PictureFormat& format,
                                  const std::shared_ptr<const SendTarget>& target) {
    const PictureSent sent = sendPath_.sendPicture(std::move(picture), format, target);
    if (target && (sent.pieces > 0 || sent.leftOut)) rate_.pictureSent(sent);
    return sent;
}

void CapturePipeline::sent(const PictureTrace& trace) {
    if (options_.onPictureSent) options_.onPictureSent(trace);
}

// ---- encoders

// Made for the link's budget, starting at the rate the link carries now: an encoder that takes a new
// rate while it runs opens for the budget, so that it can climb back to it later.
VideoEncoderConfig CapturePipeline::configFor(EncoderAsk ask) {
    const auto [width, height] = supervisor_.frameSize();
    VideoEncoderConfig config{width, height, ask.h264, rate_.budgetFor(ask.relay)};
    config.repairsLosses = repair_.repairing();
    const SendRate rate = rate_.sendRate();
    config.startBitRate = rate.bitRate;
    config.startFrameRate = rate.frameRate;
    return config;
}

bool CapturePipeline::putInUse(const std::shared_ptr<const InstalledEncoder>& encoder, bool keyframeForced) {
    rate_.install(encoder);
    if (keyframeForced) Diag::stamp(Diag::Stamp::lastEncodeAt, now());
    rate_.paceGate();
    applyCaptureRate();
    // A step of the rate made while this one was being built: it takes it now, or one is built for it.
    return rate_.retarget();
}

void CapturePipeline::rebuildEncoder(bool h264, const std::string& reason) {
    if (!supervisor_.askCodec(h264)) return;
    // Opening a codec (a hardware device too) can take long: never on "dovrel.net".
    setup_->post([this, reason] { supervisor_.conformEncoderLocked(reason); });
}

void CapturePipeline::applyLinkBudget(bool relay) {
    rate_.begin(relay);
    // The encoder in use makes this link's stream, but an earlier session's link may have left it below
    // the budget; else the build sets the capture rate of the link's budget.
    if (!supervisor_.askLink(relay)) return rate_.catchUp();
    setup_->post([this, relay] {
        supervisor_.conformEncoderLocked(relay ? "this client is on the relay — encoding for it"
                                               : "this client is on the LAN — full quality");
    });
}

void CapturePipeline::rebuildForRate() {
    // Built by the set-up or the restart under way, for this rate, when no source stands.
    if (!supervisor_.standing()) return;
    // Opening a codec can take long: never on the caller's thread.
    setup_->post([this] {
        if (stopping_) return;
        setup_->assertCurrent("conformRate");
        if (rate_.retarget()) return; // an encoder built since makes the rate
        supervisor_.rebuildEncoderLocked("the link's rate changed");
    });
}

void CapturePipeline::applyCaptureRate() {
    // A client gets its rate at once. The rate falls only at the watchdog's tick once nobody watches: a
    // session's start (before it is streamed to) and end would otherwise ask for a picture a second in
    // passing, each a new screen cast on GNOME.
    if (streaming()) supervisor_.wantRate(rate_.captureRate(true));
}

void CapturePipeline::sourceShown(const ScreenCapturer& cap, int width, int height) {
    if (!host_.streamedArea) return;
    const std::vector<MonitorInfo> monitors = cap.displays();
    const int index = cap.currentIndex();
    if (index < 0 || index >= static_cast<int>(monitors.size())) return;
    const MonitorInfo& m = monitors[static_cast<std::size_t>(index)];
    host_.streamedArea(StreamedArea{m.x, m.y, static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height),
                                    static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
}

// ---- keyframes and losses

void CapturePipeline::requestKeyframe() {
    repair_.keyframeAsked(now());
    forceKeyframe();
}

void CapturePipeline::forceKeyframe() {
    slot_.forceKeyframe(now());
    applyCaptureRate();
    // A still screen would otherwise keep the keyframe waiting up to a second.
    if (const auto cap = supervisor_.capturer()) cap->requestFrame();
}

void CapturePipeline::repairPicture() {
    const LossRepair::Verdict verdict = repair_.clientAsked(now(), slot_.pictureInterval());
    rate_.keyframeAsked(verdict.why);
    const auto active = slot_.installed();
    const int period = active ? active->encoder->refreshPeriod() : 0;
    if (period > 0) {
        // A keyframe would be the biggest picture of all, the one most likely to lose a piece itself. The
        // waves repair instead: what the loss damaged is whole again once the next complete wave has
        // passed, at most two periods on. They move only with pictures, so the screen is captured at the
        // rate until then, still or not.
        applyCaptureRate();
        if (const auto cap = supervisor_.capturer()) cap->requestFrames(rate_.capturedFor(2 * period));
        return;
    }
    // The first loss after a calm spell: an encoder that repairs in waves from now on, whose first
    // picture, a keyframe, repairs this loss. One that cannot (a hardware encoder) repairs with keyframes.
    if (verdict.startRepairing)
        supervisor_.rebuildEncoderFor("pictures are being lost — repairing them in refresh waves");
    else
        forceKeyframe();
}

void CapturePipeline::calmDown() {
    // Below the link's budget the link is still slow: a keyframe, the biggest picture of all, is what it
    // carries worst, and the waves send none.
    if (rate_.sendRate().bitRate < rate_.budget().averageBitRate) return;
    if (!repair_.calmed(now())) return;
    supervisor_.rebuildEncoderFor("no picture lost for " + std::to_string(LossRepair::calmAfter.count()) +
                                  " s — back to keyframes");
}

void CapturePipeline::watchdogTicked(bool idle) {
    if (idle) supervisor_.wantRate(rate_.captureRate(false));
    calmDown();
}

// ---- rest mode and reports

void CapturePipeline::setRest(bool on) {
    if (resting_.exchange(on) == on) return;
    if (on) {
        if (options_.power) options_.power->restDisplay();
        print("• resting — display off, staying reachable on the relay");
    } else {
        if (options_.power) options_.power->wakeDisplay();
        print("• leaving rest — display on");
    }
    if (host_.restingChanged) host_.restingChanged(on);
}

void CapturePipeline::sendDisplayList() {
    if (const auto cap = supervisor_.capturer()) reports_.sendDisplayList(*cap);
}

void CapturePipeline::startSessionReports() {
    sendDisplayList();
    ctl_->post([this] {
        reports_.start();
        rate_.startFollowing();
    });
}

void CapturePipeline::stopSessionReports() {
    ctl_->post([this] {
        rate_.stopFollowing();
        reports_.stop();
    });
}

} // namespace dovrel::agent
