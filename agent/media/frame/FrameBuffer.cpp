/*
 * Allocates one 64-byte-aligned block per FrameBuffer and carves it into planes whose rows are
 * padded to 64 bytes. The constructor fixes strides and plane pointers once. frame() copies them
 * into a CapturedFrame along with a shared reference, so the memory lives until the last frame
 * pointing into it is gone.
 */
#include <cstdlib>
#include <new>

#include "agent/media/frame/CapturedFrame.h"

namespace dovrel::agent {

namespace {
constexpr std::size_t alignment = 64;
int padded(int bytes) {
    // Rounds up to a multiple of 64: a 1921-pixel bgra row of 7684 bytes becomes 7744.
    return (bytes + static_cast<int>(alignment) - 1) / static_cast<int>(alignment) * static_cast<int>(alignment);
}
} // namespace

// The memory comes from std::aligned_alloc, so it is released with free.
void FrameBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

FrameBuffer::FrameBuffer(PixelFormat format, int width, int height) : format_(format), width_(width), height_(height) {
    // A non-positive size is reported as an allocation failure.
    if (width <= 0 || height <= 0) throw std::bad_alloc();
    std::array<std::size_t, 3> sizes{};
    if (format == PixelFormat::bgra) {
        strides_ = {padded(width * 4), 0, 0};
        sizes[0] = static_cast<std::size_t>(strides_[0]) * static_cast<std::size_t>(height);
    } else {
        // Chroma planes are half size, rounded up: 1921x1081 gives 961x541.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        strides_ = {padded(width), padded(cw), padded(cw)};
        sizes = {static_cast<std::size_t>(strides_[0]) * static_cast<std::size_t>(height),
                 static_cast<std::size_t>(strides_[1]) * static_cast<std::size_t>(ch),
                 static_cast<std::size_t>(strides_[2]) * static_cast<std::size_t>(ch)};
    }
    const std::size_t total = sizes[0] + sizes[1] + sizes[2];
    // Each size is a padded stride times rows, so the total is a multiple of 64, as aligned_alloc
    // requires.
    memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(alignment, total)));
    if (!memory_) throw std::bad_alloc();
    uint8_t* at = memory_.get();
    for (std::size_t i = 0; i < 3; ++i) {
        // bgra leaves planes 1 and 2 null. Each plane starts at a multiple of 64 because every
        // size before it is one.
        planes_[i] = sizes[i] ? at : nullptr;
        at += sizes[i];
    }
}

CapturedFrame FrameBuffer::frame(const std::shared_ptr<FrameBuffer>& self, Instant at) {
    CapturedFrame f;
    f.format = self->format_;
    f.width = self->width_;
    f.height = self->height_;
    for (std::size_t i = 0; i < 3; ++i) {
        f.planes[i] = self->planes_[i];
        f.strides[i] = self->strides_[i];
    }
    f.capturedAt = at;
    f.owner = self;
    return f;
}

} // namespace dovrel::agent
