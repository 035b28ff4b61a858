#pragma once

#include <string>

#include "agent/link/SendRate.h"

namespace dovrel::agent {

// A change the link rule made: the pictures' rate, what goes beside them, and why.
struct LinkChange {
    enum class Reason {
        queueGrew,
        queueOverflowed,
        nothingWhole,
        linkBackedUp,
        probing,
        probeCarried,
        probeFailed,
        probeUnasked,
        drained,
        queueStood,
        queueWasOurs,
        anotherFlow,
        dipping,
        floorLearnt,
        testing,
        lossesAreLoad,
        lossesAreTheLinks,
        copiesInVain,
    };

    SendRate rate; // the pictures'
    Reason reason;
    Copies copies;

    // The rate itself came down for the link.
    bool lower() const;
    // A change of the rate, not a probe or a dip that goes back by itself.
    bool ofRate() const;
    // "• link: sending 3.0 Mbit/s at 30 fps — the link's queue grew"; "• link: probing …".
    std::string logLine() const;
};

} // namespace dovrel::agent
