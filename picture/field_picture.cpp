#include "picture/field_picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "picture/compose.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

// Bytes one pixel costs: one word on each of the two layers.
constexpr TExtended kBytesPerPixel = 2 * sizeof(std::uint32_t);
// Bytes one cell costs: its drawn mark, its shade and whether its pixels are made; and the
// order of its painting where squares share pixels.
constexpr TExtended kBytesPerCell = sizeof(std::int32_t) + 2 * sizeof(std::uint8_t);
constexpr TExtended kBytesPerOrder = sizeof(std::uint64_t);

// The side of a cell's square (TCell::Draw): 2 * halfCell, or the one pixel of cell size 1.
std::int32_t SquareSide(std::int32_t cellSize) {
  const std::int32_t halfCell = HalfCell(cellSize);
  return halfCell > 0 ? 2 * halfCell : 1;
}

// The first index i in from..n-1 with a[i] != b[i], or n. Most of a settled field is
// unchanged from one step to the next, so whole blocks are compared first (the C library's
// memcmp does that in vector code) and only a block that differs is searched.
std::int32_t NextDifference(const std::int32_t* a, const std::int32_t* b, std::int32_t from,
                            std::int32_t n) {
  constexpr std::int32_t kBlock = 16;
  std::int32_t i = from;
  while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock * sizeof(std::int32_t)) == 0) {
    i += kBlock;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return n;
}

}  // namespace

TExtended TFieldPicture::Bytes(std::int64_t width, std::int64_t height, std::int64_t cols,
                                 std::int64_t rows, std::int32_t cellSize, std::int64_t agents) {
  const TExtended perCell =
      kBytesPerCell + (SquareSide(cellSize) > cellSize ? kBytesPerOrder : TExtended(0));
  return TExtended(width) * height * kBytesPerPixel + TExtended(cols) * rows * perCell +
         TExtended(std::max<std::int64_t>(agents, 0)) * TExtended(std::int64_t{sizeof(TAgent)});
}

void TFieldPicture::Release() {
  cellLayer_.reset();
  agentLayer_.reset();
  paint_.drawnMarks.Release();
  paint_.shades.Release();
  paint_.order.Release();
  paint_.paintings = 0;
  std::vector<TAgent>().swap(paint_.agents);
  unrendered_.Release();
  unrenderedCount_ = 0;
  renderAll_ = agentsUnrendered_ = wipeAgents_ = false;
}

void TFieldPicture::FieldCreated(const TWorld& world) {
  Release();
  CheckMemory(Bytes(world.panelWidth, world.panelHeight, world.cellsX, world.cellsY,
                    world.cellSize, 0),
              "the picture of a " + std::to_string(world.panelWidth) + " x " +
                  std::to_string(world.panelHeight) + " panel");
  // The squares as the cells draw themselves (TCell::Draw): centred on x * cellSize +
  // halfCell with side 2 * halfCell, so from x * cellSize on; or that centre pixel alone
  // where halfCell is 0, which is x * cellSize as well.
  pitch_ = world.cellSize;
  side_ = SquareSide(world.cellSize);
  try {
    cellLayer_.emplace(world.panelWidth, world.panelHeight);
    agentLayer_.emplace(world.panelWidth, world.panelHeight);
    paint_.drawnMarks.Assign(world.cellsX, world.cellsY, kUnpaintedMark);
    paint_.shades.Assign(world.cellsX, world.cellsY, TCell::kWhiteShade);
    if (side_ > pitch_) paint_.order.Assign(world.cellsX, world.cellsY, 0);
    unrendered_.Assign(world.cellsX, world.cellsY, 0);
  } catch (const std::bad_alloc&) {
    Release();
    throw EOutOfMemory("Out of memory: no room for the drawing layers");
  }
  // Every cell once, rows outer and columns inner, with visibility threshold 0.
  const std::int32_t* marks = world.cells.marks.Data();
  for (std::size_t i = 0; i < paint_.drawnMarks.Size(); ++i) {
    if (marks[i] != paint_.drawnMarks.Data()[i]) Paint(i, marks[i], 0);
  }
}

void TFieldPicture::AgentsPlaced(const TWorld& world) {
  if (Empty()) return;
  try {
    // Room for all of them at every step from now on: a step's drawing pass takes none.
    paint_.agents.reserve(paint_.agents.size() + world.agents.size());
  } catch (const std::bad_alloc&) {
    Release();
    throw EOutOfMemory("Out of memory: no room for the drawing of " +
                       std::to_string(world.agents.size()) + " agents");
  }
  // Drawn over what the layer shows.
  paint_.agents.insert(paint_.agents.end(), world.agents.begin(), world.agents.end());
  agentsUnrendered_ = true;
}

void TFieldPicture::Observe(const TWorld& world, const RunParams& params, std::int32_t) {
  if (Empty()) return;
  const std::int32_t threshold = params.visibilityThreshold;
  const std::int32_t cols = world.cellsX;
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    const std::int32_t* marks = world.cells.marks.Row(y);
    const std::int32_t* drawn = paint_.drawnMarks.Row(y);
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
    for (std::int32_t x = NextDifference(marks, drawn, 0, cols); x < cols;
         x = NextDifference(marks, drawn, x + 1, cols)) {
      Paint(row + static_cast<std::size_t>(x), marks[x], threshold);
    }
  }
  // The layer is wiped and the agents drawn where they stand now, before they move.
  paint_.agents.assign(world.agents.begin(), world.agents.end());
  agentsUnrendered_ = true;
  wipeAgents_ = true;
}

void TFieldPicture::WorldReleased(const TWorld&) {
  Release();
}

void TFieldPicture::MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y,
                                TMarkKind kind) {
  if (kind == TMarkKind::Erase) DrawCell(world, x, y, 0);
}

void TFieldPicture::DrawCell(const TWorld& world, std::int32_t x, std::int32_t y,
                             std::int32_t threshold) {
  if (Empty() || x < 0 || y < 0 || x >= paint_.drawnMarks.Cols() ||
      y >= paint_.drawnMarks.Rows() || x >= world.cellsX || y >= world.cellsY) {
    return;
  }
  const std::int32_t mark = world.cells.marks.At(x, y);
  if (mark == paint_.drawnMarks.At(x, y)) return;
  Paint(static_cast<std::size_t>(y) * static_cast<std::size_t>(paint_.drawnMarks.Cols()) +
            static_cast<std::size_t>(x),
        mark, threshold);
}

void TFieldPicture::Paint(std::size_t i, std::int32_t mark, std::int32_t threshold) {
  paint_.drawnMarks.Data()[i] = mark;
  paint_.shades.Data()[i] = TCell::MarkShade(mark, threshold);
  ++paint_.paintings;
  if (!paint_.order.Empty()) paint_.order.Data()[i] = paint_.paintings;
  std::uint8_t& unrendered = unrendered_.Data()[i];
  unrenderedCount_ += unrendered ^ 1u;
  unrendered = 1;
}

TFieldPicture::TPaintState& TFieldPicture::RestorePaintState() {
  renderAll_ = true;
  agentsUnrendered_ = true;
  wipeAgents_ = true;
  return paint_;
}

const TCanvas& TFieldPicture::CellLayer() const {
  Sync();
  return *cellLayer_;
}

TCanvas& TFieldPicture::CellLayer() {
  Sync();
  return *cellLayer_;
}

const TCanvas& TFieldPicture::AgentLayer() const {
  Sync();
  return *agentLayer_;
}

TCanvas& TFieldPicture::AgentLayer() {
  Sync();
  return *agentLayer_;
}

TColor TFieldPicture::Pixel(std::int32_t x, std::int32_t y) const {
  if (Empty()) return clWhite;
  Sync();
  const TColor above = agentLayer_->Pixel(x, y);
  return above != clWhite ? above : cellLayer_->Pixel(x, y);
}

void TFieldPicture::ComposeRow(std::int32_t y, std::uint8_t* rgb) const {
  if (Empty()) return;
  Sync();
  trelvash::ComposeRow(*cellLayer_, *agentLayer_, y, rgb);
}

void TFieldPicture::Sync() const {
  if (Empty()) return;
  const std::int32_t cols = unrendered_.Cols();
  const std::int32_t rows = unrendered_.Rows();
  if (renderAll_) {
    cellLayer_->Fill(clWhite);
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < cols; ++x) RenderCell(x, y);
    }
    std::memset(unrendered_.Data(), 0, unrendered_.Size());
    unrenderedCount_ = 0;
    renderAll_ = false;
  } else if (unrenderedCount_ > 0) {
    for (std::int32_t y = 0; y < rows && unrenderedCount_ > 0; ++y) {
      std::uint8_t* row = unrendered_.Row(y);
      const auto* end = row + cols;
      for (auto* at = static_cast<std::uint8_t*>(std::memchr(row, 1, cols)); at != nullptr;
           at = static_cast<std::uint8_t*>(std::memchr(at + 1, 1, end - at - 1))) {
        *at = 0;
        --unrenderedCount_;
        RenderCell(static_cast<std::int32_t>(at - row), y);
      }
    }
  }
  if (agentsUnrendered_) {
    if (wipeAgents_) {
      // As a white rectangle over the whole layer would, pens included.
      agentLayer_->Brush.Color = clWhite;
      agentLayer_->Pen.Color = clWhite;
      agentLayer_->Rectangle(0, 0, agentLayer_->Width(), agentLayer_->Height());
    }
    for (const TAgent& agent : paint_.agents) agent.Draw(*agentLayer_);
    agentsUnrendered_ = false;
    wipeAgents_ = false;
  }
}

void TFieldPicture::RenderCell(std::int32_t x, std::int32_t y) const {
  TCanvas& layer = *cellLayer_;
  const TColor color = TCell::ShadeColor(paint_.shades.At(x, y));
  const std::int32_t left = x * pitch_;
  const std::int32_t top = y * pitch_;
  layer.Pen.Color = color;
  layer.Brush.Color = color;
  layer.Rectangle(left, top, left + side_, top + side_);
  const std::int32_t shared = side_ - pitch_;
  if (shared <= 0) return;
  // The bands along the square's edges that neighbouring squares cover too: each of their
  // pixels shows the square painted last.
  for (std::int32_t py = top; py < top + side_; ++py) {
    const bool band = py < top + shared || py >= top + pitch_;
    for (std::int32_t px = left; px < left + side_; ++px) {
      if (band || px < left + shared || px >= left + pitch_) {
        layer.SetPixel(px, py, SquaresColor(px, py));
      }
    }
  }
}

TColor TFieldPicture::SquaresColor(std::int32_t px, std::int32_t py) const {
  // The columns (rows) of the squares that hold a pixel coordinate p: c with
  // c * pitch_ <= p < c * pitch_ + side_.
  const auto holding = [this](std::int32_t p, std::int32_t cells, std::int32_t* out) {
    std::int32_t n = 0;
    if (p < 0) return n;
    for (std::int32_t c = p / pitch_; c >= 0 && c * pitch_ + side_ > p;
         --c) {
      if (c < cells && n < 2) out[n++] = c;
    }
    return n;
  };
  std::int32_t xs[2], ys[2];
  const std::int32_t nx = holding(px, paint_.shades.Cols(), xs);
  const std::int32_t ny = holding(py, paint_.shades.Rows(), ys);
  TColor color = clWhite;
  std::uint64_t latest = 0;
  for (std::int32_t i = 0; i < nx; ++i) {
    for (std::int32_t j = 0; j < ny; ++j) {
      const std::uint64_t order = paint_.order.At(xs[i], ys[j]);
      if (order >= latest) {
        latest = order;
        color = TCell::ShadeColor(paint_.shades.At(xs[i], ys[j]));
      }
    }
  }
  return color;
}

}  // namespace trelvash
