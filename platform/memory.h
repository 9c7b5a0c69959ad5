// Guarding large allocations: a request that cannot fit the machine fails with a clear
// EOutOfMemory instead of a crash or an endless swap.
#pragma once

#include <cstdint>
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

}  // namespace trelvash
