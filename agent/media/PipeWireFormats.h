#pragma once

#include <optional>

#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

namespace dovrel::agent::pipewire {

// The parameters a screen stream negotiates with its producer, each built in `b`.

// What the producer may send: BGRx or BGRA at any size, as often as the screen changes (a variable rate,
// at most `fps`: the producer renders no more pictures than that, so that while nobody watches a busy
// screen costs the compositor a picture a second instead of one each time it paints). With `linear`,
// only as linear DMA-BUFs, which the CPU can read as they are.
spa_pod* enumFormat(spa_pod_builder& b, bool linear, int fps);

// How the buffers of the agreed format may carry their pixels, and how many the producer gets: enough
// that it always has one to record into while the stream holds two (one handed over, one being copied).
spa_pod* buffersParam(spa_pod_builder& b, bool dmabuf);

// Each buffer carries the producer's header, with the time it made the picture.
spa_pod* headerParam(spa_pod_builder& b);

// The raw video format `param` agrees on, or nothing when it is not one.
std::optional<spa_video_info_raw> rawVideoFormat(const spa_pod* param);

} // namespace dovrel::agent::pipewire
