#pragma once

#include <chrono>
#include <string>

#include "agent/media/encode/LibavHandles.h"
#include "agent/media/encode/VideoEncoder.h"

namespace dovrel::agent {

// Opens encoder `name` (e.g. "libx264", "hevc_vaapi") for `config` with the agent's settings, on
// `hwDevice` (a VAAPI device) when given. nullptr with `error` set when it cannot be opened.
libav::CodecContextPtr openVideoEncoder(const std::string& name, const VideoEncoderConfig& config,
                                        AVBufferRef* hwDevice, std::string& error);

// How much of the rate one libx264 picture may take at most, a keyframe too: x264's VBV buffer. Its
// cap is set for each picture (LibavVideoEncoder), so that a slow link's pace sends any picture within
// a fraction of a second.
inline constexpr std::chrono::milliseconds x264Buffer{300};

// The finest quantizer libx264 may use. Measured on a still screen of text with a blinking cursor at 8
// Mbit/s (640x360): a cursor's picture takes 3.4 kB with none, 1.1 kB at 14, 0.12 kB at 18 and 0.11 at
// 20, and the first picture is coarser from 22 on.
inline constexpr int finestQuantizer = 18;

// The pictures a refresh wave of a software encoder opened for `config` takes; 0: periodic keyframes.
int refreshPeriodOf(const VideoEncoderConfig& config);

} // namespace dovrel::agent
