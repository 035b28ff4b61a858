/*
 * Tests how VideoPacketizer splits an encoded frame into sequenced pieces. Payloads of up to 1000
 * bytes go out as one unflagged piece. Larger payloads are cut into 1000-byte chunks, each led by
 * an 8-byte fragment header holding frame id, index and count; every chunk is flagged fragment,
 * and the last one also endFrag. The caller's sequence counter advances by one per piece and wraps
 * at 32 bits. A helper decodes and rejoins the pieces to check round trips, and the visitor form
 * is checked against the list form.
 */
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "agent/media/encode/VideoPacketizer.h"
#include "protocol/ByteReader.h"
#include "protocol/CommonHeader.h"

using namespace dovrel::agent;
using wex::Bytes;
using wex::HeaderFlag;
using wex::HeaderFlags;

namespace {

// Each byte is i*7+3 truncated to 8 bits, so a misplaced or dropped chunk changes the rejoined
// bytes.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// What the controller does with the pieces of one frame: checks each header and joins the bytes.
Bytes reassemble(const std::vector<VideoPacketizer::Piece>& pieces, uint32_t frameId) {
    Bytes out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        wex::ByteReader r(pieces[i].plaintext);
        const wex::FragmentHeader h = wex::FragmentHeader::decode(r);
        EXPECT_EQ(h.frameId, frameId);
        EXPECT_EQ(h.fragIndex, i);
        EXPECT_EQ(h.fragCount, pieces.size());
        EXPECT_TRUE(pieces[i].flags.contains(HeaderFlag::fragment));
        EXPECT_EQ(pieces[i].flags.contains(HeaderFlag::endFrag), i + 1 == pieces.size());
        // Drops the 8-byte header decoded above; this only fits fragmented pieces, since a whole
        // payload carries no header.
        out.insert(out.end(), pieces[i].plaintext.begin() + 8, pieces[i].plaintext.end());
    }
    return out;
}

} // namespace

TEST(VideoPacketizer, PayloadsUpToAThousandBytesGoWholeWithoutAFragmentHeader) {
    // 0 and 1000 are the edges: an empty payload still yields one piece and uses one sequence
    // number, and 1000 is the largest payload that stays whole.
    for (const std::size_t n : {0u, 1u, 999u, 1000u}) {
        uint32_t seq = 41;
        const Bytes payload = pattern(n);
        const auto pieces = VideoPacketizer::pieces(7, payload, seq);
        ASSERT_EQ(pieces.size(), 1u) << n;
        EXPECT_EQ(pieces[0].seq, 41u);
        EXPECT_TRUE(pieces[0].flags.empty());
        EXPECT_EQ(pieces[0].plaintext, payload);
        EXPECT_EQ(seq, 42u);
    }
}

TEST(VideoPacketizer, OneByteOverIsCutInTwoWithTheEndFlagOnTheLast) {
    uint32_t seq = 100;
    const Bytes payload = pattern(1001);
    const auto pieces = VideoPacketizer::pieces(0xA1B2C3D4, payload, seq);
    ASSERT_EQ(pieces.size(), 2u);
    // With 1001 bytes, the first piece is 1000 data bytes plus 8 header bytes, which gives 1008;
    // the second is 1 plus 8, which gives 9.
    EXPECT_EQ(pieces[0].plaintext.size(), 1008u);
    EXPECT_EQ(pieces[1].plaintext.size(), 9u);
    // Frame id, index and count, big-endian, in front of each piece.
    EXPECT_EQ(Bytes(pieces[0].plaintext.begin(), pieces[0].plaintext.begin() + 8),
              (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 2}));
    // The second header differs from the first only in the index field, which goes from 0 to 1.
    EXPECT_EQ(Bytes(pieces[1].plaintext.begin(), pieces[1].plaintext.begin() + 8),
              (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0, 1, 0, 2}));
    EXPECT_EQ(pieces[0].flags, HeaderFlags{HeaderFlag::fragment});
    EXPECT_EQ(pieces[1].flags, (HeaderFlags{HeaderFlag::fragment, HeaderFlag::endFrag}));
    EXPECT_EQ(pieces[0].seq, 100u);
    EXPECT_EQ(pieces[1].seq, 101u);
    EXPECT_EQ(seq, 102u);
    EXPECT_EQ(reassemble(pieces, 0xA1B2C3D4), payload);
}

TEST(VideoPacketizer, ExactMultiplesFillEveryPiece) {
    uint32_t seq = 0;
    // 2000 bytes divides into exactly two full 1000-byte chunks, with no empty third piece after
    // them.
    const auto pieces = VideoPacketizer::pieces(1, pattern(2000), seq);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].plaintext.size(), 1008u);
    EXPECT_EQ(pieces[1].plaintext.size(), 1008u);
    EXPECT_TRUE(pieces[1].flags.contains(HeaderFlag::endFrag));
}

TEST(VideoPacketizer, SequenceNumbersWrapAcrossAFrame) {
    // 2500 bytes gives chunks of 1000, 1000 and 500; starting at the largest uint32, the second
    // piece wraps to 0 and the counter ends at 2.
    uint32_t seq = 4294967295u;
    const auto pieces = VideoPacketizer::pieces(9, pattern(2500), seq);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].seq, 4294967295u);
    EXPECT_EQ(pieces[1].seq, 0u);
    EXPECT_EQ(pieces[2].seq, 1u);
    EXPECT_EQ(seq, 2u);
}

TEST(VideoPacketizer, RandomPayloadsReassembleExactly) {
    std::mt19937 rng(7);
    uint32_t seq = 5;
    for (int round = 0; round < 200; ++round) {
        // Starting at 1001 keeps every round fragmented, so reassemble's header checks apply.
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1001, 60000)(rng);
        Bytes payload(n);
        for (auto& b : payload)
            b = static_cast<uint8_t>(rng());
        const uint32_t before = seq;
        const auto pieces = VideoPacketizer::pieces(static_cast<uint32_t>(round), payload, seq);
        // Ceiling division: 1001 bytes gives 2 pieces, 60000 gives 60.
        EXPECT_EQ(pieces.size(), (n + 999) / 1000);
        // Unsigned subtraction stays right even if seq wraps during the frame.
        EXPECT_EQ(seq - before, pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].seq, before + i);
            EXPECT_LE(pieces[i].plaintext.size(), 1008u);
        }
        ASSERT_EQ(reassemble(pieces, static_cast<uint32_t>(round)), payload);
    }
}

TEST(VideoPacketizer, TheVisitorCutsLikeTheListAndCountsThePieces) {
    const Bytes payload = pattern(4321);
    uint32_t a = 77, b = 77;
    const auto listed = VideoPacketizer::pieces(3, payload, a);
    std::vector<VideoPacketizer::Piece> visited;
    // 4321 bytes gives 5 pieces; each viewed plaintext is copied into Bytes so the two results
    // compare as equal vectors.
    const std::size_t n = VideoPacketizer::forEachPiece(3, payload, b, [&](uint32_t s, HeaderFlags f, wex::ByteView p) {
        visited.push_back({s, f, Bytes(p.begin(), p.end())});
    });
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(visited, listed);
    // Both counters started at 77 and must each advance by the same 5.
    EXPECT_EQ(a, b);
}

TEST(VideoPacketizer, TheLargestDescribablePayloadUsesAllPieceNumbersAndOneMoreByteIsRefused) {
    // Holds one byte beyond the limit; the view below leaves that byte out to hit the limit
    // exactly.
    const Bytes payload(VideoPacketizer::maxPayloadBytes + 1, 0x5A);
    uint32_t seq = 10;
    std::size_t calls = 0;
    uint16_t lastIndex = 0, lastCount = 0;
    const wex::ByteView largest(payload.data(), VideoPacketizer::maxPayloadBytes);
    EXPECT_EQ(VideoPacketizer::forEachPiece(1, largest, seq,
                                            [&](uint32_t, HeaderFlags, wex::ByteView p) {
                                                ++calls;
                                                wex::ByteReader r(p);
                                                const auto h = wex::FragmentHeader::decode(r);
                                                lastIndex = h.fragIndex;
                                                lastCount = h.fragCount;
                                            }),
              65535u);
    EXPECT_EQ(calls, 65535u);
    // 65535 pieces is the most a 16-bit count can hold, so the last index is 65534.
    EXPECT_EQ(lastIndex, 65534);
    EXPECT_EQ(lastCount, 65535);
    EXPECT_EQ(seq, 10u + 65535u);

    // A count of 65536 would wrap to 0 on the wire: such a payload is not sent at all.
    EXPECT_TRUE(VideoPacketizer::pieces(2, payload, seq).empty());
    // A refused payload consumes no sequence numbers.
    EXPECT_EQ(seq, 10u + 65535u);
}
