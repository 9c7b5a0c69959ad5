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

void CheckMemory(long double bytes, const std::string& what) {
  if (bytes <= static_cast<long double>(PhysicalMemory())) return;
  const long double mib = std::ceil(bytes / (1024.0L * 1024.0L));
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.0Lf", mib);
  throw EOutOfMemory("Out of memory: " + what + " would need " + amount + " MiB");
}

}  // namespace trelvash
