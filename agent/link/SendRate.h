#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace dovrel::agent {

// What the agent sends pictures at: bits and pictures a second.
struct SendRate {
    // Bits a picture worth sending: below it the pictures come less often with the bits, down to this many.
    static constexpr int64_t bitsPerPicture = 80000;
    static constexpr int minFrameRate = 10;

    int64_t bitRate = 0;
    int frameRate = 0;
    bool operator==(const SendRate&) const = default;

    // This rate as a base, at `bits` a second below it.
    SendRate at(int64_t bits) const {
        const int full = std::max(frameRate, 1);
        if (bits >= bitRate) return {bits, full};
        const int64_t perPicture = std::max<int64_t>(std::min(bitsPerPicture, bitRate / full), 1);
        return {bits, static_cast<int>(std::clamp<int64_t>(bits / perPicture, std::min(minFrameRate, full), full))};
    }
};

// Copies of the pictures' pieces beside them (the client's replay window drops a second one): a copy of
// every piece, where the link loses pieces at random; and copies of pieces while the pictures and their
// copies take less than `fillTo` bits a second, where a probe asks whether the link carries that much.
struct Copies {
    // Copies follow pictures: each fills at most this long after its picture, the gap the rule's lowest
    // frame rate (10 a second) leaves. A longer one is not made up: it would come as one burst.
    static constexpr std::chrono::milliseconds fillAcross{100};

    bool everyPiece = false;
    int64_t fillTo = 0; // 0: none
    bool operator==(const Copies&) const = default;
};

} // namespace dovrel::agent
