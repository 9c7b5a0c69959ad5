// Ctrl+C, a termination request and a closed terminal ask a program to stop: its long loops
// look at one flag, end at the next check and leave no temporary file behind.
#pragma once

#include <atomic>

namespace trelvash {

/// Set from the signal handler, read by any thread; lock-free, so a handler may set it.
using TStopFlag = std::atomic<bool>;
static_assert(TStopFlag::is_always_lock_free, "set from a signal handler");

/// Makes SIGINT, SIGTERM and SIGHUP set the returned flag (and nothing else), and SIGPIPE
/// ignored, so that a closed output shows as a failed write. A SIGHUP that the program was
/// started to ignore (by nohup) stays ignored. Call once, early in main, before any thread starts.
const TStopFlag& InstallStopSignals();

}  // namespace trelvash
