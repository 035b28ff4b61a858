// The send path: payload layout of keyframes and other pictures, the cut into pieces, sealing with the
// session's own sequence numbers, routes, audio chunks, and the end of a session whose numbers ran out.

#include <random>
#include <set>
#include <thread>

#include "PipelineTestSupport.h"
#include "agent/media/send/MediaSendPath.h"
#include "protocol/ByteReader.h"
#include "tests/support/SecureSessionTestAccess.h"
#include "tests/support/ToneMeasure.h"

using namespace dovrel;
using namespace dovrel::test;
using agent::MediaSendPath;
using agent::PictureFormat;
using agent::Diag::Counter;

namespace {

// Builds a picture as an encoder would hand it over; leaving sets empty stands for a keyframe
// whose encoder reported no parameter sets, which the send path must fill from what it stored.
EncodedPicture picture(std::vector<wex::Bytes> units, bool keyframe,
                       std::optional<std::vector<wex::Bytes>> sets = std::nullopt) {
    EncodedPicture p;
    p.units = std::move(units);
    p.keyframe = keyframe;
    p.parameterSets = std::move(sets);
    return p;
}

wex::Bytes filled(std::size_t n, uint8_t v) { return wex::Bytes(n, v); }

// A datagram as the client session opened it; fragment is set only when the header carries the
// fragment flag, and then holds the piece header read from the front of the plaintext.
struct Opened {
    wex::OpenedFrame frame;
    std::optional<wex::FragmentHeader> fragment;
};

// Opens every datagram in the order given, so the client's sequence checks run as a receiver's
// would; one that fails to open throws and fails the whole test, not just one expectation.
std::vector<Opened> openAll(wex::SecureSession& client, const std::vector<wex::Bytes>& datagrams) {
    std::vector<Opened> out;
    for (const auto& d : datagrams) {
        auto f = client.openFrame(d);
        if (!f) throw std::runtime_error("a datagram did not open");
        Opened o{std::move(*f), std::nullopt};
        if (o.frame.header.flags.contains(wex::HeaderFlag::fragment)) {
            wex::ByteReader r(o.frame.plaintext);
            o.fragment = wex::FragmentHeader::decode(r);
        }
        out.push_back(std::move(o));
    }
    return out;
}

class SendPathTest : public ::testing::Test {
protected:
    // Diag::tick is read once here so that each test's later tick counts only what that test sent.
    void SetUp() override {
        rec.streaming = true;
        rec.setTarget(sessions.agent, sink.sender());
        agent::Diag::tick();
    }

    HostRecorder rec;
    agent::PipelineHost host = rec.host();
    MediaSendPath path{host};
    SessionPair sessions;
    UdpSink sink;
};

// Three parameter sets, in the VPS, SPS, PPS order a keyframe payload must carry them in front of
// its picture.
const std::vector<wex::Bytes> hevcSets = {{0x40, 0x01, 0xAA}, {0x42, 0x01, 0xBB}, {0x44, 0x01, 0xCC}};

} // namespace

TEST_F(SendPathTest, KeyframesCarryTheStoredParameterSetsInFrontAndPicturesOfAnotherEncoderDoNot) {
    // The format's fields are the encoder's generation, whether it is H.264, then width and
    // height; the sets stored from generation 1 must not be put in front of generation 2's
    // keyframe.
    const PictureFormat hevc{1, false, 1280, 720};
    path.sendPicture(picture({{0x26, 0x01}}, true, hevcSets), hevc);        // reports its sets
    path.sendPicture(picture({{0x02, 0x01}}, false), hevc);                 // a predicted picture
    path.sendPicture(picture({{0x26, 0x01, 0x07}}, true), hevc);            // a keyframe that reports none
    path.sendPicture(picture({{0x26, 0x02}}, true), {2, false, 1280, 720}); // a new encoder's first
    path.sendPicture(picture({{0x65, 0x01}}, true), {3, true, 640, 480});   // an H.264 encoder's

    const auto got = openAll(*sessions.client, sink.drain());
    ASSERT_EQ(got.size(), 5u);
    std::vector<wex::VideoNALPayload> p;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frame.header.stream, wex::Stream::video);
        EXPECT_EQ(got[i].frame.header.msgType, 1);
        // Sequence numbers come from the session and start at 0, while the path's frame ids start
        // at 1, hence i + 1 below.
        EXPECT_EQ(got[i].frame.seq, i) << "numbered by the session, from 0";
        EXPECT_FALSE(got[i].fragment);
        p.push_back(wex::decodeVideoNALPayload(got[i].frame.plaintext));
        EXPECT_EQ(p[i].header.frameId, i + 1);
    }
    const wex::NALFlags keyConfig{wex::NALFlag::keyframe, wex::NALFlag::config};
    std::vector<wex::Bytes> expected = hevcSets;
    expected.push_back({0x26, 0x01});
    EXPECT_EQ(p[0].nals, expected) << "VPS, SPS, PPS, then the picture";
    EXPECT_EQ(p[0].header.nalFlags, keyConfig);
    EXPECT_EQ(p[0].header.width, 1280);
    EXPECT_EQ(p[0].header.height, 720);
    EXPECT_EQ(p[1].nals, (std::vector<wex::Bytes>{{0x02, 0x01}}));
    EXPECT_EQ(p[1].header.nalFlags, wex::NALFlags{});
    expected.back() = {0x26, 0x01, 0x07};
    EXPECT_EQ(p[2].nals, expected) << "the stored sets go in front of a keyframe that reported none";
    // A keyframe of a new generation still carries the keyframe and config flags, though nothing
    // is placed in front of its own unit.
    EXPECT_EQ(p[3].nals, (std::vector<wex::Bytes>{{0x26, 0x02}})) << "another encoder's sets would not fit";
    EXPECT_EQ(p[3].header.nalFlags, keyConfig);
    wex::NALFlags h264 = keyConfig;
    h264.insert(wex::NALFlag::codecH264);
    EXPECT_EQ(p[4].header.nalFlags, h264);
    EXPECT_EQ(p[4].header.width, 640);
    // Five pictures were sent, each whole, so the last frame id is 5.
    EXPECT_EQ(path.lastFrameId(), 5u);
}

TEST_F(SendPathTest, APayloadOf1000BytesGoesWholeAndOneOf1001InTwoPieces) {
    // 976 + 20 + 4 = 1000 bytes of payload, the most that goes unsplit; 977 makes 1001 and needs a
    // second piece.
    const PictureFormat fmt{1, true, 64, 64};
    // 20 bytes of video header and 4 of unit length in front of the unit.
    const auto sent1000 = path.sendPicture(picture({filled(976, 0x11)}, false), fmt);
    const auto sent1001 = path.sendPicture(picture({filled(977, 0x22)}, false), fmt);
    EXPECT_EQ(sent1000.pieces, 1u);
    EXPECT_EQ(sent1001.pieces, 2u);
    const auto datagrams = sink.drain();
    ASSERT_EQ(datagrams.size(), 3u);
    // A sealed datagram adds 12 + 8 bytes in front of its plaintext and 16 behind it: 36 + 1000 =
    // 1036 here.
    EXPECT_EQ(datagrams[0].size(), 12u + 8u + 1000u + 16u);
    // Each piece's plaintext starts with an 8-byte piece header, so the first of two pieces holds
    // 1000 payload bytes: 36 + 8 + 1000 = 1044; the second holds the 1 byte left, as its 8 + 1
    // plaintext shows.
    EXPECT_EQ(datagrams[1].size(), 1044u) << "the largest sealed piece";
    EXPECT_EQ(sent1001.bytes, 1044u + 12u + 8u + 9u + 16u);

    const auto got = openAll(*sessions.client, datagrams);
    EXPECT_EQ(got[0].frame.plaintext.size(), 1000u);
    EXPECT_FALSE(got[0].frame.header.flags.contains(wex::HeaderFlag::fragment));
    ASSERT_TRUE(got[1].fragment && got[2].fragment);
    // Only the middle field differs between the two pieces: it is the piece's index, 0 then 1.
    EXPECT_EQ(*got[1].fragment, (wex::FragmentHeader{2, 0, 2}));
    EXPECT_EQ(*got[2].fragment, (wex::FragmentHeader{2, 1, 2}));
    EXPECT_FALSE(got[1].frame.header.flags.contains(wex::HeaderFlag::endFrag));
    EXPECT_TRUE(got[2].frame.header.flags.contains(wex::HeaderFlag::endFrag));
    EXPECT_EQ(got[2].frame.plaintext.size(), 8u + 1u);
    EXPECT_EQ((std::vector<uint32_t>{got[0].frame.seq, got[1].frame.seq, got[2].frame.seq}),
              (std::vector<uint32_t>{0, 1, 2}));

    // Stripping the 8-byte piece header from each piece and joining the rest gives back the whole
    // payload.
    wex::Bytes whole(got[1].frame.plaintext.begin() + 8, got[1].frame.plaintext.end());
    whole.insert(whole.end(), got[2].frame.plaintext.begin() + 8, got[2].frame.plaintext.end());
    EXPECT_EQ(wex::decodeVideoNALPayload(whole).nals, (std::vector<wex::Bytes>{filled(977, 0x22)}));

    const auto t = agent::Diag::tick();
    // Diag counts datagrams, not pictures: two pictures made three frames, and its bytes are the
    // sealed sizes on the wire.
    EXPECT_EQ(t.frames, 3);
    EXPECT_EQ(t.bytes, static_cast<int64_t>(datagrams[0].size() + datagrams[1].size() + datagrams[2].size()));
    EXPECT_EQ(t.dropped, 0);
}

TEST_F(SendPathTest, CopiesAreThePiecesAgainAndAProbesFillTopsThePicturesUpToItsRateNeverPast) {
    const PictureFormat fmt{1, true, 64, 64};
    // The fill's credit grows from the last picture sent, this one: the bound below counts from here.
    const auto fillClock = std::chrono::steady_clock::now();
    // A copy of every piece: the same sealed bytes again, behind the picture's last piece.
    path.setPace(1'000'000, {.everyPiece = true});
    // 2500 bytes cut into three pieces, each then sent a second time; the copies count in pieces,
    // 3 + 3 = 6.
    const auto twice = path.sendPicture(picture({filled(2500, 0x33)}, false), fmt);
    EXPECT_EQ(twice.pieces, 6u);
    EXPECT_EQ(twice.copies, 3u);
    const auto copied = sink.drain();
    ASSERT_EQ(copied.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(copied[i], copied[i + 3]);
    // A probe of 4 Mbit/s over pictures of 1 kB a hundred times a second (0.8 Mbit/s): copies of the
    // pictures' pieces fill the rest, whatever the pictures bring, and never more.
    constexpr int64_t fillTo = 4'000'000;
    path.setPace(1'000'000, {.fillTo = fillTo});
    const auto began = std::chrono::steady_clock::now();
    std::size_t own = 0, wire = 0;
    for (int i = 0; i < 100; ++i) {
        const auto due = began + std::chrono::milliseconds(10 * i);
        // The fill is credited by real time, so pictures must be paced on the steady clock: one
        // every 10 ms, 100 a second.
        while (std::chrono::steady_clock::now() < due)
            std::this_thread::yield();
        const auto sent = path.sendPicture(picture({filled(900, 0x44)}, false), fmt);
        // Copies are the size of the picture's one piece, so bytes divided by pieces is that piece
        // alone.
        own += sent.bytes / (sent.pieces ? sent.pieces : 1); // its one piece; the rest are copies
        wire += sent.bytes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillClock).count();
    // A picture is about 960 bytes sealed, about 0.77 Mbit/s at 100 a second; all sent bits must
    // stay under 4 Mbit/s for the time taken, with 50 ms of slack for the last picture's credit.
    EXPECT_LE(static_cast<double>(wire) * 8, fillTo * (seconds + 0.05));
    EXPECT_GE(static_cast<double>(wire), 2.5 * static_cast<double>(own)) << "the pictures alone: " << own;
}

TEST_F(SendPathTest, NothingIsSentWhileTheClientDoesNotStreamOrHasNoSession) {
    rec.streaming = false;
    // 512 values of stereo are 256 samples a channel, exactly one audio frame.
    const std::vector<int16_t> samples(512, 700);
    path.sendPicture(picture({{1}}, true, hevcSets), {1, false, 8, 8});
    path.sendAudio(samples, 48000, 2);
    EXPECT_TRUE(sink.drain(50ms).empty());
    auto t = agent::Diag::tick();
    // A buffer handed over is still counted as taken in, with its samples, though not streaming
    // sends none.
    EXPECT_EQ(t.aBuf, 1);
    EXPECT_EQ(t.aSamples, 512);
    EXPECT_EQ(t.aSent, 0);
    EXPECT_EQ(t.frames, 0);

    rec.streaming = true;
    // Streaming again, but with no session to seal with.
    rec.target.store(nullptr);
    path.sendPicture(picture({{1}}, false), {1, false, 8, 8});
    path.sendAudio(samples, 48000, 2);
    EXPECT_TRUE(sink.drain(50ms).empty());
    t = agent::Diag::tick();
    EXPECT_EQ(t.frames, 0);
    EXPECT_EQ(t.dropped, 0) << "without a session nothing is counted as dropped";
    EXPECT_EQ(t.aSent, 1) << "audio frames count with or without a session";
}

TEST_F(SendPathTest, WithoutARouteEveryPieceCountsAsDroppedAndUsesNoNumber) {
    rec.setTarget(sessions.agent, nullptr);
    // 2500 bytes would be three pieces; each is dropped before sealing, so no sequence number is
    // spent.
    const auto sent = path.sendPicture(picture({filled(2500, 3)}, false), {1, true, 8, 8});
    EXPECT_EQ(sent.dropped, 3u);
    EXPECT_EQ(sent.pieces, 0u);
    EXPECT_EQ(agent::Diag::tick().dropped, 3);

    rec.setTarget(sessions.agent, sink.sender());
    path.sendPicture(picture({{1}}, false), {1, true, 8, 8});
    const auto got = openAll(*sessions.client, sink.drain());
    ASSERT_EQ(got.size(), 1u);
    // The first picture sealed after the route is back still gets number 0.
    EXPECT_EQ(got[0].frame.seq, 0u);
}

TEST_F(SendPathTest, AStereoBufferOf1100ValuesGoesAsThreeAudioFrames) {
    std::vector<int16_t> samples(1100);
    // Varied values, so that joining the frames' PCM back up shows any sample lost, repeated or
    // out of order.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37 - 20000);
    path.sendAudio(samples, 48000, 2);
    const auto got = openAll(*sessions.client, sink.drain());
    ASSERT_EQ(got.size(), 3u);
    std::vector<int16_t> joined;
    // Frames hold at most 512 values, 256 stereo samples; 1100 = 512 + 512 + 76.
    const std::size_t sizes[] = {512, 512, 76};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].frame.header.stream, wex::Stream::audio);
        EXPECT_EQ(got[i].frame.header.msgType, 1);
        EXPECT_EQ(got[i].frame.seq, i);
        const auto frame = wex::AudioFrame::decode(got[i].frame.plaintext);
        EXPECT_EQ(frame.sampleRate, 48000u);
        EXPECT_EQ(frame.channels, 2);
        EXPECT_EQ(frame.pcm.size(), sizes[i]);
        joined.insert(joined.end(), frame.pcm.begin(), frame.pcm.end());
    }
    EXPECT_EQ(joined, samples);
    const auto t = agent::Diag::tick();
    EXPECT_EQ(t.aBuf, 1);
    EXPECT_EQ(t.aSamples, 1100);
    EXPECT_EQ(t.aSent, 3);
}

TEST_F(SendPathTest, SoundGoesInTheFormatTheLinksRateCallsForInWholeFramesAndBackAtFullBudget) {
    EXPECT_EQ(path.audioFormat(), (PcmFormat{48000, 2}));
    // At 1.5 Mbit/s of a 12 Mbit/s budget the path sends 16 kHz mono.
    path.setAudioFormatFor(1'500'000, 12'000'000);
    EXPECT_EQ(path.audioFormat(), (PcmFormat{16000, 1}));
    EXPECT_EQ(path.audioBitRate(), agent::AudioLinkFormat::bitRate({16000, 1}));
    for (std::size_t b = 0; b < 7; ++b)
        path.sendAudio(toneSamples(440, 0.5, 48000, 2, 256, b * 256), 48000, 2); // 597 samples at 16 kHz
    // At the full budget the format goes back to 48 kHz stereo; the 85 samples left at 16 kHz go
    // out as a short frame before it.
    path.setAudioFormatFor(12'000'000, 12'000'000);
    path.sendAudio(toneSamples(440, 0.5, 48000, 2, 256, 7 * 256), 48000, 2);

    const auto got = openAll(*sessions.client, sink.drain());
    std::vector<std::pair<PcmFormat, std::size_t>> frames;
    double seconds = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frame.seq, i);
        const auto frame = wex::AudioFrame::decode(got[i].frame.plaintext);
        frames.emplace_back(PcmFormat{frame.sampleRate, frame.channels}, frame.pcm.size());
        // PCM holds interleaved values, so dividing by channels gives samples per channel before
        // turning them into time.
        seconds += static_cast<double>(frame.pcm.size() / frame.channels) / frame.sampleRate;
    }
    // Two whole frames of 16 kHz mono and the rest of it where 48 kHz stereo begins again; all the sound
    // captured, none of it twice.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0], std::make_pair(PcmFormat{16000, 1}, std::size_t{256}));
    EXPECT_EQ(frames[1], std::make_pair(PcmFormat{16000, 1}, std::size_t{256}));
    EXPECT_EQ(frames[2].first, (PcmFormat{16000, 1}));
    for (std::size_t i = 3; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].first, (PcmFormat{48000, 2}));
    // Eight buffers of 256 samples at 48 kHz were captured; the whole length must come through
    // within two samples' worth.
    EXPECT_NEAR(seconds, 8 * 256 / 48000.0, 2 / 48000.0);
    EXPECT_EQ(agent::Diag::tick().aSent, static_cast<int64_t>(frames.size()));
}

// A machine that plays nothing sends no sound: neither digital silence nor a server's dither, and the
// sound's share of the link stays with the picture. Sound goes with the very buffer it begins in, falls
// silent after half a second without any, and comes back at once (a lone click is sound), numbered on.
TEST_F(SendPathTest, SilenceIsNotSentAndSoundGoesFromTheBufferItBeginsIn) {
    // Fixed seed, so the dither is the same on every run.
    std::mt19937 random(7);
    // Every second buffer is dithered, the others all zeros, so both kinds of silence are tried.
    std::uniform_int_distribution<int> dither(-15, 15); // up to the last step below -66 dB
    const auto silence = [&](int buffers) {
        std::vector<int16_t> quiet(512);
        for (int i = 0; i < buffers; ++i) {
            for (auto& s : quiet)
                s = static_cast<int16_t>(i % 2 ? dither(random) : 0);
            path.sendAudio(quiet, 48000, 2);
        }
        return openAll(*sessions.client, sink.drain(50ms));
    };
    // Sends one buffer, expects exactly one frame carrying that very buffer's PCM, and returns its
    // sequence number.
    const auto sent = [&](const std::vector<int16_t>& buffer) {
        path.sendAudio(buffer, 48000, 2);
        const auto got = openAll(*sessions.client, sink.drain());
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(wex::AudioFrame::decode(got.at(0).frame.plaintext).pcm, buffer);
        return got.at(0).frame.seq;
    };
    EXPECT_TRUE(silence(200).empty());
    EXPECT_EQ(agent::Diag::tick().aSent, 0);
    // No sound yet, so none of the link's rate is set aside for it.
    EXPECT_EQ(path.audioShare(), 0);

    EXPECT_EQ(sent(toneSamples(440, 0.5, 48000, 2, 256)), 0u);
    EXPECT_GT(path.audioShare(), 0);
    const std::size_t hang = silence(200).size();
    // Each quiet buffer sent is 256 samples, about 5.3 ms; the frames sent after the tone stops
    // must add up to half a second within about two buffers.
    EXPECT_NEAR(static_cast<double>(hang) * 256 / 48000, 0.5, 0.011);
    std::vector<int16_t> click(512, 0);
    click[100] = -32768;
    // Numbering runs on without a gap: the tone was 0, the hang 1 to hang, so the click gets hang
    // + 1.
    EXPECT_EQ(sent(click), hang + 1);
}

TEST_F(SendPathTest, ARelayClientsFramesGoToTheRelayLinkSealed) {
    // The third argument puts this client behind the relay, and a null sender leaves no direct
    // route.
    rec.setTarget(sessions.agent, nullptr, true);
    path.sendPicture(picture({filled(1500, 9)}, false), {1, true, 8, 8});
    const std::vector<int16_t> samples(512, 1000);
    path.sendAudio(samples, 48000, 2);
    EXPECT_TRUE(sink.drain(50ms).empty());
    std::vector<std::pair<wex::Bytes, bool>> relayed;
    {
        // Copied under the recorder's lock, as the send path appends to rec.relayed.
        const std::lock_guard g(rec.lock);
        relayed = rec.relayed;
    }
    // 1500 bytes of picture make two pieces, then one audio frame; the flag with each is true for
    // both video pieces and false for the audio.
    ASSERT_EQ(relayed.size(), 3u);
    EXPECT_TRUE(relayed[0].second);
    EXPECT_TRUE(relayed[1].second);
    EXPECT_FALSE(relayed[2].second);
    const auto got = openAll(*sessions.client, {relayed[0].first, relayed[1].first, relayed[2].first});
    EXPECT_EQ(got[0].frame.header.stream, wex::Stream::video);
    EXPECT_EQ(got[2].frame.header.stream, wex::Stream::audio);
    EXPECT_EQ(got[2].frame.seq, 0u) << "audio counts on its own stream";
    // Two relayed video pieces count as two frames.
    EXPECT_EQ(agent::Diag::tick().frames, 2);
}

TEST_F(SendPathTest, PiecesTheRelayQueueRefusesCountAsDroppedNotSent) {
    rec.setTarget(sessions.agent, nullptr, true);
    // Every piece the relay queue refuses counts as dropped, and none as frames or bytes.
    rec.relayAccepts = false; // full, or closed with its session
    const auto sent = path.sendPicture(picture({filled(1500, 9)}, false), {1, true, 8, 8});
    EXPECT_EQ(sent.pieces, 0u);
    EXPECT_EQ(sent.bytes, 0u);
    EXPECT_EQ(sent.dropped, 2u);
    const auto t = agent::Diag::tick();
    EXPECT_EQ(t.frames, 0);
    EXPECT_EQ(t.bytes, 0);
    EXPECT_EQ(t.dropped, 2);
}

TEST_F(SendPathTest, AStreamThatRunsOutOfNumbersEndsTheSessionInsteadOfWrapping) {
    // The video stream's next number is its last.
    wex::SecureSessionTestAccess::skipSeqTo(*sessions.agent, wex::Stream::video, 0xFFFFFFFF);
    path.sendPicture(picture({filled(2500, 5)}, false), {1, true, 8, 8});
    auto got = openAll(*sessions.client, sink.drain());
    // Of three pieces only the first is sealed; the session is then ended, once, as the recorder's
    // drop count shows.
    ASSERT_EQ(got.size(), 1u) << "only the last number is used; nothing is sealed with a repeated one";
    EXPECT_EQ(got[0].frame.seq, 0xFFFFFFFFu);
    EXPECT_EQ(rec.drops.load(), 1);

    wex::SecureSessionTestAccess::skipSeqTo(*sessions.agent, wex::Stream::audio, 0xFFFFFFFF);
    const std::vector<int16_t> samples(1024, 2000);
    // 1024 values make two audio frames; audio has its own numbers, and only the first frame goes
    // out before the session is ended.
    path.sendAudio(samples, 48000, 2);
    got = openAll(*sessions.client, sink.drain());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.seq, 0xFFFFFFFFu);
    EXPECT_EQ(rec.drops.load(), 2);
}

TEST_F(SendPathTest, ANewSessionNumbersItsMediaFromZeroAgain) {
    path.sendPicture(picture({filled(1500, 1)}, false), {1, true, 8, 8});
    path.sendAudio(std::vector<int16_t>(512, 1000), 48000, 2);
    // Two video pieces and one audio frame from the first session.
    ASSERT_EQ(openAll(*sessions.client, sink.drain()).size(), 3u);

    SessionPair next;
    // A fresh session pair, so both streams' numbering starts over.
    rec.setTarget(next.agent, sink.sender());
    path.sendPicture(picture({{1}}, false), {1, true, 8, 8});
    path.sendAudio(std::vector<int16_t>(512, 1000), 48000, 2);
    const auto got = openAll(*next.client, sink.drain());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame.seq, 0u);
    EXPECT_EQ(got[1].frame.seq, 0u);
}

TEST_F(SendPathTest, ThreadsSendingAtOnceNeverRepeatOrReorderASequenceNumber) {
    // Two encoders' output threads (an old one finishing while a new one starts) and the audio thread.
    constexpr int perThread = 150;
    std::vector<std::thread> threads;
    // Two generations sending at once; every 20th picture is a keyframe with the stored sets in
    // front, still two pieces each.
    for (uint64_t gen : {1, 2})
        threads.emplace_back([&, gen] {
            for (int i = 0; i < perThread; ++i)
                path.sendPicture(picture({filled(1800, static_cast<uint8_t>(i))}, i % 20 == 0, hevcSets),
                                 {gen, true, 8, 8});
        });
    threads.emplace_back([&] {
        for (int i = 0; i < perThread; ++i)
            path.sendAudio(std::vector<int16_t>(512, static_cast<int16_t>(1000 + i)), 48000, 2);
    });
    // Read while they send: the socket's buffer need not hold them all.
    std::vector<wex::Bytes> all;
    std::atomic<bool> sending{true};
    // Keeps reading until a 200 ms wait finds nothing after all senders have finished; only this
    // thread writes all until it is joined.
    std::thread reader([&] {
        for (;;) {
            if (auto d = sink.receive(200ms))
                all.push_back(std::move(*d));
            else if (!sending)
                break;
        }
    });
    for (auto& t : threads)
        t.join();
    sending = false;
    reader.join();
    // 2 threads × 150 pictures × 2 pieces, plus 150 audio frames: 750 datagrams.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * perThread * 2 + perThread));
    std::set<uint32_t> video, audio;
    std::optional<uint32_t> lastVideo, lastAudio;
    // A repeated number, or one more than 63 behind, would not open; numbers also arrive in order.
    for (const auto& o : openAll(*sessions.client, all)) {
        const bool isVideo = o.frame.header.stream == wex::Stream::video;
        std::optional<uint32_t>& last = isVideo ? lastVideo : lastAudio;
        // Numbers are checked per stream, since video and audio are counted apart.
        EXPECT_TRUE(!last || o.frame.seq > *last) << "sequence " << o.frame.seq << " after " << *last;
        last = o.frame.seq;
        (isVideo ? video : audio).insert(o.frame.seq);
    }
    EXPECT_EQ(video.size(), static_cast<std::size_t>(2 * perThread * 2));
    // 600 distinct video numbers whose largest is 599 means every number from 0 to 599 was used
    // once.
    EXPECT_EQ(*video.rbegin(), 2u * perThread * 2 - 1) << "no gaps: every number from 0 was used once";
    EXPECT_EQ(audio.size(), static_cast<std::size_t>(perThread));
}
