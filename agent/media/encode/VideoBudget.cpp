/*
 * Turns a base budget into the one an encoder is configured with, and works out how much of a wire
 * rate the encoder itself may use. withEnvironmentOverrides reads the two variables and passes
 * them to withOverrides, which parses each with parseDecimalInteger, clamps it and rebuilds the
 * budget through at(). A value that fails to parse keeps the base value.
 */
#include "agent/media/encode/VideoBudget.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "agent/media/encode/VideoPacketizer.h"
#include "protocol/CommonHeader.h"
#include "protocol/SecureSession.h"

namespace dovrel::agent {

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse the magnitude as unsigned so that the most negative value still fits.
    uint64_t magnitude = 0;
    // The text is digits only here, so from_chars fails only when the magnitude exceeds 64
    // unsigned bits, as a twenty-digit "99999999999999999999" does.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        // 9223372036854775808 is accepted only with a minus sign and becomes INT64_MIN; negating
        // it as int64_t would overflow, hence the separate case.
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

int64_t VideoBudget::encoderShareOf(int64_t rate) {
    constexpr int64_t piece = VideoPacketizer::pieceBytes;
    constexpr int64_t onWire = piece + wex::FragmentHeader::size + wex::SecureSession::overhead;
    // Writing rate as q*onWire + r gives the exact floor of rate*piece/onWire, without ever
    // forming rate*piece.
    return rate / onWire * piece + rate % onWire * piece / onWire;
}

VideoBudget VideoBudget::withOverrides(std::optional<std::string_view> bitRate,
                                       std::optional<std::string_view> frameRate) const {
    int64_t bits = averageBitRate;
    int64_t fps = expectedFrameRate;
    if (bitRate)
        if (const auto v = parseDecimalInteger(*bitRate)) bits = std::clamp(*v, minBitRate, maxBitRate);
    if (frameRate)
        if (const auto v = parseDecimalInteger(*frameRate)) fps = std::clamp<int64_t>(*v, 5, 60);
    return at(bits, static_cast<int>(fps));
}

VideoBudget VideoBudget::at(int64_t bitRate, int frameRate) const {
    // The base's keyframe spacing in whole seconds: lan 120/60 = 2, relay 450/30 = 15. max() keeps
    // a zero base frame rate from dividing by zero.
    const int64_t ratio = maxKeyFrameInterval / std::max(expectedFrameRate, 1);
    // Relay at 5 fps gives 5*15 = 75 frames; lan at 20 fps gives 40, raised to 60.
    const int64_t interval = std::max<int64_t>(int64_t{frameRate} * ratio, 60);
    // bitRate/4 bytes is twice the average rate in bytes: bitRate/8 * 2.
    return {bitRate, bitRate / 4, frameRate, static_cast<int>(std::min<int64_t>(interval, INT32_MAX))};
}

VideoBudget VideoBudget::withEnvironmentOverrides() const {
    const auto env = [](const char* name) -> std::optional<std::string_view> {
        if (const char* v = std::getenv(name)) return std::string_view(v);
        return std::nullopt;
    };
    return withOverrides(env("DOVREL_BITRATE"), env("DOVREL_FPS"));
}

std::string VideoBudget::logLine(int refreshPictures) const {
    const std::string ending = refreshPictures > 0 ? "a refresh wave every " + std::to_string(refreshPictures)
                                                   : "IDR every " + std::to_string(maxKeyFrameInterval);
    // Integer division truncates, so 2500000 prints as "2 Mbit/s".
    return "• encoder budget: " + std::to_string(averageBitRate / 1000000) + " Mbit/s, " +
           std::to_string(expectedFrameRate) + " fps, " + ending + " frames";
}

} // namespace dovrel::agent
