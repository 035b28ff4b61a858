#pragma once

// Fakes for the pipeline's rooms tested on their own: what the encoder slot lets out, a build's plan.

#include "PipelineTestSupport.h"
#include "agent/media/slot/EncoderSlot.h"

namespace dovrel::test {

// A 64×48 picture of one grey pixel, captured at `at`.
inline CapturedFrame stillFrame(Instant at) {
    static uint8_t pixel = 128;
    CapturedFrame f;
    f.format = agent::PixelFormat::yuv420p;
    f.width = 64;
    f.height = 48;
    f.planes = {&pixel, &pixel, &pixel};
    f.strides = {0, 0, 0};
    f.capturedAt = at;
    return f;
}

inline agent::EncoderSlot::Factory fakeEncoders(std::shared_ptr<EncoderLog> log) {
    return [log](VideoEncoderConfig c, agent::VideoEncoder::OutputCallback out) {
        return std::shared_ptr<agent::VideoEncoder>(std::make_shared<FakeEncoder>(c, std::move(out), log));
    };
}

// Records what the slot lets out, for a session that streams; each picture becomes `result`.
struct RecordingOutlet final : agent::PictureOutlet {
    std::shared_ptr<const agent::SendTarget> target = [] {
        auto t = std::make_shared<agent::SendTarget>();
        t->session = SessionPair().agent;
        return t;
    }();
    agent::PictureSent result{1, 0, 100, 0, false, false};
    std::vector<std::pair<uint64_t, bool>> sentPictures; // (generation, keyframe)

    std::shared_ptr<const agent::SendTarget> sendTarget() const override { return target; }
    bool streaming() const override { return true; }
    agent::PictureSent send(EncodedPicture&& picture, const agent::PictureFormat& format,
                            const std::shared_ptr<const agent::SendTarget>&) override {
        sentPictures.emplace_back(format.generation, picture.keyframe);
        return result;
    }
    void sent(const agent::PictureTrace&) override {}
};

// Builds 64×48 encoders for the link asked (`config` may say otherwise) and puts each in use with
// `put`; `onPut` runs once as the next one is put in use, and `takesRate` false says once that it missed
// its rate.
struct FakePlan final : agent::EncoderPlan {
    using Put = std::function<bool(const std::shared_ptr<const agent::InstalledEncoder>&)>;
    explicit FakePlan(Put p) : put(std::move(p)) {}
    Put put;
    std::function<VideoEncoderConfig(agent::EncoderAsk)> config = [](agent::EncoderAsk ask) {
        return VideoEncoderConfig{64, 48, ask.h264, agent::VideoBudget::forLink(ask.relay)};
    };
    std::function<void()> onPut;
    bool takesRate = true;

    VideoEncoderConfig configFor(agent::EncoderAsk ask) override { return config(ask); }
    bool putInUse(const std::shared_ptr<const agent::InstalledEncoder>& encoder, bool) override {
        const bool taken = put(encoder);
        if (auto once = std::exchange(onPut, nullptr)) once();
        return std::exchange(takesRate, true) && taken;
    }
};

} // namespace dovrel::test
