#include "agent/media/encode/LibavEncoderSettings.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "agent/media/encode/VideoPacketizer.h"

namespace dovrel::agent {

namespace {

// The libraries' informational lines would otherwise land in the agent's log at every encoder build.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    });
}

bool isHardware(const std::string& name) { return name.ends_with("_vaapi"); }

// How a lost piece is repaired. The decoder conceals what a lost piece held from the neighbouring
// pixels, and the damage stays, spreading with motion, until something intra-coded replaces it. One big
// keyframe cannot: a 1080p keyframe is hundreds of pieces, and under steady loss it loses some of them
// itself. The software encoders that repair losses (config.repairsLosses) refresh instead: a column of
// intra-coded blocks sweeps the picture every repairRefreshPictures pictures, the blocks it has passed
// referring only to blocks it has passed, so whatever a loss damaged is whole again once the next
// complete wave has gone by: within one to two periods, with no keyframe and nothing asked of the
// client. x264 then cuts every picture into slices of at most one video piece (repairSlicePieces), so a
// lost piece costs the one or two slices it held a part of, a strip of a few rows, instead of a
// thread's band. Without losses the plain settings are kept: slices of up to eight pieces, which leave
// ordinary pictures as they are (one slice per thread), and periodic keyframes.
//
// Measured on a busy 1080p60 desktop (the whole screen moving every picture) at 12 Mbit/s, with video
// pieces dropped at random (bench/video_loss_bench): how long a band of the picture stays wrong (PSNR
// under 40 dB against the same pieces decoded without loss), p50 / max at 1 % and at 5 % of pieces lost:
//   slices of up to 8 pieces, a wave every 12 pictures: 466 / 4434 ms, never healed at 5 %
//   slices of 1 piece, a wave every 12: 190 / 749 ms, 574 / 5416 ms;  every 8: 133 / 717, 277 / 2131 ms
//   every 6: 88-100 / 333-350 ms, 167 / 1384-1468 ms;  every 4: 53-61 / 233-278 ms, 84-85 / 601-618 ms
// (the plain settings: 218 / 1333 ms, and 825 / 5567 ms). Four pictures is the longest period that keeps
// a band's repair under a second at 5 %. What it costs, on the same pictures
// (media_pipeline_bench): the rate control holds the bit rate, so the cost shows as quality, and it lies
// mostly in the waves themselves, hardly in their period: luma PSNR against the captured picture 23.6 dB
// with 8-piece slices and keyframes, 22.3 with 1-piece slices, 19.5 / 19.4 / 19.3 with waves every
// 12 / 6 / 4 pictures; encoding 4.4 ms a picture before, 4.9 / 5.1 / 5.3 ms with waves every 12 / 6 / 4;
// decoding 3.1 ms before, 3.4 ms with 1-piece slices (on a shared machine, load 13). In a session on an
// unbroken link that is 1-2 ms more from a change on the screen to its picture decoded (p50 8.6-9.2 ms
// with the plain settings, 10.3-10.7 ms repairing; session_latency_bench) and a fifth of a core more,
// which is why the agent repairs only while pieces are being lost (LossRepair).
std::string slicesOf(const VideoEncoderConfig& config) {
    const std::size_t slicePieces = static_cast<std::size_t>(config.slicePieces > 0 ? config.slicePieces
                                                             : config.repairsLosses ? repairSlicePieces
                                                                                    : plainSlicePieces);
    // The unit's length field in the payload.
    constexpr std::size_t lengthField = 4;
    return "slice-max-size=" + std::to_string(slicePieces * VideoPacketizer::pieceBytes - lengthField) +
           ":slices-max=" + std::to_string(maxSlicesPerPicture);
}

} // namespace

int refreshPeriodOf(const VideoEncoderConfig& config) {
    if (config.refreshPictures != 0) return std::max(config.refreshPictures, 0);
    return config.repairsLosses ? repairRefreshPictures : 0;
}

libav::CodecContextPtr openVideoEncoder(const std::string& name, const VideoEncoderConfig& config,
                                        AVBufferRef* hwDevice, std::string& error) {
    quietLibraries();
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
        error = "this FFmpeg has no " + name;
        return nullptr;
    }
    libav::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        error = "out of memory";
        return nullptr;
    }
    const VideoBudget& b = config.budget;
    const int fps = std::max(b.expectedFrameRate, 1);
    ctx->width = config.width & ~1; // 4:2:0 needs even sizes; an odd last column or row is left out
    ctx->height = config.height & ~1;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    // The budget is what the link carries; the pieces' headers and seals take their share of it.
    ctx->bit_rate = VideoBudget::encoderShareOf(b.averageBitRate);
    // The burst limit: at most burstBytesPerSecond in any one second.
    const int64_t burstBits =
        std::clamp<int64_t>(VideoBudget::encoderShareOf(b.burstBytesPerSecond * 8), 1, std::numeric_limits<int>::max());
    ctx->rc_max_rate = burstBits;
    ctx->rc_buffer_size = static_cast<int>(burstBits);
    if (name == "libx264") {
        // Held by its VBV cap alone, which LibavVideoEncoder sets for each picture from the time it
        // stands for: opened with an average as high as the largest cap, so that its average never
        // holds a picture below the cap, and a cap above that average (x264 keeps a stream that starts
        // with the two equal at that rate whatever cap it is given later). Measured with noise at 2
        // Mbit/s, opened for 60 pictures a second: 1.91 Mbit/s at 60, 30 and 15 pictures a second alike
        // (0.95, 0.48 with the average at the rate; about 1.5 with the two equal).
        // Held so, it spends the cap on every picture, refining a still screen with each blink of a
        // cursor: no picture is made finer than where its text stops gaining from the bits.
        const int64_t share = std::max<int64_t>(ctx->bit_rate, 1000);
        const int64_t buffer = std::max<int64_t>(share * x264Buffer.count() / 1000, share / fps + 1000);
        const int64_t ceiling = std::clamp<int64_t>(buffer * fps, 1, std::numeric_limits<int>::max() - share);
        ctx->bit_rate = ceiling;
        ctx->rc_max_rate = ceiling + share;
        ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(buffer, std::numeric_limits<int>::max()));
        ctx->qmin = finestQuantizer;
    } else if (config.bufferTime.count() > 0) {
        // Capped at the rate itself, with a buffer of that much of it (a frame's worth at least).
        const int64_t share = std::max<int64_t>(ctx->bit_rate, 1000);
        ctx->rc_max_rate = share;
        ctx->rc_buffer_size = static_cast<int>(
            std::clamp<int64_t>(std::max<int64_t>(share * config.bufferTime.count() / 1000, share / fps + 1000), 1,
                                std::numeric_limits<int>::max()));
    }
    const int refresh = isHardware(name) ? 0 : refreshPeriodOf(config);
    // With refresh waves the interval is the wave's period, and IDRs come only when asked for.
    ctx->gop_size = refresh > 0 ? refresh : std::max(b.maxKeyFrameInterval, 1);
    ctx->max_b_frames = 0;
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_SMPTE170M;
    ctx->color_primaries = AVCOL_PRI_SMPTE170M;
    ctx->color_trc = AVCOL_TRC_SMPTE170M;

    AVDictionary* opts = nullptr;
    libav::BufferPtr frames;
    if (isHardware(name)) {
        if (!hwDevice) {
            error = "no VAAPI device";
            return nullptr;
        }
        frames.reset(av_hwframe_ctx_alloc(hwDevice));
        if (!frames) {
            error = "out of memory";
            return nullptr;
        }
        auto* fc = reinterpret_cast<AVHWFramesContext*>(frames->data);
        fc->format = AV_PIX_FMT_VAAPI;
        fc->sw_format = AV_PIX_FMT_NV12;
        fc->width = ctx->width;
        fc->height = ctx->height;
        fc->initial_pool_size = 4;
        if (const int err = av_hwframe_ctx_init(frames.get()); err < 0) {
            error = "VAAPI surfaces: " + libav::errorText(err);
            return nullptr;
        }
        ctx->pix_fmt = AV_PIX_FMT_VAAPI;
        ctx->hw_frames_ctx = av_buffer_ref(frames.get());
        av_dict_set(&opts, "async_depth", "1", 0); // one picture in flight: lowest latency
    } else {
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "forced-idr", "1", 0);
        if (name == "libx265") {
            // The thread count is x265's frame-thread count: more than one holds pictures back. Its
            // wavefront rows still use every core.
            // One slice per picture, unlike x264's: x265 (3.5) hands a picture back in the same call only
            // when it cuts one slice, and with `slices=N` it holds each picture until the next one arrives.
            // That is a picture interval more latency, and on a still screen the last change would wait
            // for the next capture, up to a second (whatever waits for a picture's output stalls).
            // Pushing the held picture out with a repeated one costs a second encode: measured at 720p,
            // 17 ms of encoding a picture instead of 11, and nearly twice the bytes. libavcodec cannot
            // flush an x265 encoder and go on.
            // Refresh waves keep that: x265 hands each picture back at once with them too. Its version and
            // settings message (2.3 kB, which the controller drops) would otherwise go with every wave.
            ctx->thread_count = 1;
            const std::string params =
                std::string("frame-threads=1:open-gop=0:repeat-headers=1:log-level=error:info=0") +
                (refresh > 0 ? ":intra-refresh=1:temporal-mvp=0" : "");
            av_dict_set(&opts, "x265-params", params.c_str(), 0);
        } else {
            // One slice per thread, all of one picture at once (sliced threads: frame threads would hold
            // pictures back). Measured on 8 cores with a busy 1080p desktop: in the agent's own pipeline,
            // 3 threads encode a picture in 3.2 ms against 3.1 with 4, and the pipeline takes 57 % of a core
            // against 65 %; media_pipeline_bench's sweep has 3.5 ms for 3, 3.0 for 4, 2.8 for 6 and 7.2 for
            // 1 with the machine to itself, 5.7, 5.5, 5.9 and 8.8 ms when other work shares it. More
            // threads lose to the capture, the converter and the display server for the cores.
            ctx->thread_type = FF_THREAD_SLICE;
            ctx->thread_count = config.threads > 0
                                    ? config.threads
                                    : static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u));
            // CAVLC, as ultrafast leaves it: the stream is Constrained Baseline, which every Main decoder
            // takes. Main with CABAC was measured against it on a busy 1080p desktop at the same bit rate
            // (media_pipeline_bench): no faster to encode, and a software decoder needs 0.7-1 ms more per
            // picture, a tenth of the latency budget.
            // A tight rate tolerance keeps the average within a few percent of the budget over seconds;
            // x264's looser default overshot it by about a tenth on a desktop in motion.
            av_dict_set(&opts, "x264-params", ("ratetol=0.1:" + slicesOf(config)).c_str(), 0);
            if (refresh > 0) av_dict_set(&opts, "intra-refresh", "1", 0);
        }
    }
    const int err = avcodec_open2(ctx.get(), codec, &opts);
    av_dict_free(&opts);
    if (err < 0) {
        error = libav::errorText(err);
        return nullptr;
    }
    return ctx;
}

} // namespace dovrel::agent
