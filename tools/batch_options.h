// The command line of trelvash-batch, read into a configuration or a one-line error.
//
// One table of options (batch_options.cpp) gives each option's name, value name, help, range,
// default and reader; CLI11 reads the arguments with it and makes the usage from it, so that
// adding an option is adding a row (and its field here).
//
// Parsing is a pure function of the arguments: it touches no file and no global, so that
// tests and the fuzzer can call it with anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/world.h"

namespace trelvash::batch {

/// One --mark COL,ROW=VALUE.
struct TMarkSetting {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::int32_t value = 0;
  bool operator==(const TMarkSetting&) const = default;
};

struct TBatchConfig {
  std::int32_t cellSize = 7;
  std::int32_t agents = 175;
  std::int32_t width = 404;
  std::int32_t height = 404;
  std::int32_t steps = 1000;
  std::optional<std::uint32_t> seed;  ///< empty: a seed from the clock
  RunParams params;                   ///< the run parameters' defaults are the options'
  std::vector<TMarkSetting> marks;    ///< in the order given
  std::optional<std::string> marksOut;
  std::optional<std::string> agentsOut;
  std::optional<std::string> png;
  std::optional<std::string> gif;     ///< an animated GIF of frames every `every` steps
  std::optional<std::string> frames;  ///< a folder for the same frames as PNG files
  std::optional<std::int32_t> every;  ///< steps between frames; given with --gif or --frames
  std::int32_t delay = 40;            ///< how long each GIF frame shows, in milliseconds
  /// --replay: a saved session of the window, run instead of a setup from the options; the
  /// session decides everything but the output files.
  std::optional<std::string> replay;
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

/// `text` as a one-line message may show it: control characters become \xNN, the rest
/// stays as it is; a text of more than 200 bytes is shown by its first and its last 100
/// (cut between UTF-8 characters) around "...".
std::string ShownOnOneLine(std::string_view text);

/// Reads the arguments after the program name. Left to right; --help stops the reading
/// (what follows it is not looked at), and the error reported is that of the first bad
/// argument. A value is the argument after its option; one that starts with "--" counts as
/// missing, and --name=value is refused. After the last argument the panel is checked for a
/// grid of at least one column and one row, every --mark for a cell inside that grid, and
/// the frame options for each other: --every with --gif or --frames and they with it,
/// --delay with --gif, and a panel a GIF can hold; with --replay, every option but the
/// output files and the frame options is refused (the session decides them).
TParseResult ParseBatchArgs(std::span<const std::string_view> args);
TParseResult ParseBatchArgs(int argc, const char* const* argv);

/// The columns (rows) of the grid for a panel side and a cell size: Round(side / cellSize),
/// as the world sizes its grid.
std::int32_t GridCells(std::int32_t panelSide, std::int32_t cellSize);

/// The text --help prints, made from the table of options.
std::string_view UsageText();

}  // namespace trelvash::batch
