#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NetNamespace.h"

namespace dovrel::bench {

// A bulk TCP upload through the shaped link beside the picture, as a file going to a cloud drive would
// be: a sender on the agent's side writes as fast as TCP lets it, a sink on the controller's side reads
// and counts. Each end on a thread of its own inside its namespace; both end with the object.
class BulkUpload {
public:
    BulkUpload(const test::NetNamespace& from, const test::NetNamespace& to, std::string toAddress, uint16_t port)
        : from_(from), to_(to), address_(std::move(toAddress)), port_(port) {}
    ~BulkUpload() { stop(); }
    BulkUpload(const BulkUpload&) = delete;
    BulkUpload& operator=(const BulkUpload&) = delete;

    void start() {
        std::atomic<bool> listening{false};
        sink_ = std::thread([this, &listening] {
            to_.enter();
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(server, 1);
            listening = true;
            timeval wait{0, 200000};
            ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            int conn = -1;
            while (!stopping_ && conn < 0)
                conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(server);
            if (conn < 0) return;
            ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::vector<char> buffer(1 << 16);
            while (!stopping_) {
                const ssize_t n = ::recv(conn, buffer.data(), buffer.size(), 0);
                if (n == 0) break;
                if (n > 0) received_ += static_cast<uint64_t>(n);
            }
            ::close(conn);
        });
        while (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sender_ = std::thread([this] {
            from_.enter();
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(s);
                return;
            }
            timeval wait{0, 200000};
            ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            const std::vector<char> data(1 << 16, 'x');
            while (!sending_done_)
                ::send(s, data.data(), data.size(), MSG_NOSIGNAL);
            ::close(s);
        });
    }

    // The sender stops; what it had sent drains to the sink.
    void end() {
        sending_done_ = true;
        if (sender_.joinable()) sender_.join();
    }

    void stop() {
        end();
        stopping_ = true;
        if (sink_.joinable()) sink_.join();
    }

    uint64_t received() const { return received_.load(); }

private:
    const test::NetNamespace& from_;
    const test::NetNamespace& to_;
    std::string address_;
    uint16_t port_;
    std::atomic<bool> sending_done_{false}, stopping_{false};
    std::atomic<uint64_t> received_{0};
    std::thread sink_, sender_;
};

} // namespace dovrel::bench
