/*
 * Compares byte counts the caller has worked out with the machine's total RAM, not with what is
 * free, and throws when they exceed it.
 */
#include "memory.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace trelvash {

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for what it cannot tell; 1 TiB then stands in, so ordinary requests still
  // pass.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 40;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

/// Bytes as whole MiB, rounded up.
std::string Mib(long double bytes) {
  char amount[64];
  // Rounded up, so 1048577 bytes read as 2 MiB, not 1.
  std::snprintf(amount, sizeof amount, "%.0Lf", std::ceil(bytes / (1024.0L * 1024.0L)));
  return amount;
}

}  // namespace

void CheckMemory(long double bytes, const std::string& what) {
  if (bytes <= static_cast<long double>(PhysicalMemory())) return;
  throw EOutOfMemory("Out of memory: " + what + " would need " + Mib(bytes) + " MiB");
}

void CheckMemoryTogether(std::span<const TMemoryPart> parts, const std::string& what) {
  const auto memory = static_cast<long double>(PhysicalMemory());
  long double sum = 0;
  for (const TMemoryPart& part : parts) {
    if (part.bytes > memory) return;  // its own check names it
    sum += part.bytes;
  }
  // With 8 GiB of RAM, parts of 6 and 5 GiB both get here, but their 11 together throw.
  if (sum <= memory) return;
  std::string each;
  for (const TMemoryPart& part : parts) {
    each += (each.empty() ? "" : ", ") + part.what + " " + Mib(part.bytes) + " MiB";
  }
  throw EOutOfMemory("Out of memory: " + what + " would need " + Mib(sum) + " MiB together (" +
                     each + ")");
}

}  // namespace trelvash
