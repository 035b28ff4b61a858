/*
 * Makes writes to a vanished peer fail with EPIPE instead of raising SIGPIPE.
 */
#include "runtime/BrokenPipes.h"

#include <csignal>

namespace dovrel {

void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace dovrel
