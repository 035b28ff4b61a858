/*
 * Reads the producer's buffers on the CPU. BufferMemory maps a buffer once, when it is added, and
 * brackets each read with DMA-BUF syncs. madeAt picks a picture's time from its header. copyOut
 * checks the chunk against the buffer's size, then copies its rows into a pooled BGRA FrameBuffer
 * stamped with its arrival and copy times.
 */
#include "agent/media/pipewire/PipeWireCopy.h"

#include <cstring>

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <spa/buffer/meta.h>

namespace dovrel::agent::pipewire {

using Clock = std::chrono::steady_clock;

// Memory that PipeWire already mapped is used as given. Otherwise only DMA-BUF and memfd
// descriptors are mapped, read-only, from offset 0 through mapoffset + maxsize, so base_ can point
// mapoffset bytes in; a failed map leaves base_ null.
BufferMemory::BufferMemory(const spa_data& d) : dmabuf_(d.type == SPA_DATA_DmaBuf), fd_(static_cast<int>(d.fd)) {
    if (d.data) {
        base_ = static_cast<const uint8_t*>(d.data);
        return;
    }
    if (d.fd < 0 || (d.type != SPA_DATA_DmaBuf && d.type != SPA_DATA_MemFd)) return;
    length_ = static_cast<std::size_t>(d.mapoffset) + d.maxsize;
    void* map = ::mmap(nullptr, length_, PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) return;
    map_ = map;
    base_ = static_cast<const uint8_t*>(map) + d.mapoffset;
}

BufferMemory::~BufferMemory() {
    if (map_) ::munmap(map_, length_);
}

void BufferMemory::beginRead() const { sync(DMA_BUF_SYNC_START); }
void BufferMemory::endRead() const { sync(DMA_BUF_SYNC_END); }

// Only DMA-BUFs this object mapped itself are synced; memory handed over already mapped, and
// memfds, are not.
void BufferMemory::sync(uint64_t when) const {
    if (!dmabuf_ || !map_) return;
    dma_buf_sync s{when | DMA_BUF_SYNC_READ};
    ::ioctl(fd_, DMA_BUF_IOCTL_SYNC, &s);
}

Clock::time_point madeAt(const spa_buffer& buf, Clock::time_point now) {
    const auto* header =
        static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(&buf, SPA_META_Header, sizeof(spa_meta_header)));
    if (!header || header->pts <= 0) return now;
    // The pts is nanoseconds on steady_clock's epoch: with now at 100 s, a pts of 99.98 s is used,
    // while 98 s or 100.5 s give now.
    const Clock::time_point at{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(header->pts))};
    return at <= now && now - at < std::chrono::seconds(1) ? at : now;
}

CopyResult copyOut(const pw_buffer& b, const spa_video_info_raw& format, ReusePool<FrameBuffer>& pool,
                   CapturedFrame& out) {
    const auto* mem = static_cast<const BufferMemory*>(b.user_data);
    const spa_buffer& buf = *b.buffer;
    if (!mem || buf.n_datas == 0) return CopyResult::unreadable;
    const spa_data& d = buf.datas[0];
    const int w = static_cast<int>(format.size.width), h = static_cast<int>(format.size.height);
    if (w <= 0 || h <= 0) return CopyResult::unreadable;
    // unreadableDmabuf separates a DMA-BUF the CPU could not map from the other failures.
    if (!mem->base()) return d.type == SPA_DATA_DmaBuf ? CopyResult::unreadableDmabuf : CopyResult::unreadable;
    const int rowBytes = w * 4;
    const int stride = d.chunk->stride > 0 ? d.chunk->stride : rowBytes;
    const uint64_t offset = d.chunk->offset;
    // The last row needs only rowBytes, not a full stride: 1920×1080 with stride 7680 at offset 0
    // needs 7680×1079 + 7680 = 8294400 bytes.
    const uint64_t needed = offset + static_cast<uint64_t>(stride) * static_cast<uint64_t>(h - 1) + rowBytes;
    if (stride < rowBytes || needed > d.maxsize) return CopyResult::unreadable; // more than the buffer holds
    const Clock::time_point takenAt = Clock::now();
    const auto make = [&] { return std::make_shared<FrameBuffer>(PixelFormat::bgra, w, h); };
    auto target = pool.take(make);
    // When the pool yields nothing, the picture gets a buffer of its own.
    if (!target) target = make();
    const uint8_t* from = mem->base() + offset;
    mem->beginRead();
    // Equal strides allow one copy of the whole span; otherwise the rows are copied one by one,
    // rowBytes each.
    if (stride == target->stride(0)) {
        std::memcpy(target->plane(0), from,
                    static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1) + rowBytes);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(target->plane(0) + static_cast<std::ptrdiff_t>(y) * target->stride(0),
                        from + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(rowBytes));
    }
    mem->endRead();
    // The frame carries the time the data thread noted in madeAt.
    out = FrameBuffer::frame(target, mem->madeAt);
    out.stamps = {mem->arrivedAt, takenAt, Clock::now()};
    return CopyResult::copied;
}

} // namespace dovrel::agent::pipewire
