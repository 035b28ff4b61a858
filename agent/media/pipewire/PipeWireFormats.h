#pragma once

#include <optional>

#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

namespace dovrel::agent::pipewire {

// The parameters a screen stream negotiates with its producer, each built in `b`.

// The most pictures a second asked of the producer for the capture rate `fps`. GNOME's compositor
// leaves out every picture that comes sooner than one over that after the last it recorded, and its
// pictures come on its frame clock, each a little early or late: asked for its own frame rate it leaves
// out one in three, each a frame late or lost, and asked for `fps` below it, the same. So it is asked for
// a quarter more than the rate (the stream's own pacing keeps to the rate), and, where that reaches the
// frame rate of a screen, for no most at all: 0/0, which its range of 1 to its own rate admits (PipeWire
// compares fractions crosswise) and which turns its limit off. While nobody watches (a picture a second)
// a busy screen still costs it little more than a picture a second instead of one each time it paints.
spa_fraction mostPicturesAsked(int fps);
// Whether `most`, agreed with a producer, is one that enumFormat(…, fps) asks.
bool asksFor(spa_fraction most, int fps);

// What the producer may send: BGRx or BGRA at any size, as often as the screen changes (a variable rate,
// at most mostPicturesAsked(fps), else `fps` where the producer takes no such most). With `linear`, only
// as linear DMA-BUFs, which the CPU can read as they are.
spa_pod* enumFormat(spa_pod_builder& b, bool linear, int fps);

// How the buffers of the agreed format may carry their pixels, and how many the producer gets: enough
// that it always has one to record into while the stream holds two (one handed over, one being copied).
spa_pod* buffersParam(spa_pod_builder& b, bool dmabuf);

// Each buffer carries the producer's header, with the time it made the picture.
spa_pod* headerParam(spa_pod_builder& b);

// The raw video format `param` agrees on, or nothing when it is not one.
std::optional<spa_video_info_raw> rawVideoFormat(const spa_pod* param);

} // namespace dovrel::agent::pipewire
