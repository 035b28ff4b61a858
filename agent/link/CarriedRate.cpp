/*
 * Keeps the window's largest rate at the deque's front, pruning samples both by value and by age
 * as they come.
 */
#include "agent/link/CarriedRate.h"

namespace dovrel::agent {

void CarriedRate::add(Instant at, int64_t bitRate) {
    while (!samples_.empty() && samples_.back().bitRate <= bitRate)
        samples_.pop_back();
    samples_.push_back({at, bitRate});
    while (samples_.size() > 1 && at - samples_.front().at > window)
        samples_.pop_front();
}

void CarriedRate::cut(Instant at, int64_t bitRate) {
    // Larger front rates go first; add then clears the smaller rest, so only this sample remains.
    while (!samples_.empty() && samples_.front().bitRate > bitRate)
        samples_.pop_front();
    add(at, bitRate);
}

} // namespace dovrel::agent
