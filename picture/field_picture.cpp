#include "picture/field_picture.h"

#include <cstring>
#include <new>
#include <string>

#include "picture/compose.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

// Bytes one pixel costs: one word on each of the two layers.
constexpr TExtended kBytesPerPixel = 2 * sizeof(std::uint32_t);
// Bytes one cell costs: its drawn mark.
constexpr TExtended kBytesPerCell = sizeof(std::int32_t);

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
                                 std::int64_t rows) {
  return TExtended(width) * height * kBytesPerPixel +
         TExtended(cols) * rows * kBytesPerCell;
}

void TFieldPicture::Release() {
  cellLayer.reset();
  agentLayer.reset();
  drawnMarks.Release();
}

void TFieldPicture::FieldCreated(const TWorld& world) {
  Release();
  CheckMemory(Bytes(world.panelWidth, world.panelHeight, world.cellsX, world.cellsY),
              "the picture of a " + std::to_string(world.panelWidth) + " x " +
                  std::to_string(world.panelHeight) + " panel");
  try {
    cellLayer.emplace(world.panelWidth, world.panelHeight);
    agentLayer.emplace(world.panelWidth, world.panelHeight);
    drawnMarks.Assign(world.cellsX, world.cellsY, kUnpaintedMark);
  } catch (const std::bad_alloc&) {
    Release();
    throw EOutOfMemory("Out of memory: no room for the drawing layers");
  }
  // Every cell once, rows outer and columns inner, with visibility threshold 0.
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      world.cells[x][y].Draw(*cellLayer, 0, drawnMarks.At(x, y));
    }
  }
}

void TFieldPicture::AgentsPlaced(const TWorld& world) {
  DrawAgents(world);
}

void TFieldPicture::Observe(const TWorld& world, const RunParams& params, std::int32_t) {
  if (Empty()) return;
  agentLayer->Brush.Color = clWhite;
  agentLayer->Pen.Color = clWhite;
  agentLayer->Rectangle(0, 0, agentLayer->Width(), agentLayer->Height());
  const std::int32_t threshold = params.visibilityThreshold;
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    const std::int32_t* marks = world.cells.marks.Row(y);
    std::int32_t* drawn = drawnMarks.Row(y);
    for (std::int32_t x = NextDifference(marks, drawn, 0, world.cellsX); x < world.cellsX;
         x = NextDifference(marks, drawn, x + 1, world.cellsX)) {
      world.cells.At(x, y).Draw(*cellLayer, threshold, drawn[x]);
    }
  }
  DrawAgents(world);
}

void TFieldPicture::WorldReleased(const TWorld&) {
  Release();
}

void TFieldPicture::MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y,
                                TMarkKind kind) {
  if (kind == TMarkKind::Erase) DrawCell(world, x, y, 0);
}

void TFieldPicture::DrawAgents(const TWorld& world) {
  if (Empty()) return;
  for (const TAgent& agent : world.agents) agent.Draw(*agentLayer);
}

void TFieldPicture::DrawCell(const TWorld& world, std::int32_t x, std::int32_t y,
                             std::int32_t threshold) {
  if (Empty() || x < 0 || y < 0 || x >= drawnMarks.Cols() || y >= drawnMarks.Rows() ||
      x >= world.cellsX || y >= world.cellsY) {
    return;
  }
  world.cells.At(x, y).Draw(*cellLayer, threshold, drawnMarks.At(x, y));
}

TColor TFieldPicture::Pixel(std::int32_t x, std::int32_t y) const {
  if (Empty()) return clWhite;
  const TColor above = agentLayer->Pixel(x, y);
  return above != clWhite ? above : cellLayer->Pixel(x, y);
}

void TFieldPicture::ComposeRow(std::int32_t y, std::uint8_t* rgb) const {
  if (Empty()) return;
  trelvash::ComposeRow(*cellLayer, *agentLayer, y, rgb);
}

}  // namespace trelvash
