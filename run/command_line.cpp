#include "run/command_line.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace trelvash::run {

namespace {

using TKind = TCommandLineError::TKind;

// The usage's layout: the option names in a column of this width, every line at most this long.
constexpr std::size_t kNameColumn = 24;
constexpr std::size_t kUsageWidth = 92;

/// The words of `text` in lines of at most `width` characters (a longer word gets a line of its
/// own), without a line break at the end. A "quoted phrase" counts as one word.
std::string Wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    bool quoted = false;
    for (; end < text.size() && (quoted || text[end] != ' '); ++end) {
      if (text[end] == '"') quoted = !quoted;
    }
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  return out;
}

/// The usage: the usage line, what the program does, the options in a column with their
/// descriptions wrapped beside it, and the notes.
class TUsageFormatter : public CLI::Formatter {
 public:
  TUsageFormatter() { column_width(kNameColumn); }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return make_usage(app, std::move(name)) + "\n" + Wrapped(app->get_description(), kUsageWidth) +
           "\n" + make_groups(app, mode) + "\n" + Wrapped(app->get_footer(), kUsageWidth) + "\n";
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(option->get_description(), kUsageWidth - kNameColumn);
  }
};

/// The option of a "--name=value" argument, or "".
std::string_view JoinedName(std::string_view arg) {
  if (!arg.starts_with("--")) return {};
  const std::size_t equals = arg.find('=');
  return equals == std::string_view::npos ? std::string_view() : arg.substr(0, equals);
}

const TCommandLineOption* Find(std::span<const TCommandLineOption> options, std::string_view name) {
  for (const TCommandLineOption& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

/// An argument CLI11 set aside: an option the command does not have, or one of the
/// command's own arguments.
std::optional<TCommandLineError> Own(std::string_view arg, const TOwnArguments& own) {
  if (arg.starts_with("-") && (arg != "-" || !own.any)) {
    return TCommandLineError{TKind::UnknownOption, std::string(arg), std::string(arg), {}, {}};
  }
  if (std::string reason = own.read(arg); !reason.empty()) {
    return TCommandLineError{TKind::Refused, std::string(arg), {}, {}, std::move(reason)};
  }
  return std::nullopt;
}

/// Thrown from an option's callback to end CLI11's reading at a refused value; what was
/// refused is in `error`.
struct TRefused : CLI::ParseError {
  explicit TRefused(TCommandLineError refused)
      : CLI::ParseError("TRefused", "refused", CLI::ExitCodes::ValidationError),
        error(std::move(refused)) {}
  TCommandLineError error;
};

/// The arguments as CLI11 reads them: a joined value split from its option.
struct TSplit {
  std::vector<std::string> args;
  std::vector<std::string> from;  ///< the argument as given that each of `args` comes from
  /// Where each option that wants a value was met in `args`, in order.
  std::map<std::string, std::deque<std::size_t>, std::less<>> met;
};

/// The application with the options, each read as CLI11 meets it (so that the first bad value
/// is the one reported), and --help last.
void AddOptions(CLI::App& app, std::span<const TCommandLineOption> options, TSplit& split,
                std::string_view helpDescription) {
  app.formatter(std::make_shared<TUsageFormatter>());
  app.set_help_flag();  // CLI11's own goes first; ours comes after the options
  app.allow_extras();
  for (const TCommandLineOption& option : options) {
    const std::string name(option.name);
    CLI::Option* added = nullptr;
    if (option.valueName.empty()) {
      added = app.add_flag_callback(
          name,
          [&option, name] {
            if (std::string reason = option.read({}); !reason.empty()) {
              throw TRefused({TKind::Refused, name, name, {}, std::move(reason)});
            }
          },
          option.description);
    } else {
      added = app.add_option(
          name,
          [&option, &split, name](const CLI::results_t& values) {
            bool wasJoined = false;
            std::string next;
            if (auto it = split.met.find(name); it != split.met.end() && !it->second.empty()) {
              const std::size_t at = it->second.front();
              it->second.pop_front();
              wasJoined = split.from[at] != split.args[at];
              if (at + 1 < split.from.size()) next = split.from[at + 1];
            }
            // CLI11 hands over whatever argument follows the option.
            const std::string& text = values.back();
            if (!wasJoined && text.starts_with("--")) {
              throw TRefused({TKind::MissingValue, name, name, next.empty() ? text : next, {}});
            }
            if (std::string reason = option.read(text); !reason.empty()) {
              throw TRefused({TKind::Refused,
                              wasJoined ? name + "=" + text : name,
                              name,
                              {},
                              std::move(reason)});
            }
            return true;
          },
          option.description);
      added->type_name(std::string(option.valueName));
    }
    added->trigger_on_parse();
  }
  app.set_help_flag("--help", std::string(helpDescription));
}

}  // namespace

std::optional<TCommandLineError> ReadCommandLineArguments(
    std::span<const std::string_view> args, std::span<const TCommandLineOption> options,
    const TOwnArguments& own, bool& help) {
  help = false;
  // Where CLI11's reading ends: --help, "--", or an argument refused before CLI11 reads it
  // (a switch given a value, an unknown option given one). A joined value is handed to CLI11
  // as the argument after its option, so that the empty text is a value too; where each
  // option was met, and the argument each of CLI11's comes from, are kept.
  std::optional<TCommandLineError> refusedUpFront;
  TSplit split;
  std::size_t stop = 0;
  for (; stop < args.size(); ++stop) {
    const std::string_view arg = args[stop];
    if (arg == "--help") break;
    if (arg == "--") {
      if (!own.any) refusedUpFront = Own(arg, own);
      break;
    }
    const std::string_view name = JoinedName(arg);
    if (name.empty()) {
      if (arg.starts_with("--")) split.met[std::string(arg)].push_back(split.args.size());
      split.args.emplace_back(arg);
      split.from.emplace_back(arg);
      continue;
    }
    const TCommandLineOption* option = Find(options, name);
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
    split.met[std::string(name)].push_back(split.args.size());
    split.args.emplace_back(name);
    split.args.emplace_back(arg.substr(name.size() + 1));
    split.from.emplace_back(arg);
    split.from.emplace_back(arg);
  }

  CLI::App app;
  AddOptions(app, options, split, {});
  // CLI11 takes the arguments from the back of the list.
  std::vector<std::string> reversed(split.args.rbegin(), split.args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // The arguments CLI11 set aside came before the one it stopped at.
    for (const std::string& aside : app.remaining()) {
      if (auto bad = Own(aside, own)) return bad;
    }
    if (const auto* refused = dynamic_cast<const TRefused*>(&error)) return refused->error;
    // The only count CLI11 can find wrong here: an option that wants a value came last.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !split.args.empty()) {
      const std::string& name = split.args.back();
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
    if (auto bad = Own(aside, own)) return bad;
  }
  if (refusedUpFront) return refusedUpFront;
  if (stop < args.size() && args[stop] == "--") {
    for (std::size_t i = stop + 1; i < args.size(); ++i) {
      if (std::string reason = own.read(args[i]); !reason.empty()) {
        return TCommandLineError{TKind::Refused, std::string(args[i]), {}, {}, std::move(reason)};
      }
    }
  } else if (stop < args.size()) {
    help = true;
  }
  return std::nullopt;
}

std::string CommandLineUsageOf(const TUsageText& text, std::span<const TCommandLineOption> options,
                               std::string_view helpDescription) {
  TSplit none;
  CLI::App app{std::string(text.about), std::string(text.program)};
  AddOptions(app, options, none, helpDescription);
  app.footer(std::string(text.notes));
  return app.help();
}

}  // namespace trelvash::run
