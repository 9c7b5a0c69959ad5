// Reporting a fuzzer's finding: the rule broken and the input, with bytes that would not
// print shown as \xNN, then abort so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace trelvash::fuzz {

[[noreturn]] inline void Report(const char* prefix, const char* what, std::string_view text) {
  std::fprintf(stderr, "%s (%s) on '", prefix, what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "'\n");
  std::abort();
}

}  // namespace trelvash::fuzz
