#pragma once

#include <cstddef>
#include <optional>

#include "agent/core/ControlLinkReading.h"

namespace dovrel::agent {

// What the kernel keeps of a TCP socket's way (TCP_INFO), read by the fields' places in the kernel's
// own header: its smoothed round trip (0 when it has none), segments sent again, the agent's data
// segments the client acknowledged and the segments without data that came from it. A kernel too old
// to fill a field leaves it 0 (unknown). Nothing when `fd` is not a TCP socket.
std::optional<ControlLinkReading> readKernelTcpInfo(int fd);

// The same from the bytes the kernel filled (`filled` of them, in its tcp_info layout): what a reading
// holds, with each field only where the kernel filled it whole.
ControlLinkReading controlLinkFrom(const void* info, std::size_t filled);

} // namespace dovrel::agent
