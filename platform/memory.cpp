#include "memory.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace trelvash {

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 40;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void CheckMemory(TExtended bytes, const std::string& what) {
  if (bytes <= TExtended(PhysicalMemory())) return;
  const TExtended mib = (bytes / (1024 * 1024)).Ceil();
  throw EOutOfMemory("Out of memory: " + what + " would need " + mib.WholeText() + " MiB");
}

}  // namespace trelvash
