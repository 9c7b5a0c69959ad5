#include "run/options.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "picture/gif_writer.h"
#include "platform/convert.h"
#include "platform/one_line.h"

namespace trelvash::run {

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Why an experiment may not give the batch runner's own options.
constexpr std::string_view kNoOutputFile = "an experiment writes no output file per run";

// --- text -------------------------------------------------------------------------------------

std::string Quoted(std::string_view text) {
  return QuotedOnOneLine(text);
}

std::string RangeText(std::int64_t min, std::int64_t max) {
  return IntToStr(min) + ".." + IntToStr(max);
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

/// A 32-bit integer in min..max in the decimal grammar: the value, or why it is refused.
std::variant<std::int32_t, std::string> IntValue(std::string_view text, std::int32_t min,
                                                 std::int32_t max) {
  if (!IsDecimalInteger(text)) return Quoted(text) + " is not a decimal integer";
  const auto value = DecimalInt32(text);
  if (!value || *value < min || *value > max) {
    return Quoted(text) + " is out of range " + RangeText(min, max);
  }
  return *value;
}

// --- the table of options ---------------------------------------------------------------------

/// Reads one value into the description. Returns "" when the value is accepted, else why it
/// is refused (the message goes after "<option>: "). A switch's reader gets an empty text.
using TReadRule = std::function<std::string(std::string_view text, TDescriptionReading& into)>;

/// A program's own option: what its value is.
enum class TProgramValue { None, Int, OptionalInt, Path, Folder };

/// A row with what reads it: a run option's reader, or a program option's kind of value.
/// Copies the part of a description an option sets from one description into another
/// (marks are added after those there).
using TCopyRule = std::function<void(const TRunDescription& from, TRunDescription& to)>;

struct TRow {
  TOptionRow row;
  TReadRule read;  ///< a run option's
  TCopyRule copy;  ///< a run option's
  TProgramValue program = TProgramValue::None;
  std::int32_t min = 0;  ///< a program integer's range
  std::int32_t max = 0;
};

/// The part of the description a field lives in: the description itself or its run
/// parameters.
template <class TPart>
TPart& PartOf(TRunDescription& description);
template <>
TRunDescription& PartOf(TRunDescription& description) {
  return description;
}
template <>
RunParams& PartOf(TRunDescription& description) {
  return description.params;
}
template <class TPart>
const TPart& PartOf(const TRunDescription& description) {
  return PartOf<TPart>(const_cast<TRunDescription&>(description));
}

/// A field's value in a description nobody has touched: the option's default.
template <class TPart, class TField>
TField DefaultOf(TField TPart::*field) {
  TRunDescription defaults;
  return PartOf<TPart>(defaults).*field;
}

/// A 32-bit integer in min..max, written in the decimal grammar.
template <class TPart>
TRow IntOption(std::string name, std::string valueName, std::string help,
               std::int32_t TPart::*field, std::int32_t min, std::int32_t max) {
  TReadRule read = [field, min, max](std::string_view text,
                                     TDescriptionReading& into) -> std::string {
    auto value = IntValue(text, min, max);
    if (auto* reason = std::get_if<std::string>(&value)) return std::move(*reason);
    PartOf<TPart>(into.description).*field = std::get<std::int32_t>(value);
    return {};
  };
  return {{std::move(name),
           std::move(valueName),
           std::move(help),
           RangeText(min, max),
           IntToStr(DefaultOf(field)),
           TOptionUse::Integer,
           {}},
          std::move(read),
          [field](const TRunDescription& from, TRunDescription& to) {
            PartOf<TPart>(to).*field = PartOf<TPart>(from).*field;
          }};
}

/// An unsigned 32-bit integer, written in the decimal grammar ("-0" included); without the
/// option the field stays empty, which `whenAbsent` describes.
TRow SeedOption(std::string name, std::string valueName, std::string help, std::string whenAbsent,
                std::string refusal) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  TReadRule read = [](std::string_view text, TDescriptionReading& into) -> std::string {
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
    into.description.seed = static_cast<std::uint32_t>(value);
    return {};
  };
  return {{std::move(name), std::move(valueName), std::move(help), RangeText(0, kMax),
           std::move(whenAbsent), TOptionUse::Refused, std::move(refusal)},
          std::move(read),
          [](const TRunDescription& from, TRunDescription& to) { to.seed = from.seed; }};
}

/// A rate 0..1 written as a plain decimal (digits with at most one point: no sign, no
/// exponent, no blanks), read into extended precision as the value nearest to the decimal.
template <class TPart>
TRow RateOption(std::string name, std::string valueName, std::string help,
                TExtended TPart::*field) {
  static constexpr std::string_view kRange = "0..1";
  TReadRule read = [field](std::string_view text, TDescriptionReading& into) -> std::string {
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
      PartOf<TPart>(into.description).*field = StrToFloat(text);
    } catch (const EConvertError&) {
      return notPlain;
    }
    return {};
  };
  return {{std::move(name),
           std::move(valueName),
           std::move(help),
           std::string(kRange),
           FloatToStr(DefaultOf(field)),
           TOptionUse::Decimal,
           {}},
          std::move(read),
          [field](const TRunDescription& from, TRunDescription& to) {
            PartOf<TPart>(to).*field = PartOf<TPart>(from).*field;
          }};
}

/// The sniff rule by its name (model/world.h); the usage shows the names as the value's name.
TRow RuleOption(std::string name, std::string help) {
  std::vector<TSniffRuleName> words;
  for (const TSniffRuleName& entry : kSniffRuleNames) {
    if (entry.rule != TSniffRule::None) words.push_back(entry);
  }
  std::string valueName;
  std::string shownDefault;
  for (const TSniffRuleName& w : words) {
    valueName += (valueName.empty() ? "" : "|") + std::string(w.name);
    if (w.rule == DefaultOf(&RunParams::sniffRule)) shownDefault = w.name;
  }
  const std::string refusal = words.size() == 2 ? " is neither " + std::string(words[0].name) +
                                                      " nor " + std::string(words[1].name)
                                                : " is not one of " + valueName;
  TReadRule read = [words, refusal](std::string_view text,
                                    TDescriptionReading& into) -> std::string {
    for (const TSniffRuleName& w : words) {
      if (text == w.name) {
        into.description.params.sniffRule = w.rule;
        return {};
      }
    }
    return Quoted(text) + refusal;
  };
  return {{std::move(name),
           std::move(valueName),
           std::move(help),
           "",
           shownDefault,
           TOptionUse::Text,
           {}},
          std::move(read),
          [](const TRunDescription& from, TRunDescription& to) {
            to.params.sniffRule = from.params.sniffRule;
          }};
}

/// A switch that sets a yes/no field to `whenGiven`; the usage shows the default as on or off.
template <class TPart>
TRow SwitchOption(std::string name, std::string help, bool TPart::*field, bool whenGiven) {
  TReadRule read = [field, whenGiven](std::string_view, TDescriptionReading& into) -> std::string {
    PartOf<TPart>(into.description).*field = whenGiven;
    return {};
  };
  return {{std::move(name),
           "",
           std::move(help),
           "",
           DefaultOf(field) ? "on" : "off",
           TOptionUse::Flag,
           {}},
          std::move(read),
          [field](const TRunDescription& from, TRunDescription& to) {
            PartOf<TPart>(to).*field = PartOf<TPart>(from).*field;
          }};
}

/// COL,ROW=VALUE, kept in the order given; whether the cell lies in the grid is checked once
/// the grid is known (CheckGrid).
TRow MarkOption(std::string name, std::string valueName, std::string help) {
  constexpr std::int32_t kMinValue = 0;
  TReadRule read = [](std::string_view text, TDescriptionReading& into) -> std::string {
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
    into.description.marks.push_back(
        TMarkSetting{col.value_or(kInt32Min), row.value_or(kInt32Min), *value});
    return {};
  };
  return {{std::move(name),
           std::move(valueName),
           std::move(help),
           "VALUE " + RangeText(kMinValue, kInt32Max),
           "",
           TOptionUse::Mark,
           {}},
          std::move(read),
          [](const TRunDescription& from, TRunDescription& to) {
            to.marks.insert(to.marks.end(), from.marks.begin(), from.marks.end());
          }};
}

/// A program's own integer in min..max; `shownDefault` empty: no default.
TRow ProgramIntOption(std::string name, std::string valueName, std::string help, std::int32_t min,
                      std::int32_t max, std::string shownDefault, std::string refusal,
                      TProgramValue kind) {
  TRow row{{std::move(name), std::move(valueName), std::move(help), RangeText(min, max),
            std::move(shownDefault), TOptionUse::Refused, std::move(refusal)},
           {},
           {},
           kind,
           min,
           max};
  return row;
}

/// A program's own file (or folder) name, which may not be empty.
TRow ProgramPathOption(std::string name, std::string valueName, std::string help,
                       std::string refusal) {
  const TProgramValue kind = valueName == "DIR" ? TProgramValue::Folder : TProgramValue::Path;
  return {{std::move(name), std::move(valueName), std::move(help), "", "", TOptionUse::Refused,
           std::move(refusal)},
          {},
          {},
          kind};
}

/// Every option, in the order the usage lists them: the one place that says what an option
/// is called, what it takes, its range and default, how its value is read, and whether an
/// experiment may give it. The defaults are those of TRunDescription and of the batch runner.
/// The range of a run parameter or setup value, from the table of parameters.
std::int32_t Min(TParameterId id) {
  return ParameterOf(id).min;
}
std::int32_t Max(TParameterId id) {
  return ParameterOf(id).max;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      IntOption("--cell-size", "N", "side of a cell in pixels", &TRunDescription::cellSize,
                Min(TParameterId::CellSize), Max(TParameterId::CellSize)),
      IntOption("--agents", "N", "agents placed at setup; 0 or less gives none",
                &TRunDescription::agents, Min(TParameterId::AgentCount),
                Max(TParameterId::AgentCount)),
      IntOption("--width", "PX", "panel width in pixels", &TRunDescription::width, 1, kInt32Max),
      IntOption("--height", "PX", "panel height in pixels", &TRunDescription::height, 1, kInt32Max),
      [] {
        TRow steps = IntOption("--steps", "N", "number of time steps", &TRunDescription::steps, 0,
                               kInt32Max);
        steps.row.use = TOptionUse::Refused;
        steps.row.refusal = "the experiment's own steps sets it";
        return steps;
      }(),
      SeedOption("--seed", "N", "seeds the generator at the start of agent placement",
                 "from the clock, reported on stderr as \"seed N\"",
                 "the runs' seeds come from the experiment's own seed (run r uses seed + r)"),
      IntOption("--angle", "DEG", "angle threshold", &RunParams::angleThreshold,
                Min(TParameterId::AngleThreshold), Max(TParameterId::AngleThreshold)),
      IntOption("--wiggle", "DEG", "wiggle threshold", &RunParams::wiggleThreshold,
                Min(TParameterId::WiggleThreshold), Max(TParameterId::WiggleThreshold)),
      IntOption("--strength", "N", "mark strength", &RunParams::markStrength,
                Min(TParameterId::MarkStrength), Max(TParameterId::MarkStrength)),
      IntOption("--sniff", "N", "sniff threshold", &RunParams::sniffThreshold,
                Min(TParameterId::SniffThreshold), Max(TParameterId::SniffThreshold)),
      RateOption("--evaporate", "RATE",
                 "evaporation rate, a plain decimal such as 0.13, .5 or 1, read into "
                 "extended precision as the nearest value to the decimal",
                 &RunParams::evaporateRate),
      IntOption("--visibility", "N", "visibility threshold; affects only the picture",
                &RunParams::visibilityThreshold, Min(TParameterId::VisibilityThreshold),
                Max(TParameterId::VisibilityThreshold)),
      RuleOption("--rule", "the sniff rule"),
      SwitchOption("--no-diffuse", "diffusion off", &RunParams::diffuseOn, false),
      MarkOption("--mark", "COL,ROW=VALUE",
                 "sets the mark of one cell after setup, before the first step; "
                 "repeatable, the cells are set in the order given; COL,ROW must lie "
                 "in the grid"),
      ProgramPathOption("--marks-out", "FILE",
                        "after the last step: the marks, one line per row y = 0..cellsY-1, "
                        "each line the marks of columns x = 0..cellsX-1 separated by single "
                        "spaces",
                        std::string(kNoOutputFile)),
      ProgramPathOption("--agents-out", "FILE",
                        "after the last step: one line per agent in list order, "
                        "\"cellX cellY heading\"",
                        std::string(kNoOutputFile)),
      ProgramPathOption(
          "--png", "FILE",
          "after the last step: the field as the window shows it (the cell "
          "layer with the agent layer over it, white on the agent layer "
          "see-through)",
          std::string(kNoOutputFile) + " (trelvash-sweep run --png-every-run saves pictures)"),
      ProgramPathOption("--gif", "FILE",
                        "an animated GIF that loops: the picture --png writes, after 0, N, 2N, "
                        "... steps (N from --every) and after the last step; written during the "
                        "run and put in place at its end",
                        std::string(kNoOutputFile)),
      ProgramPathOption("--frames", "DIR",
                        "the same frames as PNG files with --png's text, named by step "
                        "(frame-000000.png, with more digits when the step count needs them), "
                        "in DIR, an existing folder that holds no frame files yet",
                        std::string(kNoOutputFile)),
      ProgramIntOption("--every", "N",
                       "steps between frames of --gif and --frames; needs one of them", 1,
                       kInt32Max, "", "it goes with --gif or --frames, which an experiment refuses",
                       TProgramValue::OptionalInt),
      ProgramIntOption("--delay", "MS",
                       "how long each GIF frame shows, rounded to the nearest hundredth of a "
                       "second; needs --gif",
                       kGifMinDelayMs, kGifMaxDelayMs, IntToStr(kDefaultFrameDelayMs),
                       "it goes with --gif, which an experiment refuses", TProgramValue::Int),
      ProgramPathOption("--replay", "FILE",
                        "runs a session saved by the window (Ctrl+Shift+S) instead of a setup "
                        "from the options: its world, parameter changes and marks up to the "
                        "step it was saved at; the CSV and the files are those of the window at "
                        "that moment. Only the output files and the frame options go with it",
                        "an experiment sets each run up from its options, not from a saved "
                        "session"),
      ProgramIntOption(
          "--threads", "N",
          "threads for the passes over the field (evaporation, count, diffusion) and "
          "the moves of many agents; the results are the same at any number",
          1, 1024,
          "the cores for a grid of " + IntToStr(TWorld::kThreadedCells) + " cells or more, else 1",
          "each run of an experiment has one thread (trelvash-sweep --jobs fills "
          "the cores)",
          TProgramValue::OptionalInt),
      // The command line's own; CLI11 reads it.
      TRow{{"--help", "", "prints this usage and exits", "", "", TOptionUse::Refused,
            "an experiment runs, it prints no usage"},
           {},
           {}},
  };
  return rows;
}

const TRow* FindRow(std::string_view name) {
  for (const TRow& row : Rows()) {
    if (row.row.name == name) return &row;
  }
  return nullptr;
}

/// Reads a program option's value into its slot. Returns "" or why it is refused.
std::string ReadProgramValue(const TRow& row, const TProgramSlot& slot, std::string_view text) {
  switch (row.program) {
    case TProgramValue::Int:
    case TProgramValue::OptionalInt: {
      auto value = IntValue(text, row.min, row.max);
      if (auto* reason = std::get_if<std::string>(&value)) return std::move(*reason);
      if (auto* const* plain = std::get_if<std::int32_t*>(&slot)) {
        **plain = std::get<std::int32_t>(value);
      } else if (auto* const* optional = std::get_if<std::optional<std::int32_t>*>(&slot)) {
        **optional = std::get<std::int32_t>(value);
      }
      return {};
    }
    case TProgramValue::Path:
    case TProgramValue::Folder:
      if (text.empty()) {
        return row.program == TProgramValue::Folder ? "'' is not a folder name"
                                                    : "'' is not a file name";
      }
      if (auto* const* path = std::get_if<std::optional<std::string>*>(&slot)) {
        **path = std::string(text);
      }
      return {};
    case TProgramValue::None:
      break;
  }
  return {};
}

// --- the command line ------------------------------------------------------------------------

/// A row's text in the usage: what it does, then its range and default in brackets.
std::string Described(const TOptionRow& row) {
  std::string facts = row.range;
  if (!row.shownDefault.empty()) {
    facts += (facts.empty() ? "" : ", ") + std::string("default ") + row.shownDefault;
  }
  return facts.empty() ? row.help : row.help + " (" + facts + ")";
}

const TProgramBinding* BindingOf(std::span<const TProgramBinding> bindings, std::string_view name) {
  for (const TProgramBinding& binding : bindings) {
    if (binding.name == name) return &binding;
  }
  return nullptr;
}

/// The command line's options: the run options and the bound program options, in the table's
/// order (--help is the command line's own), each read into `into`.
std::vector<TCommandLineOption> CommandLineOptions(std::span<const TProgramBinding> bindings,
                                                   TCommandLine& into) {
  std::vector<TCommandLineOption> options;
  for (const TRow& row : Rows()) {
    if (row.row.name == "--help") continue;
    const TProgramBinding* binding = nullptr;
    if (!row.read) {
      binding = BindingOf(bindings, row.row.name);
      if (binding == nullptr) continue;
    }
    TCommandLineOption option{row.row.name, row.row.valueName, {}, Described(row.row)};
    if (row.row.valueName.empty()) {
      option.read = [&into, &row](std::string_view) { return row.read({}, into.reading); };
    } else {
      option.read = [&into, &row, binding](std::string_view text) {
        into.given.insert(row.row.name);
        return binding != nullptr ? ReadProgramValue(row, binding->slot, text)
                                  : row.read(text, into.reading);
      };
    }
    options.push_back(std::move(option));
  }
  return options;
}

/// An argument that is no option of the table, nor the value of one.
std::string Unexpected(std::string_view arg) {
  return "unexpected argument " + Quoted(arg) + " (every value follows its option)";
}

/// The error of the command line in the batch runner's words.
TOptionError ErrorOf(const TCommandLineError& error) {
  using TKind = TCommandLineError::TKind;
  switch (error.kind) {
    case TKind::UnknownOption:
      return {{}, "unknown option " + Quoted(error.argument)};
    case TKind::MissingValue:
      return {ShownOnOneLine(error.option),
              "missing value" + (error.next ? " before " + Quoted(*error.next) : std::string())};
    case TKind::TakesNoValue:
      return {error.option, "takes no value"};
    case TKind::Refused:
      break;
  }
  // An argument of none of the table's options, nor their value, says so itself.
  if (error.option.empty() && error.argument.empty()) return {{}, ShownOnOneLine(error.reason)};
  return {error.option, error.reason};
}

}  // namespace

std::span<const TOptionRow> OptionTable() {
  static const std::vector<TOptionRow> table = [] {
    std::vector<TOptionRow> rows;
    for (const TRow& row : Rows()) rows.push_back(row.row);
    return rows;
  }();
  return table;
}

const TOptionRow* FindOption(std::string_view name) {
  const TRow* row = FindRow(name);
  return row == nullptr ? nullptr : &row->row;
}

std::optional<TOptionError> ReadOption(std::string_view name, std::string_view text,
                                       TDescriptionReading& into) {
  const TRow* row = FindRow(name);
  if (row == nullptr || !row->read) {
    return TOptionError{std::string(name), "is no option of a run"};
  }
  if (std::string reason = row->read(text, into); !reason.empty()) {
    return TOptionError{std::string(name), std::move(reason)};
  }
  return std::nullopt;
}

void CopyOption(std::string_view name, const TRunDescription& from, TRunDescription& to) {
  const TRow* row = FindRow(name);
  if (row != nullptr && row->copy) row->copy(from, to);
}

std::optional<TOptionError> CheckMarks(const TRunDescription& description,
                                       std::span<const TMarkSetting> marks,
                                       std::span<const std::string> markTexts) {
  const std::int64_t cellsX = GridCells(description.width, description.cellSize);
  const std::int64_t cellsY = GridCells(description.height, description.cellSize);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TMarkSetting& m = marks[i];
    if (m.col < 0 || m.col >= cellsX || m.row < 0 || m.row >= cellsY) {
      return TOptionError{"--mark", Quoted(i < markTexts.size() ? markTexts[i] : std::string()) +
                                        " lies outside the grid of " + IntToStr(cellsX) +
                                        " columns and " + IntToStr(cellsY) + " rows"};
    }
  }
  return std::nullopt;
}

std::optional<TOptionError> CheckGrid(const TRunDescription& description,
                                      std::span<const std::string> markTexts) {
  if (GridCells(description.width, description.cellSize) < 1) {
    return TOptionError{"--width", "'" + IntToStr(description.width) +
                                       "' gives a grid without columns at cell size " +
                                       IntToStr(description.cellSize)};
  }
  if (GridCells(description.height, description.cellSize) < 1) {
    return TOptionError{"--height", "'" + IntToStr(description.height) +
                                        "' gives a grid without rows at cell size " +
                                        IntToStr(description.cellSize)};
  }
  return CheckMarks(description, description.marks, markTexts);
}

std::optional<TOptionError> ReadCommandLine(std::span<const std::string_view> args,
                                            std::span<const TProgramBinding> bindings,
                                            TCommandLine& into) {
  const std::vector<TCommandLineOption> options = CommandLineOptions(bindings, into);
  const TOwnArguments none{Unexpected, false};
  if (const auto error = ReadCommandLineArguments(args, options, none, into.help)) {
    return ErrorOf(*error);
  }
  return std::nullopt;
}

std::string CommandLineUsage(const TUsageText& text, std::span<const TProgramBinding> bindings) {
  TCommandLine unused;
  return CommandLineUsageOf(text, CommandLineOptions(bindings, unused),
                            FindRow("--help")->row.help);
}

}  // namespace trelvash::run
