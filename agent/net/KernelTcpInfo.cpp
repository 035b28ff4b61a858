#include "agent/net/KernelTcpInfo.h"

// The kernel's own tcp_info, not glibc's copy, which stops at the segments sent again. Nothing else
// here may include <netinet/tcp.h>: both define the structure.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace dovrel::agent {

ControlLinkReading controlLinkFrom(const void* bytes, std::size_t filled) {
    tcp_info info{};
    std::memcpy(&info, bytes, std::min(filled, sizeof info));
    // A field counts only where the kernel filled it whole: an older one fills less.
    const auto has = [filled](std::size_t offset, std::size_t size) { return filled >= offset + size; };
    ControlLinkReading reading;
    if (has(offsetof(tcp_info, tcpi_rtt), sizeof info.tcpi_rtt))
        reading.smoothedRoundTrip = std::chrono::microseconds(info.tcpi_rtt);
    if (has(offsetof(tcp_info, tcpi_total_retrans), sizeof info.tcpi_total_retrans))
        reading.segmentsSentAgain = info.tcpi_total_retrans;
    // Kernels since 4.18 count the data segments delivered, since 4.6 the segments that came with data.
    if (has(offsetof(tcp_info, tcpi_delivered), sizeof info.tcpi_delivered))
        reading.segmentsAcknowledged = info.tcpi_delivered;
    if (has(offsetof(tcp_info, tcpi_data_segs_in), sizeof info.tcpi_data_segs_in))
        reading.acknowledgementsIn = info.tcpi_segs_in - info.tcpi_data_segs_in;
    return reading;
}

std::optional<ControlLinkReading> readKernelTcpInfo(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    return controlLinkFrom(&info, length);
}

} // namespace dovrel::agent
