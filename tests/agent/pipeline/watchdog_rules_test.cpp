// The capture watchdog's rules, one view at a time.

#include <gtest/gtest.h>

#include "agent/media/pipeline/CaptureWatchdog.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;
using Act = WatchdogVerdict::Act;

namespace {

// A healthy screen capture that a client watches.
WatchdogView watched() {
    // Every field sits under every threshold, so no rule fires. Each test copies this view and
    // changes a field or two to cross one limit.
    WatchdogView v;
    v.haveCapturer = true;
    v.source = "GNOME's screen cast through PipeWire";
    v.streaming = true;
    v.streamingAtLastTick = true;
    v.sinceStream = 16ms;
    v.sinceCapture = 16ms;
    v.sinceEncode = 20ms;
    return v;
}

} // namespace

TEST(WatchdogRules, AHealthyCaptureIsLeftAloneAlsoWhenTheScreenKeepsStill) {
    EXPECT_EQ(watchdogVerdict(watched()).act, Act::nothing);
    // A still screen: one picture a second, each encoded.
    WatchdogView still = watched();
    // Gaps below every limit still give nothing: 0.9 s since the stream and 1.9 s since capture
    // and encode.
    still.sinceStream = 900ms;
    still.sinceCapture = 1900ms;
    still.sinceEncode = 1900ms;
    EXPECT_EQ(watchdogVerdict(still).act, Act::nothing);
}

TEST(WatchdogRules, ASilentStreamIsRestartedWhetherOrNotAClientWatches) {
    for (bool streaming : {true, false}) {
        WatchdogView v = watched();
        v.streaming = streaming;
        // 11500 ms passes the silence limit. The reason gives whole seconds, so it reads "11s".
        v.sinceStream = 11500ms;
        EXPECT_EQ(
            watchdogVerdict(v),
            (WatchdogVerdict{Act::restartCapture, "GNOME's screen cast through PipeWire delivered nothing for 11s"}));
    }
    WatchdogView v = watched();
    // Exactly 10 s stays quiet, so the limit must be strictly exceeded.
    v.sinceStream = 10s;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing) << "more than 10 s, not 10";
}

TEST(WatchdogRules, AnEncoderThatMakesNothingFromArrivingPicturesIsRebuilt) {
    WatchdogView v = watched();
    v.sinceCapture = 500ms;
    // Pictures arrived 0.5 s ago but output stopped 6.2 s ago, which the reason reports as "6s".
    v.sinceEncode = 6200ms;
    EXPECT_EQ(watchdogVerdict(v), (WatchdogVerdict{Act::rebuildEncoder, "encoder produced nothing for 6s"}));

    // Each of the next three checks undoes one condition and then restores it. The encoder rule
    // needs a picture at the last tick, a watching client and a recent capture, all at once.
    v.streamingAtLastTick = false;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing) << "a session that just began has not had a picture yet";
    v.streamingAtLastTick = true;
    v.streaming = false;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing) << "nobody watches: nothing is encoded";
    v.streaming = true;
    v.sinceCapture = 3s;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing) << "no recent picture: not the encoder's fault";
}

TEST(WatchdogRules, NoPictureAndNoOutputForFifteenSecondsRestartsCaptureForAWatchingClient) {
    WatchdogView v = watched();
    // The stream stamp stays fresh, so the silent-stream rule cannot fire. Only the 16 s capture
    // and encode gaps decide the verdict.
    v.sinceStream = 2s; // audio still arrives
    v.sinceCapture = 16s;
    v.sinceEncode = 16s;
    EXPECT_EQ(watchdogVerdict(v),
              (WatchdogVerdict{Act::restartCapture, "a client is watching but nothing has been captured for 16s"}));
    v.streaming = false;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing);
}

TEST(WatchdogRules, RestartsRestingAndMissingSourcesComeFirst) {
    WatchdogView stale = watched();
    // All three gaps at 60 s would trip a check, and each case below shows what masks or replaces
    // it.
    stale.sinceStream = stale.sinceCapture = stale.sinceEncode = 60s;

    WatchdogView v = stale;
    v.restarting = true;
    // A restart in progress holds back the verdict even when everything is stale.
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing);

    v = stale;
    v.haveCapturer = false;
    // With no capturer the verdict is revive, not restartCapture.
    EXPECT_EQ(watchdogVerdict(v).act, Act::revive);

    v = stale;
    v.resting = true;
    v.streaming = false;
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing) << "resting with nobody watching: no checks";
    v.streaming = true;
    EXPECT_EQ(watchdogVerdict(v).act, Act::restartCapture) << "resting but watched: checked";
}

TEST(WatchdogRules, TheSyntheticSourceHasNoStreamToGoSilentButItsEncoderIsWatched) {
    WatchdogView v = watched();
    v.haveCapturer = false;
    v.haveSynthetic = true;
    // An hour of stream silence gives nothing for the synthetic source. Its encoder gap alone, 7 s
    // here, brings a rebuild.
    v.sinceStream = 3600s; // never stamped
    EXPECT_EQ(watchdogVerdict(v).act, Act::nothing);
    v.sinceEncode = 7s;
    EXPECT_EQ(watchdogVerdict(v).act, Act::rebuildEncoder);
}
