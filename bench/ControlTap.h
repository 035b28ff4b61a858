#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommonHeader.h"
#include "protocol/ControlType.h"
#include "protocol/Frame.h"
#include "tests/support/NetNamespace.h"

namespace dovrel::bench {

// Cuts a control connection's bytes, as one side sends them, into frames by their clear headers, and
// counts the keyframe requests among them. Once the bytes stop making sense it counts nothing more.
class KeyframeAskCounter {
public:
    // The keyframe requests that these bytes completed.
    std::size_t add(const uint8_t* data, std::size_t size) {
        if (!readable_) return 0;
        pending_.insert(pending_.end(), data, data + size);
        std::size_t at = 0, asks = 0;
        while (pending_.size() - at >= wex::CommonHeader::size) {
            wex::CommonHeader header;
            try {
                header = wex::CommonHeader::decode(wex::ByteView(pending_).subspan(at));
            } catch (const std::exception&) {
                readable_ = false;
                pending_.clear();
                return asks;
            }
            const std::size_t span = wex::frameSpan(header);
            if (pending_.size() - at < span) break;
            if (header.stream == wex::Stream::control &&
                header.msgType == static_cast<uint8_t>(wex::ControlType::keyframeRequest))
                ++asks;
            at += span;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return asks;
    }
    bool readable() const { return readable_; }

private:
    wex::Bytes pending_; // the start of a frame not yet whole
    bool readable_ = true;
};

// A relay for a control connection inside one network namespace: a client there dials 127.0.0.1:port(),
// the relay dials the agent on its behalf and passes the bytes both ways untouched, so the connection
// that crosses the link is the relay's. The frames' headers are in the clear: it notes when the client
// asked for a keyframe, which the client itself does not tell. It acknowledges the agent's segments as
// the client acknowledges its own: at once where the client's acknowledgements come at once (its round
// trip on the loopback stays under a millisecond or two), else as the kernel would. One connection at a
// time; it ends with the object.
class ControlTap {
public:
    using Clock = std::chrono::steady_clock;

    ControlTap(const test::NetNamespace& place, std::string agentHost, uint16_t agentPort)
        : place_(place), host_(std::move(agentHost)), agentPort_(agentPort) {
        std::promise<uint16_t> listening;
        auto port = listening.get_future();
        thread_ = std::thread([this, l = std::move(listening)]() mutable { run(std::move(l)); });
        port_ = port.get();
    }
    ~ControlTap() {
        stop_ = true;
        thread_.join();
    }
    ControlTap(const ControlTap&) = delete;
    ControlTap& operator=(const ControlTap&) = delete;

    // 0 when it could not listen.
    uint16_t port() const { return port_; }
    std::vector<Clock::time_point> keyframeAsks() const {
        const std::lock_guard g(lock_);
        return asks_;
    }
    // Why the last connection could not be passed on, if it could not.
    std::string failure() const {
        const std::lock_guard g(lock_);
        return failure_;
    }

private:
    struct Socket {
        int fd = -1;
        explicit Socket(int f = -1) : fd(f) {}
        ~Socket() {
            if (fd >= 0) ::close(fd);
        }
        Socket(const Socket&) = delete;
        Socket& operator=(const Socket&) = delete;
    };

    static sockaddr_in address(const std::string& host, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        return a;
    }

    void run(std::promise<uint16_t> listening) {
        try {
            place_.enter();
        } catch (const std::exception&) {
            listening.set_value(0);
            return;
        }
        Socket server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a = address("127.0.0.1", 0);
        socklen_t length = sizeof a;
        if (::bind(server.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(server.fd, 4) != 0 ||
            ::getsockname(server.fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            listening.set_value(0);
            return;
        }
        listening.set_value(ntohs(a.sin_port));
        while (!stop_) {
            pollfd p{server.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            Socket client(::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.fd < 0) continue;
            Socket agent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in to = address(host_, agentPort_);
            if (::connect(agent.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                const std::lock_guard g(lock_);
                failure_ = "the relay could not reach " + host_ + ":" + std::to_string(agentPort_);
                continue;
            }
            // Each control message goes at once, as the client's own socket sends it.
            const int on = 1;
            ::setsockopt(agent.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            pass(client.fd, agent.fd);
        }
    }

    // Whether the client acknowledges the segments it gets at once: its acknowledgements of the relay's
    // segments on the loopback come within a couple of milliseconds, where held ones take tens.
    static bool acknowledgesAtOnce(int client) {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_rtt > 0 &&
               info.tcpi_rtt < 2000;
    }

    // Both ways until either side closes.
    void pass(int client, int agent) {
        std::vector<uint8_t> buffer(1 << 16);
        KeyframeAskCounter asks;
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {agent, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) return;
                if (!sendAll(i == 0 ? agent : client, buffer.data(), static_cast<std::size_t>(n))) return;
                // Linux keeps the setting only until its next acknowledgement or send decides otherwise.
                if (acknowledgesAtOnce(client)) {
                    const int on = 1;
                    ::setsockopt(agent, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
                }
                if (i != 0) continue;
                const std::size_t asked = asks.add(buffer.data(), static_cast<std::size_t>(n));
                const std::lock_guard g(lock_);
                asks_.insert(asks_.end(), asked, Clock::now());
            }
        }
    }

    static bool sendAll(int fd, const uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    const test::NetNamespace& place_;
    std::string host_;
    uint16_t agentPort_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Clock::time_point> asks_;
    std::string failure_;
    std::thread thread_;
};

} // namespace dovrel::bench
