// The run parameters and the two setup values in one table: each one's name, the batch
// runner's option, the window's caption, its range, the step of a click into a scroll bar's
// track, its default, its unit and what it does to the agents or the marks. The model checks
// its ranges from it, the batch runner's options take their ranges from it, the window's
// scroll bars and the page's fields their ranges and defaults, and both front ends show its
// sentences as tooltips and in their help.
//
// The evaporate rate is given as its scroll bar holds it, in hundredths: the rate is the
// position / 100, in extended precision (its default 13 stands for kDefaultEvaporateRate).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace trelvash {

enum class TParameterId {
  AngleThreshold,
  WiggleThreshold,
  MarkStrength,
  SniffThreshold,
  VisibilityThreshold,
  EvaporateRate,
  CellSize,
  AgentCount,
};

struct TParameter {
  TParameterId id;
  std::string_view name;     ///< the field of RunParams or the setup value: "angleThreshold"
  std::string_view label;    ///< how messages name it: "angle threshold"
  std::string_view option;   ///< the batch runner's option: "--angle"
  std::string_view caption;  ///< the window's caption label, as it stands: "angle threshold :"
  std::int32_t min;          ///< the range (the evaporate rate in hundredths)
  std::int32_t max;
  std::int32_t largeStep;  ///< a click into a scroll bar's track; an arrow moves by 1
  std::int32_t defaultValue;
  std::string_view unit;   ///< "degrees", "mark units", "pixels", ...
  std::string_view about;  ///< one or two plain sentences on what it does
};

inline constexpr std::int32_t kAnyInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kAnyInt32Max = std::numeric_limits<std::int32_t>::max();

/// The six run parameters, in the order the window's value labels are written, then the two
/// setup values.
inline constexpr TParameter kParameters[] = {
    {TParameterId::AngleThreshold, "angleThreshold", "angle threshold", "--angle",
     "angle threshold :", 0, 180, 5, 45, "degrees",
     "How far to each side of its heading an agent sniffs for marks, and how far it turns at "
     "most when it walks at random."},
    {TParameterId::WiggleThreshold, "wiggleThreshold", "wiggle threshold", "--wiggle",
     "wiggle threshold :", 0, 180, 5, 40, "degrees",
     "How far at most an agent turns at random after it has turned towards the marks it "
     "smelt."},
    {TParameterId::MarkStrength, "markStrength", "mark strength", "--strength",
     "mark strenght :", 0, 100, 5, 20, "mark units",
     "How much mark an agent drops on the cell it leaves, at every step."},
    {TParameterId::SniffThreshold, "sniffThreshold", "sniff threshold", "--sniff",
     "sniff threshold :", 0, 100, 5, 10, "mark units",
     "An agent follows the marks ahead of it only when they add up to more than this; "
     "otherwise it walks at random."},
    {TParameterId::VisibilityThreshold, "visibilityThreshold", "visibility threshold",
     "--visibility", "visibility threshold :", 0, 100, 5, 3, "mark units",
     "Cells whose mark is at or below this are drawn black. It changes only the picture, not "
     "the agents."},
    {TParameterId::EvaporateRate, "evaporateRate", "evaporate rate", "--evaporate",
     "evaporate rate :", 0, 100, 5, 13, "hundredths",
     "How fast the marks fade. With diffusion on, each cell keeps its neighbours' average "
     "less this share; with it off, each marked cell loses rate x 10 (rounded) every step."},
    {TParameterId::CellSize, "cellSize", "cell size", "--cell-size",
     ": cell size -> number of cells ", 1, 10, 1, 7, "pixels",
     "The side of a cell in pixels: smaller cells make a larger grid on the same panel. Read "
     "at the next new setup."},
    {TParameterId::AgentCount, "agentCount", "number of agents", "--agents",
     ": number of agents for setup", kAnyInt32Min, kAnyInt32Max, 1, 175, "agents",
     "How many agents a new setup places at random; 0 or less places none. Read at the next "
     "new setup."},
};

/// The row of `id`.
constexpr const TParameter& ParameterOf(TParameterId id) {
  return kParameters[static_cast<int>(id)];
}

/// The rows of the six run parameters.
constexpr std::span<const TParameter> RunParameterRows() {
  return std::span<const TParameter>(kParameters, 6);
}

}  // namespace trelvash
