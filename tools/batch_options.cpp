#include "tools/batch_options.h"

#include <cstdio>
#include <limits>

#include "platform/convert.h"

namespace trelvash::batch {

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr std::string_view kUsage =
    R"(Usage: trelvash-batch [options]

Runs the trail simulation without a window and writes, on standard output, the CSV header
"step,marked" and one row per step: the step counter during that step (0 for the first
step) and the number of marked cells of that step's drawing pass.

  --cell-size N        1..10, default 7
  --agents N           any 32-bit integer, default 175; 0 or less gives no agents
  --width PX           panel width in pixels, default 404 (>= 1)
  --height PX          panel height in pixels, default 404 (>= 1)
  --steps N            number of time steps, default 1000 (>= 0)
  --seed N             0..4294967295; the generator is seeded with it at the start of agent
                       placement; default: a seed from the clock, reported on stderr as "seed N"
  --angle DEG          angle threshold 0..180, default 45
  --wiggle DEG         wiggle threshold 0..180, default 40
  --strength N         mark strength 0..100, default 20
  --sniff N            sniff threshold 0..100, default 10
  --evaporate RATE     evaporation rate, decimal 0..1, default 0.13 (read into extended
                       precision, the nearest value to the decimal)
  --visibility N       visibility threshold 0..100, default 3 (affects only the picture)
  --rule roulette|hill default hill
  --no-diffuse         diffusion off (default on)
  --mark COL,ROW=VALUE set the mark of one cell after setup, before the first step; repeatable;
                       COL/ROW must lie in the grid, VALUE >= 0
  --marks-out FILE     after the last step: the marks, one line per row y = 0..cellsY-1, each
                       line the marks of columns x = 0..cellsX-1 separated by single spaces
  --agents-out FILE    after the last step: one line per agent in list order,
                       "cellX cellY heading"
  --png FILE           after the last step: the field as the window shows it (the cell layer
                       with the agent layer over it, white on the agent layer see-through)
  --help               usage

Integers are decimal with an optional sign (--steps and --mark values up to 2147483647); the
rate is a plain decimal such as 0.13, .5 or 1. A repeated option's last value wins, except
--mark, whose cells are set in the order given. A panel size whose grid would have no column
or no row is an error. A bad option or value, or a file that cannot be written, prints one
line on stderr and exits with status 2 without writing any file.
)";

/// The argument as it may be shown on one line: control characters become \xNN.
std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
  return out;
}

std::string Quoted(std::string_view text) {
  return "'" + Shown(text) + "'";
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

class TParser {
 public:
  explicit TParser(std::span<const std::string_view> args) : args_(args) {}

  TParseResult Run() {
    while (pos_ < args_.size() && result_.Ok()) {
      const std::string_view option = args_[pos_++];
      if (option == "--help") {
        result_.config.help = true;
        return result_;
      }
      Option(option);
    }
    if (result_.Ok()) CheckGrid();
    return result_;
  }

 private:
  void Fail(std::string message) {
    if (result_.Ok()) result_.error = std::move(message);
  }

  /// The value after `option`, or nothing (and an error) when there is none. An argument
  /// that starts with "--" is taken for the next option, not for a value.
  std::optional<std::string_view> Value(std::string_view option) {
    if (pos_ == args_.size()) {
      Fail(std::string(option) + ": missing value");
      return std::nullopt;
    }
    const std::string_view value = args_[pos_];
    if (value.starts_with("--")) {
      Fail(std::string(option) + ": missing value before " + Quoted(value));
      return std::nullopt;
    }
    ++pos_;
    return value;
  }

  void Int(std::string_view option, std::int32_t& target, std::int32_t min, std::int32_t max) {
    const auto text = Value(option);
    if (!text) return;
    if (!IsDecimalInteger(*text)) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is not a decimal integer");
      return;
    }
    const auto value = DecimalInt32(*text);
    if (!value || *value < min || *value > max) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is out of range " + IntToStr(min) + ".." +
           IntToStr(max));
      return;
    }
    target = *value;
  }

  void Seed(std::string_view option) {
    const auto text = Value(option);
    if (!text) return;
    if (!IsDecimalInteger(*text)) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is not a decimal integer");
      return;
    }
    std::string_view digits = *text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (const char c : digits) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 0xFFFFFFFFull) {
        tooLarge = true;
        break;
      }
    }
    if (tooLarge || (negative && value != 0)) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is out of range 0..4294967295");
      return;
    }
    result_.config.seed = static_cast<std::uint32_t>(value);
  }

  void Rate(std::string_view option) {
    const auto text = Value(option);
    if (!text) return;
    // Digits with at most one point and at least one digit: no sign, no exponent, no blanks.
    std::size_t point = std::string_view::npos;
    std::size_t digitCount = 0;
    bool plain = true;
    for (std::size_t i = 0; i < text->size(); ++i) {
      const char c = (*text)[i];
      if (IsDigit(c)) {
        ++digitCount;
      } else if (c == '.' && point == std::string_view::npos) {
        point = i;
      } else {
        plain = false;
      }
    }
    if (!plain || digitCount == 0) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is not a plain decimal such as 0.13");
      return;
    }
    // Range on the decimal itself, so that a text a hair above 1 whose nearest extended
    // value is 1 is still refused: the whole part must be 0 or 1, and 1 only with no
    // nonzero digit after the point.
    const std::string_view whole = text->substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text->substr(point + 1);
    const std::size_t firstNonZero = whole.find_first_not_of('0');
    const std::string_view significant =
        firstNonZero == std::string_view::npos ? std::string_view() : whole.substr(firstNonZero);
    const bool aboveOne =
        significant.size() > 1 || (significant.size() == 1 && significant != "1") ||
        (significant == "1" && fraction.find_first_not_of('0') != std::string_view::npos);
    if (aboveOne) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is out of range 0..1");
      return;
    }
    try {
      result_.config.params.evaporateRate = StrToFloat(*text);
    } catch (const EConvertError&) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is not a plain decimal such as 0.13");
    }
  }

  void Rule(std::string_view option) {
    const auto text = Value(option);
    if (!text) return;
    if (*text == "roulette") {
      result_.config.params.sniffRule = TSniffRule::RouletteWheel;
    } else if (*text == "hill") {
      result_.config.params.sniffRule = TSniffRule::HillClimbing;
    } else {
      Fail(std::string(option) + ": " + Quoted(*text) + " is neither roulette nor hill");
    }
  }

  void Mark(std::string_view option) {
    const auto text = Value(option);
    if (!text) return;
    const std::size_t comma = text->find(',');
    const std::size_t equals = text->find('=');
    if (comma == std::string_view::npos || equals == std::string_view::npos || equals < comma) {
      Fail(std::string(option) + ": " + Quoted(*text) + " is not COL,ROW=VALUE");
      return;
    }
    const std::string_view colText = text->substr(0, comma);
    const std::string_view rowText = text->substr(comma + 1, equals - comma - 1);
    const std::string_view valueText = text->substr(equals + 1);
    if (!IsDecimalInteger(colText) || !IsDecimalInteger(rowText) || !IsDecimalInteger(valueText)) {
      Fail(std::string(option) + ": " + Quoted(*text) +
           " is not COL,ROW=VALUE with decimal integers");
      return;
    }
    const auto value = DecimalInt32(valueText);
    if (!value || *value < 0) {
      Fail(std::string(option) + ": " + Quoted(*text) + ": VALUE is out of range 0..2147483647");
      return;
    }
    // A column or row beyond 32 bits lies outside any grid; the grid check reports it.
    const auto col = DecimalInt32(colText);
    const auto row = DecimalInt32(rowText);
    marks_.push_back(std::string(*text));
    result_.config.marks.push_back(
        TMarkSetting{col.value_or(kInt32Min), row.value_or(kInt32Min), *value});
  }

  void File(std::string_view option, std::optional<std::string>& target) {
    const auto text = Value(option);
    if (!text) return;
    if (text->empty()) {
      Fail(std::string(option) + ": '' is not a file name");
      return;
    }
    target = std::string(*text);
  }

  void Option(std::string_view option) {
    TBatchConfig& c = result_.config;
    if (option == "--cell-size") {
      Int(option, c.cellSize, 1, 10);
    } else if (option == "--agents") {
      Int(option, c.agents, kInt32Min, kInt32Max);
    } else if (option == "--width") {
      Int(option, c.width, 1, kInt32Max);
    } else if (option == "--height") {
      Int(option, c.height, 1, kInt32Max);
    } else if (option == "--steps") {
      Int(option, c.steps, 0, kInt32Max);
    } else if (option == "--seed") {
      Seed(option);
    } else if (option == "--angle") {
      Int(option, c.params.angleThreshold, 0, 180);
    } else if (option == "--wiggle") {
      Int(option, c.params.wiggleThreshold, 0, 180);
    } else if (option == "--strength") {
      Int(option, c.params.markStrength, 0, 100);
    } else if (option == "--sniff") {
      Int(option, c.params.sniffThreshold, 0, 100);
    } else if (option == "--evaporate") {
      Rate(option);
    } else if (option == "--visibility") {
      Int(option, c.params.visibilityThreshold, 0, 100);
    } else if (option == "--rule") {
      Rule(option);
    } else if (option == "--no-diffuse") {
      c.params.diffuseOn = false;
    } else if (option == "--mark") {
      Mark(option);
    } else if (option == "--marks-out") {
      File(option, c.marksOut);
    } else if (option == "--agents-out") {
      File(option, c.agentsOut);
    } else if (option == "--png") {
      File(option, c.png);
    } else if (option.starts_with("-")) {
      Fail("unknown option " + Quoted(option));
    } else {
      Fail("unexpected argument " + Quoted(option) + " (every value follows its option)");
    }
  }

  void CheckGrid() {
    TBatchConfig& c = result_.config;
    c.cellsX = GridCells(c.width, c.cellSize);
    c.cellsY = GridCells(c.height, c.cellSize);
    if (c.cellsX < 1) {
      Fail("--width: '" + IntToStr(c.width) + "' gives a grid without columns at cell size " +
           IntToStr(c.cellSize));
      return;
    }
    if (c.cellsY < 1) {
      Fail("--height: '" + IntToStr(c.height) + "' gives a grid without rows at cell size " +
           IntToStr(c.cellSize));
      return;
    }
    for (std::size_t i = 0; i < c.marks.size(); ++i) {
      const TMarkSetting& m = c.marks[i];
      if (m.col < 0 || m.col >= c.cellsX || m.row < 0 || m.row >= c.cellsY) {
        Fail("--mark: " + Quoted(marks_[i]) + " lies outside the grid of " + IntToStr(c.cellsX) +
             " columns and " + IntToStr(c.cellsY) + " rows");
        return;
      }
    }
  }

  std::span<const std::string_view> args_;
  std::size_t pos_ = 0;
  TParseResult result_;
  std::vector<std::string> marks_;  ///< the text of every --mark, for the grid check's message
};

}  // namespace

std::int32_t GridCells(std::int32_t panelSide, std::int32_t cellSize) {
  if (cellSize < 1) return 0;
  return static_cast<std::int32_t>(
      Round(static_cast<long double>(panelSide) / static_cast<long double>(cellSize)));
}

TParseResult ParseBatchArgs(std::span<const std::string_view> args) {
  return TParser(args).Run();
}

TParseResult ParseBatchArgs(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ParseBatchArgs(args);
}

std::string_view UsageText() {
  return kUsage;
}

}  // namespace trelvash::batch
