/*
 * Turns the batch runner's arguments into a TBatchConfig or a one-line error, and makes the help
 * text from the same table of bindings. The shared reader stores the runner's own options through
 * pointers into the configuration, while the run description comes back separately and is moved in
 * afterwards. Checks that span several options follow: the session's exclusions or the grid, then
 * the frame options. The first error found is the one returned.
 */
#include "tools/batch_options.h"

#include <array>
#include <utility>
#include <vector>

#include "model/world.h"
#include "picture/gif_writer.h"
#include "platform/convert.h"

namespace trelvash::batch {

namespace {

constexpr std::string_view kProgram = "trelvash-batch";

constexpr std::string_view kAbout =
    "Runs the trail simulation without a window and writes, on standard output, the CSV header "
    "\"step,marked\" and one row per step: the step counter during that step (0 for the first "
    "step) and the number of marked cells of that step's drawing pass.";

constexpr std::string_view kNotes =
    "Integers are decimal with an optional sign: no hexadecimal, no blanks. A value is the "
    "argument after its option (--steps 5) or joined to it with an equals sign (--steps=5); a "
    "separate argument that starts with -- is never a value, and a switch takes none. A repeated "
    "option's last value wins, except --mark. A panel size whose grid would have no column or no "
    "row is an error. A bad option or value, or a file that cannot be written, prints one line "
    "on stderr and exits with status 2 without writing any file.";

/// The batch runner's own options, bound to where their values go in `config`.
std::array<run::TProgramBinding, 9> Bindings(TBatchConfig& config) {
  // The entries are addresses inside `config`, so it must stay in place for as long as the array
  // is used.
  return {{
      {"--marks-out", &config.marksOut},
      {"--agents-out", &config.agentsOut},
      {"--png", &config.png},
      {"--gif", &config.gif},
      {"--frames", &config.frames},
      {"--every", &config.every},
      {"--delay", &config.delay},
      {"--replay", &config.replay},
      {"--threads", &config.threads},
  }};
}

/// The options that may go with --replay: the outputs, the frames and the threads. Every other
/// would contradict the session.
bool GoesWithReplay(std::string_view option) {
  // --help needs no entry, because the parser returns before this check when it is given.
  return option == "--replay" || option == "--marks-out" || option == "--agents-out" ||
         option == "--png" || option == "--gif" || option == "--frames" || option == "--every" ||
         option == "--delay" || option == "--threads";
}

/// With --replay: the first option given that the session decides, as an error, or "".
std::string CheckReplay(std::span<const std::string_view> args) {
  // A separate value never starts with "--", so every such argument is an option.
  for (const std::string_view arg : args) {
    if (!arg.starts_with("--")) continue;
    // "--gif=a.gif" gives "--gif"; without an equals sign find() returns npos and the whole
    // argument is the name.
    const std::string_view name = arg.substr(0, arg.find('='));
    if (!GoesWithReplay(name)) {
      return ShownOnOneLine(name) + ": cannot be used with --replay (the session decides it)";
    }
  }
  return {};
}

/// After the last argument: the frame options go together, and a GIF can hold the panel.
/// Returns the error, or "".
std::string CheckFrames(const TBatchConfig& c, const std::set<std::string>& given) {
  if (c.every && !c.gif && !c.frames) return "--every: needs --gif or --frames";
  // `delay` has a default value, so only the set of given names tells whether the option was used.
  if (given.contains("--delay") && !c.gif) return "--delay: needs --gif";
  if (c.gif && !c.every) return "--gif: needs --every N, the steps between frames";
  if (c.frames && !c.every) return "--frames: needs --every N, the steps between frames";
  // With --replay these are not the session's sides; TFrames::Begin tests those once the world is
  // set up.
  if (c.gif && (c.width > kGifMaxSide || c.height > kGifMaxSide)) {
    return "--gif: a GIF holds at most " + IntToStr(kGifMaxSide) + " pixels a side, the panel is " +
           IntToStr(c.width) + " x " + IntToStr(c.height);
  }
  return {};
}

}  // namespace

TParseResult ParseBatchArgs(std::span<const std::string_view> args) {
  TParseResult result;
  TBatchConfig& config = result.config;
  const auto bindings = Bindings(config);
  run::TCommandLine line;
  if (const auto error = run::ReadCommandLine(args, bindings, line)) {
    result.error = error->Message();
  }
  // The cast assigns the base part alone, which keeps the runner's own values already stored in
  // `config`.
  static_cast<run::TRunDescription&>(config) = std::move(line.reading.description);
  config.help = line.help;
  // Help skips the checks below, so "--help --every 5" is not refused for lacking --gif or
  // --frames.
  if (!result.Ok() || config.help) return result;
  if (config.replay) {
    result.error = CheckReplay(args);
  } else if (const auto error = run::CheckGrid(config, line.reading.markTexts)) {
    result.error = error->Message();
  } else {
    // Computed only for a grid that CheckGrid accepted; with --replay both counts stay 0.
    config.cellsX = static_cast<std::int32_t>(GridCells(config.width, config.cellSize));
    config.cellsY = static_cast<std::int32_t>(GridCells(config.height, config.cellSize));
  }
  // Without this condition an empty result from CheckFrames would erase an earlier error.
  if (result.Ok()) result.error = CheckFrames(config, line.given);
  return result;
}

TParseResult ParseBatchArgs(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  // Starts past the program name; a null pointer becomes an empty argument, since a string_view
  // cannot be built from null.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ParseBatchArgs(args);
}

std::string_view UsageText() {
  // Built on the first call and kept until the program ends, so the returned view stays valid.
  static const std::string text = [] {
    TBatchConfig unused;
    return run::CommandLineUsage({kProgram, kAbout, kNotes}, Bindings(unused));
  }();
  return text;
}

}  // namespace trelvash::batch
