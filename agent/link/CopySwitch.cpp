/*
 * Turns copies off; when they had filled the link, the next try waits wait_, which doubles each
 * time up to LossTest::longestGap.
 */
#include "agent/link/CopySwitch.h"

#include <algorithm>
#include <utility>

namespace dovrel::agent {

void CopySwitch::turnOff(Instant now, bool filled) {
    if (!std::exchange(on_, false) || !filled) return;
    again_ = now + wait_;
    wait_ = std::min<Duration>(wait_ * 2, LossTest::longestGap);
}

} // namespace dovrel::agent
