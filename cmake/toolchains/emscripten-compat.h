// Included ahead of every source of the WebAssembly build (scripts/cross.sh wasm): what the
// C++ library of Debian's emscripten (3.1.6) lacks of C++20 and the code uses.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
// The compiler has the operation; that library predates its name.
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// Its C library declares getrandom but has none to link; getentropy draws from the same
// source (Node's crypto), up to 256 bytes at a time, which is all the callers ask for.
#include <sys/random.h>
#include <unistd.h>

extern "C" inline ssize_t getrandom(void* buffer, size_t length, unsigned /*flags*/) {
  if (length > 256) length = 256;
  return getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}
