// The command lines of our programs (trelvash-batch, trelvash-sweep's commands), read with
// CLI11 in one dialect, from each program's table of options:
//
// - a value is the argument after its option (--out d) or joined to it with an equals sign
//   (--out=d); a separate argument that starts with "--" is never a value (the value is
//   missing), a joined one may be anything, the empty text included;
// - a switch takes no value (--over-time=1 is refused);
// - the other arguments are the command's own (a file, a folder), in any order among the
//   options; after a lone "--" every argument is one of them. A command without arguments
//   of its own refuses them, and takes "-" and "--" for unknown options;
// - --help ends the reading: what follows it is not looked at;
// - the first bad argument, from the left, is the one reported.
//
// Reading touches no file and no global.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trelvash::run {

/// An option of a command line: its name ("--out"), the name of its value ("DIR"; empty for a
/// switch), what the usage says of it, and what reads it. `read` gets the value (nothing for
/// a switch) each time the option is met and returns "" or why the value is refused.
struct TCommandLineOption {
  std::string_view name;
  std::string_view valueName;
  std::function<std::string(std::string_view value)> read;
  std::string description;  ///< for the usage; may be empty
};

/// The arguments of a command that are no options.
struct TOwnArguments {
  /// Reads one; returns "" or why it is refused.
  std::function<std::string(std::string_view)> read;
  /// False: the command has none. `read` then says why each is refused, and "-" and "--"
  /// are unknown options.
  bool any = true;
};

/// What is wrong with a command line, for the program to say in its words.
struct TCommandLineError {
  enum class TKind {
    UnknownOption,  ///< an option the command does not have
    MissingValue,   ///< an option without its value (`next`: what came instead, if anything)
    TakesNoValue,   ///< a switch given a value
    Refused,        ///< a value (or one of the command's own arguments) refused: `reason`
  };
  TKind kind = TKind::UnknownOption;
  std::string argument;  ///< the argument as given ("--fast=1", "b.toml")
  std::string option;    ///< the option's name ("--fast"); empty for the command's own arguments
  std::optional<std::string> next;  ///< for MissingValue
  std::string reason;               ///< for Refused
};

/// Reads `args` (those after the program's or command's name) left to right: each option's
/// value goes to its `read`, each other argument to `own`. Returns the first bad argument, or
/// nothing; `help` tells whether --help was met (the arguments before it were read and found
/// good).
std::optional<TCommandLineError> ReadCommandLineArguments(
    std::span<const std::string_view> args, std::span<const TCommandLineOption> options,
    const TOwnArguments& own, bool& help);

/// How the usage introduces the program.
struct TUsageText {
  std::string_view program;  ///< "trelvash-batch"
  std::string_view about;    ///< what the program does
  std::string_view notes;    ///< after the options
};

/// The usage: the usage line, what the program does, the options in a column with their
/// descriptions wrapped beside it (--help last, described by `helpDescription`), the notes.
std::string CommandLineUsageOf(const TUsageText& text, std::span<const TCommandLineOption> options,
                               std::string_view helpDescription);

}  // namespace trelvash::run
