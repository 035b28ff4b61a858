#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/VideoLossHop.h"
#include "protocol/Frame.h"
#include "protocol/SecureSession.h"
#include "protocol/SessionKeys.h"

using namespace dovrel;
using namespace dovrel::bench;
using namespace std::chrono_literals;

namespace {

// The hop lives inside a network namespace; this one has only its loopback, so nothing else reaches it.
class LoopbackPlace {
public:
    LoopbackPlace() : ns_("dvhop" + std::to_string(::getpid()) + "n" + std::to_string(next_++)) {
        if (!ns_.available()) {
            reason_ = ns_.reason();
            return;
        }
        if (ns_.ip("link set lo up", reason_)) ready_ = true;
    }
    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }
    const test::NetNamespace& ns() const { return ns_; }

private:
    static inline std::atomic<int> next_{0};
    test::NetNamespace ns_;
    std::string reason_;
    bool ready_ = false;
};

struct Udp {
    int fd = -1;
    uint16_t port = 0;
    Udp() = default;
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    ~Udp() {
        if (fd >= 0) ::close(fd);
    }
};

// A socket bound to 127.0.0.1 inside the namespace; it stays there whichever thread uses it.
void openInside(const test::NetNamespace& ns, Udp& s) {
    std::thread t([&] {
        ns.enter();
        s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t length = sizeof a;
        const int room = 4 << 20;
        ::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            s.port = ntohs(a.sin_port);
    });
    t.join();
}

wex::SessionKeys keys() {
    const wex::Bytes c2a(32, 0x11), a2c(32, 0x22);
    return wex::SessionKeys::fromBytes(c2a, a2c);
}

// A datagram to send through the hop; `video` when the hop may drop it.
struct Datagram {
    wex::Bytes bytes;
    bool video = false;
};

// Video datagrams, each sealed as the agent sends them and told apart by their sequence number.
std::vector<Datagram> videoDatagrams(std::size_t count) {
    wex::SecureSession sealing(keys(), wex::Direction::agentToClient);
    std::vector<Datagram> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({sealing.sealNext(wex::Stream::video, static_cast<uint8_t>(wex::VideoType::nal), 7,
                                        static_cast<uint32_t>(i), wex::Bytes(300, static_cast<uint8_t>(i))),
                       true});
    return out;
}

// Sends every datagram through the hop and returns the indexes of those that came out, each checked to
// arrive byte for byte as sent. Sends in small batches and waits for each to be passed on, so no socket
// along the way overflows and every missing datagram is one the hop chose to drop.
std::set<std::size_t> passThrough(const VideoLossHop& hop, const Udp& sender, const Udp& receiver,
                                  const std::vector<Datagram>& datagrams) {
    std::map<wex::Bytes, std::size_t> index;
    for (std::size_t i = 0; i < datagrams.size(); ++i)
        index.emplace(datagrams[i].bytes, i);
    EXPECT_EQ(index.size(), datagrams.size()) << "datagrams must differ";

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(hop.port());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::set<std::size_t> arrived;
    std::vector<uint8_t> buffer(65536);
    uint64_t sent = 0, sentVideo = 0;
    constexpr std::size_t batch = 64;
    for (std::size_t at = 0; at < datagrams.size(); at += batch) {
        for (std::size_t i = at; i < std::min(at + batch, datagrams.size()); ++i) {
            const wex::Bytes& b = datagrams[i].bytes;
            EXPECT_EQ(::sendto(sender.fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                      static_cast<ssize_t>(b.size()));
            ++sent;
            sentVideo += datagrams[i].video ? 1 : 0;
        }
        // Dropped datagrams are counted before the next is read, so once the tally of what came out and
        // what was dropped matches what went in, the batch is through.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (hop.videoDatagrams() != sentVideo || arrived.size() + hop.dropped() != sent) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the hop passed on " << arrived.size() << " and dropped " << hop.dropped() << " of "
                              << sent << " datagrams (" << hop.videoDatagrams() << " of " << sentVideo
                              << " video seen)";
                return arrived;
            }
            pollfd p{receiver.fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            for (ssize_t n; (n = ::recv(receiver.fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
                const auto found = index.find(wex::Bytes(buffer.begin(), buffer.begin() + n));
                if (found == index.end()) {
                    ADD_FAILURE() << "a datagram of " << n << " bytes came out changed";
                    continue;
                }
                EXPECT_TRUE(arrived.insert(found->second).second) << "datagram " << found->second << " came twice";
            }
        }
    }
    return arrived;
}

std::set<std::size_t> missing(std::size_t count, const std::set<std::size_t>& arrived) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < count; ++i)
        if (!arrived.contains(i)) out.insert(i);
    return out;
}

// One hop with its own sender and receiver; the indexes of the datagrams it dropped.
std::set<std::size_t> droppedBy(const LoopbackPlace& place, double share, uint32_t seed,
                                const std::vector<Datagram>& datagrams, uint64_t* counted = nullptr) {
    Udp sender, receiver;
    openInside(place.ns(), sender);
    openInside(place.ns(), receiver);
    EXPECT_NE(sender.port, 0);
    EXPECT_NE(receiver.port, 0);
    VideoLossHop hop(place.ns(), "127.0.0.1", receiver.port, share, seed);
    EXPECT_NE(hop.port(), 0);
    if (sender.port == 0 || receiver.port == 0 || hop.port() == 0) return {};
    const std::set<std::size_t> gone = missing(datagrams.size(), passThrough(hop, sender, receiver, datagrams));
    EXPECT_EQ(hop.dropped(), gone.size());
    if (counted) *counted = hop.videoDatagrams();
    return gone;
}

#define NEED_PLACE(place)                                                                                              \
    if (!(place).ready()) GTEST_SKIP() << "cannot make a network namespace: " << (place).reason()

} // namespace

TEST(VideoLossHop, DropsItsShareOfVideoAndTheSameSeedDropsTheSameDatagrams) {
    const LoopbackPlace place;
    NEED_PLACE(place);
    constexpr std::size_t count = 4000;
    constexpr double share = 0.2;
    const std::vector<Datagram> video = videoDatagrams(count);

    uint64_t seen = 0;
    const std::set<std::size_t> first = droppedBy(place, share, 7, video, &seen);
    EXPECT_EQ(seen, count);
    // Five standard deviations of a binomial count either side.
    const double spread = 5 * std::sqrt(count * share * (1 - share));
    EXPECT_NEAR(static_cast<double>(first.size()), count * share, spread);
    // Spread over the run, not bunched at one end.
    const auto firstHalf = static_cast<double>(std::distance(first.begin(), first.lower_bound(count / 2)));
    EXPECT_NEAR(firstHalf, count / 2 * share, spread);

    EXPECT_EQ(droppedBy(place, share, 7, video), first);
    EXPECT_NE(droppedBy(place, share, 8, video), first);
}

TEST(VideoLossHop, ShareZeroDropsNothingAndShareOneEveryVideoDatagram) {
    const LoopbackPlace place;
    NEED_PLACE(place);
    const std::vector<Datagram> video = videoDatagrams(1500);
    uint64_t seen = 0;
    EXPECT_TRUE(droppedBy(place, 0.0, 7, video, &seen).empty());
    EXPECT_EQ(seen, video.size());
    EXPECT_EQ(droppedBy(place, 1.0, 7, video).size(), video.size());
}

TEST(VideoLossHop, OtherDatagramsPassUntouchedAndLeaveTheVideoLossesAsTheyWere) {
    const LoopbackPlace place;
    NEED_PLACE(place);
    const std::vector<Datagram> video = videoDatagrams(2000);

    // Sound, input and control frames, and bytes that are no frame at all (one even carries the video
    // stream's byte where a header has it), between the video datagrams.
    wex::SecureSession sealing(keys(), wex::Direction::agentToClient);
    std::vector<Datagram> mixed;
    std::set<std::size_t> videoAt;
    for (std::size_t i = 0; i < video.size(); ++i) {
        const auto n = static_cast<uint32_t>(i);
        const wex::Bytes payload(40, static_cast<uint8_t>(i * 3));
        switch (i % 5) {
        case 0: mixed.push_back({sealing.sealNext(wex::Stream::audio, 1, 7, n, payload)}); break;
        case 1: mixed.push_back({sealing.sealNext(wex::Stream::control, 13, 7, n, payload)}); break;
        case 2: mixed.push_back({wex::buildFrame(wex::Stream::input, 1, n, {}, payload)}); break;
        case 3: {
            wex::Bytes odd = wex::buildFrame(wex::Stream::video, 1, n, {}, payload);
            odd[11] ^= 0xFF; // the header's check fails
            mixed.push_back({odd});
            break;
        }
        default: mixed.push_back({wex::Bytes{0x52, 1, 2, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}});
        }
        videoAt.insert(mixed.size());
        mixed.push_back(video[i]);
    }

    uint64_t seen = 0;
    const std::set<std::size_t> gone = droppedBy(place, 0.5, 21, mixed, &seen);
    EXPECT_EQ(seen, video.size());
    std::set<std::size_t> goneVideo;
    for (const std::size_t i : gone) {
        EXPECT_TRUE(videoAt.contains(i)) << "datagram " << i << " is not video but was dropped";
        goneVideo.insert(static_cast<std::size_t>(std::distance(videoAt.begin(), videoAt.find(i))));
    }
    // The same seed drops the same video datagrams whatever else came between them.
    EXPECT_EQ(goneVideo, droppedBy(place, 0.5, 21, video));
}
