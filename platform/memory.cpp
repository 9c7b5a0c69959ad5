/*
 * Compares requested sizes with the machine's total RAM and throws when they exceed it. Free
 * memory is not looked at and nothing is reserved, so a request that passes can still fail to
 * allocate.
 */
#include "memory.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace trelvash {

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell; the limit is then 2^40 bytes, 1 TiB.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 40;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

/// Bytes as whole MiB, rounded up.
std::string Mib(TExtended bytes) {
  return (bytes / (1024 * 1024)).Ceil().WholeText();
}

}  // namespace

void CheckMemory(TExtended bytes, const std::string& what) {
  if (bytes <= TExtended(PhysicalMemory())) return;
  throw EOutOfMemory("Out of memory: " + what + " would need " + Mib(bytes) + " MiB");
}

void CheckMemoryTogether(std::span<const TMemoryPart> parts, const std::string& what) {
  const auto memory = TExtended(PhysicalMemory());
  TExtended sum = 0;
  for (const TMemoryPart& part : parts) {
    // Not a number (from a product beyond every range) is beyond the memory too.
    if (!(part.bytes <= memory)) {
      throw EOutOfMemory("Out of memory: " + what + ": its " + part.what + " alone would need " +
                         Mib(part.bytes) + " MiB");
    }
    // Not a number never gets into the sum, as the test above has thrown by then.
    sum += part.bytes;
  }
  if (sum <= memory) return;
  std::string each;
  for (const TMemoryPart& part : parts) {
    // Each size is rounded up by itself, so the list can exceed the total: two parts of 1.5 MiB
    // show as 2 each, but 3 together.
    each += (each.empty() ? "" : ", ") + part.what + " " + Mib(part.bytes) + " MiB";
  }
  throw EOutOfMemory("Out of memory: " + what + " would need " + Mib(sum) + " MiB together (" +
                     each + ")");
}

}  // namespace trelvash
