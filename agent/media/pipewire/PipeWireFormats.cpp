/*
 * Builds the SPA pods a screen stream offers: the formats and rates it takes, its buffer count and
 * memory types, and the header meta that carries the producer's time. It also reads back the raw
 * video format that was agreed. In each enum choice the first value is the default and the rest
 * are alternatives; in each range it is the default, then the minimum and maximum.
 */
#include "agent/media/pipewire/PipeWireFormats.h"

#include <algorithm>

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include "agent/media/capture/ScreenCapturer.h"

namespace dovrel::agent::pipewire {

namespace {
constexpr uint64_t modifierLinear = 0; // DRM_FORMAT_MOD_LINEAR
constexpr int screenRate = 60;         // the frame rate of nearly every screen, the least of any
} // namespace

// Clamps fps, then compares rate×5 with the screen rate×4: 30 gives 150/4 (37.5 a second), while
// 48 gives 240, reaching 60×4, so 0/0.
spa_fraction mostPicturesAsked(int fps) {
    const auto rate = static_cast<uint32_t>(std::clamp(fps, 1, maxCaptureFPS));
    if (rate * 5 >= screenRate * 4) return SPA_FRACTION(0, 0);
    return SPA_FRACTION(rate * 5, 4);
}

// True for either value enumFormat offers as maxFramerate, mostPicturesAsked(fps) or fps/1; fps 30
// accepts 150/4 and 30/1.
bool asksFor(spa_fraction most, int fps) {
    const spa_fraction asked = mostPicturesAsked(fps);
    const auto rate = static_cast<uint32_t>(std::clamp(fps, 1, maxCaptureFPS));
    return (most.num == asked.num && most.denom == asked.denom) || (most.num == rate && most.denom == 1);
}

spa_pod* enumFormat(spa_pod_builder& b, bool linear, int fps) {
    spa_pod_frame object{}, choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    // BGRx appears twice: first as the default, then among the alternatives.
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRA);
    spa_pod_builder_pop(&b, &choice);
    if (linear) {
        // Mandatory, so a producer that cannot give linear buffers fails this offer instead of
        // sending another layout.
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
        spa_pod_builder_long(&b, static_cast<int64_t>(modifierLinear));
    }
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    // Default 1920×1080, from 1×1 up to 16384×16384.
    spa_pod_builder_rectangle(&b, 1920, 1080);
    spa_pod_builder_rectangle(&b, 1, 1);
    spa_pod_builder_rectangle(&b, 16384, 16384);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    // A framerate of 0/1 asks for a variable rate, pictures only when the screen changes.
    spa_pod_builder_fraction(&b, 0, 1);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_maxFramerate, 0);
    const spa_fraction most = mostPicturesAsked(fps);
    const auto rate = static_cast<uint32_t>(std::clamp(fps, 1, maxCaptureFPS));
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    // The computed most is both the default and the first alternative.
    spa_pod_builder_fraction(&b, most.num, most.denom);
    spa_pod_builder_fraction(&b, most.num, most.denom);
    spa_pod_builder_fraction(&b, rate, 1); // a producer that takes neither
    spa_pod_builder_pop(&b, &choice);
    return static_cast<spa_pod*>(spa_pod_builder_pop(&b, &object));
}

spa_pod* buffersParam(spa_pod_builder& b, bool dmabuf) {
    spa_pod_frame object{}, choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    // Default 4 buffers, from 2 to 16.
    spa_pod_builder_int(&b, 4);
    spa_pod_builder_int(&b, 2);
    spa_pod_builder_int(&b, 16);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(&b, 1);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
    // Either DMA-BUF alone or memfd and plain memory pointers, as bit flags by data type.
    spa_pod_builder_int(&b, dmabuf ? (1 << SPA_DATA_DmaBuf) : (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    spa_pod_builder_pop(&b, &choice);
    return static_cast<spa_pod*>(spa_pod_builder_pop(&b, &object));
}

spa_pod* headerParam(spa_pod_builder& b) {
    return static_cast<spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                                            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                                            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
}

std::optional<spa_video_info_raw> rawVideoFormat(const spa_pod* param) {
    spa_video_info_raw info{};
    uint32_t mediaType = 0, mediaSubtype = 0;
    // Nothing for a pod that is not raw video or does not parse.
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
        return std::nullopt;
    return info;
}

} // namespace dovrel::agent::pipewire
