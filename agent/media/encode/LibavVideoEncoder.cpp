#include "agent/media/encode/LibavVideoEncoder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include "agent/common/AgentError.h"
#include "agent/common/AgentLog.h"
#include "agent/common/ThreadName.h"
#include "agent/media/encode/ColorConverter.h"
#include "agent/media/encode/HardwareEncoders.h"
#include "protocol/NalUnits.h"
#include "runtime/SignalStack.h"

namespace dovrel::agent {

namespace {

using Clock = std::chrono::steady_clock;

uint32_t microsBetween(Clock::time_point a, Clock::time_point b) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(b - a).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(us, 0, std::numeric_limits<uint32_t>::max()));
}

} // namespace

struct LibavVideoEncoder::Worker {
    struct Job {
        CapturedFrame frame;
        uint64_t ptsUs = 0;
        bool force = false;
    };
    struct InFlight {
        int64_t pts;
        uint64_t ptsUs;
        Instant capturedAt;
        uint32_t convertMicros;
        Clock::time_point submittedAt;
    };

    VideoCodec codec = VideoCodec::h264;
    std::string backend;
    int refreshPeriod = 0; // pictures a refresh wave takes; 0: periodic IDRs
    libav::CodecContextPtr ctx;
    libav::BufferPtr hwDevice;
    OutputCallback onEncoded;

    // The output thread's own.
    ColorConverter converter;
    libav::FramePtr scratch;
    libav::PacketPtr packet;
    int64_t nextPts = 0;
    std::deque<InFlight> inFlight;

    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::optional<Job> waiting;
    std::optional<std::pair<int64_t, int>> retarget; // bits and frames a second, for the next frame
    std::atomic<uint64_t> skipped{0};
    // libx264: the rate the pictures are to bring (bits a second), at most this many a second, when the
    // last picture was captured and how many had been skipped by then.
    int configuredFrameRate = 1;
    int64_t bitRate = 0;
    int frameRate = 1;
    Instant lastCaptured{};
    uint64_t skippedBefore = 0;

    void run();
    void capFor(Instant capturedAt);
    void encodeOne(Job job);
    void drain(Clock::time_point submittedAt);
};

LibavVideoEncoder::LibavVideoEncoder(VideoEncoderConfig config, OutputCallback onEncoded, Hardware hardware)
    : config_(config), onEncoded_(std::move(onEncoded)), hardware_(hardware) {}

LibavVideoEncoder::~LibavVideoEncoder() {
    if (!worker_) return;
    {
        const std::lock_guard guard(worker_->lock);
        worker_->stopping = true;
        worker_->waiting.reset();
    }
    worker_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // the thread holds the worker
    else
        thread_.join();
}

std::string LibavVideoEncoder::backend() const { return worker_ ? worker_->backend : std::string(); }

// Which encoders take a new rate while they run, through this machine's libavcodec (5.1), measured by
// encoding moving noise at 720p and changing the context's rate between pictures. libx264: libavcodec
// hands x264 a changed bit rate, VBV rate and VBV buffer before the next picture, but x264's average
// rate control keeps the average it was opened with (opened at 2 Mbit/s and raised to 8: still 2.0;
// opened at 8 and lowered to 2: still 8.0); the VBV cap alone moves it (opened at 8, capped at 2: 2.0
// Mbit/s within a second, no keyframe). So x264 is held by the cap alone (Worker::capFor). libx265: libavcodec reads
// the rate only as it opens the encoder and never reconfigures x265 (bit rate, VBV rate and buffer changed alike:
// still 8.0 Mbit/s after a change to 2). h264_vaapi / hevc_vaapi: libavcodec works the rate control's parameters out as
// it opens the encoder and hands them to the driver only with an IDR, so even a changed rate would cost the keyframe
// that a rebuild costs. Both are rebuilt for each new rate.
bool LibavVideoEncoder::retargetsInPlace() const { return worker_ && worker_->backend == "libx264"; }

bool LibavVideoEncoder::retarget(int64_t bitRate, int frameRate) {
    Worker* w = worker_.get();
    if (!w || !retargetsInPlace()) return false;
    const std::lock_guard guard(w->lock);
    w->retarget = std::pair(bitRate, frameRate);
    return true;
}

uint64_t LibavVideoEncoder::framesSkipped() const { return worker_ ? worker_->skipped.load() : 0; }

int LibavVideoEncoder::refreshPeriod() const { return worker_ ? worker_->refreshPeriod : 0; }

void LibavVideoEncoder::start() {
    if (worker_) return;
    if (config_.width < 2 || config_.height < 2)
        throw AgentError(AgentError::Kind::encoder, "no picture to encode at " + std::to_string(config_.width) + "×" +
                                                        std::to_string(config_.height));
    auto worker = std::make_shared<Worker>();
    worker->codec = config_.h264 ? VideoCodec::h264 : VideoCodec::hevc;
    const std::string software = config_.h264 ? "libx264" : "libx265";
    // An encoder that cannot take a new rate opens for the one it starts at; libx264 opens for the budget
    // and is capped to it before its first picture.
    const bool startsBelow = config_.startBitRate > 0 && config_.startFrameRate > 0 &&
                             (config_.startBitRate < config_.budget.averageBitRate ||
                              config_.startFrameRate < config_.budget.expectedFrameRate);
    VideoEncoderConfig atStart = config_;
    if (startsBelow) {
        atStart.budget = config_.budget.at(config_.startBitRate, config_.startFrameRate);
        // Below the budget the link is slow: no keyframe may hold more of it than a capped x264's does.
        atStart.bufferTime = x264Buffer;
    }
    // It counts each picture as 1/fps of a second: opened for the pictures there were lately (half the
    // frame rate at least, so that a screen that gets busier overshoots at most twice), so that the
    // rate's bits go over the pictures there are.
    const int frameRate = atStart.budget.expectedFrameRate;
    if (config_.picturesPerSecond > 0 && config_.picturesPerSecond < frameRate)
        atStart.budget = atStart.budget.at(atStart.budget.averageBitRate,
                                           std::clamp(config_.picturesPerSecond, (frameRate + 1) / 2, frameRate));

    if (hardware_ == Hardware::whenPresent) {
        const HardwareEncoders& hw = HardwareEncoders::probe();
        if (config_.h264 ? hw.h264 : hw.hevc) {
            const std::string name = config_.h264 ? "h264_vaapi" : "hevc_vaapi";
            AVBufferRef* device = nullptr;
            std::string error;
            if (const int err = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, hw.device.c_str(), nullptr, 0);
                err < 0) {
                error = libav::errorText(err);
            } else {
                worker->hwDevice.reset(device);
                worker->ctx = open(name, atStart, device, error);
            }
            if (worker->ctx) {
                worker->backend = name;
            } else {
                worker->hwDevice.reset();
                print("⚠︎ hardware encoder " + name + " would not open (" + error + ") — using " + software);
            }
        }
    }
    if (!worker->ctx) {
        std::string error;
        worker->ctx = open(software, software == "libx264" ? config_ : atStart, nullptr, error);
        if (!worker->ctx) throw AgentError(AgentError::Kind::encoder, "avcodec_open2 " + software + ": " + error);
        worker->backend = software;
    }
    const VideoBudget& opened = worker->backend == "libx264" ? config_.budget : atStart.budget;
    if (worker->backend == "libx264") {
        worker->bitRate = startsBelow ? config_.startBitRate : opened.averageBitRate;
        worker->frameRate = startsBelow ? config_.startFrameRate : opened.expectedFrameRate;
    }
    worker->scratch.reset(av_frame_alloc());
    worker->packet.reset(av_packet_alloc());
    if (!worker->scratch || !worker->packet) throw AgentError(AgentError::Kind::encoder, "out of memory");
    worker->scratch->format = worker->hwDevice ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    worker->scratch->width = worker->ctx->width;
    worker->scratch->height = worker->ctx->height;
    worker->onEncoded = onEncoded_;
    worker->configuredFrameRate = std::max(opened.expectedFrameRate, 1);
    if (!worker->hwDevice) worker->refreshPeriod = refreshPeriodOf(config_);

    print(opened.logLine(worker->refreshPeriod));
    thread_ = std::thread([worker] { worker->run(); });
    worker_ = std::move(worker);
}

void LibavVideoEncoder::encode(const CapturedFrame& frame, uint64_t ptsUs, bool forceKeyframe) {
    Worker* w = worker_.get();
    if (!w || frame.empty()) return;
    const bool force = takeKeyframeRequest() || forceKeyframe;
    {
        const std::lock_guard guard(w->lock);
        if (w->stopping) return;
        bool carried = false;
        if (w->waiting) {
            carried = w->waiting->force;
            w->skipped.fetch_add(1, std::memory_order_relaxed);
        }
        w->waiting = Worker::Job{frame, ptsUs, force || carried};
    }
    w->wake.notify_one();
}

void LibavVideoEncoder::Worker::run() {
    armSignalStack();
    nameCurrentThread("dovrel.encoder");
    std::unique_lock lk(lock);
    for (;;) {
        wake.wait(lk, [this] { return stopping || waiting.has_value(); });
        if (stopping) return;
        Job job = std::move(*waiting);
        waiting.reset();
        if (const auto rate = std::exchange(retarget, std::nullopt)) {
            bitRate = rate->first;
            frameRate = std::max(rate->second, 1);
        }
        lk.unlock();
        if (backend == "libx264") capFor(job.frame.capturedAt);
        try {
            encodeOne(std::move(job));
        } catch (const std::bad_alloc&) {
            // The picture is lost, as any failed frame; the next one may fare better.
        }
        lk.lock();
    }
}

// x264 takes no new average rate while it runs (its rate control keeps the one it opened with), but it
// does take a new cap: the rate and buffer of its VBV. It is opened with an average as high as any cap
// (openVideoEncoder), so the cap alone holds it: a buffer of x264Buffer of the rate, so that no picture,
// a keyframe neither, holds more than that much of the link, and a cap set for each picture from the
// time it stands for. x264 counts every picture as 1/fps of a second of the frame rate it was opened
// with (zerolatency forces a constant rate), while a screen that changes 30 times a second gives it 30
// pictures: each is given the bits of the time since the one before (at least a picture of the rate it
// is sent at; at most the buffer, or where pictures were skipped meanwhile a tenth of a second, the gap
// of the fewest pictures the link's rule sends: that gap is the encoder held up, by a full link perhaps,
// and a picture of all of it would hold it up longer still), so that the rate's bits go over the
// pictures there are, five a second of a slideshow's as well as thirty of a terminal's.
// libavcodec hands the new cap to x264 with the picture.
void LibavVideoEncoder::Worker::capFor(Instant capturedAt) {
    constexpr Duration fewestPicturesGap = std::chrono::milliseconds(100);
    const uint64_t skippedNow = skipped.load(std::memory_order_relaxed);
    const Duration longestGap = skippedNow != skippedBefore ? fewestPicturesGap : Duration(x264Buffer);
    skippedBefore = skippedNow;
    const Duration shortest = std::chrono::duration_cast<Duration>(std::chrono::seconds(1)) / frameRate;
    const Duration since =
        capturedAt > lastCaptured && lastCaptured != Instant{} ? capturedAt - lastCaptured : shortest;
    lastCaptured = capturedAt;
    const double stands =
        std::chrono::duration<double>(std::clamp<Duration>(since, shortest, std::max<Duration>(shortest, longestGap)))
            .count();
    const double share = static_cast<double>(VideoBudget::encoderShareOf(bitRate));
    const auto cap = std::clamp<int64_t>(static_cast<int64_t>(share * stands * configuredFrameRate), 1000,
                                         std::numeric_limits<int>::max());
    // At least one picture's worth, which x264 needs to make a picture at all.
    const auto buffer =
        std::max<int64_t>(static_cast<int64_t>(share * std::chrono::duration<double>(x264Buffer).count()),
                          cap / configuredFrameRate + 1000);
    ctx->rc_max_rate = cap;
    ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(buffer, std::numeric_limits<int>::max()));
}

void LibavVideoEncoder::Worker::encodeOne(Job job) {
    const Clock::time_point begun = Clock::now();
    libav::FramePtr input;
    const bool direct = !hwDevice && job.frame.format == PixelFormat::yuv420p && job.frame.width == ctx->width &&
                        job.frame.height == ctx->height;
    AVFrame* picture = nullptr;
    if (direct) {
        input = libav::wrap(job.frame); // the encoder reads the source's planes; no copy
        picture = input.get();
    } else if (converter.convert(job.frame, *scratch)) {
        picture = scratch.get();
    }
    const Instant capturedAt = job.frame.capturedAt;
    job.frame = {}; // the source may reuse its buffer once the codec has what it needs
    if (!picture) return;

    libav::FramePtr surface;
    if (hwDevice) {
        surface.reset(av_frame_alloc());
        if (!surface || av_hwframe_get_buffer(ctx->hw_frames_ctx, surface.get(), 0) < 0 ||
            av_hwframe_transfer_data(surface.get(), picture, 0) < 0)
            return;
        picture = surface.get();
    }
    const Clock::time_point converted = Clock::now();
    picture->pts = nextPts++;
    picture->pict_type = job.force ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    inFlight.push_back({picture->pts, job.ptsUs, capturedAt, microsBetween(begun, converted), converted});
    const int err = avcodec_send_frame(ctx.get(), picture);
    input.reset();
    surface.reset();
    if (err < 0) {
        inFlight.pop_back(); // a failed frame is dropped; the watchdog notices an encoder that only fails
        return;
    }
    drain(converted);
}

void LibavVideoEncoder::Worker::drain(Clock::time_point submittedAt) {
    while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
        const Clock::time_point done = Clock::now();
        InFlight meta{packet->pts, 0, {}, 0, submittedAt};
        while (!inFlight.empty() && inFlight.front().pts <= packet->pts) {
            if (inFlight.front().pts == packet->pts) meta = inFlight.front();
            inFlight.pop_front();
        }
        wex::SplitPicture split =
            wex::splitPicture(codec, wex::ByteView(packet->data, static_cast<std::size_t>(packet->size)));
        av_packet_unref(packet.get());
        if (split.units.empty()) continue;
        EncodedPicture pic;
        pic.units = std::move(split.units);
        pic.keyframe = split.keyframe;
        // Both encoders put the parameter sets in front of the first picture of each wave, and only there
        // besides IDRs.
        pic.refresh = refreshPeriod > 0 && !split.keyframe && !split.parameterSets.empty();
        if ((pic.keyframe || pic.refresh) && !split.parameterSets.empty())
            pic.parameterSets = std::move(split.parameterSets);
        pic.ptsUs = meta.ptsUs;
        pic.capturedAt = meta.capturedAt;
        pic.convertMicros = meta.convertMicros;
        pic.encodeMicros = microsBetween(meta.submittedAt, done);
        if (onEncoded) onEncoded(std::move(pic));
    }
}

std::shared_ptr<VideoEncoder> makeVideoEncoder(VideoEncoderConfig config, VideoEncoder::OutputCallback onEncoded) {
    return std::make_shared<LibavVideoEncoder>(config, std::move(onEncoded));
}

VideoCodecChoice chooseDefaultCodec() {
    if (std::getenv("DOVREL_H264")) return {true, VideoCodecChoice::Why::requested};
    // For measuring HEVC where no graphics card encodes it: libx265 in software, slower than 60 pictures a
    // second at 1080p.
    if (std::getenv("DOVREL_HEVC")) return {false, VideoCodecChoice::Why::requested};
    if (HardwareEncoders::probe().hevc) return {false, VideoCodecChoice::Why::hardwareHevc};
    return {true, VideoCodecChoice::Why::noHardwareHevc};
}

std::string encoderReadyLine(const VideoCodecChoice& choice) {
    std::string line = choice.h264 ? "• H.264 encoder ready" : "• HEVC encoder ready";
    if (choice.h264 && choice.why == VideoCodecChoice::Why::noHardwareHevc)
        line += " — no hardware HEVC encoder on this computer";
    return line;
}

} // namespace dovrel::agent
