#pragma once

namespace dovrel {

// A write to a connection whose other end has gone (the X server as the display goes away, a peer, a
// pipe to a child) fails with EPIPE where its caller handles it, instead of SIGPIPE ending the program
// where it stands: no orderly stop, no crash report, and a supervisor that counts it a failure. Called
// first in main, before any thread starts; children started with posix_spawn get the default back.
void ignoreBrokenPipes();

} // namespace dovrel
