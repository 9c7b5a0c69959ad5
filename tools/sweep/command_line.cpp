/*
 * Rebuilds a command's options in the table type of the reader in namespace run and hands
 * everything to it, so the parsing, the choice of error and `help` come from there.
 */
#include "tools/sweep/command_line.h"

#include <vector>

namespace trelvash::sweep {

std::optional<TCommandLineError> ReadCommandArguments(
    std::span<const std::string_view> args, std::span<const TCommandOption> options,
    const std::function<std::string(std::string_view)>& argument, bool& help) {
  std::vector<run::TCommandLineOption> table;
  table.reserve(options.size());
  for (const TCommandOption& option : options) {
    table.push_back({option.name, option.valueName, option.read, {}});
  }
  return run::ReadCommandLineArguments(args, table, run::TOwnArguments{argument, true}, help);
}

}  // namespace trelvash::sweep
