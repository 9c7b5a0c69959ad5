// `trelvash-sweep plot DIR --indices M`: an analysis's indices as bars with the whiskers of
// their intervals, for each kind of analysis, and the files it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/plot/sweep_plot_support.h"

namespace trelvash::testing_support {
namespace {

// Feeds the plot hand-written analysis tables and checks the bars it draws from them. A test
// writes analysis-NAME.csv into the scratch sweep folder, runs the plot with --indices NAME, then
// parses analysis-NAME.svg from that folder and queries it with XPath. The table's header decides
// what is drawn: S1 and ST, mu_star and sigma, or prcc. Refused tables are told by exit status 2
// and a fragment of the message.
class PlotIndices : public ScratchTest {};

TEST_F(PlotIndices, DrawsSobolIndicesAsTwoBarsAParameterWithTheirIntervals) {
  Write("analysis-largest.csv",
        "parameter,S1,S1_low,S1_high,ST,ST_low,ST_high\n"
        "evaporate,0.6,0.5,0.7,0.8,0.7,0.9\n"
        "agents,-0.05,-0.1,0.02,0.1,0.05,0.2\n"
        "sniff,nan,nan,nan,0,0,0.01\n");
  const TPlotRun r = RunPlot({Sweep().string(), "--indices", "largest"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + (Sweep() / "analysis-largest.svg").string() + "\n");
  const TSvgDocument svg(ReadFile(Sweep() / "analysis-largest.svg"));
  ASSERT_TRUE(svg.Ok()) << svg.Errors();
  const std::vector<TElement> bars = svg.Select("//s:rect[@class='bar']");
  // Five bars: sniff's S1 cannot be estimated and draws none.
  ASSERT_EQ(bars.size(), 5u);
  EXPECT_EQ(bars[0].text, "evaporate: S1 0.6 (95 % interval 0.5 to 0.7)");
  // A negative estimate hangs below the zero line, which is drawn.
  EXPECT_EQ(svg.Select("//s:line[@class='zero']").size(), 1u);
  // Bars are listed index by index, not parameter by parameter: S1 of evaporate, S1 of agents,
  // then the three of ST. So bars[1] is the -0.05 of agents.
  const TElement& negative = bars[1];
  const TElement zero = svg.Select("//s:line[@class='zero']")[0];
  // A rect's y is its top edge and SVG's y grows downwards, so a bar below zero starts at the zero
  // line.
  EXPECT_DOUBLE_EQ(negative.Number("y"), zero.Number("y1"));
  // Three lines a whisker, one whisker a bar with an interval.
  EXPECT_EQ(svg.Select("//s:line[@class='interval']").size(), 3u * 5);
  EXPECT_EQ(svg.Texts("//s:g[@class='x-axis']/s:text"),
            (std::vector<std::string>{"evaporate", "agents", "sniff"}));
  EXPECT_EQ(svg.Texts("//s:g[@class='legend']/s:text"), (std::vector<std::string>{"S1", "ST"}));
}

TEST_F(PlotIndices, DrawsMorrisAndRankCorrelationsWithWhatTheyHave) {
  Write("analysis-marked.csv",
        "parameter,mu,mu_star,sigma,mu_star_low,mu_star_high\na,1,2,3,1.5,2.5\n");
  ASSERT_EQ(RunPlot({Sweep().string(), "--indices", "marked"}).status, 0);
  const TSvgDocument morris(ReadFile(Sweep() / "analysis-marked.svg"));
  // The table's mu column gets no entry: the legend lists mu_star and sigma alone.
  EXPECT_EQ(morris.Texts("//s:g[@class='legend']/s:text"),
            (std::vector<std::string>{"mu_star", "sigma"}));
  EXPECT_EQ(morris.Select("//s:line[@class='interval']").size(), 3u);  // sigma has none
  Write("analysis-trails.csv", "parameter,prcc,p_value\na,0.5,0.001\nb,-0.2,0.3\n");
  ASSERT_EQ(RunPlot({Sweep().string(), "--indices", "trails"}).status, 0);
  const TSvgDocument ranks(ReadFile(Sweep() / "analysis-trails.svg"));
  EXPECT_EQ(ranks.Select("//s:rect[@class='bar']")[1].text, "b: prcc -0.2, p = 0.3");
}

TEST_F(PlotIndices, RefusesWhatIsNoAnalysis) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"name,S1\na,1\n", "its first column is not 'parameter'"},
      {"parameter,size\na,1\n", "no S1, mu_star or prcc column"},
      {"parameter,prcc,p_value\na,big,1\n", "line 2: 'big' is no number"},
      {"parameter,prcc,p_value\na,1\n", "line 2: a row of 2 fields"},
      {"parameter,prcc,p_value\n", "holds no indices"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same analysis-x.csv, so the loop leaves the header-only table of
    // the last case behind. The check of --over-time below runs over it, yet expects the complaint
    // about the options.
    Write("analysis-x.csv", c.text);
    const TPlotRun r = RunPlot({Sweep().string(), "--indices", "x"});
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_NE(RunPlot({Sweep().string(), "--indices", "none"}).err.find("cannot read"),
            std::string::npos);
  EXPECT_NE(RunPlot({Sweep().string(), "--indices", "x", "--over-time"}).err.find("takes neither"),
            std::string::npos);
}

}  // namespace
}  // namespace trelvash::testing_support
