/*
 * Builds five kinds of output from plain chart data: colours, escaped text, number labels and axis
 * ticks, and from these the complete SVG documents. The chart functions share one course: find the
 * range of the values, let NiceTicks widen it to round ends, set up a TFrame that maps values to
 * pixels, then append markup to a TSvg and take the string with Finish. SVG paints in document
 * order, so grid and axes are written before the data that must lie over them. The functions keep
 * no state between calls, and missing or empty data still yields a complete document.
 */
#include "plot_charts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace trelvash::sweep {

namespace {

// ---------------------------------------------------------------------------------------
// The colour scale: viridis sampled at every sixteenth of its 256 steps (and at the last),
// as 8-bit sRGB. `at` is the stop's place on 0..255.

struct TStop {
  int at;
  TRgb color;
};
// The stops must rise in `at` from 0 to 255, because ScaleColor walks them in order. The heat
// map's legend gradient is built from the same table, so the bar and the cells show the same
// colours.
constexpr TStop kViridis[] = {
    {0, {0x44, 0x01, 0x54}},   {16, {0x48, 0x18, 0x6a}},  {32, {0x47, 0x2d, 0x7b}},
    {48, {0x42, 0x40, 0x86}},  {64, {0x3b, 0x52, 0x8b}},  {80, {0x33, 0x63, 0x8d}},
    {96, {0x2c, 0x72, 0x8e}},  {112, {0x26, 0x82, 0x8e}}, {128, {0x21, 0x91, 0x8c}},
    {144, {0x1f, 0xa0, 0x88}}, {160, {0x28, 0xae, 0x80}}, {176, {0x3f, 0xbc, 0x73}},
    {192, {0x5e, 0xc9, 0x62}}, {208, {0x84, 0xd4, 0x4b}}, {224, {0xad, 0xdc, 0x30}},
    {240, {0xd8, 0xe2, 0x19}}, {255, {0xfd, 0xe7, 0x25}},
};

// Line colours for up to eight combinations: a palette that colour-blind readers can
// tell apart, with the pale yellow last. More lines take their colours from the scale.
constexpr const char* kLineColors[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                       "#d55e00", "#56b4e9", "#000000", "#f0e442"};

// A grey that is not on the scale, so a cell without runs cannot be taken for a low value.
constexpr const char* kEmptyCellColor = "#e0e0e0";
constexpr const char* kBandColor = "#21918c";  // the middle of the scale
// Text is not measured here; margins and legend widths are estimated as characters times this
// width.
constexpr double kCharWidth = 7;               // a 12-pixel sans-serif character, about

/// A coordinate or length: at most two decimals, no trailing zeros; 0 for what is not finite.
std::string Num(double value) {
  if (!std::isfinite(value)) return "0";
  // Room for the longest case: the largest double has 309 digits before the point, and sign, point
  // and two decimals bring it to 313.
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  // Two decimals are present at first, so the point stops the stripping of zeros: "12.50" becomes
  // "12.5" and "100.00" becomes "100." and then "100". A tiny negative value gives "-0.00", then
  // "-0", and is shown as "0".
  std::string text(digits, result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

/// At most `limit` characters (whole UTF-8 sequences), with "..." when cut.
std::string Shorten(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // `limit` must be at least 3, as the subtraction is unsigned. Sizes are in bytes, so a limit of
  // 24 keeps up to 21 bytes and the dots. The loop steps back while the first byte cut off is a
  // continuation byte, which keeps a multi-byte character from being split.
  std::size_t cut = limit - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

/// The characters of UTF-8 text, for estimating its width.
std::size_t Characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx and are left out, so a two-byte letter counts
    // once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

/// An SVG document under construction.
class TSvg {
 public:
  // Opens the root element that Finish closes. The white rectangle comes first so that it lies
  // behind everything appended later.
  TSvg(double width, double height) {
    text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Num(width) +
             "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
             "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    text_ += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" +
             Num(height) + "\" fill=\"#ffffff\"/>\n";
  }

  // Appends markup as it stands. Text from the data must go through XmlText first, or a "<" in a
  // label would break the document.
  TSvg& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }

  /// <text> at (x, y); `attributes` are written as given.
  void Text(double x, double y, std::string_view content, std::string_view attributes = {}) {
    // The content is escaped here, so callers pass it raw; passing escaped text would show
    // "&amp;amp;" in the file.
    text_ += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"";
    if (!attributes.empty()) {
      text_ += ' ';
      text_ += attributes;
    }
    text_ += ">" + XmlText(content) + "</text>\n";
  }

  void Line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    text_ += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
             Num(y2) + "\" " + std::string(attributes) + "/>\n";
  }

  /// The title and subtitle at the top left.
  void Heading(const TChartText& text) {
    Text(16, 28, text.title, "class=\"title\" font-size=\"18\" font-weight=\"bold\"");
    if (!text.subtitle.empty()) {
      Text(16, 48, text.subtitle, "class=\"subtitle\" fill=\"#555555\"");
    }
  }

  // Moves the text out, so call it once, after the last element.
  std::string Finish() {
    text_ += "</svg>\n";
    return std::move(text_);
  }

 private:
  std::string text_;
};

/// A plotting area and the value ranges it shows.
struct TFrame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double xlo = 0;
  double xhi = 1;
  double ylo = 0;
  double yhi = 1;

  // Maps linearly: with left 84, width 600 and the range 0 to 10, the value 5 lands at 84 + 300 =
  // 384. An empty range would divide by zero and gives the middle instead.
  double X(double v) const {
    return xhi > xlo ? left + (v - xlo) / (xhi - xlo) * width : left + width / 2;
  }
  // SVG's y grows downwards, so the value is taken off the bottom edge: with top 72 and height
  // 380, `ylo` lies at 452 and `yhi` at 72.
  double Y(double v) const {
    return yhi > ylo ? top + height - (v - ylo) / (yhi - ylo) * height : top + height / 2;
  }
  double Bottom() const { return top + height; }
  double Right() const { return left + width; }
};

/// The value axis on the left with grid lines, the frame, and both axis names.
void DrawValueAxis(TSvg& svg, const TFrame& frame, const TTicks& ticks, const std::string& name) {
  svg << "<g class=\"y-axis\">\n";
  for (const double value : ticks.values) {
    const double y = frame.Y(value);
    svg.Line(frame.left, y, frame.Right(), y, "class=\"grid\" stroke=\"#e4e4e4\"");
    // The text's y is its baseline; 4 pixels lower brings the middle of the digits about level
    // with the grid line.
    svg.Text(frame.left - 6, y + 4, TickLabel(value, ticks.step),
             "class=\"tick\" text-anchor=\"end\"");
  }
  svg << "</g>\n";
  svg << "<rect class=\"frame\" x=\"" + Num(frame.left) + "\" y=\"" + Num(frame.top) +
             "\" width=\"" + Num(frame.width) + "\" height=\"" + Num(frame.height) +
             "\" fill=\"none\" stroke=\"#888888\"/>\n";
  // The rotation turns about the text's own anchor point, so the coordinates in the transform must
  // stay equal to those given to Text. Otherwise the name swings away from the axis.
  svg.Text(18, frame.top + frame.height / 2, name,
           "class=\"axis-label\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
               Num(frame.top + frame.height / 2) + ")\"");
}

/// Tick marks and labels along the bottom; `labels` pairs a position with its text.
void DrawBottomAxis(TSvg& svg, const TFrame& frame,
                    const std::vector<std::pair<double, std::string>>& labels,
                    const std::string& name, double nameY) {
  svg << "<g class=\"x-axis\">\n";
  // Here x is already a picture coordinate, not a value: callers have passed it through the frame.
  for (const auto& [x, label] : labels) {
    svg.Line(x, frame.Bottom(), x, frame.Bottom() + 5, "stroke=\"#888888\"");
    svg.Text(x, frame.Bottom() + 18, label, "class=\"tick\" text-anchor=\"middle\"");
  }
  svg << "</g>\n";
  svg.Text(frame.left + frame.width / 2, nameY, name,
           "class=\"axis-label\" text-anchor=\"middle\"");
}

std::vector<std::pair<double, std::string>> NumericLabels(const TFrame& frame,
                                                          const TTicks& ticks) {
  std::vector<std::pair<double, std::string>> labels;
  for (const double value : ticks.values) {
    labels.emplace_back(frame.X(value), TickLabel(value, ticks.step));
  }
  return labels;
}

// Gives for example "(3 runs, min 1, max 4)". It is used for summaries with at least one run.
std::string RangeText(const TSummary& summary) {
  return "(" + Plural(summary.count, "run") + ", min " + ExactNumber(summary.min) + ", max " +
         ExactNumber(summary.max) + ")";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Colours, text and numbers

TRgb ScaleColor(double t) {
  // Written as a negation so that NaN, for which every comparison is false, also becomes 0.
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const double at = t * 255;
  // Finds the pair of stops around `at`; the bound on i keeps i + 1 inside the table. For t = 0.5,
  // `at` is 127.5 and i ends at 7, between the stops 112 and 128. Then f is 15.5 / 16 = 0.96875
  // and the mixed colour is #21918c.
  std::size_t i = 0;
  while (i + 2 < std::size(kViridis) && at > kViridis[i + 1].at) ++i;
  const TStop& a = kViridis[i];
  const TStop& b = kViridis[i + 1];
  const double f = std::clamp((at - a.at) / (b.at - a.at), 0.0, 1.0);
  const auto mix = [f](std::uint8_t from, std::uint8_t to) {
    // The difference is taken in int, so a channel may fall as well as rise from one stop to the
    // next; lround picks the nearest level instead of cutting off.
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * f));
  };
  return {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b)};
}

std::string HexColor(TRgb color) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t channel : {color.r, color.g, color.b}) {
    // High four bits first, then the low four: 0x21 gives "2" and "1", and a small channel keeps
    // its leading zero.
    text += kDigits[channel >> 4];
    text += kDigits[channel & 15];
  }
  return text;
}

// Makes text fit for element content and for quoted attributes, whatever bytes come in.
// Well-formed characters are copied, and a byte that starts none is replaced by U+FFFD. One pass
// builds the result, so existing entities are escaped again.
std::string XmlText(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          if (byte == '\t' || byte == '\n' || byte == '\r') {
            out += ' ';  // labels and tooltips are single lines
          } else if (byte < 0x20) {
            // XML 1.0 does not allow these control characters, not even as numeric references, so
            // they cannot be escaped.
            out += kReplacement;
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: its length from the lead byte, then the ranges that make it
    // neither overlong, nor a surrogate, nor beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // A lead byte that fits no branch, such as a stray continuation byte, 0xC0 or 0xF5, leaves
    // `length` at 0 and is thereby invalid.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    // The length is checked against the end first, and the loop tests `valid` before it reads, so
    // a character cut off by the end of the text is not read past it.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // The narrowed range applies to the second byte alone; later ones may be any continuation
      // byte.
      valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    }
    // U+FFFE and U+FFFF are not characters XML allows either.
    if (valid && length == 3 && byte == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
      valid = false;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      // Goes on one byte further, not a whole sequence, so a good character after a broken one is
      // kept. E2 82 followed by "<" gives two replacement characters and then "&lt;".
      ++i;
    }
  }
  return out;
}

// Gives the shortest digits that read back as the same double, since to_chars is called without a
// precision. Examples: 3.0 gives "3", 0.25 gives "0.25" and 0.000001 gives "1e-06".
std::string ExactNumber(double value) {
  // Negative zero compares equal to 0 too, so no "-0" appears.
  if (value == 0) return "0";
  char digits[400];
  const double magnitude = std::fabs(value);
  std::to_chars_result result{};
  // The bound comes first in effect: below 1e15 the cast to a 64-bit integer cannot overflow, and
  // infinity and NaN fail it and fall through to the last branch.
  if (magnitude < 1e15 && value == std::trunc(value)) {
    result = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
  } else if (magnitude >= 1e-5 && magnitude < 1e15) {
    result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  } else {
    result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
  }
  return std::string(digits, result.ptr);
}

// Returns round values, a step of 1, 2 or 5 times a power of ten apart, that reach from at or
// below `lo` to at or above `hi`, to within a billionth of a step. `target` is the wished number
// of steps, not a limit. At least two values come back, so callers may take front and back as the
// axis ends.
TTicks NiceTicks(double lo, double hi, int target) {
  if (hi < lo) std::swap(lo, hi);
  // A single value gets a range around it: 5 becomes 4.5 to 5.5, and 0 becomes -1 to 1.
  if (hi == lo) {
    const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  TTicks ticks;
  const double raw = (hi - lo) / std::max(target, 1);
  // Reached when the difference overflows, is not a number or is too small to divide. The
  // logarithm below would be useless then, so the two ends serve as ticks.
  if (!std::isfinite(raw) || !(raw > 0)) {
    ticks.step = std::isfinite(hi - lo) && hi > lo ? hi - lo : 1;
    ticks.values = {lo, hi};
    return ticks;
  }
  // For 3 to 37 with target 5, `raw` is 6.8, the magnitude 1 and `norm` 6.8, so the step is 5.
  // `first` is 0 and `last` is the ceiling of 7.4, 8, which gives the ticks 0, 5 and so on up to
  // 40.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  ticks.step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
  // The small margins absorb rounding in the division. In doubles 0.3 / 0.1 is just below 3, and a
  // plain floor would add a needless tick at 0.2.
  const double first = std::floor(lo / ticks.step + 1e-9);
  const double last = std::ceil(hi / ticks.step - 1e-9);
  // Counted in whole steps; where the doubles are too coarse to count them one by one (or
  // there are too many), the ends alone.
  if (!(last - first < 1000) || first + 1 == first || last - 1 == last) {
    ticks.values = {lo, hi};
    return ticks;
  }
  const int count = static_cast<int>(last - first);
  // Each tick is computed from its whole number, so rounding errors do not add up as they would by
  // adding the step again and again.
  for (int k = 0; k <= count; ++k) ticks.values.push_back((first + k) * ticks.step);
  return ticks;
}

// Shows as many decimals as the step needs, so the labels of one axis match: a step of 0.05 gives
// "0.05" and "0.10", a step of 2 gives none.
std::string TickLabel(double value, double step) {
  int decimals = 0;
  if (step > 0 && step < 1) {
    // For a step of 0.05, -log10 is about 1.3 and rounds up to 2. The margin keeps a step of 0.1,
    // whose logarithm may come out a hair above 1, from getting a second decimal.
    decimals = std::min(20, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  }
  if (!std::isfinite(value)) return "0";
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  std::string text(digits, result.ptr);
  // A tiny negative value rounds to "-0.00"; when nothing but zeros follows the sign, the sign is
  // dropped.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// The heat map

std::string HeatMapSvg(const THeatMap& map) {
  // The cells are expected row by row: nx cells for the first y value, then nx for the second, so
  // cell (ix, iy) is at iy * nx + ix.
  const std::size_t nx = map.x.values.size();
  const std::size_t ny = map.y.values.size();
  constexpr std::size_t kLabelLimit = 24;

  std::size_t xChars = 1;
  std::size_t yChars = 1;
  for (const std::string& value : map.x.values) {
    xChars = std::max(xChars, Characters(Shorten(value, kLabelLimit)));
  }
  for (const std::string& value : map.y.values) {
    yChars = std::max(yChars, Characters(Shorten(value, kLabelLimit)));
  }
  // The columns share 520 pixels but stay at least 4 wide. Ten columns get 52 each; 200 would get
  // 2, so they get 4 and the map grows to 800. The rows do the same with 400.
  const double cellW =
      std::max(4.0, std::floor(520.0 / static_cast<double>(std::max<std::size_t>(nx, 1))));
  const double cellH =
      std::max(4.0, std::floor(400.0 / static_cast<double>(std::max<std::size_t>(ny, 1))));
  // Labels that do not fit under their column are turned to run down to the left.
  const bool turned = static_cast<double>(xChars) * kCharWidth + 6 > cellW;
  TFrame frame;
  frame.left = std::clamp(44.0 + static_cast<double>(yChars) * kCharWidth, 80.0, 240.0);
  frame.top = 72;
  frame.width = cellW * static_cast<double>(nx);
  frame.height = cellH * static_cast<double>(ny);
  // A label turned by 45 degrees reaches down by its length times about 0.71. Ten characters need
  // 10 * 7 * 0.72 + 10 = 60.4 pixels.
  const double labelsDepth = turned ? static_cast<double>(xChars) * kCharWidth * 0.72 + 10 : 20;
  const double width = frame.Right() + 170;
  const double height = frame.Bottom() + labelsDepth + 48;

  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const TSummary& cell : map.cells) {
    // An empty cell's mean stands for no run and must not stretch the colour range. With no filled
    // cell at all, `lo` stays above `hi` and both become 0 below.
    if (cell.count == 0) continue;
    lo = std::min(lo, cell.mean);
    hi = std::max(hi, cell.mean);
  }
  if (lo > hi) lo = hi = 0;
  // When all means are equal there is no range to divide by, and the cells get the middle colour.
  const auto scaleOf = [&](double mean) { return hi > lo ? (mean - lo) / (hi - lo) : 0.5; };

  TSvg svg(width, height);
  // Runs from y 1 to y 0, so the first stop, the lowest value, is at the bottom of the bar.
  svg << "<defs>\n<linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
  for (const TStop& stop : kViridis) {
    svg << "<stop offset=\"" + Num(stop.at / 255.0) + "\" stop-color=\"" + HexColor(stop.color) +
               "\"/>\n";
  }
  svg << "</linearGradient>\n</defs>\n";
  svg.Heading(map.text);

  svg << "<g class=\"cells\" shape-rendering=\"crispEdges\">\n";
  for (std::size_t iy = 0; iy < ny; ++iy) {
    for (std::size_t ix = 0; ix < nx; ++ix) {
      const std::size_t index = iy * nx + ix;
      // A list of cells shorter than the grid is allowed; places beyond its end are drawn as
      // empty.
      const TSummary cell = index < map.cells.size() ? map.cells[index] : TSummary{};
      const double x = frame.left + static_cast<double>(ix) * cellW;
      // Row 0 goes to the bottom, as y grows upwards in the chart: with three rows, iy = 0 is
      // drawn two cell heights below the top.
      const double y = frame.top + static_cast<double>(ny - 1 - iy) * cellH;
      const std::string setting =
          map.x.key + "=" + map.x.values[ix] + ", " + map.y.key + "=" + map.y.values[iy];
      std::string fill = kEmptyCellColor;
      std::string tip = setting + ": no runs";
      if (cell.count > 0) {
        fill = HexColor(ScaleColor(scaleOf(cell.mean)));
        tip = setting + ": " + map.text.valueLabel + " " + ExactNumber(cell.mean) + " " +
              RangeText(cell);
      }
      // The <title> child is what viewers show as a tooltip. It carries the full parameter values,
      // which the axis labels may shorten.
      svg << "<rect class=\"" + std::string(cell.count > 0 ? "cell" : "cell empty") + "\" x=\"" +
                 Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(cellW) + "\" height=\"" +
                 Num(cellH) + "\" fill=\"" + fill + "\"><title>" + XmlText(tip) +
                 "</title></rect>\n";
    }
  }
  svg << "</g>\n";

  // Column labels, every so many when the columns are narrow.
  const std::size_t xEvery = turned ? static_cast<std::size_t>(std::ceil(14.0 / cellW)) : 1;
  svg << "<g class=\"x-axis\">\n";
  // With turned labels, about 14 pixels are kept for each: columns 4 wide give ceil(3.5), so every
  // fourth is labelled.
  for (std::size_t ix = 0; ix < nx; ix += xEvery) {
    const double x = frame.left + (static_cast<double>(ix) + 0.5) * cellW;
    const std::string label = Shorten(map.x.values[ix], kLabelLimit);
    svg.Line(x, frame.Bottom(), x, frame.Bottom() + 5, "stroke=\"#888888\"");
    if (turned) {
      const double y = frame.Bottom() + 12;
      // Anchored at its end and turned about that same point, so the label's last letter sits
      // under the column and the rest runs down to the left.
      svg.Text(x, y, label,
               "class=\"tick\" text-anchor=\"end\" transform=\"rotate(-45 " + Num(x) + " " +
                   Num(y) + ")\"");
    } else {
      svg.Text(x, frame.Bottom() + 18, label, "class=\"tick\" text-anchor=\"middle\"");
    }
  }
  svg << "</g>\n";
  svg.Text(frame.left + frame.width / 2, frame.Bottom() + labelsDepth + 26, map.x.key,
           "class=\"axis-label\" text-anchor=\"middle\"");

  // At least 14 pixels from one label to the next; rows of 29 pixels or so are labelled one by
  // one.
  const std::size_t yEvery = static_cast<std::size_t>(std::ceil(14.0 / cellH));
  svg << "<g class=\"y-axis\">\n";
  for (std::size_t iy = 0; iy < ny; iy += yEvery) {
    const double y = frame.top + (static_cast<double>(ny - 1 - iy) + 0.5) * cellH;
    svg.Line(frame.left - 5, y, frame.left, y, "stroke=\"#888888\"");
    svg.Text(frame.left - 8, y + 4, Shorten(map.y.values[iy], kLabelLimit),
             "class=\"tick\" text-anchor=\"end\"");
  }
  svg << "</g>\n";
  svg.Text(18, frame.top + frame.height / 2, map.y.key,
           "class=\"axis-label\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
               Num(frame.top + frame.height / 2) + ")\"");

  // The colour scale beside the map, low at the bottom, with round values along it.
  const double barX = frame.Right() + 28;
  const double barW = 18;
  svg << "<g class=\"scale\">\n";
  svg.Text(barX, frame.top - 10, map.text.valueLabel, "class=\"scale-label\"");
  svg << "<rect class=\"scale-bar\" x=\"" + Num(barX) + "\" y=\"" + Num(frame.top) + "\" width=\"" +
             Num(barW) + "\" height=\"" + Num(frame.height) +
             "\" fill=\"url(#scale)\" stroke=\"#888888\"/>\n";
  const auto barY = [&](double t) { return frame.Bottom() - t * frame.height; };
  if (hi > lo) {
    const TTicks ticks = NiceTicks(lo, hi);
    for (const double value : ticks.values) {
      const double t = (value - lo) / (hi - lo);
      // NiceTicks reaches beyond the data, but the bar covers exactly `lo` to `hi`. For means from
      // 3 to 37 a tick at 0 would lie below the bar and is left out.
      if (t < -1e-9 || t > 1 + 1e-9) continue;
      svg.Line(barX + barW, barY(t), barX + barW + 4, barY(t), "stroke=\"#888888\"");
      svg.Text(barX + barW + 7, barY(t) + 4, TickLabel(value, ticks.step), "class=\"tick\"");
    }
  } else {
    // One label at the middle, the place that `scaleOf` gives to the single value.
    svg.Line(barX + barW, barY(0.5), barX + barW + 4, barY(0.5), "stroke=\"#888888\"");
    svg.Text(barX + barW + 7, barY(0.5) + 4, ExactNumber(lo), "class=\"tick\"");
  }
  svg << "</g>\n";
  return svg.Finish();
}

// ---------------------------------------------------------------------------------------
// One parameter

std::string ParameterChartSvg(const TParameterChart& chart) {
  const std::size_t n = chart.x.values.size();
  TFrame frame;
  frame.left = 84;
  frame.top = 72;
  frame.width = 600;
  frame.height = 380;

  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const TSummary& point : chart.points) {
    if (point.count == 0) continue;
    // Uses the extremes, not the means, so that the band and the range lines fit in the frame.
    lo = std::min(lo, point.min);
    hi = std::max(hi, point.max);
  }
  if (lo > hi) lo = hi = 0;
  const TTicks yTicks = NiceTicks(lo, hi);
  // The frame takes the outer ticks as its ends, so grid lines fall on its top and bottom edges.
  frame.ylo = yTicks.values.front();
  frame.yhi = yTicks.values.back();

  std::vector<std::pair<double, std::string>> xLabels;
  std::vector<double> xs(n);
  if (chart.x.Numeric()) {
    // The first and last number alone set the range, so the numbers need to be in order for the
    // points to stay inside the frame.
    const TTicks xTicks = NiceTicks(chart.x.numbers.front(), chart.x.numbers.back());
    frame.xlo = xTicks.values.front();
    frame.xhi = xTicks.values.back();
    for (std::size_t i = 0; i < n; ++i) xs[i] = frame.X(chart.x.numbers[i]);
    xLabels = NumericLabels(frame, xTicks);
  } else {
    // Values that are not numbers get evenly spaced places with half a place free at either side.
    // Three values share the range -0.5 to 2.5 and land at 184, 384 and 584.
    frame.xlo = -0.5;
    frame.xhi = static_cast<double>(n) - 0.5;
    for (std::size_t i = 0; i < n; ++i) {
      xs[i] = frame.X(static_cast<double>(i));
      xLabels.emplace_back(xs[i], Shorten(chart.x.values[i], 24));
    }
  }

  TSvg svg(frame.Right() + 40, frame.Bottom() + 70);
  svg.Heading(chart.text);
  DrawValueAxis(svg, frame, yTicks, chart.text.valueLabel);
  DrawBottomAxis(svg, frame, xLabels, chart.x.key, frame.Bottom() + 48);

  std::string upper;
  std::string lower;
  std::string means;
  for (std::size_t i = 0; i < n && i < chart.points.size(); ++i) {
    const TSummary& point = chart.points[i];
    if (point.count == 0) continue;
    upper += Num(xs[i]) + "," + Num(frame.Y(point.max)) + " ";
    // Put in front, so the lower edge runs from right to left. After `upper`, which runs from left
    // to right, it makes one outline around the band; in the same direction the polygon would
    // cross itself.
    lower = Num(xs[i]) + "," + Num(frame.Y(point.min)) + " " + lower;
    means += Num(xs[i]) + "," + Num(frame.Y(point.mean)) + " ";
  }
  svg << "<polygon class=\"band\" points=\"" + upper + lower + "\" fill=\"" + kBandColor +
             "\" fill-opacity=\"0.25\" stroke=\"none\"><title>" +
             XmlText("smallest to largest run") + "</title></polygon>\n";
  svg << "<polyline class=\"mean\" points=\"" + means + "\" fill=\"none\" stroke=\"" + kBandColor +
             "\" stroke-width=\"2\"/>\n";
  svg << "<g class=\"points\">\n";
  for (std::size_t i = 0; i < n && i < chart.points.size(); ++i) {
    const TSummary& point = chart.points[i];
    // A value without runs gets no mark, and the band and the mean line go straight on to the next
    // value that has some.
    if (point.count == 0) continue;
    // With a single value the band has no width, and this line is what still shows the spread.
    svg.Line(xs[i], frame.Y(point.min), xs[i], frame.Y(point.max),
             "class=\"range\" stroke=\"" + std::string(kBandColor) + "\"");
    const std::string tip = chart.x.key + "=" + chart.x.values[i] + ": " + chart.text.valueLabel +
                            " " + ExactNumber(point.mean) + " " + RangeText(point);
    svg << "<circle class=\"point\" cx=\"" + Num(xs[i]) + "\" cy=\"" + Num(frame.Y(point.mean)) +
               "\" r=\"4\" fill=\"" + kBandColor + "\" stroke=\"#ffffff\"><title>" + XmlText(tip) +
               "</title></circle>\n";
  }
  svg << "</g>\n";
  return svg.Finish();
}

// ---------------------------------------------------------------------------------------
// Over time

std::string TimeChartSvg(const TTimeChart& chart) {
  const std::size_t n = chart.lines.size();
  TFrame frame;
  frame.left = 84;
  frame.top = 72;
  frame.width = 600;
  frame.height = 380;

  double xmin = std::numeric_limits<double>::infinity();
  double xmax = -xmin;
  double lo = xmin;
  double hi = -xmin;
  std::size_t labelChars = 8;
  for (const TTimeLine& line : chart.lines) {
    labelChars = std::max(labelChars, Characters(Shorten(line.label, 60)));
    for (const auto& [step, mean] : line.points) {
      xmin = std::min(xmin, static_cast<double>(step));
      xmax = std::max(xmax, static_cast<double>(step));
      lo = std::min(lo, mean);
      hi = std::max(hi, mean);
    }
  }
  // No points at all leave the start values in place; both ranges then fall back to 0, which
  // NiceTicks widens.
  if (xmin > xmax) xmin = xmax = 0;
  if (lo > hi) lo = hi = 0;
  TTicks xTicks = NiceTicks(xmin, xmax);
  // The bound of 1e15 keeps the loop below in a range where adding 1 to a double still changes it.
  if (xTicks.step < 1 && std::fabs(xmin) < 1e15 && std::fabs(xmax) < 1e15) {
    // Steps are whole numbers; so are the ticks along them (a range this narrow has a few).
    xTicks.step = 1;
    xTicks.values.clear();
    // If the data hold the single step 7, the ticks are 7 and 8: taking at least xmin + 1 keeps
    // the axis from having no width.
    for (double s = std::floor(xmin); s <= std::ceil(std::max(xmax, xmin + 1)); s += 1) {
      xTicks.values.push_back(s);
    }
  }
  const TTicks yTicks = NiceTicks(lo, hi);
  frame.xlo = xTicks.values.front();
  frame.xhi = xTicks.values.back();
  frame.ylo = yTicks.values.front();
  frame.yhi = yTicks.values.back();

  const double legendX = frame.Right() + 24;
  const double legendWidth = 40 + static_cast<double>(labelChars) * kCharWidth;
  const double width = legendX + legendWidth + 16;
  // The legend needs 18 pixels a line and may be taller than the plot. With 30 lines it ends at 72
  // + 24 + 540 + 16 = 652, more than the 522 of the plot, and the picture grows.
  const double height =
      std::max(frame.Bottom() + 70, frame.top + 24 + 18 * static_cast<double>(n) + 16);

  TSvg svg(width, height);
  svg.Heading(chart.text);
  DrawValueAxis(svg, frame, yTicks, chart.text.valueLabel);
  DrawBottomAxis(svg, frame, NumericLabels(frame, xTicks), "step", frame.Bottom() + 48);

  const auto color = [n](std::size_t i) {
    // Beyond eight lines n - 1 is at least 8, so the division is sound. The factor 0.9 stops short
    // of the scale's palest yellow, which is hard to see on white.
    if (n <= std::size(kLineColors)) return std::string(kLineColors[i]);
    return HexColor(ScaleColor(0.9 * static_cast<double>(i) / static_cast<double>(n - 1)));
  };
  svg << "<g class=\"lines\">\n";
  for (std::size_t i = 0; i < n; ++i) {
    const TTimeLine& line = chart.lines[i];
    std::string points;
    for (const auto& [step, mean] : line.points) {
      points += Num(frame.X(static_cast<double>(step))) + "," + Num(frame.Y(mean)) + " ";
    }
    svg << "<polyline class=\"series\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
               color(i) + "\" stroke-width=\"1.5\"><title>" + XmlText(line.label) +
               "</title></polyline>\n";
    // A polyline with one point draws nothing, so a dot stands for it.
    if (line.points.size() == 1) {
      svg << "<circle cx=\"" + Num(frame.X(static_cast<double>(line.points[0].first))) +
                 "\" cy=\"" + Num(frame.Y(line.points[0].second)) + "\" r=\"3\" fill=\"" +
                 color(i) + "\"/>\n";
    }
  }
  svg << "</g>\n";

  svg << "<g class=\"legend\">\n";
  for (std::size_t i = 0; i < n; ++i) {
    const double y = frame.top + 12 + 18 * static_cast<double>(i);
    // Asks `color` with the same index as the line itself, which keeps legend and plot in step.
    // The stroke lies 4 pixels above the baseline, near the middle of the text.
    svg.Line(legendX, y - 4, legendX + 24, y - 4, "stroke=\"" + color(i) + "\" stroke-width=\"3\"");
    svg.Text(legendX + 32, y, Shorten(chart.lines[i].label, 60), "class=\"legend-label\"");
  }
  svg << "</g>\n";
  return svg.Finish();
}

// ---------------------------------------------------------------------------------------
// Indices

std::string IndexChartSvg(const TIndexChart& chart) {
  const std::size_t n = chart.parameters.size();
  // At least 1, because the bar width is divided by it even when there is no series.
  const std::size_t series = std::max<std::size_t>(chart.series.size(), 1);
  TFrame frame;
  frame.left = 84;
  frame.top = 72;
  // Allows 28 pixels a bar and 24 between groups: ten parameters with three series need 10 * (84 +
  // 24) = 1080.
  frame.width = std::max(600.0, static_cast<double>(n * (series * 28 + 24)));
  frame.height = 380;
  // Both ends start at 0, so the axis includes the zero from which the bars rise or hang.
  double lo = 0;
  double hi = 0;
  for (const TIndexSeries& s : chart.series) {
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::vector<double>* values : {&s.values, &s.lows, &s.highs}) {
        // The lists may be shorter than the parameters and may hold NaN or infinity; such entries
        // have no part in the range. Interval ends count as well, so whiskers fit in the frame.
        if (i < values->size() && std::isfinite((*values)[i])) {
          lo = std::min(lo, (*values)[i]);
          hi = std::max(hi, (*values)[i]);
        }
      }
    }
  }
  const TTicks ticks = NiceTicks(lo, hi);
  frame.ylo = ticks.values.front();
  frame.yhi = ticks.values.back();
  frame.xlo = -0.5;
  frame.xhi = static_cast<double>(n) - 0.5;
  std::vector<std::pair<double, std::string>> labels;
  for (std::size_t i = 0; i < n; ++i) {
    labels.emplace_back(frame.X(static_cast<double>(i)), Shorten(chart.parameters[i], 24));
  }
  const double legendWidth = 140;
  TSvg svg(frame.Right() + legendWidth, frame.Bottom() + 70);
  svg.Heading(chart.text);
  DrawValueAxis(svg, frame, ticks, chart.text.valueLabel);
  DrawBottomAxis(svg, frame, labels, "parameter", frame.Bottom() + 48);
  // Needed when zero lies inside the frame; at an edge the frame already marks it.
  if (frame.ylo < 0 && frame.yhi > 0) {
    svg.Line(frame.left, frame.Y(0), frame.Right(), frame.Y(0),
             "class=\"zero\" stroke=\"#888888\"");
  }
  const double group = frame.width / static_cast<double>(std::max<std::size_t>(n, 1));
  // The bars of a group take at most 80 % of its width, which leaves a gap to the next. Four
  // series with ten parameters have groups of 136 pixels, so a bar is 108.8 / 4 = 27.2 wide.
  const double bar = std::min(28.0, group * 0.8 / static_cast<double>(series));
  svg << "<g class=\"bars\">\n";
  for (std::size_t k = 0; k < chart.series.size(); ++k) {
    const TIndexSeries& s = chart.series[k];
    const std::string color = kLineColors[k % std::size(kLineColors)];
    for (std::size_t i = 0; i < n && i < s.values.size(); ++i) {
      const double v = s.values[i];
      if (!std::isfinite(v)) continue;
      // Centres the group on the parameter's place: with two series of 28 pixels, the bars start
      // 28 left of the centre and at the centre.
      const double x = frame.X(static_cast<double>(i)) - bar * static_cast<double>(series) / 2 +
                       bar * static_cast<double>(k);
      // One end is always zero: a positive value has its top at v, a negative one has its top at
      // zero and its bottom at v. The height below is therefore not negative.
      const double top = frame.Y(std::max(v, 0.0));
      const double bottom = frame.Y(std::min(v, 0.0));
      std::string tip = chart.parameters[i] + ": " + s.name + " " + ExactNumber(v);
      // Both ends must be present and finite; with one alone neither the tooltip nor the whisker
      // mentions an interval.
      const bool interval = i < s.lows.size() && i < s.highs.size() && std::isfinite(s.lows[i]) &&
                            std::isfinite(s.highs[i]);
      if (interval)
        tip += " (95 % interval " + ExactNumber(s.lows[i]) + " to " + ExactNumber(s.highs[i]) + ")";
      if (i < s.notes.size() && !s.notes[i].empty()) tip += ", " + s.notes[i];
      // One pixel is left free at either side of a bar. The least height of 0.5 keeps a value of 0
      // visible and gives its tooltip something to point at.
      svg << "<rect class=\"bar\" x=\"" + Num(x + 1) + "\" y=\"" + Num(top) + "\" width=\"" +
                 Num(bar - 2) + "\" height=\"" + Num(std::max(bottom - top, 0.5)) + "\" fill=\"" +
                 color + "\"><title>" + XmlText(tip) + "</title></rect>\n";
      if (interval) {
        const double mid = x + bar / 2;
        const std::string whisker = "class=\"interval\" stroke=\"#333333\"";
        // Drawn after the bar so that it lies over it: a line from the low to the high end, with a
        // cross line half a bar wide at each.
        svg.Line(mid, frame.Y(s.lows[i]), mid, frame.Y(s.highs[i]), whisker);
        svg.Line(mid - bar / 4, frame.Y(s.lows[i]), mid + bar / 4, frame.Y(s.lows[i]), whisker);
        svg.Line(mid - bar / 4, frame.Y(s.highs[i]), mid + bar / 4, frame.Y(s.highs[i]), whisker);
      }
    }
  }
  svg << "</g>\n<g class=\"legend\">\n";
  for (std::size_t k = 0; k < chart.series.size(); ++k) {
    const double y = frame.top + 8 + 20 * static_cast<double>(k);
    // The colour is chosen by the same rule as for the bars, so the two must change together.
    // After eight series the colours repeat.
    svg << "<rect x=\"" + Num(frame.Right() + 16) + "\" y=\"" + Num(y) +
               "\" width=\"12\" height=\"12\" fill=\"" + kLineColors[k % std::size(kLineColors)] +
               "\"/>\n";
    svg.Text(frame.Right() + 34, y + 10, chart.series[k].name, "class=\"legend-label\"");
  }
  svg << "</g>\n";
  return svg.Finish();
}

}  // namespace trelvash::sweep
