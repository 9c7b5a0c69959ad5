// The exit statuses of every program of ours: the batch runner, the experiment runner and
// its commands.
#pragma once

namespace trelvash {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;        ///< something that is no fault of the input
inline constexpr int kExitUsage = 2;          ///< bad option, value or input file, refused up front
inline constexpr int kExitInterrupted = 130;  ///< stopped by a signal (128 + SIGINT)

}  // namespace trelvash
