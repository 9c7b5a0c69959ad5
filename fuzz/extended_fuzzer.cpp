// TSoftExtended against the processor's own 80-bit long double, bit for bit, on operands and
// decimal texts the fuzzer makes up (x86 with g++ or clang; elsewhere it checks nothing).
//   bytes 0..9:   the first operand (significand, then sign and exponent), as stored
//   bytes 10..19: the second operand
//   the rest:     a decimal text: its bytes become digits, a point, an exponent and a sign
// Every operation and conversion runs on the two operands both ways, the text is read both
// ways, and the first operand is written in each of the formats the program writes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_report.h"
#include "tests/support/extended_check.h"

namespace {

#ifdef TRELVASH_TEST_NATIVE_X87

trelvash::TSoftExtended Operand(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint8_t bytes[10] = {};
  if (size > at) std::memcpy(bytes, data + at, std::min<std::size_t>(size - at, 10));
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signExponent, bytes + 8, 2);
  return trelvash::TSoftExtended::FromBits(significand, signExponent);
}

// The text in the readers' plain grammar: an optional '-', digits with at most one point,
// an optional exponent of up to five digits.
std::string Text(const std::uint8_t* data, std::size_t size) {
  if (size <= 20) return "0";
  const std::uint8_t control = data[20];
  std::string text = (control & 1) ? "-" : "";
  const std::size_t end = size - ((control & 2) ? std::min<std::size_t>(size - 21, 3) : 0);
  bool point = false;
  for (std::size_t i = 21; i < end; ++i) {
    if (data[i] == '.' && !point) {
      text += '.';
      point = true;
    } else {
      text += static_cast<char>('0' + data[i] % 10);
    }
  }
  if (text.empty() || text == "-" || text.back() == '.') text += '0';
  if (control & 2) {
    int exponent = 0;
    for (std::size_t i = end; i < size; ++i) exponent = exponent * 256 + data[i];
    text += 'e';
    text += std::to_string((control & 4) ? -(exponent % 5100) : exponent % 5100);
  }
  return text;
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef TRELVASH_TEST_NATIVE_X87
  const trelvash::TSoftExtended a = Operand(data, size, 0);
  const trelvash::TSoftExtended b = Operand(data, size, 10);
  trelvash::test::TDifferential check;
  check.Arithmetic(a, b);
  check.Text(a);
  check.Parse(Text(data, size));
  if (check.Failed()) {
    trelvash::fuzz::Report("TSoftExtended", check.Report().c_str(),
                           std::string_view(reinterpret_cast<const char*>(data), size));
  }
#else
  (void)data;
  (void)size;
#endif
  return 0;
}
