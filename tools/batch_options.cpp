#include "tools/batch_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "picture/gif_writer.h"
#include "platform/convert.h"

namespace trelvash::batch {

namespace {

// A text longer than this is shown by its beginning and its end, around "...".
constexpr std::size_t kShownBytes = 200;

/// Control characters as \xNN, the rest as it is.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
}

/// Whether byte `i` of `text` continues a UTF-8 character (a cut there would split it).
bool InsideCharacter(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

}  // namespace

std::string ShownOnOneLine(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kShownBytes + 3));
  if (text.size() <= kShownBytes) {
    AppendEscaped(out, text);
    return out;
  }
  // The beginning and the end (of a path: its name), each cut between characters.
  std::size_t head = kShownBytes / 2;
  while (head > 0 && InsideCharacter(text, head)) --head;
  std::size_t tail = text.size() - kShownBytes / 2;
  while (InsideCharacter(text, tail)) ++tail;
  AppendEscaped(out, text.substr(0, head));
  out += "...";
  AppendEscaped(out, text.substr(tail));
  return out;
}

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr std::string_view kProgram = "trelvash-batch";

constexpr std::string_view kAbout =
    "Runs the trail simulation without a window and writes, on standard output, the CSV header "
    "\"step,marked\" and one row per step: the step counter during that step (0 for the first "
    "step) and the number of marked cells of that step's drawing pass.";

constexpr std::string_view kNotes =
    "Integers are decimal with an optional sign: no hexadecimal, no blanks. A value is the "
    "argument after its option (--steps 5, not --steps=5), and an argument that starts with -- "
    "is never a value. A repeated option's last value wins, except --mark. A panel size whose "
    "grid would have no column or no row is an error. A bad option or value, or a file that "
    "cannot be written, prints one line on stderr and exits with status 2 without writing any "
    "file.";

// The usage's layout: the option names in a column of this width, every line at most this long.
constexpr std::size_t kNameColumn = 24;
constexpr std::size_t kUsageWidth = 92;

// --- text -------------------------------------------------------------------------------------

std::string Quoted(std::string_view text) {
  return "'" + ShownOnOneLine(text) + "'";
}

std::string RangeText(std::int64_t min, std::int64_t max) {
  return IntToStr(min) + ".." + IntToStr(max);
}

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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

/// An optional sign followed by at least one decimal digit, and nothing else.
bool IsDecimalInteger(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

/// A 32-bit value of the decimal grammar above, or nothing when it is out of the 32-bit range.
std::optional<std::int32_t> DecimalInt32(std::string_view text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// --- the table of options ---------------------------------------------------------------------

/// What reading the arguments builds up: the configuration and, for the grid check's message,
/// the text of every --mark as given.
struct TParsing {
  TBatchConfig config;
  std::vector<std::string> markTexts;
  std::set<std::string> given;  ///< the options met, by name
};

/// Reads one option's value into the parse. Returns "" when the value is accepted, else why it
/// is refused (the message goes after "<option>: "). A switch's reader gets an empty text.
using TReadValue = std::function<std::string(std::string_view text, TParsing& into)>;

/// One command-line option: everything the parser and the usage know of it.
struct TOptionRow {
  std::string name;          ///< "--cell-size"
  std::string valueName;     ///< "N" in the usage; empty: a switch, which takes no value
  std::string help;          ///< what the option does
  std::string range;         ///< the accepted values as the usage shows them; may be empty
  std::string shownDefault;  ///< the default as the usage shows it; may be empty
  TReadValue read;
};

/// The part of the configuration a field lives in: the configuration itself or its run
/// parameters.
template <class TPart>
TPart& PartOf(TBatchConfig& config);
template <>
TBatchConfig& PartOf(TBatchConfig& config) {
  return config;
}
template <>
RunParams& PartOf(TBatchConfig& config) {
  return config.params;
}

/// A field's value in a configuration nobody has touched: the option's default.
template <class TPart, class TField>
TField DefaultOf(TField TPart::*field) {
  TBatchConfig defaults;
  return PartOf<TPart>(defaults).*field;
}

/// A 32-bit integer in min..max, written in the decimal grammar.
template <class TPart>
TOptionRow IntOption(std::string name, std::string valueName, std::string help,
                     std::int32_t TPart::*field, std::int32_t min, std::int32_t max) {
  TReadValue read = [field, min, max](std::string_view text, TParsing& into) -> std::string {
    if (!IsDecimalInteger(text)) return Quoted(text) + " is not a decimal integer";
    const auto value = DecimalInt32(text);
    if (!value || *value < min || *value > max) {
      return Quoted(text) + " is out of range " + RangeText(min, max);
    }
    PartOf<TPart>(into.config).*field = *value;
    return {};
  };
  return {std::move(name),     std::move(valueName),       std::move(help),
          RangeText(min, max), IntToStr(DefaultOf(field)), std::move(read)};
}

/// A 32-bit integer in min..max, written in the decimal grammar; without the option the field
/// stays empty and the option has no default.
TOptionRow OptionalIntOption(std::string name, std::string valueName, std::string help,
                             std::optional<std::int32_t> TBatchConfig::*field, std::int32_t min,
                             std::int32_t max) {
  TReadValue read = [field, min, max](std::string_view text, TParsing& into) -> std::string {
    if (!IsDecimalInteger(text)) return Quoted(text) + " is not a decimal integer";
    const auto value = DecimalInt32(text);
    if (!value || *value < min || *value > max) {
      return Quoted(text) + " is out of range " + RangeText(min, max);
    }
    into.config.*field = *value;
    return {};
  };
  return {std::move(name), std::move(valueName), std::move(help), RangeText(min, max), "",
          std::move(read)};
}

/// An unsigned 32-bit integer, written in the decimal grammar ("-0" included); without the
/// option the field stays empty, which `whenAbsent` describes.
TOptionRow Unsigned32Option(std::string name, std::string valueName, std::string help,
                            std::optional<std::uint32_t> TBatchConfig::*field,
                            std::string whenAbsent) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  TReadValue read = [field](std::string_view text, TParsing& into) -> std::string {
    if (!IsDecimalInteger(text)) return Quoted(text) + " is not a decimal integer";
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    std::uint64_t value = 0;
    for (const char c : digits) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > kMax) break;
    }
    if (value > kMax || (negative && value != 0)) {
      return Quoted(text) + " is out of range " + RangeText(0, kMax);
    }
    into.config.*field = static_cast<std::uint32_t>(value);
    return {};
  };
  return {std::move(name),    std::move(valueName),  std::move(help),
          RangeText(0, kMax), std::move(whenAbsent), std::move(read)};
}

/// A rate 0..1 written as a plain decimal (digits with at most one point: no sign, no
/// exponent, no blanks), read into extended precision as the value nearest to the decimal.
template <class TPart>
TOptionRow RateOption(std::string name, std::string valueName, std::string help,
                      long double TPart::*field) {
  static constexpr std::string_view kRange = "0..1";
  TReadValue read = [field](std::string_view text, TParsing& into) -> std::string {
    std::size_t point = std::string_view::npos;
    std::size_t digitCount = 0;
    bool plain = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (IsDigit(c)) {
        ++digitCount;
      } else if (c == '.' && point == std::string_view::npos) {
        point = i;
      } else {
        plain = false;
      }
    }
    const std::string notPlain = Quoted(text) + " is not a plain decimal such as 0.13";
    if (!plain || digitCount == 0) return notPlain;
    // Range on the decimal itself, so that a text a hair above 1 whose nearest extended
    // value is 1 is still refused: the whole part must be 0 or 1, and 1 only with no
    // nonzero digit after the point.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const std::size_t firstNonZero = whole.find_first_not_of('0');
    const std::string_view significant =
        firstNonZero == std::string_view::npos ? std::string_view() : whole.substr(firstNonZero);
    const bool aboveOne =
        significant.size() > 1 || (significant.size() == 1 && significant != "1") ||
        (significant == "1" && fraction.find_first_not_of('0') != std::string_view::npos);
    if (aboveOne) return Quoted(text) + " is out of range " + std::string(kRange);
    try {
      PartOf<TPart>(into.config).*field = StrToFloat(text);
    } catch (const EConvertError&) {
      return notPlain;
    }
    return {};
  };
  return {std::move(name),     std::move(valueName),         std::move(help),
          std::string(kRange), FloatToStr(DefaultOf(field)), std::move(read)};
}

template <class TValue>
struct TWord {
  std::string_view word;
  TValue value;
};

/// One of a few words, each standing for a value; the usage shows them as the value's name.
template <class TPart, class TValue>
TOptionRow WordOption(std::string name, std::string help, TValue TPart::*field,
                      std::vector<TWord<TValue>> words) {
  std::string valueName;
  std::string shownDefault;
  for (const TWord<TValue>& w : words) {
    valueName += (valueName.empty() ? "" : "|") + std::string(w.word);
    if (w.value == DefaultOf(field)) shownDefault = w.word;
  }
  const std::string refusal = words.size() == 2 ? " is neither " + std::string(words[0].word) +
                                                      " nor " + std::string(words[1].word)
                                                : " is not one of " + valueName;
  TReadValue read = [field, words, refusal](std::string_view text, TParsing& into) -> std::string {
    for (const TWord<TValue>& w : words) {
      if (text == w.word) {
        PartOf<TPart>(into.config).*field = w.value;
        return {};
      }
    }
    return Quoted(text) + refusal;
  };
  return {std::move(name), std::move(valueName), std::move(help), "",
          shownDefault,    std::move(read)};
}

/// A switch that sets a yes/no field to `whenGiven`; the usage shows the default as on or off.
template <class TPart>
TOptionRow SwitchOption(std::string name, std::string help, bool TPart::*field, bool whenGiven) {
  TReadValue read = [field, whenGiven](std::string_view, TParsing& into) -> std::string {
    PartOf<TPart>(into.config).*field = whenGiven;
    return {};
  };
  return {std::move(name), "", std::move(help), "", DefaultOf(field) ? "on" : "off",
          std::move(read)};
}

/// COL,ROW=VALUE, kept in the order given; whether the cell lies in the grid is checked once
/// the grid is known, after the last argument.
TOptionRow MarkOption(std::string name, std::string valueName, std::string help) {
  constexpr std::int32_t kMinValue = 0;
  TReadValue read = [](std::string_view text, TParsing& into) -> std::string {
    const std::size_t comma = text.find(',');
    const std::size_t equals = text.find('=');
    if (comma == std::string_view::npos || equals == std::string_view::npos || equals < comma) {
      return Quoted(text) + " is not COL,ROW=VALUE";
    }
    const std::string_view colText = text.substr(0, comma);
    const std::string_view rowText = text.substr(comma + 1, equals - comma - 1);
    const std::string_view valueText = text.substr(equals + 1);
    if (!IsDecimalInteger(colText) || !IsDecimalInteger(rowText) || !IsDecimalInteger(valueText)) {
      return Quoted(text) + " is not COL,ROW=VALUE with decimal integers";
    }
    const auto value = DecimalInt32(valueText);
    if (!value || *value < kMinValue) {
      return Quoted(text) + ": VALUE is out of range " + RangeText(kMinValue, kInt32Max);
    }
    // A column or row beyond 32 bits lies outside any grid; the grid check reports it.
    const auto col = DecimalInt32(colText);
    const auto row = DecimalInt32(rowText);
    into.markTexts.emplace_back(text);
    into.config.marks.push_back(
        TMarkSetting{col.value_or(kInt32Min), row.value_or(kInt32Min), *value});
    return {};
  };
  return {std::move(name),
          std::move(valueName),
          std::move(help),
          "VALUE " + RangeText(kMinValue, kInt32Max),
          "",
          std::move(read)};
}

/// A file (or folder) name, which may not be empty.
TOptionRow PathOption(std::string name, std::string valueName, std::string help,
                      std::optional<std::string> TBatchConfig::*field) {
  const std::string refusal =
      valueName == "DIR" ? "'' is not a folder name" : "'' is not a file name";
  TReadValue read = [field, refusal](std::string_view text, TParsing& into) -> std::string {
    if (text.empty()) return refusal;
    into.config.*field = std::string(text);
    return {};
  };
  return {std::move(name), std::move(valueName), std::move(help), "", "", std::move(read)};
}

/// Every option of trelvash-batch, in the order the usage lists them: the one place that says
/// what an option is called, what it takes, its range and default, and how its value is read.
/// The defaults are those of TBatchConfig; --help is added after them.
std::vector<TOptionRow> OptionTable() {
  return {
      IntOption("--cell-size", "N", "side of a cell in pixels", &TBatchConfig::cellSize, 1, 10),
      IntOption("--agents", "N", "agents placed at setup; 0 or less gives none",
                &TBatchConfig::agents, kInt32Min, kInt32Max),
      IntOption("--width", "PX", "panel width in pixels", &TBatchConfig::width, 1, kInt32Max),
      IntOption("--height", "PX", "panel height in pixels", &TBatchConfig::height, 1, kInt32Max),
      IntOption("--steps", "N", "number of time steps", &TBatchConfig::steps, 0, kInt32Max),
      Unsigned32Option("--seed", "N", "seeds the generator at the start of agent placement",
                       &TBatchConfig::seed, "from the clock, reported on stderr as \"seed N\""),
      IntOption("--angle", "DEG", "angle threshold", &RunParams::angleThreshold, 0, 180),
      IntOption("--wiggle", "DEG", "wiggle threshold", &RunParams::wiggleThreshold, 0, 180),
      IntOption("--strength", "N", "mark strength", &RunParams::markStrength, 0, 100),
      IntOption("--sniff", "N", "sniff threshold", &RunParams::sniffThreshold, 0, 100),
      RateOption("--evaporate", "RATE",
                 "evaporation rate, a plain decimal such as 0.13, .5 or 1, read into "
                 "extended precision as the nearest value to the decimal",
                 &RunParams::evaporateRate),
      IntOption("--visibility", "N", "visibility threshold; affects only the picture",
                &RunParams::visibilityThreshold, 0, 100),
      WordOption<RunParams, TSniffRule>(
          "--rule", "the sniff rule", &RunParams::sniffRule,
          {{"roulette", TSniffRule::RouletteWheel}, {"hill", TSniffRule::HillClimbing}}),
      SwitchOption("--no-diffuse", "diffusion off", &RunParams::diffuseOn, false),
      MarkOption("--mark", "COL,ROW=VALUE",
                 "sets the mark of one cell after setup, before the first step; "
                 "repeatable, the cells are set in the order given; COL,ROW must lie "
                 "in the grid"),
      PathOption("--marks-out", "FILE",
                 "after the last step: the marks, one line per row y = 0..cellsY-1, "
                 "each line the marks of columns x = 0..cellsX-1 separated by single "
                 "spaces",
                 &TBatchConfig::marksOut),
      PathOption("--agents-out", "FILE",
                 "after the last step: one line per agent in list order, "
                 "\"cellX cellY heading\"",
                 &TBatchConfig::agentsOut),
      PathOption("--png", "FILE",
                 "after the last step: the field as the window shows it (the cell "
                 "layer with the agent layer over it, white on the agent layer "
                 "see-through)",
                 &TBatchConfig::png),
      PathOption("--gif", "FILE",
                 "an animated GIF that loops: the picture --png writes, after 0, N, 2N, ... "
                 "steps (N from --every) and after the last step; written during the run and "
                 "put in place at its end",
                 &TBatchConfig::gif),
      PathOption("--frames", "DIR",
                 "the same frames as PNG files with --png's text, named by step "
                 "(frame-000000.png, with more digits when the step count needs them), in DIR, "
                 "an existing folder that holds no frame files yet",
                 &TBatchConfig::frames),
      OptionalIntOption("--every", "N",
                        "steps between frames of --gif and --frames; needs one of them",
                        &TBatchConfig::every, 1, kInt32Max),
      IntOption("--delay", "MS",
                "how long each GIF frame shows, rounded to the nearest hundredth of a second; "
                "needs --gif",
                &TBatchConfig::delay, kGifMinDelayMs, kGifMaxDelayMs),
      PathOption("--replay", "FILE",
                 "runs a session saved by the window (Ctrl+Shift+S) instead of a setup "
                 "from the options: its world, parameter changes and marks up to the step it "
                 "was saved at; the CSV and the files are those of the window at that moment. "
                 "Only the output files and the frame options go with it",
                 &TBatchConfig::replay),
  };
}

/// The options that may go with --replay: the outputs and the frames. Every other would contradict
/// the session.
bool GoesWithReplay(std::string_view option) {
  return option == "--replay" || option == "--marks-out" || option == "--agents-out" ||
         option == "--png" || option == "--gif" || option == "--frames" || option == "--every" ||
         option == "--delay";
}

/// With --replay: the first option given that the session decides, as an error, or "".
std::string CheckReplay(std::span<const std::string_view> args) {
  // Values never start with "--", so every such argument is an option.
  for (const std::string_view arg : args) {
    if (arg.starts_with("--") && !GoesWithReplay(arg)) {
      return ShownOnOneLine(arg) + ": cannot be used with --replay (the session decides it)";
    }
  }
  return {};
}

// --- the command line through CLI11 -------------------------------------------------------------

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

/// A row's text in the usage: what it does, then its range and default in brackets.
std::string Described(const TOptionRow& row) {
  std::string facts = row.range;
  if (!row.shownDefault.empty()) {
    facts += (facts.empty() ? "" : ", ") + std::string("default ") + row.shownDefault;
  }
  return facts.empty() ? row.help : row.help + " (" + facts + ")";
}

/// The application with the table's options, each read into `into` as CLI11 meets it (so that
/// the first bad value is the one reported), and --help last.
void AddOptions(CLI::App& app, const std::vector<TOptionRow>& table, TParsing& into) {
  app.formatter(std::make_shared<TUsageFormatter>());
  app.footer(std::string(kNotes));
  app.set_help_flag();  // CLI11's own goes first; ours comes after the table
  for (const TOptionRow& row : table) {
    CLI::Option* option = nullptr;
    if (row.valueName.empty()) {
      option = app.add_flag_callback(
          row.name, [&into, read = row.read] { read({}, into); }, Described(row));
    } else {
      option = app.add_option(
          row.name,
          [&into, name = row.name, read = row.read](const CLI::results_t& values) {
            into.given.insert(name);
            // CLI11 hands over whatever argument follows the option.
            const std::string& text = values.back();
            if (text.starts_with("--")) {
              throw CLI::ValidationError(name, "missing value before " + Quoted(text));
            }
            if (std::string reason = read(text, into); !reason.empty()) {
              throw CLI::ValidationError(name, reason);
            }
            return true;
          },
          Described(row));
      option->type_name(row.valueName);
    }
    option->trigger_on_parse();
  }
  app.set_help_flag("--help", "prints this usage and exits");
}

/// Where CLI11's reading ends: --help (what follows it is not looked at), or a --name=value,
/// which CLI11 would take apart but this command line does not accept.
bool EndsTheReading(std::string_view arg) {
  return arg == "--help" || (arg.starts_with("--") && arg.find('=') != std::string_view::npos);
}

/// An argument that is no option of the table, nor the value of one.
std::string StrayLine(std::string_view arg) {
  if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
    return "unknown option " + Quoted(arg) + " (a value is the argument after its option)";
  }
  if (arg.starts_with("-")) return "unknown option " + Quoted(arg);
  return "unexpected argument " + Quoted(arg) + " (every value follows its option)";
}

/// The one line for a refusal of CLI11. CLI11 sets aside the arguments it does not know, in
/// order, and reads on; any of them came before the argument it failed at, so the first of them
/// is the first bad argument.
/// `lastArg` is the last argument CLI11 read, `next` the one where its reading was ended.
std::string ErrorLine(const CLI::ParseError& error, const CLI::App& app, std::string_view lastArg,
                      std::optional<std::string_view> next) {
  if (const std::vector<std::string> stray = app.remaining(); !stray.empty()) {
    return StrayLine(stray.front());
  }
  // A value the table refused, with the option's name in front.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return error.what();
  // The only count CLI11 can find wrong here: an option that wants a value came last.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return ShownOnOneLine(lastArg) + ": missing value" + (next ? " before " + Quoted(*next) : "");
  }
  return "bad command line: " + ShownOnOneLine(error.what());
}

/// After the last argument: the grid the panel gives, which must have a cell, and every
/// --mark inside it. Returns the error, or "".
std::string CheckGrid(TParsing& parsing) {
  TBatchConfig& c = parsing.config;
  c.cellsX = GridCells(c.width, c.cellSize);
  c.cellsY = GridCells(c.height, c.cellSize);
  if (c.cellsX < 1) {
    return "--width: '" + IntToStr(c.width) + "' gives a grid without columns at cell size " +
           IntToStr(c.cellSize);
  }
  if (c.cellsY < 1) {
    return "--height: '" + IntToStr(c.height) + "' gives a grid without rows at cell size " +
           IntToStr(c.cellSize);
  }
  for (std::size_t i = 0; i < c.marks.size(); ++i) {
    const TMarkSetting& m = c.marks[i];
    if (m.col < 0 || m.col >= c.cellsX || m.row < 0 || m.row >= c.cellsY) {
      return "--mark: " + Quoted(parsing.markTexts[i]) + " lies outside the grid of " +
             IntToStr(c.cellsX) + " columns and " + IntToStr(c.cellsY) + " rows";
    }
  }
  return {};
}

/// After the last argument: the frame options go together, and a GIF can hold the panel.
/// Returns the error, or "".
std::string CheckFrames(const TParsing& parsing) {
  const TBatchConfig& c = parsing.config;
  if (c.every && !c.gif && !c.frames) return "--every: needs --gif or --frames";
  if (parsing.given.contains("--delay") && !c.gif) return "--delay: needs --gif";
  if (c.gif && !c.every) return "--gif: needs --every N, the steps between frames";
  if (c.frames && !c.every) return "--frames: needs --every N, the steps between frames";
  if (c.gif && (c.width > kGifMaxSide || c.height > kGifMaxSide)) {
    return "--gif: a GIF holds at most " + IntToStr(kGifMaxSide) + " pixels a side, the panel is " +
           IntToStr(c.width) + " x " + IntToStr(c.height);
  }
  return {};
}

}  // namespace

std::int32_t GridCells(std::int32_t panelSide, std::int32_t cellSize) {
  if (cellSize < 1) return 0;
  return static_cast<std::int32_t>(
      Round(static_cast<long double>(panelSide) / static_cast<long double>(cellSize)));
}

TParseResult ParseBatchArgs(std::span<const std::string_view> args) {
  const auto stop = std::find_if(args.begin(), args.end(), EndsTheReading);
  // CLI11 takes the arguments from the back of the list.
  std::vector<std::string> reversed;
  for (auto it = stop; it != args.begin();) reversed.emplace_back(*--it);
  const std::string_view lastArg = stop == args.begin() ? std::string_view() : *(stop - 1);

  TParsing parsing;
  TParseResult result;
  CLI::App app{std::string(kAbout), std::string(kProgram)};
  AddOptions(app, OptionTable(), parsing);
  try {
    app.parse(reversed);
    // CLI11 lets a lone "--" pass (what follows it would be extras); here it is no option.
    if (const std::vector<std::string> stray = app.remaining(); !stray.empty()) {
      result.error = StrayLine(stray.front());
    }
  } catch (const CLI::ParseError& error) {
    result.error =
        ErrorLine(error, app, lastArg, stop == args.end() ? std::nullopt : std::optional(*stop));
  }
  if (result.Ok()) {
    if (stop == args.end()) {
      result.error = parsing.config.replay ? CheckReplay(args) : CheckGrid(parsing);
      if (result.Ok()) result.error = CheckFrames(parsing);
    } else if (*stop == "--help") {
      parsing.config.help = true;
    } else {
      result.error = StrayLine(*stop);
    }
  }
  result.config = std::move(parsing.config);
  return result;
}

TParseResult ParseBatchArgs(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ParseBatchArgs(args);
}

std::string_view UsageText() {
  static const std::string text = [] {
    TParsing unused;
    CLI::App app{std::string(kAbout), std::string(kProgram)};
    AddOptions(app, OptionTable(), unused);
    return app.help();
  }();
  return text;
}

}  // namespace trelvash::batch
