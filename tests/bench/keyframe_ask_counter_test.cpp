/*
 * Checks that KeyframeAskCounter, fed a controller's control-connection bytes in arbitrary pieces,
 * counts keyframe requests only from headers at frame boundaries and only on the control stream.
 * Each test builds real plain and sealed frames and records in ControlBytes where each request
 * ends. It then compares what each add call returns with how many request ends fall inside the
 * bytes fed so far. Cutting the same bytes at one or two points must not change the total, and
 * neither may a largest-size frame. After a header that fails to decode, the counter stops being
 * readable and counts nothing more.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bench/ControlTap.h"
#include "protocol/CRC8.h"
#include "protocol/SecureSession.h"
#include "protocol/SessionKeys.h"
#include "protocol/WEXConstants.h"

using namespace dovrel::bench;

namespace {

constexpr uint32_t sessionId = 0x0A0B0C0D;
constexpr auto keyframeRequest = static_cast<uint8_t>(wex::ControlType::keyframeRequest);

// The counter is never given these keys, so sealed requests must be recognised from their headers
// alone.
wex::SessionKeys keys() {
    const wex::Bytes c2a(32, 0x11), a2c(32, 0x22);
    return wex::SessionKeys::fromBytes(c2a, a2c);
}

// What a controller sends on its control connection, frame after frame, and the offsets just past each
// keyframe request.
struct ControlBytes {
    wex::Bytes bytes;
    // Offsets one past each request's last byte. They stay in increasing order because add only
    // appends.
    std::vector<std::size_t> askEnds;

    void add(const wex::Bytes& frame, bool ask) {
        ASSERT_FALSE(frame.empty());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        if (ask) askEnds.push_back(bytes.size());
    }
    // The number of requests complete within the first `end` bytes: with ends at 40 and 90,
    // asksWithin(89) is 1 and asksWithin(90) is 2.
    std::size_t asksWithin(std::size_t end) const {
        std::size_t n = 0;
        for (const std::size_t e : askEnds)
            n += e <= end ? 1 : 0;
        return n;
    }
};

wex::Bytes plain(wex::Stream stream, uint8_t type, wex::ByteView payload) {
    return wex::buildFrame(stream, type, sessionId, {}, payload);
}

// Plain and sealed frames of several control types, keyframe requests among them, and the keyframe
// request's type value on the other streams, which is no request.
ControlBytes mixedSession() {
    // Each sealNext call seals the next frame of this one session, so the lambda captures it by
    // reference.
    wex::SecureSession sealing(keys(), wex::Direction::clientToAgent);
    auto sealed = [&](wex::Stream stream, uint8_t type, wex::ByteView plaintext) {
        return sealing.sealNext(stream, type, sessionId, 1234, plaintext);
    };
    auto control = [](wex::ControlType t) { return static_cast<uint8_t>(t); };
    const wex::Bytes some{1, 2, 3, 4, 5};
    // A payload holding a whole keyframe request's bytes: only headers at frame boundaries count.
    const wex::Bytes inner = plain(wex::Stream::control, keyframeRequest, {});

    ControlBytes c;
    c.add(plain(wex::Stream::control, control(wex::ControlType::hello), some), false);
    c.add(sealed(wex::Stream::control, control(wex::ControlType::capsRequest), {}), false);
    c.add(sealed(wex::Stream::control, keyframeRequest, {}), true);
    // Its payload is a whole plain keyframe request; counting it would give five instead of four.
    c.add(sealed(wex::Stream::control, control(wex::ControlType::qualitySet), inner), false);
    c.add(plain(wex::Stream::control, keyframeRequest, {}), true);
    // The request's type value on the video, input and audio streams, sealed or plain, must not
    // count.
    c.add(sealed(wex::Stream::video, keyframeRequest, some), false);
    c.add(sealed(wex::Stream::input, keyframeRequest, {}), false);
    c.add(plain(wex::Stream::audio, keyframeRequest, inner), false);
    c.add(sealed(wex::Stream::control, control(wex::ControlType::ping), wex::Bytes(8, 0x52)), false);
    c.add(sealed(wex::Stream::control, keyframeRequest, {}), true);
    c.add(sealed(wex::Stream::control, keyframeRequest, {}), true);
    c.add(sealed(wex::Stream::control, control(wex::ControlType::pong), some), false);
    return c;
}

std::size_t feed(KeyframeAskCounter& counter, wex::ByteView bytes) { return counter.add(bytes.data(), bytes.size()); }

} // namespace

TEST(KeyframeAskCounter, CountsOnlyControlKeyframeRequestsHoweverTheBytesAreCut) {
    const ControlBytes c = mixedSession();
    ASSERT_EQ(c.askEnds.size(), 4u);
    const wex::ByteView all(c.bytes);

    {
        KeyframeAskCounter whole;
        EXPECT_EQ(feed(whole, all), 4u);
        EXPECT_TRUE(whole.readable());
    }
    {
        // Each request is reported by the very byte that completes it.
        KeyframeAskCounter bytewise;
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(feed(bytewise, all.subspan(i, 1)), c.asksWithin(i + 1) - c.asksWithin(i)) << "byte " << i;
        EXPECT_TRUE(bytewise.readable());
    }
    // The cut runs up to all.size() inclusive, so an empty first or second piece is covered too.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
        KeyframeAskCounter two;
        ASSERT_EQ(feed(two, all.first(cut)), c.asksWithin(cut)) << "cut at " << cut;
        ASSERT_EQ(feed(two, all.subspan(cut)), 4u - c.asksWithin(cut)) << "cut at " << cut;
        ASSERT_TRUE(two.readable()) << "cut at " << cut;
    }
    // Two cuts, so a frame's start waits across a call that completes nothing.
    for (std::size_t a = 0; a <= all.size(); ++a)
        for (std::size_t b = a; b <= all.size(); b += 7) {
            KeyframeAskCounter three;
            const std::size_t n =
                feed(three, all.first(a)) + feed(three, all.subspan(a, b - a)) + feed(three, all.subspan(b));
            ASSERT_EQ(n, 4u) << "cuts at " << a << " and " << b;
        }
}

TEST(KeyframeAskCounter, ALargestFrameInManyPiecesStaysInStep) {
    wex::SecureSession sealing(keys(), wex::Direction::clientToAgent);
    ControlBytes c;
    // Every payload byte equals the keyframe request's type value, and none of them may count.
    c.add(sealing.sealNext(wex::Stream::control, static_cast<uint8_t>(wex::ControlType::fileChunk), sessionId, 0,
                           wex::Bytes(wex::SecureSession::maxPlaintext, keyframeRequest)),
          false);
    c.add(plain(wex::Stream::control, static_cast<uint8_t>(wex::ControlType::clipboard),
                wex::Bytes(wex::maxFramePayload, 0x52)),
          false);
    c.add(sealing.sealNext(wex::Stream::control, keyframeRequest, sessionId, 0, {}), true);

    KeyframeAskCounter counter;
    std::size_t asks = 0;
    // Pieces of 1000 bytes, the last shorter; the piece at `at` reaches the end when at + 1000 >=
    // size.
    for (std::size_t at = 0; at < c.bytes.size(); at += 1000) {
        const std::size_t n =
            feed(counter, wex::ByteView(c.bytes).subspan(at, std::min<std::size_t>(1000, c.bytes.size() - at)));
        // Only the last piece completes the request.
        EXPECT_EQ(n, at + 1000 >= c.bytes.size() ? 1u : 0u) << "piece at " << at;
        asks += n;
    }
    EXPECT_EQ(asks, 1u);
    EXPECT_TRUE(counter.readable());
}

TEST(KeyframeAskCounter, AfterAHeaderThatCannotBeReadNothingCountsAgain) {
    // Each way a header can be unreadable, with its CRC made good again where the fault is elsewhere.
    struct Fault {
        std::string name;
        std::size_t at;
        uint8_t value;
        bool fixCrc;
    };
    // Byte 0 is the magic, 1 the version, 2 the stream and 11 the CRC8 over the first 11 bytes.
    // Stream values 0 and 5 are rejected, as the decode check below confirms.
    const std::vector<Fault> faults = {
        {"magic", 0, 0x53, true}, {"version", 1, static_cast<uint8_t>(wex::WEX::protocolMajor + 1), true},
        {"stream 0", 2, 0, true}, {"stream 5", 2, 5, true},
        {"crc", 11, 0, false},
    };
    const wex::Bytes ask = plain(wex::Stream::control, keyframeRequest, {});
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        wex::Bytes bad = plain(wex::Stream::control, keyframeRequest, wex::Bytes{9, 9});
        // A field fault writes its value and then recomputes the CRC, so that field is the only
        // fault. The CRC fault instead flips the stored CRC with 0x5A so that it no longer
        // matches.
        bad[f.at] = f.fixCrc ? f.value : static_cast<uint8_t>(bad[11] ^ 0x5A);
        if (f.fixCrc) bad[11] = wex::CRC8::compute(wex::ByteView(bad).first(11));
        ASSERT_THROW(wex::CommonHeader::decode(bad), std::exception);

        // Two requests, the bad header, then well-formed requests that must never count.
        ControlBytes c;
        c.add(ask, true);
        c.add(ask, true);
        // The counter turns unreadable once CommonHeader::size bytes from this offset have been
        // fed.
        const std::size_t badStart = c.bytes.size();
        c.add(bad, false);
        for (int i = 0; i < 3; ++i)
            c.add(ask, false);

        {
            KeyframeAskCounter whole;
            EXPECT_EQ(feed(whole, c.bytes), 2u);
            EXPECT_FALSE(whole.readable());
            // Even a well-formed request fed later adds nothing.
            EXPECT_EQ(feed(whole, ask), 0u);
            EXPECT_FALSE(whole.readable());
        }
        {
            // Unreadable from the header's last byte on, not before.
            KeyframeAskCounter bytewise;
            std::size_t asks = 0;
            for (std::size_t i = 0; i < c.bytes.size(); ++i) {
                asks += feed(bytewise, wex::ByteView(c.bytes).subspan(i, 1));
                // For example, with badStart 24 and a 12-byte header, readable holds through byte
                // 34 and turns false at byte 35.
                ASSERT_EQ(bytewise.readable(), i + 1 < badStart + wex::CommonHeader::size) << "byte " << i;
            }
            EXPECT_EQ(asks, 2u);
        }
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            KeyframeAskCounter two;
            const std::size_t n = feed(two, wex::ByteView(c.bytes).first(cut)) +
                                  feed(two, wex::ByteView(c.bytes).subspan(cut)) + feed(two, ask);
            ASSERT_EQ(n, 2u) << "cut at " << cut;
            ASSERT_FALSE(two.readable()) << "cut at " << cut;
        }
    }
}
