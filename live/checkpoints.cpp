/*
 * Packs the state of a world and its picture into checkpoints, keeps these sorted by step within a
 * bound of bytes, and puts them back. Take packs and inserts one, then Thin drops others until the
 * total fits; AtOrBefore finds the one to hand to Restore. The packing turns each grid into words
 * in which neighbours tend to repeat, and PackWords shortens the runs. Sizes are not stored, so
 * unpacking takes them from the grids it fills, which must have the geometry of the packing.
 */
#include "live/checkpoints.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace trelvash::live {

namespace {

// The top bit of a head word tells a run from literals; the other 31 bits are the count, which is
// why a count stops at kMaxCount.
constexpr std::uint32_t kRunBit = 0x80000000u;
constexpr std::size_t kMaxCount = 0x7FFFFFFFu;
// A run costs two words, its head and its value, so two equal words would gain nothing as a run of
// their own.
constexpr std::size_t kShortestRun = 3;

}  // namespace

std::vector<std::uint32_t> PackWords(const std::uint32_t* words, std::size_t count,
                                     std::size_t distance) {
  // The differences are taken from the untouched input, not from earlier differences, so
  // UnpackWords can undo them from front to back.
  const auto word = [&](std::size_t i) {
    return distance > 0 && i >= distance ? words[i] ^ words[i - distance] : words[i];
  };
  std::vector<std::uint32_t> packed;
  // An index, not a pointer, because push_back may move the packed words. For 5 5 5 7 8 the result
  // is 0x80000003, 5, 2, 7, 8: a run of three, then two literals under one head.
  std::size_t literalsAt = 0;  // where the count of the open literals stands
  std::size_t literals = 0;
  std::size_t i = 0;
  while (i < count) {
    const std::uint32_t w = word(i);
    std::size_t run = 1;
    while (i + run < count && run < kMaxCount && word(i + run) == w) ++run;
    if (run >= kShortestRun) {
      // Closes the open literals: the next one must start a new head, since its words would no
      // longer follow the old head directly.
      literals = 0;
      packed.push_back(kRunBit | static_cast<std::uint32_t>(run));
      packed.push_back(w);
      i += run;
      continue;
    }
    for (std::size_t k = 0; k < run; ++k) {
      // A run of one or two joins the open literals. The head is pushed as 0 and rewritten after
      // each literal, so it is right whenever the loop ends.
      if (literals == 0 || literals == kMaxCount) {
        literalsAt = packed.size();
        packed.push_back(0);
        literals = 0;
      }
      packed.push_back(w);
      packed[literalsAt] = static_cast<std::uint32_t>(++literals);
    }
    i += run;
  }
  packed.shrink_to_fit();
  return packed;
}

// The counts are checked before anything is copied, so damaged input cannot write past `count`
// words or read past the packed ones. When it throws, the words before the damage have already
// been written.
void UnpackWords(const std::vector<std::uint32_t>& packed, std::uint32_t* words, std::size_t count,
                 std::size_t distance) {
  std::size_t out = 0;
  std::size_t in = 0;
  const auto damaged = [] { return std::runtime_error("a packed checkpoint is damaged"); };
  while (in < packed.size()) {
    const std::uint32_t head = packed[in++];
    const std::size_t n = head & ~kRunBit;
    // out never exceeds count, so the subtraction cannot wrap.
    if (n > count - out) throw damaged();
    if ((head & kRunBit) != 0) {
      if (in >= packed.size()) throw damaged();
      std::fill(words + out, words + out + n, packed[in++]);
    } else {
      if (n > packed.size() - in) throw damaged();
      std::copy(packed.begin() + static_cast<std::ptrdiff_t>(in),
                packed.begin() + static_cast<std::ptrdiff_t>(in + n), words + out);
      in += n;
    }
    out += n;
  }
  if (out != count) throw damaged();
  if (distance > 0) {
    // Must go upwards: the word `distance` before has to be the restored one, not its difference.
    for (std::size_t i = distance; i < count; ++i) words[i] ^= words[i - distance];
  }
}

// Counts capacities, not sizes, as that is what the vectors hold in memory. The sum in bytes_
// relies on a kept checkpoint giving the same number when it is dropped as when it was added.
std::size_t TCheckpoint::Bytes() const {
  const auto words = [](const std::vector<std::uint32_t>& v) {
    return v.capacity() * sizeof(std::uint32_t);
  };
  return sizeof(TCheckpoint) + words(marks) + words(nbSums) +
         (agents.capacity() + shownAgents.capacity()) * sizeof(TAgent) + words(drawnMarks) +
         words(shades) + words(order);
}

void TCheckpoints::Configure(std::size_t maxBytes, std::int64_t interval) {
  if (interval < 1) {
    throw std::invalid_argument(
        "checkpoints are taken every step at most: an interval of at "
        "least 1 is needed");
  }
  maxBytes_ = maxBytes;
  firstInterval_ = interval;
  Clear();
}

void TCheckpoints::Clear() {
  kept_.clear();
  kept_.shrink_to_fit();
  bytes_ = 0;
  interval_ = firstInterval_;
  tooLarge_ = false;
}

// Asks by the first interval even after interval_ has doubled, so that the latest few stay close
// together; Thin removes them once they are no longer recent.
bool TCheckpoints::Due(std::int64_t step) const {
  if (tooLarge_ || step <= 0 || step % firstInterval_ != 0) return false;
  const TCheckpoint* before = AtOrBefore(step);
  return before == nullptr || before->step != step;
}

namespace {

constexpr std::size_t kWordsPerSum = 3;

std::vector<std::uint32_t> PackSums(const TGrid<TExtended>& sums) {
  std::vector<std::uint32_t> words;
  words.reserve(sums.Size() * kWordsPerSum);
  for (std::size_t i = 0; i < sums.Size(); ++i) {
    const TExtended sum = sums.Data()[i];
    words.push_back(static_cast<std::uint32_t>(sum.Significand()));
    words.push_back(static_cast<std::uint32_t>(sum.Significand() >> 32));
    words.push_back(sum.SignExponent());
  }
  // With a distance of three words each sum is compared with the one before it, part by part:
  // equal neighbours become 0 0 0, which joins into long runs.
  return PackWords(words.data(), words.size(), kWordsPerSum);
}

void UnpackSums(const std::vector<std::uint32_t>& packed, TGrid<TExtended>& sums) {
  std::vector<std::uint32_t> words(sums.Size() * kWordsPerSum);
  UnpackWords(packed, words.data(), words.size(), kWordsPerSum);
  for (std::size_t i = 0; i < sums.Size(); ++i) {
    const std::uint32_t* w = &words[i * kWordsPerSum];
    sums.Data()[i] =
        TExtended::FromBits(w[0] | (std::uint64_t{w[1]} << 32), static_cast<std::uint16_t>(w[2]));
  }
}

// Reading a signed integer through its unsigned counterpart is allowed by the language's aliasing
// rules, so the marks need no copy.
const std::uint32_t* Words(const std::int32_t* data) {
  return reinterpret_cast<const std::uint32_t*>(data);
}

// The shades of the cells, a word each, every row as its difference from the row above.
std::vector<std::uint32_t> PackShades(const TGrid<std::uint8_t>& shades) {
  const std::vector<std::uint32_t> words(shades.Data(), shades.Data() + shades.Size());
  return PackWords(words.data(), words.size(), static_cast<std::size_t>(shades.Cols()));
}

void UnpackShades(const std::vector<std::uint32_t>& packed, TGrid<std::uint8_t>& shades) {
  std::vector<std::uint32_t> words(shades.Size());
  UnpackWords(packed, words.data(), words.size(), static_cast<std::size_t>(shades.Cols()));
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Checked on the whole word, before the cast to a byte would cut a larger value down to one
    // that looks valid.
    if (words[i] > TCell::kWhiteShade) throw std::runtime_error("a packed checkpoint is damaged");
    shades.Data()[i] = static_cast<std::uint8_t>(words[i]);
  }
}

// The orders of the paintings, cell by cell, as the steps from each to the next (wrapping):
// a pass paints the changed cells of a row one after the other, so the steps are mostly 1,
// and the low and high words go in planes of their own, so that equal steps make runs.
std::vector<std::uint32_t> PackOrder(const TGrid<std::uint64_t>& order) {
  const std::size_t n = order.Size();
  std::vector<std::uint32_t> words(2 * n);
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so a step backwards wraps and the sum in UnpackOrder wraps back. Orders 7 8 9 3
    // give the steps 7, 1, 1 and 2^64 - 6; the high words are then 0 0 0 and 0xFFFFFFFF.
    const std::uint64_t step = order.Data()[i] - before;
    before = order.Data()[i];
    words[i] = static_cast<std::uint32_t>(step);
    words[n + i] = static_cast<std::uint32_t>(step >> 32);
  }
  return PackWords(words.data(), words.size());
}

void UnpackOrder(const std::vector<std::uint32_t>& packed, TGrid<std::uint64_t>& order) {
  const std::size_t n = order.Size();
  std::vector<std::uint32_t> words(2 * n);
  UnpackWords(packed, words.data(), words.size());
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < n; ++i) {
    before += words[i] | (std::uint64_t{words[n + i]} << 32);
    order.Data()[i] = before;
  }
}

}  // namespace

// Builds the checkpoint completely before touching kept_, so running out of memory leaves those
// kept and their byte count as they were.
void TCheckpoints::Take(std::int64_t step, const TWorld& world, const TFieldPicture& picture) {
  TCheckpoint shot;
  try {
    shot.step = step;
    shot.stepCount = world.stepCount;
    shot.placementSeed = world.placementSeed;
    shot.marks = PackWords(Words(world.cells.marks.Data()), world.cells.marks.Size());
    shot.nbSums = PackSums(world.nbSums);
    shot.agents = world.agents;
    shot.random = world.random;
    shot.hasPicture = !picture.Empty();
    if (shot.hasPicture) {
      const TFieldPicture::TPaintState& paint = picture.PaintState();
      shot.drawnMarks = PackWords(Words(paint.drawnMarks.Data()), paint.drawnMarks.Size());
      shot.shades = PackShades(paint.shades);
      shot.order = PackOrder(paint.order);
      shot.paintings = paint.paintings;
      shot.shownAgents = paint.agents;
    }
  } catch (const std::bad_alloc&) {
    return;  // going back replays from further back
  }
  const std::size_t size = shot.Bytes();
  // One that is too large alone stops further ones: Due answers no until Clear resets the flag.
  if (size > maxBytes_) {
    tooLarge_ = true;
    return;
  }
  const auto at = std::lower_bound(kept_.begin(), kept_.end(), step,
                                   [](const TCheckpoint& c, std::int64_t s) { return c.step < s; });
  // The step has its checkpoint already; a second would break the strict order by step that the
  // searches use.
  if (at != kept_.end() && at->step == step) return;
  try {
    kept_.insert(at, std::move(shot));
  } catch (const std::bad_alloc&) {
    return;
  }
  bytes_ += size;
  // The latest few take at most a quarter of the bound.
  recent_ = std::min<std::int64_t>(kRecent, static_cast<std::int64_t>(maxBytes_ / 4 / size));
  // Thin needs recent_ from the size just measured. With a bound of 64 MiB and a checkpoint of 4
  // MiB, a quarter is 16 MiB, so 4 are recent; above 16 MiB the count is 0 and only the interval
  // decides.
  Thin(step);
}

void TCheckpoints::Thin(std::int64_t latest) {
  // The latest few at the first interval stay, so that a step back from where the run
  // stands is short; the others keep to the interval, doubled as often as the bound needs.
  const auto recent = [&](const TCheckpoint& c) {
    // With a first interval of 256, recent_ at 8 and the latest step 4096, this holds for the
    // steps 2304 to 4096, eight checkpoints.
    return c.step <= latest && c.step > latest - recent_ * firstInterval_;
  };
  const auto dropOffGrid = [&](bool keepRecent) {
    std::erase_if(kept_, [&](const TCheckpoint& c) {
      if (c.step % interval_ == 0 || (keepRecent && recent(c))) return false;
      bytes_ -= c.Bytes();
      return true;
    });
  };
  // Those that have left the latest few go as soon as they are off the interval, so that
  // every checkpoint but the latest few keeps to it.
  dropOffGrid(true);
  // Doubling keeps the grids nested: a multiple of the new interval was one of the old too, so
  // those wanted now have not been dropped before.
  while (bytes_ > maxBytes_ && !kept_.empty()) {
    // Ends the doubling well before interval_ could overflow.
    if (interval_ > (std::int64_t{1} << 40)) {
      // Not even the latest few fit: go on with the interval alone.
      dropOffGrid(false);
      if (bytes_ <= maxBytes_) return;
      Clear();
      // Set after Clear, which resets the flag.
      tooLarge_ = true;
      return;
    }
    interval_ *= 2;
    dropOffGrid(true);
  }
}

const TCheckpoint* TCheckpoints::AtOrBefore(std::int64_t step) const {
  const auto after =
      std::upper_bound(kept_.begin(), kept_.end(), step,
                       [](std::int64_t s, const TCheckpoint& c) { return s < c.step; });
  // The pointer leads into kept_, so it holds only until a checkpoint is added or dropped.
  return after == kept_.begin() ? nullptr : &*(after - 1);
}

// Leaves interval_ as it is: an interval once doubled stays so until Clear.
void TCheckpoints::DropAfter(std::int64_t step) {
  std::erase_if(kept_, [&](const TCheckpoint& c) {
    if (c.step <= step) return false;
    bytes_ -= c.Bytes();
    return true;
  });
}

void TCheckpoints::Restore(const TCheckpoint& checkpoint, TWorld& world, TFieldPicture& picture) {
  world.stepCount = checkpoint.stepCount;
  world.placementSeed = checkpoint.placementSeed;
  UnpackWords(checkpoint.marks, reinterpret_cast<std::uint32_t*>(world.cells.marks.Data()),
              world.cells.marks.Size());
  UnpackSums(checkpoint.nbSums, world.nbSums);
  world.agents = checkpoint.agents;
  world.random = checkpoint.random;
  // The picture is put back only if the checkpoint has one and there is one to fill; otherwise it
  // is left untouched.
  if (checkpoint.hasPicture && !picture.Empty()) {
    TFieldPicture::TPaintState& paint = picture.RestorePaintState();
    UnpackWords(checkpoint.drawnMarks, reinterpret_cast<std::uint32_t*>(paint.drawnMarks.Data()),
                paint.drawnMarks.Size());
    UnpackShades(checkpoint.shades, paint.shades);
    UnpackOrder(checkpoint.order, paint.order);
    paint.paintings = checkpoint.paintings;
    paint.agents = checkpoint.shownAgents;
  }
}

std::vector<std::int64_t> TCheckpoints::Steps() const {
  std::vector<std::int64_t> steps;
  steps.reserve(kept_.size());
  for (const TCheckpoint& c : kept_) steps.push_back(c.step);
  return steps;
}

}  // namespace trelvash::live
