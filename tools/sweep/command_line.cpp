#include "tools/sweep/command_line.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <map>
#include <vector>

namespace trelvash::sweep {

namespace {

using TKind = TCommandLineError::TKind;

/// The option of a "--name=value" argument, or "".
std::string_view JoinedName(std::string_view arg) {
  if (!arg.starts_with("--")) return {};
  const std::size_t equals = arg.find('=');
  return equals == std::string_view::npos ? std::string_view() : arg.substr(0, equals);
}

const TCommandOption* Find(std::span<const TCommandOption> options, std::string_view name) {
  for (const TCommandOption& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

/// An argument CLI11 set aside: an option the command does not have, or one of the
/// command's own arguments.
std::optional<TCommandLineError> Own(std::string_view arg,
                                     const std::function<std::string(std::string_view)>& own) {
  if (arg.starts_with("-") && arg != "-") {
    return TCommandLineError{TKind::UnknownOption, std::string(arg), std::string(arg), {}, {}};
  }
  if (std::string reason = own(arg); !reason.empty()) {
    return TCommandLineError{TKind::Refused, std::string(arg), {}, {}, std::move(reason)};
  }
  return std::nullopt;
}

/// Thrown from an option's callback to end CLI11's reading at a refused value.
struct TRefusedValue : CLI::ValidationError {
  TRefusedValue() : CLI::ValidationError("refused") {}
};

}  // namespace

std::optional<TCommandLineError> ReadCommandArguments(
    std::span<const std::string_view> args, std::span<const TCommandOption> options,
    const std::function<std::string(std::string_view)>& argument, bool& help) {
  help = false;
  // Where CLI11's reading ends: --help, "--", or an argument refused before CLI11 reads it
  // (a switch given a value, an unknown option given one). A joined value is handed to CLI11
  // as the argument after its option, so that the empty text is a value too; whether each
  // value of an option was joined is kept, in order.
  std::optional<TCommandLineError> refusedUpFront;
  std::vector<std::string> split;
  std::map<std::string, std::deque<bool>, std::less<>> joined;
  std::size_t stop = 0;
  for (; stop < args.size(); ++stop) {
    const std::string_view arg = args[stop];
    if (arg == "--help" || arg == "--") break;
    const std::string_view name = JoinedName(arg);
    if (name.empty()) {
      if (arg.starts_with("--")) joined[std::string(arg)].push_back(false);
      split.emplace_back(arg);
      continue;
    }
    const TCommandOption* option = Find(options, name);
    if (option == nullptr) {
      refusedUpFront =
          TCommandLineError{TKind::UnknownOption, std::string(arg), std::string(name), {}, {}};
      break;
    }
    if (option->valueName.empty()) {
      refusedUpFront =
          TCommandLineError{TKind::TakesNoValue, std::string(arg), std::string(name), {}, {}};
      break;
    }
    joined[std::string(name)].push_back(true);
    split.emplace_back(name);
    split.emplace_back(arg.substr(name.size() + 1));
  }

  std::optional<TCommandLineError> refused;
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  for (const TCommandOption& option : options) {
    const std::string name(option.name);
    CLI::Option* added = nullptr;
    if (option.valueName.empty()) {
      added = app.add_flag_callback(name, [&option, &refused, name] {
        if (std::string reason = option.read({}); !reason.empty()) {
          refused = TCommandLineError{TKind::Refused, name, name, {}, std::move(reason)};
          throw TRefusedValue();
        }
      });
    } else {
      added = app.add_option(name, [&option, &refused, &joined,
                                    name](const CLI::results_t& values) {
        bool wasJoined = false;
        if (auto it = joined.find(name); it != joined.end() && !it->second.empty()) {
          wasJoined = it->second.front();
          it->second.pop_front();
        }
        // CLI11 hands over whatever argument follows the option.
        const std::string& text = values.back();
        if (!wasJoined && text.starts_with("--")) {
          refused = TCommandLineError{TKind::MissingValue, name, name, text, {}};
          throw TRefusedValue();
        }
        if (std::string reason = option.read(text); !reason.empty()) {
          refused = TCommandLineError{
              TKind::Refused, wasJoined ? name + "=" + text : name, name, {}, std::move(reason)};
          throw TRefusedValue();
        }
        return true;
      });
      added->type_name(std::string(option.valueName));
    }
    added->trigger_on_parse();
  }

  // CLI11 takes the arguments from the back of the list.
  std::vector<std::string> reversed(split.rbegin(), split.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // The arguments CLI11 set aside came before the one it stopped at.
    for (const std::string& aside : app.remaining()) {
      if (auto bad = Own(aside, argument)) return bad;
    }
    if (refused) return refused;
    // The only count CLI11 can find wrong here: an option that wants a value came last.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !split.empty()) {
      const std::string& name = split.back();
      return TCommandLineError{
          TKind::MissingValue,
          name,
          name,
          stop < args.size() ? std::optional<std::string>(args[stop]) : std::nullopt,
          {}};
    }
    return TCommandLineError{
        TKind::Refused, {}, {}, {}, std::string("bad command line: ") + error.what()};
  }
  for (const std::string& aside : app.remaining()) {
    if (auto bad = Own(aside, argument)) return bad;
  }
  if (refusedUpFront) return refusedUpFront;
  if (stop < args.size() && args[stop] == "--") {
    for (std::size_t i = stop + 1; i < args.size(); ++i) {
      if (std::string reason = argument(args[i]); !reason.empty()) {
        return TCommandLineError{TKind::Refused, std::string(args[i]), {}, {}, std::move(reason)};
      }
    }
  } else if (stop < args.size()) {
    help = true;
  }
  return std::nullopt;
}

}  // namespace trelvash::sweep
