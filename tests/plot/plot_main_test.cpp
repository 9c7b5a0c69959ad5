// `trelvash-sweep plot` as the sweep program calls it: sweep folders written by hand, the
// pictures read back as XML and rendered to pixels, and every kind of bad input.
#include <gtest/gtest.h>
#include <clocale>

#include <algorithm>
#include <cmath>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "tests/plot/sweep_plot_support.h"

namespace trelvash::testing_support {
namespace {

// ---------------------------------------------------------------------------------------
// The sweeps

constexpr const char* kRunsHeader =
    "run,combination,repetition,seed,evaporate,agents,rule,cell-size,marked,trails,largest,"
    "on_trail,command\n";

/// A run row of the two-parameter sweep; the command holds commas and quotes, as a real one
/// with --mark does.
std::string RunRow(int run, int combination, int repetition, const char* evaporate,
                   const char* agents, int marked) {
  // The fields follow the thirteen columns of kRunsHeader: trails repeats the run number, largest
  // is 3 and on_trail 4. RunRow(1, 0, 1, "0.2", "100", 260) gives
  // 1,0,1,1001,0.2,100,hill,7,260,1,3,4 and then the command as one quoted field, in which the
  // doubled quotes stand for one quote and the comma separates nothing. A column added to the
  // header needs a field here, or the rows are refused for their field count.
  return std::to_string(run) + "," + std::to_string(combination) + "," +
         std::to_string(repetition) + "," + std::to_string(1000 + run) + "," + evaporate + "," +
         agents + ",hill,7," + std::to_string(marked) + "," + std::to_string(run) + ",3,4," +
         "\"trelvash-batch --evaporate " + evaporate + " --agents " + agents +
         " --mark \"\"1,2=5\"\"\"\n";
}

/// Two varied parameters, two repetitions; the means of `marked` at the last step are 0,
/// 64, 128, 192 and 255 (the ends and quarters of the colour scale), and one combination
/// has no runs. The values come unsorted, so that their order is the plot's doing.
struct THeatMapSweep {
  // Three values of evaporate by two of agents make six combinations, while Runs() fills five:
  // evaporate=0.2 with agents=50 is the one without runs. The keys under [fixed] come back in the
  // heat map's subtitle.
  static constexpr const char* kExperiment =
      "steps = 100\nrepetitions = 2\nseed = 1\nrecord-every = 10\n"
      "[fixed]\nrule = \"hill\"\ncell-size = 7\n"
      "[vary]\nevaporate = [0.2, 0.05, 0.1]\nagents = [100, 50]\n";
  // Runs 2c and 2c + 1 belong to combination c. In four of the five pairs the values differ from
  // their mean, as 250 and 260 around 255, so a picture of one repetition instead of the mean
  // would show up. 260 also lies above the largest mean, so a scale stretched to single runs would
  // give other colours.
  static std::string Runs() {
    return std::string(kRunsHeader) + RunRow(0, 0, 0, "0.2", "100", 250) +
           RunRow(1, 0, 1, "0.2", "100", 260) + RunRow(2, 1, 0, "0.05", "100", 100) +
           RunRow(3, 1, 1, "0.05", "100", 156) + RunRow(4, 2, 0, "0.1", "100", 191) +
           RunRow(5, 2, 1, "0.1", "100", 193) + RunRow(6, 3, 0, "0.05", "50", 0) +
           RunRow(7, 3, 1, "0.05", "50", 0) + RunRow(8, 4, 0, "0.1", "50", 60) +
           RunRow(9, 4, 1, "0.1", "50", 68);
  }
  static std::string Steps() {
    std::string text = "run,step,marked,trails,largest,on_trail\n";
    for (int run = 0; run < 10; ++run) {
      for (int step = 0; step <= 100; step += 50) {
        // marked is run * 10 + step: run 3 gives 30, 80 and 130 at steps 0, 50 and 100. At step
        // 100 run 0 has 100 here but 250 in runs.csv, so the two tables cannot be taken for each
        // other unnoticed.
        text += std::to_string(run) + "," + std::to_string(step) + "," +
                std::to_string(run * 10 + step) + ",1,2,3\n";
      }
    }
    return text;
  }
};

// Meant for text with bare '\n': a line end that already has its '\r' would get a second one. Line
// ends inside quoted fields are changed as well.
std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class PlotTest : public ScratchTest {
 protected:
  // Gives a complete sweep. The tests of bad input call this first and then replace or remove one
  // file, so that the error they expect has one cause.
  void WriteHeatMapSweep() {
    Write("experiment.toml", THeatMapSweep::kExperiment);
    Write("runs.csv", THeatMapSweep::Runs());
    Write("steps.csv", THeatMapSweep::Steps());
  }
  /// Runs the plot with the picture on standard output and parses it.
  std::string PlotToText(std::vector<std::string> extra = {}) {
    // extra goes after --out -, so it may hold a metric or --over-time but no second --out, which
    // the program refuses as given twice.
    std::vector<std::string> args = {Sweep().string(), "--out", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    const TPlotRun run = RunPlot(args);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }
  std::set<std::string> FilesInSweep() const { return FileNames(Sweep()); }
};

/// What every picture must be: SVG 1.1 that stands alone.
void ExpectStandAloneSvg(const std::string& text, const TSvgDocument& svg) {
  // text must be the source that svg was parsed from: the structure is checked through the parsed
  // tree, style and url() references in the raw text. A failed ASSERT here ends this helper but
  // not the test that called it, so callers check sizes again before they index into a result.
  ASSERT_TRUE(svg.Ok()) << svg.Errors();
  const auto root = svg.Select("/s:svg");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].Attr("version"), "1.1");
  EXPECT_GT(root[0].Number("width"), 0);
  EXPECT_GT(root[0].Number("height"), 0);
  // No file, font or picture from outside: references stay inside the document.
  for (const TElement& e : svg.Select("//*[@href or @*[local-name()='href']]")) {
    // The query takes plain href and, by local name, href in a namespace such as xlink:href. Even
    // a reference to the document's own parts by href fails; those are allowed through url(#...)
    // only.
    ADD_FAILURE() << "reference to " << e.Attr("href");
  }
  for (std::size_t at = text.find("url("); at != std::string::npos;
       at = text.find("url(", at + 1)) {
    // The match at this place already guarantees "url(", so the fifth character decides:
    // "url(#scale)" passes, an address or a quoted name fails.
    EXPECT_EQ(text.compare(at, 5, "url(#"), 0) << text.substr(at, 40);
  }
  EXPECT_EQ(text.find("@import"), std::string::npos);
  EXPECT_EQ(text.find("<image"), std::string::npos);
  for (const TElement& e : svg.Select("//*[@font-family]")) {
    const std::string family = e.Attr("font-family");
    EXPECT_TRUE(family == "sans-serif" || family == "serif" || family == "monospace") << family;
  }
}

// ---------------------------------------------------------------------------------------
// The heat map

struct TCellCase {
  const char* evaporate;
  const char* agents;
  // #e0e0e0 also marks the combination without runs: the test expects class "cell empty" exactly
  // where the fill is this grey.
  const char* fill;
  // The cell's tooltip, which is also the key the test finds the cell by, so no two cases may
  // share one.
  const char* tip;
};

// Columns in the order of evaporate's values, rows in the order of agents' values (50 at
// the bottom), colours from the means' places between the smallest and largest mean.
const TCellCase kCells[] = {
    {"0.05", "50", "#440154", "evaporate=0.05, agents=50: mean marked 0 (2 runs, min 0, max 0)"},
    {"0.1", "50", "#3b528b", "evaporate=0.1, agents=50: mean marked 64 (2 runs, min 60, max 68)"},
    {"0.2", "50", "#e0e0e0", "evaporate=0.2, agents=50: no runs"},
    {"0.05", "100", "#21918c",
     "evaporate=0.05, agents=100: mean marked 128 (2 runs, min 100, max 156)"},
    {"0.1", "100", "#5ec962",
     "evaporate=0.1, agents=100: mean marked 192 (2 runs, min 191, max 193)"},
    {"0.2", "100", "#fde725",
     "evaporate=0.2, agents=100: mean marked 255 (2 runs, min 250, max 260)"},
};

// The fills check the scale by numbers: the means reach from 0 to 255, so 64 lies at 64/255 and
// must get #3b528b, the colour ScaleColor has there. Cells are looked up by tooltip, not by their
// order in the document; the index into kCells then says where each has to lie.
TEST_F(PlotTest, HeatMapHasACellPerCombinationColouredByItsMean) {
  WriteHeatMapSweep();
  const std::string text = PlotToText();
  const TSvgDocument svg(text);
  ExpectStandAloneSvg(text, svg);

  // Padding the class with blanks matches cell as a whole word: "cell" and "cell empty" are taken,
  // a class such as "cells" is not.
  const auto cells = svg.Select("//s:rect[contains(concat(' ', @class, ' '), ' cell ')]");
  ASSERT_EQ(cells.size(), 3u * 2u);
  for (std::size_t i = 0; i < std::size(kCells); ++i) {
    const TCellCase& c = kCells[i];
    const auto found = std::find_if(cells.begin(), cells.end(),
                                    [&](const TElement& e) { return e.text == c.tip; });
    ASSERT_NE(found, cells.end()) << c.tip;
    EXPECT_EQ(found->Attr("fill"), c.fill) << c.tip;
    EXPECT_EQ(found->Attr("class") == "cell empty", std::string(c.fill) == "#e0e0e0") << c.tip;
    // The cases run along the bottom row, then the top row: check the places.
    const std::size_t column = i % 3;
    // For i = 4 this gives column 1 and row 1: one width right of the first cell and one height
    // above it, hence the minus, as SVG's y grows downwards.
    const std::size_t row = i / 3;
    // kCells[0] is the bottom left cell. It can be dereferenced here because the first round's
    // ASSERT_NE has already shown that it exists.
    const auto& first = *std::find_if(cells.begin(), cells.end(),
                                      [&](const TElement& e) { return e.text == kCells[0].tip; });
    EXPECT_DOUBLE_EQ(found->Number("x"),
                     first.Number("x") + static_cast<double>(column) * first.Number("width"));
    EXPECT_DOUBLE_EQ(found->Number("y"),
                     first.Number("y") - static_cast<double>(row) * first.Number("height"));
  }

  // Title and subtitle name the metric, the experiment and what is fixed; the axes name
  // the parameters and show their values in order.
  const auto title = svg.Texts("//s:text[@class='title']");
  ASSERT_EQ(title.size(), 1u);
  // The bytes E2 80 94 are an em dash in UTF-8. The experiment carries no name of its own; the
  // word after the dash matches the name of the sweep folder.
  EXPECT_EQ(title[0], "marked \xE2\x80\x94 sweep");
  EXPECT_EQ(svg.Texts("//s:text[@class='subtitle']"),
            std::vector<std::string>{
                "mean of 2 repetitions at the last step (100); fixed: rule=hill, cell-size=7"});
  EXPECT_EQ(svg.Texts("//s:text[@class='axis-label']"),
            (std::vector<std::string>{"evaporate", "agents"}));
  EXPECT_EQ(svg.Texts("//s:g[@class='x-axis']/s:text"),
            (std::vector<std::string>{"0.05", "0.1", "0.2"}));
  EXPECT_EQ(svg.Texts("//s:g[@class='y-axis']/s:text"), (std::vector<std::string>{"50", "100"}));
  // The colour scale: its label, and round values from 0 to 255.
  EXPECT_EQ(svg.Texts("//s:g[@class='scale']/s:text[@class='scale-label']"),
            std::vector<std::string>{"mean marked"});
  // The scale ends at the largest mean, 255, so the next round value, 300, would lie beyond the
  // bar and has no label.
  EXPECT_EQ(svg.Texts("//s:g[@class='scale']/s:text[@class='tick']"),
            (std::vector<std::string>{"0", "50", "100", "150", "200", "250"}));
  EXPECT_EQ(svg.Select("//s:linearGradient[@id='scale']/s:stop").size(), 17u);
}

TEST_F(PlotTest, HeatMapRendersWithTheCellColoursATitleAndTheScale) {
  WriteHeatMapSweep();
  ASSERT_EQ(RunPlot({Sweep().string()}).status, 0);
  const fs::path svgPath = Sweep() / "marked.svg";
  const TSvgDocument svg(ReadFile(svgPath));
  const TPngPicture picture = RenderSvg(svgPath, Root() / "marked.png");
  ASSERT_EQ(picture.error, "");
  const auto root = svg.Select("/s:svg");
  // Equal sizes mean one SVG unit is one pixel. The sampling below depends on it, since it uses
  // SVG coordinates as pixel indices without scaling.
  ASSERT_EQ(picture.width, static_cast<std::uint32_t>(root[0].Number("width")));
  ASSERT_EQ(picture.height, static_cast<std::uint32_t>(root[0].Number("height")));

  for (const TElement& cell : svg.Select("//s:rect[contains(@class, 'cell')]")) {
    const auto x = static_cast<std::uint32_t>(cell.Number("x") + cell.Number("width") / 2);
    const auto y = static_cast<std::uint32_t>(cell.Number("y") + cell.Number("height") / 2);
    const std::uint32_t expected = std::stoul(cell.Attr("fill").substr(1), nullptr, 16);
    EXPECT_EQ(picture.At(x, y), expected) << cell.text << std::hex << " got " << picture.At(x, y);
  }

  // The title is drawn: dark pixels in the band it stands in.
  int dark = 0;
  for (std::uint32_t y = 8; y < 34; ++y) {
    for (std::uint32_t x = 10; x < std::min<std::uint32_t>(300, picture.width); ++x) {
      const std::uint32_t c = picture.At(x, y);
      // Dark means the three channels add up to less than 288: black gives 0 and counts, white
      // gives 765 and does not. The check below asks for more than 100 such pixels, not for
      // certain shapes, so it does not hang on the exact font the renderer picks.
      if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 3 * 96) ++dark;
    }
  }
  EXPECT_GT(dark, 100);

  // The scale bar runs from the scale's dark end at the bottom to its light end at the top.
  const auto bar = svg.Select("//s:rect[@class='scale-bar']");
  ASSERT_EQ(bar.size(), 1u);
  const auto barX = static_cast<std::uint32_t>(bar[0].Number("x") + bar[0].Number("width") / 2);
  // Compares red, green and blue one by one and lets each differ by up to 6, since the samples lie
  // a little inside the ends of a gradient. 0x460758 is near 0x440154 (2, 6 and 4 apart); 0x440854
  // is not (green is 7 off). The casts to int keep a negative difference from wrapping round.
  const auto near = [](std::uint32_t got, std::uint32_t want) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>((got >> shift) & 255) -
                   static_cast<int>((want >> shift) & 255)) > 6) {
        return false;
      }
    }
    return true;
  };
  const std::uint32_t bottom = picture.At(
      barX, static_cast<std::uint32_t>(bar[0].Number("y") + bar[0].Number("height") - 3));
  const std::uint32_t top = picture.At(barX, static_cast<std::uint32_t>(bar[0].Number("y") + 3));
  EXPECT_TRUE(near(bottom, 0x440154)) << std::hex << bottom;
  EXPECT_TRUE(near(top, 0xfde725)) << std::hex << top;
}

TEST_F(PlotTest, CrlfTablesGiveTheSamePicture) {
  WriteHeatMapSweep();
  const std::string lf = PlotToText();
  Write("experiment.toml", Crlf(THeatMapSweep::kExperiment));
  Write("runs.csv", Crlf(THeatMapSweep::Runs()));
  // The pictures are compared as whole strings, so a '\r' that got into a label or value from
  // either file would show. steps.csv keeps its '\n' line ends.
  EXPECT_EQ(PlotToText(), lf);
}

/// Decimal commas and grouped thousands, as a German user's streams would write numbers.
struct TCommaDecimals : std::numpunct<char> {
  // The std::locale built from this facet owns it and deletes it, which is why it is handed over
  // as a bare new. With it a stream writes 1234.5 as "1.234,5".
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(PlotTest, PicturesDoNotFollowTheProcessLocale) {
  WriteHeatMapSweep();
  // Both reference pictures are taken before the locale changes; made afterwards, they would carry
  // the same commas and the comparison would prove nothing.
  const std::string heat = PlotToText();
  const std::string time = PlotToText({"--over-time"});
  // The streams' locale (the output stream is made after the change, so it has it too) and,
  // where one is installed, the C library's.
  std::locale::global(std::locale(std::locale::classic(), new TCommaDecimals));
  // setlocale returns null for a locale that is not installed, and the loop stops at the first
  // that is. With none of them the test still covers the streams.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  const std::string heatThere = PlotToText();
  const std::string timeThere = PlotToText({"--over-time"});
  // Both locales are global to the process, so they are put back before anything is compared;
  // tests that run later read numbers with std::stod, which follows the C library's locale.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(heatThere, heat);
  EXPECT_EQ(timeThere, time);
}

// ---------------------------------------------------------------------------------------
// One parameter

TEST_F(PlotTest, OneParameterShowsTheMeanOnANumericAxisWithTheRangeOfTheRuns) {
  Write("experiment.toml", "steps = 50\n[vary]\nagents = [40, 10, 20]\n[fixed]\nrule = 'hill'\n");
  // trails: agents=10 gives 3, 5, 7; agents=20 gives 9, 10, 11; agents=40 gives 1, 2, 6.
  std::string runs =
      "run,combination,repetition,seed,agents,rule,marked,trails,largest,"
      "on_trail,command\n";
  // Row c belongs to agents[c], in the unsorted order of the experiment: combination 0 is
  // agents=40 with 1, 2 and 6, mean 3.
  const int trails[3][3] = {{1, 2, 6}, {3, 5, 7}, {9, 10, 11}};
  const char* agents[3] = {"40", "10", "20"};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      runs += std::to_string(c * 3 + r) + "," + std::to_string(c) + "," + std::to_string(r) +
              ",7," + agents[c] + ",hill,100," + std::to_string(trails[c][r]) + ",1,1,x\n";
    }
  }
  Write("runs.csv", runs);
  const std::string text = PlotToText({"--metric", "trails"});
  const TSvgDocument svg(text);
  ExpectStandAloneSvg(text, svg);
  EXPECT_EQ(svg.Texts("//s:text[@class='title']"),
            std::vector<std::string>{"trails \xE2\x80\x94 sweep"});

  const auto points = svg.Select("//s:circle[@class='point']");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].text, "agents=10: mean trails 5 (3 runs, min 3, max 7)");
  EXPECT_EQ(points[1].text, "agents=20: mean trails 10 (3 runs, min 9, max 11)");
  EXPECT_EQ(points[2].text, "agents=40: mean trails 3 (3 runs, min 1, max 6)");
  // A numeric axis: 20 lies a third of the way from 10 to 40.
  const double x10 = points[0].Number("cx");
  const double x20 = points[1].Number("cx");
  const double x40 = points[2].Number("cx");
  // From 10 to 20 is half as far as from 20 to 40. On an axis with evenly spaced values the two
  // gaps would be equal and this would fail.
  EXPECT_NEAR((x20 - x10) * 2, x40 - x20, 0.02);

  // The value axis maps values to heights linearly: read it from two of its labels.
  double y0 = NAN;
  double y10 = NAN;
  for (const TElement& label : svg.Select("//s:g[@class='y-axis']/s:text")) {
    // A label's baseline is taken to lie 4 units below the height of its value, hence the - 4. The
    // NaN the two heights start with shows below whether both labels were found.
    if (label.text == "0") y0 = label.Number("y") - 4;
    if (label.text == "10") y10 = label.Number("y") - 4;
  }
  ASSERT_FALSE(std::isnan(y0) || std::isnan(y10));
  // Straight line through the two labels: with y0 = 300 and y10 = 100, the value 5 lies at 200 and
  // 3 at 240.
  const auto yOf = [&](double v) { return y0 + (y10 - y0) * v / 10; };
  EXPECT_NEAR(points[0].Number("cy"), yOf(5), 0.02);
  EXPECT_NEAR(points[1].Number("cy"), yOf(10), 0.02);
  EXPECT_NEAR(points[2].Number("cy"), yOf(3), 0.02);

  // The band runs along the largest runs and back along the smallest.
  const auto band = svg.Select("//s:polygon[@class='band']");
  ASSERT_EQ(band.size(), 1u);
  std::vector<std::pair<double, double>> corners;
  std::istringstream in(band[0].Attr("points"));
  for (std::string pair; in >> pair;) {
    const std::size_t comma = pair.find(',');
    corners.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  const std::vector<std::pair<double, double>> expected = {
      {x10, yOf(7)}, {x20, yOf(11)}, {x40, yOf(6)}, {x40, yOf(1)}, {x20, yOf(9)}, {x10, yOf(3)}};
  ASSERT_EQ(corners.size(), expected.size());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    EXPECT_NEAR(corners[i].first, expected[i].first, 0.02) << i;
    EXPECT_NEAR(corners[i].second, expected[i].second, 0.02) << i;
  }
  EXPECT_EQ(svg.Texts("//s:text[@class='axis-label']"),
            (std::vector<std::string>{"mean trails", "agents"}));
}

TEST_F(PlotTest, TextFromTheTablesIsEscapedForXml) {
  // A categorical parameter whose values hold markup and bytes that are not UTF-8.
  Write("experiment.toml", "[vary]\nrule = ['a<b&\"c\"', 'x']\n");
  // In the CSV the doubled quotes stand for one, so run 0 reads a<b&"c". Run 1 holds x\xFF]]>, a
  // value the experiment's list does not have; it is drawn all the same, under the name the table
  // gives.
  Write("runs.csv",
        "run,combination,repetition,rule,marked,trails,largest,on_trail\n"
        "0,0,0,\"a<b&\"\"c\"\"\",1,1,1,1\n"
        "1,1,0,x\xFF]]>,2,1,1,1\n");
  const std::string text = PlotToText();
  const TSvgDocument svg(text);
  ExpectStandAloneSvg(text, svg);
  const auto points = svg.Select("//s:circle[@class='point']");
  ASSERT_EQ(points.size(), 2u);
  // The parser has undone the escapes, so the text compares with the original characters; in the
  // next one the byte FF has become U+FFFD, the replacement character.
  EXPECT_EQ(points[0].text, "rule=a<b&\"c\": mean marked 1 (1 run, min 1, max 1)");
  EXPECT_EQ(points[1].text, "rule=x\xEF\xBF\xBD]]>: mean marked 2 (1 run, min 2, max 2)");
}

// ---------------------------------------------------------------------------------------
// Over time

TEST_F(PlotTest, OverTimeDrawsALinePerCombinationWithALegend) {
  WriteHeatMapSweep();
  const TPlotRun run = RunPlot({Sweep().string(), "--over-time"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path path = Sweep() / "marked-over-time.svg";
  EXPECT_EQ(run.out, "wrote " + path.string() + "\n");
  const std::string text = ReadFile(path);
  const TSvgDocument svg(text);
  ExpectStandAloneSvg(text, svg);

  const auto lines = svg.Select("//s:polyline[@class='series']");
  // Five lines for six combinations: the one without runs has none.
  ASSERT_EQ(lines.size(), 5u);
  // In the order of the values: evaporate first, then agents.
  const std::vector<std::string> labels = {
      "evaporate=0.05, agents=50", "evaporate=0.05, agents=100", "evaporate=0.1, agents=50",
      "evaporate=0.1, agents=100", "evaporate=0.2, agents=100"};
  std::vector<std::string> titles;
  std::set<std::string> colors;
  for (const TElement& line : lines) {
    titles.push_back(line.text);
    colors.insert(line.Attr("stroke"));
  }
  // The values are ordered as numbers: as text, agents=100 would come before agents=50.
  EXPECT_EQ(titles, labels);
  EXPECT_EQ(colors.size(), 5u);
  EXPECT_EQ(svg.Texts("//s:g[@class='legend']/s:text"), labels);
  EXPECT_EQ(svg.Texts("//s:text[@class='axis-label']"),
            (std::vector<std::string>{"mean marked", "step"}));

  // Each line has the three recorded steps, left to right; the means rise with the step
  // and with the runs' numbers (run * 10 + step), so the last combination lies highest.
  std::vector<std::vector<std::pair<double, double>>> points;
  for (const TElement& line : lines) {
    std::istringstream in(line.Attr("points"));
    points.emplace_back();
    for (std::string pair; in >> pair;) {
      const std::size_t comma = pair.find(',');
      points.back().emplace_back(std::stod(pair.substr(0, comma)),
                                 std::stod(pair.substr(comma + 1)));
    }
    ASSERT_EQ(points.back().size(), 3u);
    EXPECT_LT(points.back()[0].first, points.back()[1].first);
    EXPECT_GT(points.back()[0].second, points.back()[1].second);
  }
  // evaporate=0.2, agents=100 are runs 0 and 1 (means 5, 55, 105); evaporate=0.05,
  // agents=50 are runs 6 and 7 (65, 115, 165): 60 higher at every step.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(points[0][i].second, points[4][i].second);
  // Steps 0, 50 and 100 have the means 5, 55 and 105, and equal rises of 50 must give equal
  // distances.
  EXPECT_NEAR(points[4][0].second - points[4][1].second, points[4][1].second - points[4][2].second,
              0.02);
}

// Three varied parameters are refused for a map (see ThreeVaried) but not over time, where a
// combination is just a line's label. One recorded step is enough for a line element.
TEST_F(PlotTest, OverTimeTakesAnyNumberOfVariedParameters) {
  Write("experiment.toml", "[vary]\na = [1]\nb = [2]\nc = ['x']\n");
  Write("runs.csv",
        "run,combination,repetition,seed,a,b,c,marked,trails,largest,on_trail,command\n"
        "0,0,0,1,1,2,x,5,1,1,1,c\n");
  Write("steps.csv", "run,step,marked,trails,largest,on_trail\n0,0,1,1,1,1\n");
  const std::string text = PlotToText({"--over-time", "--metric=on_trail"});
  const TSvgDocument svg(text);
  ExpectStandAloneSvg(text, svg);
  EXPECT_EQ(svg.Texts("//s:polyline[@class='series']"), std::vector<std::string>{"a=1, b=2, c=x"});
  EXPECT_EQ(svg.Texts("//s:text[@class='title']"),
            std::vector<std::string>{"on_trail \xE2\x80\x94 sweep"});
}

// ---------------------------------------------------------------------------------------
// Where the picture goes

TEST_F(PlotTest, DefaultOutputIsMetricSvgInTheFolderWithNothingElseLeft) {
  WriteHeatMapSweep();
  const TPlotRun run = RunPlot({Sweep().string() + "/", "--metric", "largest"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "wrote " + Sweep().string() + "/largest.svg\n");
  EXPECT_EQ(FilesInSweep(),
            (std::set<std::string>{"experiment.toml", "runs.csv", "steps.csv", "largest.svg"}));
  EXPECT_TRUE(TSvgDocument(ReadFile(Sweep() / "largest.svg")).Ok());
}

TEST_F(PlotTest, OutputToStandardOutputWritesNoFile) {
  WriteHeatMapSweep();
  const std::string text = PlotToText();
  EXPECT_TRUE(text.starts_with("<?xml"));
  EXPECT_EQ(FilesInSweep(), (std::set<std::string>{"experiment.toml", "runs.csv", "steps.csv"}));
}

TEST_F(PlotTest, AnUnwritableOutputIsReportedAndLeavesNothing) {
  WriteHeatMapSweep();
  // A folder in the place of the file makes the write fail for any user, which taking away
  // permissions would not do for root.
  fs::create_directories(Root() / "taken.svg");
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {Root() / "missing" / "x.svg", "No such file or directory"},
      {Root() / "taken.svg", "Is a directory"},
  };
  for (const auto& c : cases) {
    const TPlotRun run = RunPlot({Sweep().string(), "--out", c.path.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "trelvash-sweep plot: cannot write '" + c.path.string() + "': " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
  }
  // The listing goes through the whole scratch root, so it would also show a folder "missing" made
  // on the way or a half-written picture beside taken.svg.
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    left.insert(fs::relative(entry.path(), Root()).string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"sweep", "sweep/experiment.toml", "sweep/runs.csv",
                                         "sweep/steps.csv", "taken.svg"}));
}

// The picture never goes onto the sweep's own files, however the path names them: refused
// with status 2 before anything is written, every file of the folder as it was.
TEST_F(PlotTest, AnOutputOnTheSweepsOwnFilesIsRefused) {
  WriteHeatMapSweep();
  fs::create_directories(Sweep() / "runs");
  Write("runs/run-000000.csv", "# trelvash-sweep run 0\n");
  fs::create_directories(Root() / "elsewhere");
  // This link and the next give the table and the folder second names: link.svg leads to runs.csv,
  // alias to the sweep folder. A plain comparison of path texts would let both through.
  fs::create_symlink(Sweep() / "runs.csv", Root() / "elsewhere" / "link.svg");
  fs::create_directory_symlink(Sweep(), Root() / "alias");
  const std::string dir = Sweep().string();
  const struct {
    const char* name;
    // The path as typed, which the message repeats unresolved; error is what follows the quoted
    // path. ThePictureFolder is refused although this test makes no png folder, so the name is
    // enough.
    std::string out;
    std::string error;
  } cases[] = {
      {"RunsTable", dir + "/runs.csv", "is the sweep's own runs.csv"},
      {"StepsTable", dir + "/steps.csv", "is the sweep's own steps.csv"},
      {"Experiment", dir + "/experiment.toml", "is the sweep's own experiment.toml"},
      {"DotAndDotDot", dir + "/./runs/../runs.csv", "is the sweep's own runs.csv"},
      {"ThroughAnAliasOfTheFolder", (Root() / "alias" / "steps.csv").string(),
       "is the sweep's own steps.csv"},
      {"ASymbolicLinkToATable", (Root() / "elsewhere" / "link.svg").string(),
       "is the sweep's own runs.csv"},
      {"ARunFile", dir + "/runs/run-000000.csv", "is in the sweep's own folder runs/"},
      {"ANewFileInTheRunFolder", dir + "/runs/picture.svg", "is in the sweep's own folder runs/"},
      {"TheRunFolder", dir + "/runs", "is in the sweep's own folder runs/"},
      {"ThePictureFolder", dir + "/png/x.svg", "is in the sweep's own folder png/"},
  };
  // Maps each path below the root to its contents. A link to a folder is listed but not entered,
  // which is the iterator's default, so alias adds one entry; link.svg is followed and holds the
  // text of runs.csv, so a write through either name would show.
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      const std::string name = fs::relative(entry.path(), Root()).string();
      files[name] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("(folder)");
    }
    return files;
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool overTime : {false, true}) {
      std::vector<std::string> args = {dir, "--out", c.out};
      if (overTime) args.push_back("--over-time");
      const TPlotRun run = RunPlot(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err,
                "trelvash-sweep plot: --out: '" + c.out + "' " + c.error + "; give another file\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_EQ(snapshot(), before);
  // Beside them, and under a name that merely begins like theirs, it is written.
  EXPECT_EQ(RunPlot({dir, "--out", dir + "/runs.csv.svg"}).status, 0);
  // alias/marked.svg lies in the sweep folder itself, which is allowed: the refusal is for the
  // sweep's own files and folders, not for the folder that holds them.
  EXPECT_EQ(RunPlot({dir, "--out", (Root() / "alias" / "marked.svg").string()}).status, 0);
}

TEST_F(PlotTest, AFailedPlotLeavesAnEarlierPictureAsItWas) {
  WriteHeatMapSweep();
  ASSERT_EQ(RunPlot({Sweep().string()}).status, 0);
  const std::string before = ReadFile(Sweep() / "marked.svg");
  // The row has its thirteen fields and fails at marked, which is 'oops'. An output opened for
  // writing before the tables are read would by then be cut to nothing.
  Write("runs.csv", std::string(kRunsHeader) + "0,0,0,1,0.1,100,hill,7,oops,1,1,1,c\n");
  EXPECT_EQ(RunPlot({Sweep().string()}).status, 2);
  EXPECT_EQ(ReadFile(Sweep() / "marked.svg"), before);
}

// ---------------------------------------------------------------------------------------
// Bad arguments and damaged tables: exit status 2 and one line naming what is wrong

struct TBadCase {
  // Becomes the end of the test's name, so it must be unique in its suite and made of letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> args;  ///< "DIR" stands for the sweep folder
  const char* file;               ///< the file to replace, or "" for none
  std::string text;               ///< its new text ("<remove>" removes it)
  std::string error;              ///< the message after the program's name; DIR as above
};

// PlotTest already is a gtest fixture. WithParamInterface adds just the parameter, where
// TestWithParam would bring in a second Test base.
class BadInput : public PlotTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(BadInput, IsOneLineAndStatusTwo) {
  WriteHeatMapSweep();
  const TBadCase& c = GetParam();
  if (*c.file != '\0') {
    // An empty text means an empty file, as EmptyRuns needs, so removing the file takes a marker
    // of its own.
    if (c.text == "<remove>") {
      fs::remove(Sweep() / c.file);
    } else {
      Write(c.file, c.text);
    }
  }
  const auto withDir = [&](std::string text) {
    // "DIR/nothing" becomes the sweep's path with /nothing after it. The search starts again from
    // the front after a replacement, so the path itself must not contain DIR.
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR")) {
      text.replace(at, 3, Sweep().string());
    }
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(withDir(arg));
  // Taken after the damage is done, so a removed file is not counted as a change made by the plot.
  const std::set<std::string> filesBefore = FilesInSweep();
  const TPlotRun run = RunPlot(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "trelvash-sweep plot: " + withDir(c.error) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FilesInSweep(), filesBefore);
}

const std::string kThreeVaried = "[vary]\nevaporate = [0.1]\nagents = [100]\nrule = ['hill']\n";

// The file is "" in these cases, so the sweep stays complete and the arguments alone are at fault.
// --out a.svg and --out=b.svg count as the same option given twice. The lambda at the end names a
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInput,
    ::testing::Values(
        TBadCase{
            "NoFolder", {}, "", "", "which sweep? Give the folder that trelvash-sweep run wrote"},
        TBadCase{"TwoFolders", {"DIR", "other"}, "", "", "unexpected argument 'other'"},
        TBadCase{"UnknownOption",
                 {"DIR", "--colour=red"},
                 "",
                 "",
                 "unknown option '--colour' (see --help)"},
        TBadCase{"UnknownMetric",
                 {"DIR", "--metric", "ants"},
                 "",
                 "",
                 "--metric: 'ants' is not one of marked, trails, largest, on_trail"},
        TBadCase{"MetricWithoutValue", {"DIR", "--metric"}, "", "", "--metric needs a value"},
        TBadCase{"MetricTwice",
                 {"DIR", "--metric=trails", "--metric", "marked"},
                 "",
                 "",
                 "--metric is given twice"},
        TBadCase{
            "OutTwice", {"DIR", "--out", "a.svg", "--out=b.svg"}, "", "", "--out is given twice"},
        TBadCase{"EmptyOut", {"DIR", "--out="}, "", "", "--out needs a file name"},
        TBadCase{"MissingFolder",
                 {"DIR/nothing"},
                 "",
                 "",
                 "cannot read 'DIR/nothing': No such file or directory"},
        TBadCase{"FolderIsAFile", {"DIR/runs.csv"}, "", "", "'DIR/runs.csv' is not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tables, BadInput,
    ::testing::Values(
        TBadCase{"NoExperiment",
                 {"DIR"},
                 "experiment.toml",
                 "<remove>",
                 "cannot read 'DIR/experiment.toml': No such file or directory"},
        TBadCase{"DamagedExperiment",
                 {"DIR"},
                 "experiment.toml",
                 "steps = 5\n[vary]\nagents = [1, 2\n",
                 "DIR/experiment.toml:3: Error while parsing array: encountered end-of-file"},
        TBadCase{"NoRuns",
                 {"DIR"},
                 "runs.csv",
                 "<remove>",
                 "cannot read 'DIR/runs.csv': No such file or directory"},
        TBadCase{"EmptyRuns",
                 {"DIR"},
                 "runs.csv",
                 "",
                 "DIR/runs.csv: the file is empty; expected the header line "
                 "run,combination,repetition,seed,..."},
        TBadCase{"OnlyHeader",
                 {"DIR"},
                 "runs.csv",
                 kRunsHeader,
                 "DIR/runs.csv: no runs below the header"},
        TBadCase{"MissingMetricColumn",
                 {"DIR"},
                 "runs.csv",
                 "run,combination,repetition,seed,evaporate,agents,marked,trails,largest\n",
                 "DIR/runs.csv:1: the header has no column 'on_trail'"},
        TBadCase{"MissingVariedColumn",
                 {"DIR"},
                 "runs.csv",
                 "run,combination,repetition,seed,evaporate,marked,trails,largest,on_trail\n"
                 "0,0,0,1,0.1,1,1,1,1\n",
                 "DIR/runs.csv:1: the header has no column 'agents', which experiment.toml "
                 "varies"},
        TBadCase{"ColumnTwice",
                 {"DIR"},
                 "runs.csv",
                 "run,combination,repetition,run,evaporate,agents,marked,trails,largest,"
                 "on_trail\n",
                 "DIR/runs.csv:1: column 'run' appears twice in the header"},
        TBadCase{"ShortRow",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + RunRow(0, 0, 0, "0.1", "100", 5) +
                     "1,0,1,2,0.1,100,hill,7,5\n",
                 "DIR/runs.csv:3: 9 fields where the header has 13"},
        TBadCase{"NotANumber",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + "0,0,0,1,0.1,100,hill,7,many,1,1,1,c\n",
                 "DIR/runs.csv:2: marked is 'many', not a number"},
        TBadCase{"NotANumberOnACrlfLine",
                 {"DIR"},
                 "runs.csv",
                 Crlf(std::string(kRunsHeader) + RunRow(0, 0, 0, "0.1", "100", 5) +
                      "1,0,1,2,0.1,100,hill,7,5,NaN,1,1,c\n"),
                 "DIR/runs.csv:3: trails is 'NaN', not a number"},
        TBadCase{"CommaDecimals",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + "0,0,0,1,0.1,100,hill,7,\"2,5\",1,1,1,c\n",
                 "DIR/runs.csv:2: marked is '2,5', not a number"},
        TBadCase{"NotAnInteger",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + "0,first,0,1,0.1,100,hill,7,1,1,1,1,c\n",
                 "DIR/runs.csv:2: combination is 'first', not an integer"},
        TBadCase{"UnclosedQuote",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + RunRow(0, 0, 0, "0.1", "100", 5) +
                     "1,0,1,2,0.1,100,hill,7,5,1,1,1,\"trelvash-batch\n",
                 "DIR/runs.csv:3: a quoted field is not closed before the end of the file"},
        TBadCase{"RunTwice",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + RunRow(0, 0, 0, "0.1", "100", 5) +
                     RunRow(0, 0, 1, "0.1", "100", 6),
                 "DIR/runs.csv:3: run 0 appears twice (first on line 2)"},
        TBadCase{"CombinationDisagrees",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + RunRow(0, 0, 0, "0.1", "100", 5) +
                     RunRow(1, 0, 1, "0.1", "50", 6),
                 "DIR/runs.csv:3: combination 0 has agents='50' here but '100' on line 2"},
        TBadCase{"LongValueShortened",
                 {"DIR"},
                 "runs.csv",
                 std::string(kRunsHeader) + "0,0,0,1,0.1,100,hill,7,1,1," + std::string(50, '9') +
                     "x,1,c\n",
                 "DIR/runs.csv:2: largest is '" + std::string(40, '9') + "...', not a number"},
        TBadCase{"ControlCharacterInAKey",
                 {"DIR"},
                 "experiment.toml",
                 "[vary]\n\"evap\\u0001rate\" = [1]\nagents = [1]\n",
                 "DIR/runs.csv:1: the header has no column 'evap\\x01rate', which experiment.toml "
                 "varies"},
        TBadCase{"NothingVaried",
                 {"DIR"},
                 "experiment.toml",
                 "steps = 5\n",
                 "experiment.toml varies no parameter; --over-time plots the metric against "
                 "the step"},
        TBadCase{"ThreeVaried",
                 {"DIR"},
                 "experiment.toml",
                 kThreeVaried,
                 "experiment.toml varies 3 parameters (evaporate, agents, rule); a map shows "
                 "one or two, --over-time shows any number"},
        TBadCase{"NoSteps",
                 {"DIR", "--over-time"},
                 "steps.csv",
                 "<remove>",
                 "cannot read 'DIR/steps.csv': No such file or directory"},
        TBadCase{"StepOfUnknownRun",
                 {"DIR", "--over-time"},
                 "steps.csv",
                 "run,step,marked,trails,largest,on_trail\n0,0,1,1,1,1\n12,0,1,1,1,1\n",
                 "DIR/steps.csv:3: run 12 is not in runs.csv"},
        TBadCase{"EmptySteps",
                 {"DIR", "--over-time"},
                 "steps.csv",
                 "run,step,marked,trails,largest,on_trail\n",
                 "DIR/steps.csv: no recorded steps below the header"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTest, HelpThatCannotBeWrittenIsAFailure) {
  std::ostream broken(nullptr);  // every write fails
  std::ostringstream err;
  const std::vector<std::string_view> args = {"--help"};
  // A stream without a buffer is bad from the start. PlotMain is called directly so that it gets
  // this stream, and the status is 1, apart from the 2 of bad input.
  EXPECT_EQ(sweep::PlotMain(args, broken, err), 1);
}

TEST_F(PlotTest, HelpPrintsTheUsage) {
  const TPlotRun run = RunPlot({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("usage: trelvash-sweep plot DIR")) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace trelvash::testing_support
