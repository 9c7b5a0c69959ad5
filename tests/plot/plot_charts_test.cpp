// The parts the pictures are built from: the colour scale, text made safe for XML, and
// numbers written the same way everywhere.
#include <gtest/gtest.h>
#include <clocale>

#include <cmath>
#include <limits>
#include <string>

#include "plot/plot_charts.h"

namespace trelvash::sweep {
namespace {

TEST(ScaleColor, FollowsViridisThroughItsStops) {
  struct TCase {
    double t;
    const char* color;
  };
  // Viridis at 0, 1/4, 1/2, 3/4 and 1 of its 256 steps, and the clamping around it.
  const TCase cases[] = {
      {0.0, "#440154"},
      {64.0 / 255, "#3b528b"},
      {128.0 / 255, "#21918c"},
      {192.0 / 255, "#5ec962"},
      {1.0, "#fde725"},
      {-0.5, "#440154"},
      {7.0, "#fde725"},
      {std::nan(""), "#440154"},
      // Between the stops at 240 (#d8e219) and 255 (#fde725), 4/15 of the way.
      {244.0 / 255, "#e2e31c"},
  };
  for (const TCase& c : cases) EXPECT_EQ(HexColor(ScaleColor(c.t)), c.color) << c.t;
}

TEST(ScaleColor, GetsLighterAllTheWay) {
  // A perceptually ordered scale: the luminance rises with the value.
  double previous = -1;
  for (int i = 0; i <= 100; ++i) {
    const TRgb c = ScaleColor(i / 100.0);
    const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    EXPECT_GT(luminance, previous) << i;
    previous = luminance;
  }
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  EXPECT_EQ(XmlText("tab\tline\nbreak\r\nend"), "tab line break  end");
  EXPECT_EQ(XmlText("\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x9C"),
            "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x9C");  // é, an em dash, an ant
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(XmlText(std::string("a\0b", 3)), "a" + replacement + "b");
  EXPECT_EQ(XmlText("\x01\x1f"), replacement + replacement);
  EXPECT_EQ(XmlText("\xFF"), replacement);                    // never a UTF-8 byte
  EXPECT_EQ(XmlText("\xC3"), replacement);                    // cut short at the end
  EXPECT_EQ(XmlText("\xC3(x"), replacement + "(x");           // cut short by a plain byte
  EXPECT_EQ(XmlText("\xC0\xAF"), replacement + replacement);  // overlong '/'
  EXPECT_EQ(XmlText("\xED\xA0\x80"), replacement + replacement + replacement);  // surrogate
  EXPECT_EQ(XmlText("\xEF\xBF\xBE"), replacement + replacement + replacement);  // U+FFFE
  EXPECT_EQ(XmlText("\xF4\x90\x80\x80").size(), 4 * replacement.size());        // past U+10FFFF
}

TEST(Numbers, ExactNumberReadsBackAsTheSameValue) {
  struct TCase {
    double value;
    const char* text;
  };
  const TCase cases[] = {
      {0.0, "0"},       {-0.0, "0"},         {3.0, "3"},       {1234.5, "1234.5"},
      {-2.25, "-2.25"}, {0.1, "0.1"},        {1e6, "1000000"}, {1.0 / 3, "0.3333333333333333"},
      {1e-7, "1e-07"},  {1.5e20, "1.5e+20"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ExactNumber(c.value), c.text) << c.value;
  for (const double value : {0.1 + 0.2, 2.0 / 3, 123456.789, 1e300}) {
    EXPECT_EQ(std::stod(ExactNumber(value)), value) << ExactNumber(value);
  }
}

TEST(Numbers, TicksAreRoundAndCoverTheRange) {
  struct TCase {
    double lo;
    double hi;
    double step;
    std::vector<double> values;
  };
  const TCase cases[] = {
      {0, 100, 20, {0, 20, 40, 60, 80, 100}},
      {3, 97, 20, {0, 20, 40, 60, 80, 100}},
      {0.05, 0.3, 0.05, {0.05, 0.1, 0.15, 0.2, 0.25, 0.3}},
      {-7, 12, 5, {-10, -5, 0, 5, 10, 15}},
      {50, 50, 2, {44, 46, 48, 50, 52, 54, 56}},  // one value: a range around it
      {0, 0, 0.5, {-1, -0.5, 0, 0.5, 1}},
  };
  for (const TCase& c : cases) {
    const TTicks ticks = NiceTicks(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.lo << ".." << c.hi;
    ASSERT_EQ(ticks.values.size(), c.values.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_NEAR(ticks.values[i], c.values[i], 1e-12) << c.lo << ".." << c.hi;
    }
  }
  // A range too wide to divide stays within reach and finite in count.
  const double huge = std::numeric_limits<double>::max();
  EXPECT_LE(NiceTicks(-huge, huge).values.size(), 1001u);
  // So does one where the doubles are too coarse to count the steps: 2^53 and 2^53 + 2.
  EXPECT_LE(NiceTicks(9007199254740992.0, 9007199254740994.0).values.size(), 1001u);
}

TEST(Numbers, TickLabelsHaveTheDecimalsOfTheStep) {
  EXPECT_EQ(TickLabel(20, 20), "20");
  EXPECT_EQ(TickLabel(0.15000000000000002, 0.05), "0.15");
  EXPECT_EQ(TickLabel(-1e-17, 0.5), "0.0");
  EXPECT_EQ(TickLabel(2500000, 500000), "2500000");
}

TEST(Numbers, DoNotFollowTheProcessLocale) {
  const std::string before = ExactNumber(1234.5) + TickLabel(0.25, 0.05) + ExactNumber(1e-7);
  bool changed = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      changed = true;
      break;
    }
  }
  const std::string after = ExactNumber(1234.5) + TickLabel(0.25, 0.05) + ExactNumber(1e-7);
  std::setlocale(LC_ALL, "C");
  if (!changed) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(after, before);
}

TEST(TimeChart, StepsBeyondTheExactIntegersOfDoublesStillGiveAPicture) {
  // Two steps 2 apart near 2^53, where adding 1 to a double no longer changes it.
  const std::int64_t big = std::int64_t{1} << 53;
  TTimeChart chart;
  chart.lines.push_back({"a", {{big, 1.0}, {big + 2, 2.0}}});
  const std::string svg = TimeChartSvg(chart);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

}  // namespace
}  // namespace trelvash::sweep
