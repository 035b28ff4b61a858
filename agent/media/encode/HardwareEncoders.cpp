/*
 * Finds the first VAAPI render node, in name order, on which a small 640x360 H.264 or HEVC encoder
 * opens, and records which of the two opened there. The probe runs once per process and later
 * calls return the stored result.
 */
#include "agent/media/encode/HardwareEncoders.h"

#include <algorithm>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include "agent/media/encode/LibavEncoderSettings.h"
#include "agent/media/encode/LibavHandles.h"

namespace dovrel::agent {

namespace {

// Sorted so that the lowest-named node is tried first, e.g. renderD128 before renderD129. A
// missing /dev/dri sets `ec` and leaves the list empty.
std::vector<std::string> renderNodes() {
    std::vector<std::string> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) nodes.push_back(entry.path().string());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

bool opens(const std::string& name, AVBufferRef* device) {
    VideoEncoderConfig probe{640, 360, true, VideoBudget::lan()};
    std::string error;
    return openVideoEncoder(name, probe, device, error) != nullptr;
}

HardwareEncoders detect() {
    HardwareEncoders found;
    for (const std::string& node : renderNodes()) {
        AVBufferRef* raw = nullptr;
        if (av_hwdevice_ctx_create(&raw, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0) < 0) continue;
        const libav::BufferPtr device(raw);
        found.h264 = opens("h264_vaapi", device.get());
        found.hevc = opens("hevc_vaapi", device.get());
        if (found.h264 || found.hevc) {
            found.device = node;
            return found;
        }
    }
    // No node opened either encoder, so the device stays empty and both flags false.
    return {};
}

} // namespace

const HardwareEncoders& HardwareEncoders::probe() {
    // As a function-local static, detect() runs only on the first call, and its initialization is
    // thread-safe.
    static const HardwareEncoders result = detect();
    return result;
}

} // namespace dovrel::agent
