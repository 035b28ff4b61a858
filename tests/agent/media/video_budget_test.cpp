/*
 * Checks VideoBudget's base figures for the two links and the text overrides of bit rate and frame
 * rate. It covers how those overrides are parsed, clamped and applied, including keyframe spacing.
 * It also covers the environment overrides, which are read afresh on each call, and the log line
 * and encoder share. Each expected VideoBudget lists average bit rate, a burst figure that is a
 * quarter of it, frame rate, and frames between IDRs.
 */
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "agent/media/encode/VideoBudget.h"

using namespace dovrel::agent;

namespace {

// Sets or clears one environment variable for the scope, and puts the old value back.
class EnvVar {
public:
    // Copies the old value into a string before setenv or unsetenv runs, since getenv's pointer
    // need not stay valid after them; a nullopt value unsets the variable.
    EnvVar(const char* name, std::optional<const char*> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, *value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved copy or unsets; nested instances for one name restore correctly only
    // because scopes destroy them in reverse order.
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(VideoBudget, BaseBudgetsOfTheTwoLinks) {
    EXPECT_EQ(VideoBudget::forLink(false), (VideoBudget{12000000, 3000000, 60, 120}));
    EXPECT_EQ(VideoBudget::forLink(true), (VideoBudget{2500000, 625000, 30, 450}));
}

TEST(VideoBudget, OverridesKeepTheKeyframeSpacingInSecondsWithAFloorOf60Frames) {
    struct Case {
        std::optional<std::string_view> bits, fps;
        VideoBudget lan, relay;
    };
    // Spacing follows seconds: LAN's 120 frames at 60 fps is 2 s, so 30 fps gives 60 and 10 fps
    // gives 20, raised to the floor of 60; relay's 450 at 30 fps is 15 s, so 10 fps gives 150 and
    // 45 fps 675. A bit rate of 100000 is raised to 200000, with the burst at a quarter.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {12000000, 3000000, 60, 120}, {2500000, 625000, 30, 450}},
        {std::nullopt, "30", {12000000, 3000000, 30, 60}, {2500000, 625000, 30, 450}},
        {std::nullopt, "10", {12000000, 3000000, 10, 60}, {2500000, 625000, 10, 150}},
        {"100000", std::nullopt, {200000, 50000, 60, 120}, {200000, 50000, 30, 450}},
        {"20000000", "45", {20000000, 5000000, 45, 90}, {20000000, 5000000, 45, 675}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoBudget::lan().withOverrides(c.bits, c.fps), c.lan)
            << c.bits.value_or("-") << " " << c.fps.value_or("-");
        EXPECT_EQ(VideoBudget::relay().withOverrides(c.bits, c.fps), c.relay);
    }
}

TEST(VideoBudget, BadOverridesAreIgnoredAndOutOfRangeOnesClamped) {
    const VideoBudget lan = VideoBudget::lan();
    // None of these is a plain in-range decimal integer: spaces, exponents, hex, lone signs,
    // fractions and values past int64 all leave the base figure.
    for (const char* bad : {"abc", "", " 5", "5 ", "1e6", "0x10", "+", "-", "12.5", "99999999999999999999999"}) {
        EXPECT_EQ(lan.withOverrides(bad, std::nullopt).averageBitRate, 12000000) << bad;
        EXPECT_EQ(lan.withOverrides(std::nullopt, bad).expectedFrameRate, 60) << bad;
    }
    // Parsed but out of range clamps the bit rate into 200000..1000000000 and the frame rate into
    // 5..60.
    EXPECT_EQ(lan.withOverrides("-5", std::nullopt).averageBitRate, 200000);
    EXPECT_EQ(lan.withOverrides("+300000", std::nullopt).averageBitRate, 300000);
    EXPECT_EQ(lan.withOverrides("-9223372036854775808", std::nullopt).averageBitRate, 200000);
    EXPECT_EQ(lan.withOverrides("1000000001", std::nullopt).averageBitRate, 1000000000);
    // The clamped value, not the raw one, drives the burst and spacing, so the two budgets compare
    // equal.
    EXPECT_EQ(lan.withOverrides("9223372036854775807", std::nullopt), lan.withOverrides("1000000000", std::nullopt));
    EXPECT_EQ(lan.withOverrides(std::nullopt, "0").expectedFrameRate, 5);
    EXPECT_EQ(lan.withOverrides(std::nullopt, "120").expectedFrameRate, 60);
    EXPECT_EQ(lan.withOverrides(std::nullopt, "-7").expectedFrameRate, 5);
}

// Optional sign and ASCII digits within int64 only; one past INT64_MAX is nullopt and "-0" is 0.
TEST(VideoBudget, ParsesDecimalIntegersOnly) {
    EXPECT_EQ(parseDecimalInteger("0"), 0);
    EXPECT_EQ(parseDecimalInteger("-0"), 0);
    EXPECT_EQ(parseDecimalInteger("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseDecimalInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseDecimalInteger("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseDecimalInteger("--1"), std::nullopt);
    EXPECT_EQ(parseDecimalInteger("٣"), std::nullopt); // digits of other scripts are not decimal here
}

TEST(VideoBudget, ReadsTheEnvironmentOnEveryCall) {
    EnvVar bits("DOVREL_BITRATE", "abc");
    EnvVar fps("DOVREL_FPS", std::nullopt);
    // "abc" is refused and the frame rate is unset, so the LAN budget is unchanged.
    EXPECT_EQ(VideoBudget::lan().withEnvironmentOverrides(), VideoBudget::lan());
    {
        EnvVar moreBits("DOVREL_BITRATE", "8000000");
        EnvVar lowFps("DOVREL_FPS", "10");
        // 8000000 gives a 2000000 burst; relay's 15 s at 10 fps is 150 frames.
        EXPECT_EQ(VideoBudget::relay().withEnvironmentOverrides(), (VideoBudget{8000000, 2000000, 10, 150}));
    }
    // The outer values are back after the inner scope, and relay is unchanged, so nothing read
    // earlier was cached.
    EXPECT_EQ(VideoBudget::relay().withEnvironmentOverrides(), VideoBudget::relay());
}

TEST(VideoBudget, LogLineTruncatesToWholeMegabits) {
    // Megabits are the bit rate divided by 1000000, truncated: 2500000 shows as 2.
    EXPECT_EQ(VideoBudget::relay().logLine(), "• encoder budget: 2 Mbit/s, 30 fps, IDR every 450 frames");
    EXPECT_EQ(VideoBudget::lan().logLine(), "• encoder budget: 12 Mbit/s, 60 fps, IDR every 120 frames");
    // Passing a refresh period replaces the IDR phrase with the wave's.
    EXPECT_EQ(VideoBudget::lan().logLine(12), "• encoder budget: 12 Mbit/s, 60 fps, a refresh wave every 12 frames");
    // 999999 truncates to 0 Mbit/s; 5 fps gives 2 s × 5 = 10 frames, raised to the floor of 60.
    EXPECT_EQ(VideoBudget::lan().withOverrides("999999", "5").logLine(),
              "• encoder budget: 0 Mbit/s, 5 fps, IDR every 60 frames");
}

// Pieces of 1000 bytes travel with 44 bytes of headers and seal: the encoder gets the rest of the link.
TEST(VideoBudget, EncoderShareLeavesRoomForThePiecesHeadersAndSeals) {
    EXPECT_EQ(VideoBudget::encoderShareOf(1044), 1000);
    // Share is link × 1000 / 1044, truncated: 12000000 gives 11494252.87, so 11494252.
    EXPECT_EQ(VideoBudget::encoderShareOf(12000000), 11494252);
    EXPECT_EQ(VideoBudget::encoderShareOf(0), 0);
    // No overflow near the top of the range.
    EXPECT_GT(VideoBudget::encoderShareOf(INT64_MAX), INT64_MAX / 1044 * 1000 - 1);
}
