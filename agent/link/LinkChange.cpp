/*
 * Turns a LinkChange into a log line and sorts its reasons: lower() marks cuts made for the link,
 * and ofRate() leaves out probes and dips that return by themselves. logLine picks one of four
 * line shapes by reason and builds it in a fixed buffer.
 */
#include "agent/link/LinkChange.h"

#include <cstdio>

namespace dovrel::agent {

namespace {

using Reason = LinkChange::Reason;

// Gives the phrase that ends the log line after the dash.
const char* wordsFor(Reason why) {
    switch (why) {
    case Reason::queueGrew: return "the link's queue grew";
    case Reason::queueOverflowed: return "the link's queue overflowed";
    case Reason::nothingWhole: return "no picture came through whole";
    case Reason::linkBackedUp: return "the link could not keep up with what was sent";
    case Reason::probing: return "does the link carry more?";
    case Reason::probeCarried: return "the link carried the probe";
    case Reason::probeFailed: return "the link carries no more";
    case Reason::probeUnasked: return "the screen sent too little for the link to be asked";
    case Reason::drained: return "what the probe queued has drained";
    case Reason::queueStood: return "a queue stood: is it the picture's?";
    case Reason::queueWasOurs: return "the queue drained below the picture's share: it was the picture's";
    case Reason::anotherFlow: return "another flow keeps the queue: the picture keeps its share";
    case Reason::dipping: return "learning the way's own round trip";
    case Reason::floorLearnt: return "the way's own round trip learnt again";
    case Reason::testing: return "pictures were being lost: do they fall with the rate?";
    case Reason::lossesAreLoad: return "the losses fell with the rate: they were the link's load";
    case Reason::lossesAreTheLinks: return "the losses are the link's own, not its load";
    case Reason::copiesInVain: return "pictures were lost with each piece twice as well";
    }
    // Reached only by a value outside the enumeration, which leaves the phrase empty.
    return "";
}

} // namespace

// Losses judged the link's own and a carried probe are not cuts, but the first step of a loss test
// is.
bool LinkChange::lower() const {
    switch (reason) {
    case Reason::queueGrew:
    case Reason::queueOverflowed:
    case Reason::nothingWhole:
    case Reason::linkBackedUp:
    case Reason::queueWasOurs:
    case Reason::testing:
    case Reason::lossesAreLoad:
    case Reason::copiesInVain: return true;
    default: return false;
    }
}

// False where the rate is passing or unchanged: a probe and its outcomes, a drain, a dip, or a
// queue left to another flow.
bool LinkChange::ofRate() const {
    switch (reason) {
    case Reason::probing:
    case Reason::probeFailed:
    case Reason::probeUnasked:
    case Reason::drained:
    case Reason::queueStood:
    case Reason::anotherFlow:
    case Reason::dipping:
    case Reason::floorLearnt: return false;
    default: return true;
    }
}

std::string LinkChange::logLine() const {
    char text[220];
    // Below a megabit a tenth would hide a step.
    const int decimals = rate.bitRate < 1000000 ? 2 : 1;
    const double mbit = static_cast<double>(rate.bitRate) / 1e6;
    const char* twice = copies.everyPiece ? ", each piece twice" : "";
    const char* words = wordsFor(reason);
    switch (reason) {
    // Shows the rate the probe fills to, with decimals chosen by rate.bitRate: bitRate 3000000 and
    // fillTo 4500000 print 4.5.
    case Reason::probing:
        std::snprintf(text, sizeof text, "• link: probing at %.*f Mbit/s%s for a moment — %s", decimals,
                      static_cast<double>(copies.fillTo) / 1e6, twice, words);
        break;
    // A failed probe drains; a standing queue and a floor dip both show as dipping.
    case Reason::probeFailed:
    case Reason::queueStood:
    case Reason::dipping:
        std::snprintf(text, sizeof text, "• link: %s at %.*f Mbit/s%s for a moment — %s",
                      reason == Reason::probeFailed ? "draining" : "dipping", decimals, mbit, twice, words);
        break;
    // These end a probe or a dip, so the line shows the rate returned to.
    case Reason::probeUnasked:
    case Reason::drained:
    case Reason::anotherFlow:
    case Reason::floorLearnt:
        std::snprintf(text, sizeof text, "• link: back at %.*f Mbit/s%s — %s", decimals, mbit, twice, words);
        break;
    // A change of the rate itself also names the frame rate: 750000 bit/s at 30 fps prints 0.75
    // Mbit/s at 30 fps.
    default:
        std::snprintf(text, sizeof text, "• link: sending %.*f Mbit/s at %d fps%s — %s", decimals, mbit, rate.frameRate,
                      twice, words);
    }
    // snprintf has already cut any longer line to the buffer's size.
    return text;
}

} // namespace dovrel::agent
