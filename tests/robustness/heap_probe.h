// The heap in use by the process right now, and a leak check that can run inside a test.
//
// Under AddressSanitizer the sanitizer's allocator counts the bytes; otherwise glibc's
// mallinfo2 does (small blocks plus the large ones glibc maps on their own).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TRELVASH_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVASH_HEAP_ASAN 1
#endif
#endif

#if defined(TRELVASH_HEAP_ASAN)
#include <sanitizer/lsan_interface.h>
// The sanitizer's allocator statistics; g++ ships no header for them, the run-time has them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace trelvash::robustness {

/// Bytes of heap in use.
inline std::size_t LiveHeapBytes() {
#if defined(TRELVASH_HEAP_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

/// How far the heap count may move between two identical lives of a world. Without the
/// sanitizers it moves not at all. Under them it moves now and then by a few dozen bytes
/// that no allocation of ours accounts for (their own books); there LeakSanitizer is the
/// leak check, and a lost world would be kilobytes at the least.
inline constexpr std::size_t kHeapSlackBytes =
#if defined(TRELVASH_HEAP_ASAN)
    256;
#else
    0;
#endif

/// True when the build can look for leaks from inside the process.
inline constexpr bool kCanCheckLeaks =
#if defined(TRELVASH_HEAP_ASAN)
    true;
#else
    false;
#endif

/// Runs LeakSanitizer now (suppressions apply) and tells whether it reported a leak. The
/// report itself goes to stderr. Always false in a build without the sanitizer.
inline bool LeaksReported() {
#if defined(TRELVASH_HEAP_ASAN)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

}  // namespace trelvash::robustness
