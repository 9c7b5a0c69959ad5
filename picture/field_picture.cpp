#include "picture/field_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "picture/compose.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

// Bytes one pixel costs: one word on each of the two layers.
constexpr TExtended kBytesPerPixel = 2 * sizeof(std::uint32_t);
// Bytes one cell costs: its drawn mark, its shade and (a bit, rounded up) whether its pixels
// are made; where squares share pixels, the order of its painting and two places among those
// painted since.
constexpr TExtended kBytesPerCell = sizeof(std::int32_t) + 2 * sizeof(std::uint8_t);
constexpr TExtended kBytesPerOrder = sizeof(std::uint64_t) + 2 * sizeof(std::uint64_t);

// The side of a cell's square (TCell::Draw): 2 * halfCell, or the one pixel of cell size 1.
std::int32_t SquareSide(std::int32_t cellSize) {
  const std::int32_t halfCell = HalfCell(cellSize);
  return halfCell > 0 ? 2 * halfCell : 1;
}

constexpr std::uint32_t kOpaque = 0xFF000000u;  // as the canvas stores its words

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

// A painted cell as paintedCells_ lists it: its row in the high word, its column in the low.
std::uint64_t Listed(std::int32_t x, std::int32_t y) {
  return (std::uint64_t{static_cast<std::uint32_t>(y)} << 32) | static_cast<std::uint32_t>(x);
}
std::int32_t ListedX(std::uint64_t cell) {
  return static_cast<std::int32_t>(cell & 0xFFFFFFFFu);
}
std::int32_t ListedY(std::uint64_t cell) {
  return static_cast<std::int32_t>(cell >> 32);
}

// Whether cell (x, y)'s pixels are left to make: bit BitOf(x) of WordOf(bits, x, y).
constexpr std::int32_t kBitsPerWord = 64;
std::uint64_t& WordOf(TGrid<std::uint64_t>& bits, std::int32_t x, std::int32_t y) {
  return bits.At(x / kBitsPerWord, y);
}
std::uint64_t BitOf(std::int32_t x) {
  return std::uint64_t{1} << (x % kBitsPerWord);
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
  std::vector<std::uint64_t>().swap(paintedCells_);
  renderAll_ = wipeCells_ = agentsUnrendered_ = wipeAgents_ = looked_ = false;
}

void TFieldPicture::FieldCreated(const TWorld& world) {
  Release();
  CheckMemory(
      Bytes(world.panelWidth, world.panelHeight, world.cellsX, world.cellsY, world.cellSize, 0),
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
    unrendered_.Assign((world.cellsX + kBitsPerWord - 1) / kBitsPerWord, world.cellsY, 0);
  } catch (const std::bad_alloc&) {
    Release();
    throw EOutOfMemory("Out of memory: no room for the drawing layers");
  }
  // Every cell once, rows outer and columns inner, with visibility threshold 0; the first
  // look makes the whole layer, white as it is.
  renderAll_ = true;
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) DrawCell(world, x, y, 0);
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
  // Looked at since the last step, with nothing left to make: looked at after every step, as
  // a window does at its slow paces. The pixels are then made as the paintings go, which
  // spares the record of what is left to make.
  const bool atOnce = looked_ && Rendered();
  looked_ = false;
  const std::int32_t threshold = params.visibilityThreshold;
  const std::int32_t cols = world.cellsX;
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    const std::int32_t* marks = world.cells.marks.Row(y);
    const std::int32_t* drawn = paint_.drawnMarks.Row(y);
    for (std::int32_t x = NextDifference(marks, drawn, 0, cols); x < cols;
         x = NextDifference(marks, drawn, x + 1, cols)) {
      Record(x, y, marks[x], threshold);
      if (atOnce) {
        RenderCell(x, y);
      } else {
        LeaveUnrendered(x, y);
      }
    }
  }
  // The layer is wiped and the agents drawn where they stand now, before they move.
  paint_.agents.assign(world.agents.begin(), world.agents.end());
  agentsUnrendered_ = true;
  wipeAgents_ = true;
  if (atOnce) RenderAgents();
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
  if (Empty() || x < 0 || y < 0 || x >= paint_.drawnMarks.Cols() || y >= paint_.drawnMarks.Rows() ||
      x >= world.cellsX || y >= world.cellsY) {
    return;
  }
  const std::int32_t mark = world.cells.marks.At(x, y);
  if (mark == paint_.drawnMarks.At(x, y)) return;
  Record(x, y, mark, threshold);
  LeaveUnrendered(x, y);
}

void TFieldPicture::Record(std::int32_t x, std::int32_t y, std::int32_t mark,
                           std::int32_t threshold) {
  paint_.drawnMarks.At(x, y) = mark;
  paint_.shades.At(x, y) = TCell::MarkShade(mark, threshold);
  ++paint_.paintings;
  if (!paint_.order.Empty()) paint_.order.At(x, y) = paint_.paintings;
}

bool TFieldPicture::Rendered() const {
  return !renderAll_ && unrenderedCount_ == 0 && paintedCells_.empty() && !agentsUnrendered_;
}

void TFieldPicture::LeaveUnrendered(std::int32_t x, std::int32_t y) {
  if (renderAll_) return;
  std::uint64_t& word = WordOf(unrendered_, x, y);
  const std::uint64_t bit = BitOf(x);
  if (paint_.order.Empty()) {
    // Squares apart: which was painted last does not matter, nor how often.
    if ((word & bit) == 0) {
      word |= bit;
      ++unrenderedCount_;
    }
    return;
  }
  if (paintedCells_.size() >= 2 * paint_.shades.Size()) DropOlderPaintings();
  word |= bit;
  paintedCells_.push_back(Listed(x, y));
}

bool TFieldPicture::TakeUnrendered(std::int32_t x, std::int32_t y) const {
  std::uint64_t& word = WordOf(unrendered_, x, y);
  const std::uint64_t bit = BitOf(x);
  const bool was = (word & bit) != 0;
  word &= ~bit;
  return was;
}

void TFieldPicture::DropOlderPaintings() const {
  // From the latest back, each cell the first time it is met (its bit still set), then in
  // their order again, with their bits set again.
  std::size_t kept = paintedCells_.size();
  for (std::size_t i = paintedCells_.size(); i-- > 0;) {
    const std::uint64_t cell = paintedCells_[i];
    if (TakeUnrendered(ListedX(cell), ListedY(cell))) paintedCells_[--kept] = cell;
  }
  paintedCells_.erase(paintedCells_.begin(),
                      paintedCells_.begin() + static_cast<std::ptrdiff_t>(kept));
  for (const std::uint64_t cell : paintedCells_) {
    WordOf(unrendered_, ListedX(cell), ListedY(cell)) |= BitOf(ListedX(cell));
  }
}

TFieldPicture::TPaintState& TFieldPicture::RestorePaintState() {
  renderAll_ = wipeCells_ = true;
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
  const std::int32_t cols = paint_.shades.Cols();
  const std::int32_t rows = paint_.shades.Rows();
  if (renderAll_) {
    // Every square in the order of its latest painting; where squares do not share pixels
    // that order does not matter.
    if (wipeCells_) cellLayer_->Fill(clWhite);
    if (paint_.order.Empty()) {
      for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < cols; ++x) RenderCell(x, y);
      }
    } else {
      std::vector<std::uint64_t> cells;
      cells.reserve(paint_.shades.Size());
      for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < cols; ++x) cells.push_back(Listed(x, y));
      }
      const auto order = [this](std::uint64_t cell) {
        return paint_.order.At(ListedX(cell), ListedY(cell));
      };
      std::sort(cells.begin(), cells.end(),
                [&](std::uint64_t a, std::uint64_t b) { return order(a) < order(b); });
      for (const std::uint64_t cell : cells) RenderCell(ListedX(cell), ListedY(cell));
    }
    std::fill_n(unrendered_.Data(), unrendered_.Size(), 0);
    unrenderedCount_ = 0;
    paintedCells_.clear();
    renderAll_ = wipeCells_ = false;
  } else if (!paintedCells_.empty()) {
    // In the order of their latest paintings.
    DropOlderPaintings();
    for (const std::uint64_t cell : paintedCells_) {
      TakeUnrendered(ListedX(cell), ListedY(cell));
      RenderCell(ListedX(cell), ListedY(cell));
    }
    paintedCells_.clear();
  } else if (unrenderedCount_ > 0) {
    // In any order: row by row, a word of bits at a time.
    for (std::int32_t y = 0; y < rows && unrenderedCount_ > 0; ++y) {
      std::uint64_t* words = unrendered_.Row(y);
      for (std::int32_t w = 0; w < unrendered_.Cols(); ++w) {
        for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
          RenderCell(w * kBitsPerWord + std::countr_zero(bits), y);
          --unrenderedCount_;
        }
        words[w] = 0;
      }
    }
  }
  RenderAgents();
  looked_ = true;
}

void TFieldPicture::RenderAgents() const {
  if (!agentsUnrendered_) return;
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

void TFieldPicture::RenderCell(std::int32_t x, std::int32_t y) const {
  TCanvas& layer = *cellLayer_;
  const std::int32_t left = x * pitch_;
  const std::int32_t top = y * pitch_;
  const std::int32_t x1 = std::max(left, 0);
  const std::int32_t x2 = std::min(left + side_, layer.Width());
  const std::int32_t y1 = std::max(top, 0);
  const std::int32_t y2 = std::min(top + side_, layer.Height());
  if (x2 <= x1 || y2 <= y1) return;
  // As the square's rectangle in pen and brush of its colour fills it.
  const std::uint32_t word = kOpaque | TCell::ShadeColor(paint_.shades.At(x, y));
  const auto width = static_cast<std::size_t>(layer.Width());
  std::uint32_t* row = layer.WritableBits() + static_cast<std::size_t>(y1) * width;
  for (std::int32_t py = y1; py < y2; ++py, row += width) std::fill(row + x1, row + x2, word);
  layer.Touched(TRect{x1, y1, x2, y2});
}

}  // namespace trelvash
