#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommonHeader.h"
#include "tests/support/NetNamespace.h"

namespace dovrel::bench {

// The last hop of a lossy radio link, for a client that cannot drop datagrams itself: inside the
// client's network namespace it takes the agent's datagrams at `ownAddress`:port() and hands them on to
// 127.0.0.1:`to`, dropping a share of the video ones at random (seeded) as they come; sound and the
// rest go through. It ends with the object.
class VideoLossHop {
public:
    VideoLossHop(const test::NetNamespace& place, std::string ownAddress, uint16_t to, double share, uint32_t seed)
        : place_(place), address_(std::move(ownAddress)), to_(to), share_(share), random_(seed) {
        std::promise<uint16_t> bound;
        auto port = bound.get_future();
        thread_ = std::thread([this, b = std::move(bound)]() mutable { run(std::move(b)); });
        port_ = port.get();
    }
    ~VideoLossHop() {
        stop_ = true;
        thread_.join();
    }
    VideoLossHop(const VideoLossHop&) = delete;
    VideoLossHop& operator=(const VideoLossHop&) = delete;

    // 0 when it could not open its sockets.
    uint16_t port() const { return port_; }
    uint64_t videoDatagrams() const { return video_; }
    uint64_t dropped() const { return dropped_; }

private:
    void run(std::promise<uint16_t> bound) {
        int in = -1, out = -1;
        try {
            place_.enter();
            in = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        } catch (const std::exception&) {
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
        socklen_t length = sizeof a;
        // Room for a keyframe's burst, as the client's own socket asks for.
        const int room = 4 << 20;
        if (in < 0 || out < 0 || ::setsockopt(in, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0 ||
            ::bind(in, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(in, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            bound.set_value(0);
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
            return;
        }
        bound.set_value(ntohs(a.sin_port));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(to_);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            pollfd p{in, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            for (ssize_t n; (n = ::recv(in, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
                if (lost(wex::ByteView(buffer).first(static_cast<std::size_t>(n)))) continue;
                ::sendto(out, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
            }
        }
        ::close(in);
        ::close(out);
    }

    bool lost(wex::ByteView datagram) {
        try {
            if (wex::CommonHeader::decode(datagram).stream != wex::Stream::video) return false;
        } catch (const std::exception&) {
            return false;
        }
        ++video_;
        if (share_ <= 0 || !std::bernoulli_distribution(share_)(random_)) return false;
        ++dropped_;
        return true;
    }

    const test::NetNamespace& place_;
    std::string address_;
    uint16_t to_;
    double share_;
    std::mt19937 random_;
    uint16_t port_ = 0;
    std::atomic<uint64_t> video_{0}, dropped_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace dovrel::bench
