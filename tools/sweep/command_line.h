// The command lines of trelvash-sweep's commands, read in the dialect of every program of
// ours (run/command_line.h, which trelvash-batch reads its options with too):
//
// - a value is the argument after its option (--out d) or joined to it with an equals sign
//   (--out=d); a separate argument that starts with "--" is never a value (the value is
//   missing), a joined one may be anything, the empty text included;
// - a switch takes no value (--over-time=1 is refused);
// - the other arguments are the command's own (a file, a folder), in any order among the
//   options; after a lone "--" every argument is one of them;
// - --help ends the reading: what follows it is not looked at;
// - the first bad argument, from the left, is the one reported.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "run/command_line.h"

namespace trelvash::sweep {

/// An option of a command: its name ("--out"), the name of its value ("DIR"; empty for a
/// switch), and what reads it. `read` gets the value (nothing for a switch) each time the
/// option is met and returns "" or why the value is refused.
struct TCommandOption {
  std::string_view name;
  std::string_view valueName;
  std::function<std::string(std::string_view value)> read;
};

/// What is wrong with a command line, for the command to say in its words.
using TCommandLineError = run::TCommandLineError;

/// Reads `args` (those after the command's name) left to right: each option's value goes to
/// its `read`, each other argument to `argument`, which returns "" or why it is refused.
/// Returns the first bad argument, or nothing; `help` tells whether --help was met (the
/// arguments before it were read and found good).
std::optional<TCommandLineError> ReadCommandArguments(
    std::span<const std::string_view> args, std::span<const TCommandOption> options,
    const std::function<std::string(std::string_view)>& argument, bool& help);

}  // namespace trelvash::sweep
