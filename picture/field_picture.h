// The picture of the field: the two layers a window shows or a file receives, painted from
// a world at its observation points.
//
// The cell layer is opaque; each cell's square is repainted only when its mark differs from
// the mark it was last painted with, which the picture keeps per cell. The agent layer is
// white (see-through) but for the agents and is drawn anew at every observation. Both follow
// the cells' and agents' own Draw. Nothing here changes the world: a run with a picture
// attached has the same marks, agents and draws as one without.
#pragma once

#include <cstdint>
#include <optional>

#include "model/grid.h"
#include "model/world.h"
#include "platform/canvas.h"
#include "platform/extended.h"

namespace trelvash {

class TFieldPicture final : public TWorldObserver {
 public:
  /// The mark every cell's drawn mark is given before the first painting of a new field:
  /// anything but 1, so that every cell of the uniform field is painted once.
  static constexpr std::int32_t kUnpaintedMark = 100;

  std::optional<TCanvas> cellLayer;   ///< the cells, opaque; empty without a world
  std::optional<TCanvas> agentLayer;  ///< the agents; white is see-through
  TGrid<std::int32_t> drawnMarks;     ///< the mark each cell was last painted with

  /// The bytes the picture of a panel of width x height pixels and cols x rows cells takes:
  /// its two layers and the drawn mark of every cell.
  static TExtended Bytes(std::int64_t width, std::int64_t height, std::int64_t cols,
                           std::int64_t rows);

  bool Empty() const { return !cellLayer.has_value(); }
  std::int32_t Width() const { return cellLayer ? cellLayer->Width() : 0; }
  std::int32_t Height() const { return cellLayer ? cellLayer->Height() : 0; }

  /// Paints the cell (x, y) of `world` now if its mark changed since it was last painted,
  /// under `threshold`. Outside the grid, or without layers, nothing happens.
  void DrawCell(const TWorld& world, std::int32_t x, std::int32_t y, std::int32_t threshold);

  /// The colour the window shows at (x, y): the agent layer where it is not white, the cell
  /// layer below it otherwise. White outside the picture.
  TColor Pixel(std::int32_t x, std::int32_t y) const;
  /// Row y of the composed picture as Width() * 3 bytes of red, green, blue.
  void ComposeRow(std::int32_t y, std::uint8_t* rgb) const;

  /// Drops the layers and drawn marks.
  void Release();

  // --- TWorldObserver ----------------------------------------------------------------------
  /// Makes the layers for the world's panel and paints every cell of the new field.
  /// Throws EOutOfMemory when the layers do not fit; the picture is then empty.
  void FieldCreated(const TWorld& world) override;
  /// Draws the placed agents.
  void AgentsPlaced(const TWorld& world) override;
  /// Wipes the agent layer, repaints the changed cells under the step's visibility
  /// threshold, and draws every agent in list order.
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  void WorldReleased(const TWorld& world) override;
  /// An erased cell is repainted at once with threshold 0 (if its mark differs from the one
  /// it was last painted with); a painted one shows from the next drawing pass on.
  void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) override;

 private:
  void DrawAgents(const TWorld& world);
};

}  // namespace trelvash
