#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <pipewire/stream.h>
#include <spa/param/video/raw.h>

#include "agent/media/frame/CapturedFrame.h"
#include "agent/media/frame/ReusePool.h"

namespace dovrel::agent::pipewire {

// What the stream keeps of one of the producer's buffers: its pixels as the CPU sees them (a DMA-BUF is
// mapped once, as the buffer is added, not for every picture), and when the picture it holds now was
// made and reached the data thread, which that thread notes before it hands the buffer over.
class BufferMemory {
public:
    explicit BufferMemory(const spa_data& d);
    ~BufferMemory();
    BufferMemory(const BufferMemory&) = delete;
    BufferMemory& operator=(const BufferMemory&) = delete;

    // The pixels, or nullptr when the CPU cannot read them.
    const uint8_t* base() const { return base_; }
    bool dmabuf() const { return dmabuf_; }
    // Brackets a read: a DMA-BUF's may wait for the producer's fence (a plain memory descriptor has none).
    void beginRead() const;
    void endRead() const;

    std::chrono::steady_clock::time_point madeAt{};
    std::chrono::steady_clock::time_point arrivedAt{};

private:
    void sync(uint64_t when) const;
    bool dmabuf_;
    int fd_;
    const uint8_t* base_ = nullptr;
    void* map_ = nullptr;
    std::size_t length_ = 0;
};

// When the producer made the picture in `buf`, where its header says so on this clock (GNOME's
// compositor stamps the monotonic clock as it records); otherwise `now`, as for a time from the future
// or one more than a second old, which no real picture still on its way has.
std::chrono::steady_clock::time_point madeAt(const spa_buffer& buf, std::chrono::steady_clock::time_point now);

enum class CopyResult { copied, unreadable, unreadableDmabuf };

// The capture's thread copies the picture in `b` (of `format`) out into a buffer of `pool`, stamped with
// its times; when the consumer still holds every one of the pool's buffers the picture gets one of its
// own (it goes when its last frame does): the screen's last change must not be lost, and the producer's
// buffer cannot wait. A chunk that describes more pixels than the buffer holds is not read.
CopyResult copyOut(const pw_buffer& b, const spa_video_info_raw& format, ReusePool<FrameBuffer>& pool,
                   CapturedFrame& out);

} // namespace dovrel::agent::pipewire
