#pragma once

#include <chrono>
#include <cmath>
#include <limits>

#include "agent/link/LostAsks.h"

namespace dovrel::agent::broken {

// A client asks for a keyframe on a broken picture, but no sooner than `LostAsks::spacing` after its last
// ask: a counter with a dead time. Over `seconds`, `asks` stand for asks / (1 - asks × spacing / seconds)
// broken pictures, and `pictures` broken bring pictures / (1 + pictures × spacing / seconds) asks.
inline double pictures(double asks, double seconds) {
    const double dead = asks * std::chrono::duration<double>(LostAsks::spacing).count() / seconds;
    return dead < 1 ? asks / (1 - dead) : std::numeric_limits<double>::infinity();
}
inline double asks(double pictures, double seconds) {
    return pictures / (1 + pictures * std::chrono::duration<double>(LostAsks::spacing).count() / seconds);
}

// A picture of `perPicture` pieces is broken where one of them is lost.
inline double pieceLoss(double pictureLoss, double perPicture) { return 1 - std::pow(1 - pictureLoss, 1 / perPicture); }
inline double pictureLoss(double pieceLoss, double perPicture) { return 1 - std::pow(1 - pieceLoss, perPicture); }

} // namespace dovrel::agent::broken
