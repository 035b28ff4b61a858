/*
 * Checks the client's phase values and its user-facing texts. It covers Phase equality and
 * describe(), the order of PhaseKind values, the round trip between handshake stages and their raw
 * strings, and the exact wording of the watchdog and reachability messages. It also checks that
 * messages about an address-named machine contain that address exactly once.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "controller/client/session/ClientTexts.h"
#include "controller/client/session/Phase.h"

using namespace dovrel::controller;

// Equality compares the message only for rejected phases: two rejected phases with different text
// differ.
TEST(Phase, EqualityLooksAtTheMessageOnlyForRejected) {
    EXPECT_EQ(Phase::rejected("a"), Phase::rejected("a"));
    EXPECT_NE(Phase::rejected("a"), Phase::rejected("b"));
    // A connected phase built with a message equals one built without, so the message is ignored
    // for every kind but rejected.
    EXPECT_EQ((Phase{PhaseKind::connected, "ignored"}), Phase::of(PhaseKind::connected));
    // describe() quotes the message inside the kind name for rejected, and gives the bare kind
    // name otherwise.
    EXPECT_EQ(Phase::rejected("no").describe(), "rejected(\"no\")");
    EXPECT_EQ(Phase::of(PhaseKind::needsCode).describe(), "needsCode");
    // The enumerators' order is asserted, so reordering PhaseKind fails these two checks.
    EXPECT_LT(PhaseKind::rejected, PhaseKind::disconnected);
    EXPECT_LT(PhaseKind::handshaking, PhaseKind::connected);
}

TEST(HandshakeStage, RawValuesRoundTripAndNothingElseParses) {
    // The raw value of each stage is the text shown to the user, so changing a string changes the
    // status line too.
    EXPECT_EQ(rawValue(HandshakeStage::dialing), "no reply to HELLO");
    EXPECT_EQ(rawValue(HandshakeStage::sentPskAuth), "no reply to the pairing code");
    EXPECT_EQ(rawValue(HandshakeStage::sentKeypairAuth), "no reply to this device's key");
    for (auto s : {HandshakeStage::dialing, HandshakeStage::sentPskAuth, HandshakeStage::sentKeypairAuth})
        EXPECT_EQ(handshakeStageFromRaw(rawValue(s)), s);
    // Parsing is exact and case-sensitive: "hello" in lower case yields no stage.
    EXPECT_FALSE(handshakeStageFromRaw("no reply to hello"));
    // The timed-out status is the fixed prefix "handshake timed out at: " followed by the stage's
    // raw value.
    EXPECT_EQ(texts::statusHandshakeTimedOut(HandshakeStage::dialing), "handshake timed out at: no reply to HELLO");
}

TEST(ClientTexts, WatchdogTextsNameTheTarget) {
    // Two desktop computers: no Wi-Fi, phones or taps, and an address the agent's window really shows.
    EXPECT_EQ(texts::unreachableOnLan("10.0.0.5"),
              "Couldn’t reach the computer at 10.0.0.5. Make sure both computers are on the same network, that it is "
              "awake, and that the address matches the one shown in the DOVRELÆ window on it (Set up by hand) - then "
              "try again.");
    EXPECT_EQ(texts::unreachableThroughRelay("Office"),
              "Couldn’t reach Office. It may be offline or not connected to the internet - make sure the computer is "
              "awake and online, then try again.");
    EXPECT_EQ(texts::handshakeStalled(HandshakeStage::dialing),
              "Couldn’t finish connecting. Something answered on that address but never identified itself as DOVRELÆ "
              "- check the address matches the one shown in the DOVRELÆ window on the computer.");
    EXPECT_EQ(texts::handshakeStalled(HandshakeStage::sentPskAuth),
              "Couldn’t finish connecting. The computer received the pairing code but never answered it. That usually "
              "means it’s running an older version of DOVRELÆ than this computer - update it, then try again.");
    EXPECT_EQ(texts::handshakeStalled(HandshakeStage::sentKeypairAuth),
              "Couldn’t finish connecting. The computer never confirmed this computer. If DOVRELÆ was reinstalled on "
              "it, the pairing was cleared - unpair it here and pair again with its link.");
    // The refusal status puts the numeric reason in parentheses.
    EXPECT_EQ(texts::statusRejected(2), "rejected (reason 2)");
}

TEST(ClientTexts, AMachineCalledByItsAddressIsNamedByItOnce) {
    // Each pair is a display name and the host dialled: a name equal to the host, an empty name, a
    // bracketed upper-case IPv6 form of the host, and a real name.
    for (const auto& [name, host] : std::vector<std::pair<std::string, std::string>>{
             {"10.77.0.2", "10.77.0.2"}, {"", "10.77.0.2"}, {"[FE80::1]", "fe80::1"}, {"Den", "10.77.0.2"}})
        for (const std::string& text : {texts::notRunning(name, host), texts::stoppedRunning(name, host),
                                        texts::unreachableEitherWay(name, host)}) {
            // Finds the host, then searches again from one past that match, so a second mention
            // fails the check.
            const auto at = text.find(host);
            EXPECT_TRUE(at != std::string::npos && text.find(host, at + 1) == std::string::npos) << text;
            // Only a real name is used as the name; an empty name, or one that is only the host's
            // address, falls back to "the computer at <host>".
            EXPECT_NE(text.find(name == "Den" ? "Den" : "the computer at " + host), std::string::npos) << text;
        }
    EXPECT_EQ(texts::notRunning("10.77.0.2", "10.77.0.2"),
              "DOVRELÆ isn’t running on the computer at 10.77.0.2: that computer answered, but nothing there takes the "
              "connection. Start DOVRELÆ on it, then try again.");
}
