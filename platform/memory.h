// Guarding large allocations: a request that cannot fit the machine fails with a clear
// EOutOfMemory instead of a crash or an endless swap.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/extended.h"

namespace trelvash {

class EOutOfMemory : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Physical memory of the machine in bytes (a large default where it cannot be told).
std::uint64_t PhysicalMemory();

/// Throws EOutOfMemory("Out of memory: <what> would need <n> MiB") when `bytes`, computed in
/// extended precision so that no product overflows, exceeds the physical memory.
void CheckMemory(TExtended bytes, const std::string& what);

/// One of the large buffers of a task, for CheckMemoryTogether.
struct TMemoryPart {
  TExtended bytes = 0;
  std::string what;  ///< "the grid"
};

/// Throws EOutOfMemory("Out of memory: <what> would need <n> MiB together (<part> <a> MiB,
/// ...)") when the parts together exceed the physical memory, so that a task whose buffers
/// each fit but not all at once is refused before any is made; a part that does not fit even
/// alone is named: "Out of memory: <what>: its <part> alone would need <n> MiB".
void CheckMemoryTogether(std::span<const TMemoryPart> parts, const std::string& what);

}  // namespace trelvash
