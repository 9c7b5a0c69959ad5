// The pictures of a sweep as SVG 1.1 text: a heat map over two parameters, the metric
// against one parameter with its range, and the metric against the step per combination.
//
// The documents stand alone: no external files, fonts named by generic family only, the
// colour scale written out. Numbers are written the same way under every locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plot_tables.h"

namespace trelvash::sweep {

// ---------------------------------------------------------------------------------------
// Colours, text and numbers

struct TRgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const TRgb&) const = default;
};

/// The colour scale (viridis, from dark blue at 0 through teal to yellow at 1), linear
/// between its stops; t is clamped to [0, 1], NaN counts as 0.
TRgb ScaleColor(double t);

/// "#rrggbb" in lower case.
std::string HexColor(TRgb color);

/// Text made safe for XML content and attribute values, on one line: the five special
/// characters as entities, tabs and line breaks as spaces, and other control characters and
/// bytes that are not valid UTF-8 replaced by U+FFFD.
std::string XmlText(std::string_view text);

/// The shortest text that reads back as exactly `value`: plain decimals for everyday
/// magnitudes ("1234.5", "0.125", "3"), exponent form for very small or large ones.
std::string ExactNumber(double value);

/// Evenly spaced round values (steps of 1, 2 or 5 times a power of ten) that cover
/// [lo, hi], about `target` of them: the first at or below lo, the last at or above hi.
/// lo == hi gives a range around the value.
struct TTicks {
  double step = 1;
  std::vector<double> values;
};
TTicks NiceTicks(double lo, double hi, int target = 5);

/// A tick's label with as many decimals as the step needs.
std::string TickLabel(double value, double step);

// ---------------------------------------------------------------------------------------
// Charts

struct TChartText {
  std::string title;
  std::string subtitle;
  std::string valueLabel;  ///< what the colour scale or the value axis shows ("mean marked")
};

/// Two varied parameters: x.values across, y.values up (first value at the bottom).
struct THeatMap {
  TChartText text;
  TParameterValues x;
  TParameterValues y;
  std::vector<TSummary> cells;  ///< row by row from the first y value: cells[iy * nx + ix]
};
std::string HeatMapSvg(const THeatMap& map);

/// One varied parameter: the mean per value, with the band from the smallest to the
/// largest run.
struct TParameterChart {
  TChartText text;
  TParameterValues x;
  std::vector<TSummary> points;  ///< one per x value
};
std::string ParameterChartSvg(const TParameterChart& chart);

/// The mean against the step, one line per combination, with a legend.
struct TTimeLine {
  std::string label;
  std::vector<std::pair<std::int64_t, double>> points;  ///< (step, mean), steps ascending
};
struct TTimeChart {
  TChartText text;
  std::vector<TTimeLine> lines;
};
std::string TimeChartSvg(const TTimeChart& chart);

/// Sensitivity indices as bars, a group per parameter and a bar per series, each with the
/// whisker of its interval where it has one (low and high not NaN).
struct TIndexSeries {
  std::string name;            ///< "S1", "ST", "mu_star", "prcc"
  std::vector<double> values;  ///< one per parameter; NaN draws no bar
  std::vector<double> lows;    ///< the interval, NaN for none
  std::vector<double> highs;
  std::vector<std::string> notes;  ///< added to each bar's tooltip ("p = 0.003"), or empty
};
struct TIndexChart {
  TChartText text;
  std::vector<std::string> parameters;
  std::vector<TIndexSeries> series;
};
std::string IndexChartSvg(const TIndexChart& chart);

}  // namespace trelvash::sweep
