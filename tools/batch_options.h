// The command line of trelvash-batch, read into a configuration or a one-line error: the run
// options of run/options.h, and the batch runner's own (its output files, frames and replay),
// which that table lists too and this file binds to the configuration.
//
// Parsing is a pure function of the arguments: it touches no file and no global, so that
// tests and the fuzzer can call it with anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/one_line.h"
#include "run/options.h"
#include "run/run_description.h"

namespace trelvash::batch {

using run::TMarkSetting;

/// The run, and what the batch runner makes of it.
struct TBatchConfig : run::TRunDescription {
  std::optional<std::string> marksOut;
  std::optional<std::string> agentsOut;
  std::optional<std::string> png;
  std::optional<std::string> gif;     ///< an animated GIF of frames every `every` steps
  std::optional<std::string> frames;  ///< a folder for the same frames as PNG files
  std::optional<std::int32_t> every;  ///< steps between frames; given with --gif or --frames
  std::int32_t delay = run::kDefaultFrameDelayMs;  ///< how long each GIF frame shows, in ms
  /// --replay: a saved session of the window, run instead of a setup from the options; the
  /// session decides everything but the output files.
  std::optional<std::string> replay;
  /// --threads: the threads of the world's passes over the field; empty: the world's
  /// choice for its grid (TWorld::kAutomaticThreads). Changes no result.
  std::optional<std::int32_t> threads;
  bool help = false;  ///< --help: print the usage and nothing else

  // The grid the panel and cell size give, worked out by the parser.
  std::int32_t cellsX = 0;
  std::int32_t cellsY = 0;
};

/// Either a configuration or the message of the first bad argument (without the program's
/// name and without a line break).
struct TParseResult {
  TBatchConfig config;
  std::string error;
  bool Ok() const { return error.empty(); }
};

/// Reads the arguments after the program name (run::ReadCommandLine: --name value and
/// --name=value alike). After the last argument the panel is checked for a grid of at least
/// one column and one row, every --mark for a cell inside that grid, and the frame options
/// for each other: --every with --gif or --frames and they with it, --delay with --gif, and
/// a panel a GIF can hold; with --replay, every option but the output files and the frame
/// options is refused (the session decides them).
TParseResult ParseBatchArgs(std::span<const std::string_view> args);
TParseResult ParseBatchArgs(int argc, const char* const* argv);

/// The text --help prints, made from the table of options.
std::string_view UsageText();

}  // namespace trelvash::batch
