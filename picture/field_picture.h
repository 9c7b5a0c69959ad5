// The picture of the field: the two layers a window shows or a file receives, painted from
// a world at its observation points.
//
// The cell layer is opaque; each cell's square is repainted only when its mark differs from
// the mark it was last painted with, which the picture keeps per cell. The agent layer is
// white (see-through) but for the agents and is drawn anew at every observation. Both follow
// the cells' and agents' own Draw. Nothing here changes the world: a run with a picture
// attached has the same marks, agents and draws as one without.
//
// Painting is kept apart from its pixels. A painting records what it paints: the cell's
// drawn mark, its shade and, where squares share pixels, the painting's place in the order
// of all paintings; for the agent layer the agents as they stood. The pixels are made from
// that record only when someone looks at a layer (CellLayer, AgentLayer, Pixel, ComposeRow),
// and then only the squares painted since the last look, in the order of their latest
// paintings. So a run of many steps between two looks pays for its pixels once, not at
// every step, and the layers a look finds are those that painting every square and every
// agent at once would have left: where two squares share pixels (cell sizes 3 and 7), the
// one painted last shows. A picture looked at after every step (a window at its slow paces)
// makes the next step's pixels as it paints.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/agenten.h"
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

  /// What the layers are made from: the whole state of the picture but its pixels.
  struct TPaintState {
    TGrid<std::int32_t> drawnMarks;  ///< the mark each cell was last painted with
    TGrid<std::uint8_t> shades;      ///< the shade each cell was last painted in (TCell::MarkShade)
    /// Where each cell's last painting stands among all paintings (1 the first): kept only
    /// where squares share pixels, empty elsewhere.
    TGrid<std::uint64_t> order;
    std::uint64_t paintings = 0;  ///< paintings so far
    std::vector<TAgent> agents;   ///< the agents the agent layer shows, in drawing order
  };

  /// The bytes the picture of a panel of width x height pixels, cols x rows cells of
  /// `cellSize` pixels and `agents` agents takes: its two layers, what it keeps of every cell
  /// and the agents its agent layer shows.
  static TExtended Bytes(std::int64_t width, std::int64_t height, std::int64_t cols,
                         std::int64_t rows, std::int32_t cellSize, std::int64_t agents);

  bool Empty() const { return !cellLayer_.has_value(); }
  std::int32_t Width() const { return cellLayer_ ? cellLayer_->Width() : 0; }
  std::int32_t Height() const { return cellLayer_ ? cellLayer_->Height() : 0; }

  /// The layers, their pixels made from every painting so far. The picture must not be
  /// empty. A reference shows the layer as it stood when it was asked for: ask again after
  /// a step, a setup or a mark. The cells' layer is opaque, the agents' white see-through.
  const TCanvas& CellLayer() const;
  TCanvas& CellLayer();
  const TCanvas& AgentLayer() const;
  TCanvas& AgentLayer();

  /// The mark each cell was last painted with.
  const TGrid<std::int32_t>& DrawnMarks() const { return paint_.drawnMarks; }

  /// Paints the cell (x, y) of `world` now if its mark changed since it was last painted,
  /// under `threshold`. Outside the grid, or without layers, nothing happens.
  void DrawCell(const TWorld& world, std::int32_t x, std::int32_t y, std::int32_t threshold);

  /// The colour the window shows at (x, y): the agent layer where it is not white, the cell
  /// layer below it otherwise. White outside the picture.
  TColor Pixel(std::int32_t x, std::int32_t y) const;
  /// Row y of the composed picture as Width() * 3 bytes of red, green, blue.
  void ComposeRow(std::int32_t y, std::uint8_t* rgb) const;

  /// What the picture is made from, for a checkpoint.
  const TPaintState& PaintState() const { return paint_; }
  /// The state to put back in whole, from a checkpoint of the same setup (grids of the same
  /// shape): the layers are made anew from it at the next look.
  TPaintState& RestorePaintState();

  /// Drops the layers and what was painted.
  void Release();

  // --- TWorldObserver ----------------------------------------------------------------------
  /// Makes the layers for the world's panel and paints every cell of the new field.
  /// Throws EOutOfMemory when the layers do not fit; the picture is then empty.
  void FieldCreated(const TWorld& world) override;
  /// Draws the placed agents. Throws EOutOfMemory when there is no room to keep them; the
  /// picture is then empty.
  void AgentsPlaced(const TWorld& world) override;
  /// Wipes the agent layer, repaints the changed cells under the step's visibility
  /// threshold, and draws every agent in list order.
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  void WorldReleased(const TWorld& world) override;
  /// An erased cell is repainted at once with threshold 0 (if its mark differs from the one
  /// it was last painted with); a painted one shows from the next drawing pass on.
  void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) override;

 private:
  /// Records the painting of cell (x, y) with `mark` under `threshold`.
  void Record(std::int32_t x, std::int32_t y, std::int32_t mark, std::int32_t threshold);
  /// Leaves the pixels of cell (x, y), just painted, to be made at the next look.
  void LeaveUnrendered(std::int32_t x, std::int32_t y);
  /// True when every painting's pixels are made.
  bool Rendered() const;
  /// Brings the layers' pixels up to date with the paintings.
  void Sync() const;
  /// Makes the agent layer, if it is not made.
  void RenderAgents() const;
  /// Fills the square of cell (x, y) with its colour.
  void RenderCell(std::int32_t x, std::int32_t y) const;
  /// Clears cell (x, y)'s unrendered bit; whether it was set.
  bool TakeUnrendered(std::int32_t x, std::int32_t y) const;
  /// Keeps of paintedCells_ only the latest painting of each cell, in their order.
  void DropOlderPaintings() const;

  TPaintState paint_;
  // The square of cell (x, y) covers the pixels from (x * pitch_, y * pitch_) on, side_ of
  // them each way: 2 * Round(pitch_ / 2), so at most one more than pitch_, and then one
  // column and one row are shared with the next cell's square.
  std::int32_t pitch_ = 0;
  std::int32_t side_ = 0;

  // The pixels and what they still lack: made when someone looks.
  mutable std::optional<TCanvas> cellLayer_;
  mutable std::optional<TCanvas> agentLayer_;
  /// A bit for each cell painted since its pixels were made (bit x % 64 of word x / 64 of
  /// row y), and how many are set.
  mutable TGrid<std::uint64_t> unrendered_;
  mutable std::size_t unrenderedCount_ = 0;
  /// Where squares share pixels, those cells in the order they were painted, once for each
  /// painting (the latest counts), as their row and column; kept to at most twice the cells,
  /// past that the older paintings of a cell are dropped. Elsewhere the order does not matter
  /// and only the bits are kept.
  mutable std::vector<std::uint64_t> paintedCells_;
  mutable bool renderAll_ = false;  ///< every square is to be made anew
  mutable bool wipeCells_ = false;  ///< the cell layer is made white first
  mutable bool agentsUnrendered_ = false;
  mutable bool wipeAgents_ = false;  ///< the agent layer is wiped before they are drawn
  mutable bool looked_ = false;      ///< looked at since the latest observation
};

}  // namespace trelvash
