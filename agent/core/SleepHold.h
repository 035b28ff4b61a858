#pragma once

namespace dovrel::agent {

// Whether the agent keeps this computer from sleeping while it runs, and when it could not, why.
enum class SleepHold {
    unknown,     // not asked yet, or nothing to ask (an agent without power assertions)
    held,        // logind's idle and sleep inhibitor is held
    noSystemBus, // there is no system bus to ask logind on
    noLogind,    // nothing on the system bus answers for logind
    refused,     // logind answered the request with an error
    noInhibitor, // logind answered without an inhibitor to hold
};

} // namespace dovrel::agent
