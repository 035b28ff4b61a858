/*
 * Drives the controller under test through a real session in `agent`. Control messages are sealed
 * and pushed in one burst straight onto its control socket. Video and audio are sealed as media
 * and sent as UDP datagrams to localhost at `videoPort`. Every datagram adds to `videoBytes`, and
 * each 32nd one hands the running total to `pace` through flushPace, so sending waits for the
 * controller. picture and audio build payloads for sendVideo and sendAudio.
 */
#include "HostileAgent.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

#include "protocol/AgentHandshakeMachine.h"
#include "protocol/ByteWriter.h"
#include "protocol/CommonHeader.h"
#include "protocol/Crypto.h"
#include "protocol/EphemeralKey.h"
#include "protocol/VideoPayload.h"

namespace dovrel::test {

wex::HelloAck HostileAgent::foreignHelloAck() {
    const wex::DeviceIdentity other;
    wex::AgentHandshakeMachine machine(other);
    const wex::Bytes challenge = wex::Crypto::randomBytes(wex::AgentHandshakeMachine::challengeSize);
    // Needs at least one recorded Hello; a refused hello yields a default HelloAck.
    return machine.hello(agent.hellos.back(), wex::EphemeralKey{}, challenge, 1).value_or(wex::HelloAck{});
}

int64_t HostileAgent::flood(const std::vector<Message>& messages) {
    wex::Bytes all;
    for (const auto& m : messages) {
        const wex::Bytes frame = agent.sealControl(m.type, m.payload);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    const auto fd = static_cast<int>(agent.controlDescriptor());
    std::size_t done = 0;
    // A negative descriptor skips the loop and returns 0; any error other than EAGAIN or EINTR
    // stops early, so fewer bytes than sealed may be reported.
    while (fd >= 0 && done < all.size()) {
        const ssize_t n = ::send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL);
        if (n > 0) done += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd p{fd, POLLOUT, 0};
        // A full or interrupted socket waits up to one second for room before retrying.
        if (n <= 0) ::poll(&p, 1, 1000);
    }
    return static_cast<int64_t>(done);
}

void HostileAgent::flushPace() {
    // Reset before calling `pace`, so the next burst counts from zero.
    sinceBurst_ = 0;
    if (pace) pace(videoBytes);
}

wex::Bytes HostileAgent::picture(uint32_t frameId, int width, int height, const std::vector<wex::Bytes>& units,
                                 bool keyframe) {
    wex::VideoNALHeader h;
    h.frameId = frameId;
    h.width = static_cast<uint16_t>(width);
    h.height = static_cast<uint16_t>(height);
    h.nalFlags = wex::NALFlag::codecH264;
    if (keyframe) h.nalFlags.insert(wex::NALFlag::keyframe);
    return wex::encodeVideoNALPayload(h, units);
}

void HostileAgent::sendVideo(uint32_t frameId, const wex::Bytes& payload, int pieces) {
    // Ceiling division: 2500 bytes gives 3 pieces of 1000, 1000 and 500; up to 1000 bytes go as
    // one piece without a fragment header.
    const std::size_t count = payload.size() <= 1000 ? 1 : (payload.size() + 999) / 1000;
    for (std::size_t i = 0; i < count && (pieces < 0 || static_cast<int>(i) < pieces); ++i) {
        wex::ByteWriter w;
        wex::HeaderFlags flags;
        if (count > 1) {
            wex::FragmentHeader{frameId, static_cast<uint16_t>(i), static_cast<uint16_t>(count)}.encode(w);
            flags = wex::HeaderFlag::fragment;
        }
        w.raw(wex::ByteView(payload).subspan(i * 1000, std::min<std::size_t>(1000, payload.size() - i * 1000)));
        sendDatagram(agent.sealMedia(wex::Stream::video, w.bytes, flags));
    }
}

void HostileAgent::sendAudio(const wex::Bytes& payload) { sendDatagram(agent.sealMedia(wex::Stream::audio, payload)); }

std::vector<int16_t> HostileAgent::noise(std::size_t n, std::mt19937& random) {
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<int16_t> out(n);
    for (int16_t& s : out)
        s = static_cast<int16_t>(sample(random));
    return out;
}

wex::Bytes HostileAgent::audio(uint32_t rate, uint8_t channels, uint32_t count, const std::vector<int16_t>& samples) {
    wex::ByteWriter w;
    w.u32(rate);
    w.u8(channels);
    w.u32(count);
    for (const int16_t s : samples) {
        // Little-endian, low byte first: -2 becomes 0xFFFE, written FE then FF.
        const auto u = static_cast<uint16_t>(s);
        w.u8(static_cast<uint8_t>(u));
        w.u8(static_cast<uint8_t>(u >> 8));
    }
    return std::move(w.bytes);
}

void HostileAgent::sendDatagram(const wex::Bytes& sealed) {
    udp_.writeDatagram(reinterpret_cast<const char*>(sealed.data()), static_cast<qint64>(sealed.size()),
                       QHostAddress::LocalHost, videoPort);
    videoBytes += static_cast<int64_t>(sealed.size());
    if (++sinceBurst_ >= 32) flushPace();
}

} // namespace dovrel::test
