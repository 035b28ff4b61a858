#pragma once

#include <cstdint>

namespace dovrel::agent {

// What the agent sends pictures at: bits and pictures a second.
struct SendRate {
    int64_t bitRate = 0;
    int frameRate = 0;
    bool operator==(const SendRate&) const = default;
};

// Copies of the pictures' pieces beside them (the client's replay window drops a second one): a copy of
// every piece, where the link loses pieces at random; and copies of pieces while the pictures and their
// copies take less than `fillTo` bits a second, where a probe asks whether the link carries that much.
struct Copies {
    bool everyPiece = false;
    int64_t fillTo = 0; // 0: none
    bool operator==(const Copies&) const = default;
};

} // namespace dovrel::agent
