// A run of the model described once: the setup, the steps, the seed, the run parameters and
// the marks set before the first step. The batch runner, the experiments and the window's
// replay describe their runs with it; the command line and an experiment file are two ways
// to write one down (run/options.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/world.h"

namespace trelvash::run {

/// One mark set after setup, before the first step: the cell's column, row and mark.
struct TMarkSetting {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::int32_t value = 0;
  bool operator==(const TMarkSetting&) const = default;
};

/// Everything a run depends on. The defaults are the window's.
struct TRunDescription {
  /// The defaults of the table of parameters (model/parameters.h).
  std::int32_t cellSize = ParameterOf(TParameterId::CellSize).defaultValue;
  std::int32_t agents =
      ParameterOf(TParameterId::AgentCount).defaultValue;  ///< 0 or less: no agents
  std::int32_t width = 404;                                ///< the panel, in pixels
  std::int32_t height = 404;
  std::int32_t steps = 1000;
  std::optional<std::uint32_t> seed;  ///< empty: a seed from the clock
  RunParams params;
  std::vector<TMarkSetting> marks;  ///< set in this order
};

}  // namespace trelvash::run
