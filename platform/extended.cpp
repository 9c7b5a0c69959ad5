#include "extended.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#if TRELVASH_NATIVE_EXTENDED
#include <charconv>
#include <clocale>
#include <cstdlib>
#endif

namespace trelvash {

namespace {

constexpr std::uint64_t kLead = std::uint64_t{1} << 63;
constexpr std::uint64_t kHalf = kLead;  // the first bit below the last kept one
constexpr int kBias = 16383;
constexpr int kMaxBiased = 0x7FFF;

// --- 64-bit building blocks ----------------------------------------------------------------

struct TWide {
  std::uint64_t hi, lo;
};

// The full product of two 64-bit numbers, from four 32-bit products.
inline TWide Multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return TWide{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
               (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

// (u1 * 2^64 + u0) / v for v with its top bit set and u1 < v: the quotient, and the
// remainder in *rest. Two steps of schoolbook division on 32-bit digits, each estimate
// corrected at most twice.
inline std::uint64_t Divide(std::uint64_t u1, std::uint64_t u0, std::uint64_t v,
                            std::uint64_t* rest) {
  constexpr std::uint64_t b = std::uint64_t{1} << 32;
  const std::uint64_t vn1 = v >> 32, vn0 = v & 0xFFFFFFFFu;
  const std::uint64_t un1 = u0 >> 32, un0 = u0 & 0xFFFFFFFFu;
  std::uint64_t q1 = u1 / vn1;
  std::uint64_t rhat = u1 - q1 * vn1;
  while (q1 >= b || q1 * vn0 > ((rhat << 32) | un1)) {
    --q1;
    rhat += vn1;
    if (rhat >= b) break;
  }
  const std::uint64_t un21 = (u1 << 32) + un1 - q1 * v;
  std::uint64_t q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= b || q0 * vn0 > ((rhat << 32) | un0)) {
    --q0;
    rhat += vn1;
    if (rhat >= b) break;
  }
  *rest = (un21 << 32) + un0 - q0 * v;
  return (q1 << 32) | q0;
}

// Shifts hi:lo right by n, the bits shifted out kept as a sticky lowest bit.
inline void ShiftRightSticky(std::uint64_t& hi, std::uint64_t& lo, int n) {
  if (n <= 0) return;
  if (n < 64) {
    const bool sticky = (lo << (64 - n)) != 0;
    lo = (hi << (64 - n)) | (lo >> n) | (sticky ? 1 : 0);
    hi >>= n;
  } else if (n < 128) {
    const bool sticky = lo != 0 || (n > 64 && (hi << (128 - n)) != 0);
    lo = (n == 64 ? hi : hi >> (n - 64)) | (sticky ? 1 : 0);
    hi = 0;
  } else {
    lo = (hi | lo) != 0 ? 1 : 0;
    hi = 0;
  }
}

// --- packing -------------------------------------------------------------------------------

// A finite non-zero value as significand (top bit set) times 2^(exponent - 63).
struct TParts {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};

TSoftExtended Make(bool negative, int biased, std::uint64_t significand) {
  return TSoftExtended::FromBits(significand,
                                 static_cast<std::uint16_t>(biased | (negative ? 0x8000 : 0)));
}

TSoftExtended Infinity(bool negative) {
  return Make(negative, kMaxBiased, kLead);
}
TSoftExtended Zero(bool negative) {
  return Make(negative, 0, 0);
}
// The x87 default NaN ("real indefinite").
TSoftExtended DefaultNaN() {
  return Make(true, kMaxBiased, kLead | (kLead >> 1));
}

// Rounds significand:rest (rest's top bit is half a unit of the significand's last place)
// to nearest, ties to even, into the format: subnormal below the least normal exponent,
// infinite beyond the largest.
TSoftExtended RoundAndPack(bool negative, std::int64_t exponent, std::uint64_t significand,
                           std::uint64_t rest) {
  std::int64_t biased = exponent + kBias;
  if (biased >= kMaxBiased) return Infinity(negative);
  if (biased <= 0) {
    // Shift significand:rest right into a subnormal significand and a new rest, keeping
    // every lost bit as a sticky lowest bit.
    const int n = static_cast<int>(std::min<std::int64_t>(1 - biased, 200));
    std::uint64_t h = significand;
    const std::uint64_t l = rest;
    std::uint64_t r = 0;
    if (n < 64) {
      r = (h << (64 - n)) | (l >> n) | ((l << (64 - n)) != 0 ? 1 : 0);
      h >>= n;
    } else if (n == 64) {
      r = h | (l != 0 ? 1 : 0);
      h = 0;
    } else if (n < 128) {
      r = (h >> (n - 64)) | (((h << (128 - n)) != 0 || l != 0) ? 1 : 0);
      h = 0;
    } else {
      r = (h | l) != 0 ? 1 : 0;
      h = 0;
    }
    if (r > kHalf || (r == kHalf && (h & 1))) ++h;
    // A carry into the top bit makes the least normal value, whose exponent field is 1.
    return Make(negative, (h & kLead) ? 1 : 0, h);
  }
  if (rest > kHalf || (rest == kHalf && (significand & 1))) {
    ++significand;
    if (significand == 0) {
      significand = kLead;
      if (++biased >= kMaxBiased) return Infinity(negative);
    }
  }
  return Make(negative, static_cast<int>(biased), significand);
}

// Invalid: the encodings the processor refuses as operands (an unnormal, a pseudo-infinity,
// a pseudo-NaN); every operation on them gives the default NaN.
enum class TKind { Zero, Finite, Infinite, NaN, Invalid };

bool IsNaNKind(TKind k) {
  return k == TKind::NaN || k == TKind::Invalid;
}

TKind KindOf(const TSoftExtended& x) {
  const int e = x.SignExponent() & 0x7FFF;
  const std::uint64_t s = x.Significand();
  if (e == kMaxBiased) {
    if (!(s & kLead)) return TKind::Invalid;  // pseudo-infinity, pseudo-NaN
    return s == kLead ? TKind::Infinite : TKind::NaN;
  }
  // Exponent field 0 holds the subnormals (and, with the leading bit set, the pseudo-
  // subnormals that the processor reads but never makes); elsewhere the leading bit must
  // be set, an unnormal is invalid.
  if (e == 0) return s == 0 ? TKind::Zero : TKind::Finite;
  return (s & kLead) ? TKind::Finite : TKind::Invalid;
}

TParts Unpack(const TSoftExtended& x) {
  const int e = x.SignExponent() & 0x7FFF;
  std::uint64_t s = x.Significand();
  TParts p{x.SignBit(), e - kBias, s};
  if (e == 0 && s != 0) {  // a subnormal, normalised; a zero keeps the significand 0
    const int shift = std::countl_zero(s);
    p.significand = s << shift;
    p.exponent = 1 - kBias - shift;
  }
  return p;
}

// The NaN an operation with a NaN operand gives: the operand quietened, of two the one with
// the larger significand.
TSoftExtended Quiet(const TSoftExtended& x) {
  return TSoftExtended::FromBits(x.Significand() | (kLead >> 1), x.SignExponent());
}

TSoftExtended PropagateNaN(const TSoftExtended& a, const TSoftExtended& b) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (ka == TKind::Invalid || kb == TKind::Invalid) return DefaultNaN();
  const bool aNaN = ka == TKind::NaN, bNaN = kb == TKind::NaN;
  const auto quiet = [](const TSoftExtended& x) { return Quiet(x); };
  if (aNaN && bNaN) {
    // A quiet NaN wins over a signalling one; of two of a kind, the larger significand.
    const bool qa = (a.Significand() & (kLead >> 1)) != 0,
               qb = (b.Significand() & (kLead >> 1)) != 0;
    if (qa != qb) return quiet(qa ? a : b);
    const std::uint64_t sa = a.Significand(), sb = b.Significand();
    if (sa != sb) return quiet(sa > sb ? a : b);
    return quiet(a.SignExponent() < b.SignExponent() ? a : b);
  }
  return quiet(aNaN ? a : b);
}

TSoftExtended AddSigned(const TSoftExtended& a, const TSoftExtended& b, bool negateB) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (IsNaNKind(ka) || IsNaNKind(kb)) return PropagateNaN(a, b);
  const bool na = a.SignBit(), nb = b.SignBit() != negateB;
  if (ka == TKind::Infinite || kb == TKind::Infinite) {
    if (ka == TKind::Infinite && kb == TKind::Infinite && na != nb) return DefaultNaN();
    return Infinity(ka == TKind::Infinite ? na : nb);
  }
  if (kb == TKind::Zero && ka == TKind::Zero) return Zero(na && nb);
  TParts x = Unpack(a), y = Unpack(b);
  y.negative = nb;
  // Adding a zero gives the other operand, in its canonical encoding.
  if (kb == TKind::Zero) return RoundAndPack(x.negative, x.exponent, x.significand, 0);
  if (ka == TKind::Zero) return RoundAndPack(y.negative, y.exponent, y.significand, 0);
  if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) {
    std::swap(x, y);
  }
  std::uint64_t hi = y.significand, lo = 0;
  ShiftRightSticky(hi, lo, x.exponent - y.exponent);
  std::int64_t exponent = x.exponent;
  if (x.negative == y.negative) {
    std::uint64_t sumLo = lo;  // x's low word is zero
    std::uint64_t sumHi = x.significand + hi;
    if (sumHi < hi) {  // a carry out of the top: one place more
      const bool sticky = (sumLo & 1) != 0;
      sumLo = (sumHi << 63) | (sumLo >> 1) | (sticky ? 1 : 0);
      sumHi = (sumHi >> 1) | kLead;
      ++exponent;
    }
    return RoundAndPack(x.negative, exponent, sumHi, sumLo);
  }
  std::uint64_t diffLo = 0 - lo;
  std::uint64_t diffHi = x.significand - hi - (lo != 0 ? 1 : 0);
  if (diffHi == 0 && diffLo == 0) return Zero(false);
  const int shift = diffHi != 0 ? std::countl_zero(diffHi) : 64 + std::countl_zero(diffLo);
  if (shift >= 64) {
    diffHi = diffLo << (shift - 64);
    diffLo = 0;
  } else if (shift > 0) {
    diffHi = (diffHi << shift) | (diffLo >> (64 - shift));
    diffLo <<= shift;
  }
  return RoundAndPack(x.negative, exponent - shift, diffHi, diffLo);
}

}  // namespace

// --- the type ------------------------------------------------------------------------------

TSoftExtended::TSoftExtended(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (e == 0x7FF) {
    *this = fraction == 0 ? Infinity(negative)
                          : Make(negative, kMaxBiased, kLead | (kLead >> 1) | (fraction << 11));
  } else if (e == 0) {
    if (fraction == 0) {
      *this = Zero(negative);
    } else {
      const int shift = std::countl_zero(fraction);
      *this = Make(negative, -1074 + 63 - shift + kBias, fraction << shift);
    }
  } else {
    *this = Make(negative, e - 1023 + kBias, kLead | (fraction << 11));
  }
}

TSoftExtended::TSoftExtended(long double value) {
  if (value != value) {
    *this = DefaultNaN();
  } else if (value == 0) {
    *this = Zero(std::signbit(value));
  } else if (value - value != 0) {
    *this = Infinity(value < 0);
  } else {
    // The significand as 128 bits from two exact steps of 64, then rounded once.
    int exponent = 0;
    const long double m = std::frexp(std::fabs(value), &exponent);  // in [1/2, 1)
    const long double top = std::ldexp(m, 64);
    const std::uint64_t hi = static_cast<std::uint64_t>(top);
    const std::uint64_t lo =
        static_cast<std::uint64_t>(std::ldexp(top - static_cast<long double>(hi), 64));
    *this = RoundAndPack(value < 0, std::int64_t{exponent} - 1, hi, lo);
  }
}

bool TSoftExtended::IsNaN() const {
  return IsNaNKind(KindOf(*this));
}

double TSoftExtended::ToDouble() const {
  const bool negative = SignBit();
  const std::uint64_t sign = negative ? kLead : 0;
  switch (KindOf(*this)) {
    case TKind::Zero:
      return std::bit_cast<double>(sign);
    case TKind::Infinite:
      return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
    case TKind::Invalid:
      return std::bit_cast<double>(~std::uint64_t{0} << 51);  // the default NaN
    case TKind::NaN: {
      const std::uint64_t payload = (significand_ << 1) >> 12;
      return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52) | (std::uint64_t{1} << 51) |
                                   payload);
    }
    case TKind::Finite:
      break;
  }
  const TParts p = Unpack(*this);
  std::int64_t biased = std::int64_t{p.exponent} + 1023;
  // Keep 53 bits, or fewer for a subnormal double; the bits below decide the rounding.
  const std::int64_t shift = biased > 0 ? 11 : 11 + (1 - biased);
  std::uint64_t mantissa;
  bool up;
  if (shift < 64) {
    mantissa = p.significand >> shift;
    const std::uint64_t below = p.significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    up = below > half || (below == half && (mantissa & 1));
  } else {
    mantissa = 0;
    up = shift == 64 && p.significand > kHalf;
  }
  if (up) ++mantissa;
  if (biased <= 0) return std::bit_cast<double>(sign | mantissa);  // a carry makes it normal
  if (mantissa >> 53) {
    mantissa >>= 1;
    ++biased;
  }
  if (biased >= 0x7FF) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
  return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(biased) << 52) |
                               (mantissa & ((std::uint64_t{1} << 52) - 1)));
}

TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b) {
  return AddSigned(a, b, false);
}

TSoftExtended operator-(const TSoftExtended& a, const TSoftExtended& b) {
  return AddSigned(a, b, true);
}

TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (IsNaNKind(ka) || IsNaNKind(kb)) return PropagateNaN(a, b);
  const bool negative = a.SignBit() != b.SignBit();
  if (ka == TKind::Infinite || kb == TKind::Infinite) {
    if (ka == TKind::Zero || kb == TKind::Zero) return DefaultNaN();
    return Infinity(negative);
  }
  if (ka == TKind::Zero || kb == TKind::Zero) return Zero(negative);
  const TParts x = Unpack(a), y = Unpack(b);
  TWide p = Multiply(x.significand, y.significand);
  std::int64_t exponent = std::int64_t{x.exponent} + y.exponent + 1;
  if (!(p.hi & kLead)) {
    p.hi = (p.hi << 1) | (p.lo >> 63);
    p.lo <<= 1;
    --exponent;
  }
  return RoundAndPack(negative, exponent, p.hi, p.lo);
}

TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (IsNaNKind(ka) || IsNaNKind(kb)) return PropagateNaN(a, b);
  const bool negative = a.SignBit() != b.SignBit();
  if (ka == TKind::Infinite) return kb == TKind::Infinite ? DefaultNaN() : Infinity(negative);
  if (kb == TKind::Infinite) return Zero(negative);
  if (kb == TKind::Zero) return ka == TKind::Zero ? DefaultNaN() : Infinity(negative);
  if (ka == TKind::Zero) return Zero(negative);
  const TParts x = Unpack(a), y = Unpack(b);
  std::uint64_t remainder = 0;
  std::uint64_t quotient;
  std::int64_t exponent = std::int64_t{x.exponent} - y.exponent;
  if (x.significand >= y.significand) {
    quotient = Divide(x.significand >> 1, x.significand << 63, y.significand, &remainder);
  } else {
    quotient = Divide(x.significand, 0, y.significand, &remainder);
    --exponent;
  }
  std::uint64_t rest = 0;
  if (remainder != 0) {
    std::uint64_t last = 0;
    rest = Divide(remainder, 0, y.significand, &last);
    if (last != 0) rest |= 1;
  }
  return RoundAndPack(negative, exponent, quotient, rest);
}

std::partial_ordering operator<=>(const TSoftExtended& a, const TSoftExtended& b) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (IsNaNKind(ka) || IsNaNKind(kb)) return std::partial_ordering::unordered;
  if (ka == TKind::Zero && kb == TKind::Zero) return std::partial_ordering::equivalent;
  const bool na = a.SignBit() && ka != TKind::Zero, nb = b.SignBit() && kb != TKind::Zero;
  if (na != nb) return na ? std::partial_ordering::less : std::partial_ordering::greater;
  // Same sign: the exponent field and then the significand order the magnitudes.
  // A pseudo-subnormal has the value of exponent field 1.
  const auto field = [](const TSoftExtended& x) {
    const int e = x.SignExponent() & 0x7FFF;
    return e == 0 && (x.Significand() & kLead) ? 1 : e;
  };
  const int ea = field(a), eb = field(b);
  std::strong_ordering magnitude = ea <=> eb;
  if (magnitude == 0) magnitude = a.Significand() <=> b.Significand();
  if (magnitude == 0) return std::partial_ordering::equivalent;
  const bool greater = (magnitude > 0) != na;
  return greater ? std::partial_ordering::greater : std::partial_ordering::less;
}

bool operator==(const TSoftExtended& a, const TSoftExtended& b) {
  return (a <=> b) == std::partial_ordering::equivalent;
}

std::int64_t TSoftExtended::RoundToInt() const {
  const TKind kind = KindOf(*this);
  if (IsNaNKind(kind) || kind == TKind::Zero) return 0;
  const bool negative = SignBit();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (kind == TKind::Infinite) return negative ? kMin : kMax;
  const TParts p = Unpack(*this);
  if (p.exponent >= 63) return negative ? kMin : kMax;  // |x| >= 2^63
  if (p.exponent < -1) return 0;                        // |x| < 1/2
  std::uint64_t whole, fraction;
  if (p.exponent == -1) {
    whole = 0;
    fraction = p.significand;
  } else {
    whole = p.significand >> (63 - p.exponent);
    fraction = p.significand << (p.exponent + 1);
  }
  if (fraction > kHalf || (fraction == kHalf && (whole & 1))) ++whole;
  if (negative) return whole >= kLead ? kMin : -static_cast<std::int64_t>(whole);
  return whole >= kLead ? kMax : static_cast<std::int64_t>(whole);
}

TSoftExtended TSoftExtended::Ceil() const {
  const TKind kind = KindOf(*this);
  if (kind == TKind::Invalid) return DefaultNaN();
  if (kind == TKind::NaN) return Quiet(*this);
  if (kind != TKind::Finite) return *this;
  const TParts p = Unpack(*this);
  if (p.exponent >= 63) return *this;  // already whole
  if (p.exponent < 0) return p.negative ? Zero(true) : TSoftExtended(1);
  const std::uint64_t whole = p.significand >> (63 - p.exponent);
  const bool fraction = p.exponent < 63 && (p.significand << (p.exponent + 1)) != 0;
  if (p.negative) {
    if (whole == 0) return Zero(true);
    return -TSoftExtended(whole);
  }
  return TSoftExtended(whole + (fraction ? 1 : 0));
}

// --- decimal text --------------------------------------------------------------------------

namespace {

// A non-negative whole number of any size, in 32-bit limbs, least significant first.
class TBig {
 public:
  TBig() = default;
  explicit TBig(std::uint64_t v) {
    while (v) {
      limbs_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  bool IsZero() const { return limbs_.empty(); }

  void MulSmall(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * m + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void AddSmall(std::uint32_t a) {
    std::uint64_t carry = a;
    for (std::size_t i = 0; carry && i < limbs_.size(); ++i) {
      const std::uint64_t t = std::uint64_t{limbs_[i]} + carry;
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // Divides by d in place and gives the remainder.
  std::uint32_t DivSmall(std::uint32_t d) {
    std::uint64_t r = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const std::uint64_t t = (r << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(t / d);
      r = t % d;
    }
    Trim();
    return static_cast<std::uint32_t>(r);
  }

  void MulPow5(std::int64_t k) {
    constexpr std::uint32_t kFive13 = 1220703125;  // 5^13
    for (; k >= 13; k -= 13) MulSmall(kFive13);
    std::uint32_t m = 1;
    for (; k > 0; --k) m *= 5;
    MulSmall(m);
  }

  void ShiftLeft(std::int64_t bits) {
    if (IsZero() || bits <= 0) return;
    const std::size_t words = static_cast<std::size_t>(bits / 32);
    const int rest = static_cast<int>(bits % 32);
    if (rest) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), words, 0);
  }

  void ShiftRightOne() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      limbs_[i] = (limbs_[i] >> 1) | (i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0);
    }
    Trim();
  }

  std::int64_t BitLength() const {
    if (IsZero()) return 0;
    return static_cast<std::int64_t>(limbs_.size()) * 32 - std::countl_zero(limbs_.back());
  }

  friend int Compare(const TBig& a, const TBig& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // *this -= b, for b not above *this.
  void Subtract(const TBig& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t t = std::int64_t{limbs_[i]} - borrow - (i < b.limbs_.size() ? b.limbs_[i] : 0);
      borrow = t < 0 ? 1 : 0;
      if (t < 0) t += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(t);
    }
    Trim();
  }

  std::string Decimal() const {
    if (IsZero()) return "0";
    TBig n = *this;
    std::string reversed;
    while (!n.IsZero()) {
      std::uint32_t chunk = n.DivSmall(1000000000);
      for (int i = 0; i < 9; ++i) {
        reversed += static_cast<char>('0' + chunk % 10);
        chunk /= 10;
      }
    }
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// The exact decimal digits of a finite non-zero value's magnitude: value = digits * 10^exp10.
void ExactDigits(const TSoftExtended& x, std::string& digits, std::int64_t& exp10) {
  const TParts p = Unpack(x);
  const std::int64_t k = std::int64_t{p.exponent} - 63;
  TBig n(p.significand);
  if (k >= 0) {
    n.ShiftLeft(k);
    exp10 = 0;
  } else {
    n.MulPow5(-k);
    exp10 = k;
  }
  digits = n.Decimal();
}

// The first `count` (1 to 22) decimal digits of a finite non-zero value's magnitude, cut
// off, with whether anything non-zero follows them and the decimal exponent of the first.
// value = 0.d1d2... (or d1.d2...) exactly as far as the digits go; the work is a division
// of two whole numbers with a quotient below 10^22, so far smaller than the full expansion.
void LeadingDigits(const TSoftExtended& x, int count, std::string& digits, bool& more,
                   std::int64_t& first) {
  const TParts p = Unpack(x);
  const std::int64_t k = std::int64_t{p.exponent} - 63;  // value = significand * 2^k
  // A first guess of the exponent, corrected below when it is one off.
  first = static_cast<std::int64_t>(std::floor(std::log10(static_cast<double>(p.significand)) +
                                               static_cast<double>(k) * 0.30102999566398120));
  for (;;) {
    // q = floor(value / 10^t) = floor(significand * 2^(k - t) / 5^t).
    const std::int64_t t = first - (count - 1);
    TBig num(p.significand), den(1);
    if (t >= 0) {
      den.MulPow5(t);
    } else {
      num.MulPow5(-t);
    }
    if (k - t >= 0) {
      num.ShiftLeft(k - t);
    } else {
      den.ShiftLeft(t - k);
    }
    std::uint64_t hi = 0, lo = 0;
    const std::int64_t top = num.BitLength() - den.BitLength() + 1;
    if (top >= 0) {
      TBig step = den;
      step.ShiftLeft(top);
      for (std::int64_t bit = top; bit >= 0; --bit) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        if (Compare(num, step) >= 0) {
          num.Subtract(step);
          lo |= 1;
        }
        step.ShiftRightOne();
      }
    }
    more = !num.IsZero();
    // The quotient's digits, by division by 10 of the 128-bit number.
    std::string reversed;
    while (hi != 0 || lo != 0) {
      std::uint64_t r = 0;
      const std::uint64_t h = hi / 10;
      r = hi % 10;
      const std::uint64_t upper = (r << 32) | (lo >> 32);
      const std::uint64_t qUpper = upper / 10;
      r = upper % 10;
      const std::uint64_t lower = (r << 32) | (lo & 0xFFFFFFFFu);
      lo = (qUpper << 32) | (lower / 10);
      hi = h;
      reversed += static_cast<char>('0' + lower % 10);
    }
    const std::int64_t n = static_cast<std::int64_t>(reversed.size());
    if (n > count) {
      ++first;
      continue;
    }
    if (n < count) {
      --first;
      continue;
    }
    digits.assign(reversed.rbegin(), reversed.rend());
    return;
  }
}

// Rounds a digit string to `keep` digits, ties to even; a carry out of the first digit
// gives "1" followed by zeros and raises *exponent by one.
std::string RoundDigits(const std::string& digits, std::size_t keep, std::int64_t* exponent) {
  if (digits.size() <= keep) return digits + std::string(keep - digits.size(), '0');
  std::string kept = digits.substr(0, keep);
  const char next = digits[keep];
  bool up = next > '5';
  if (next == '5') {
    const bool more = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    up = more || (keep > 0 && (kept.back() - '0') % 2 == 1);
  }
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++*exponent;
    } else {
      ++kept[i - 1];
    }
  }
  return kept;
}

}  // namespace

namespace {

/// The text of a value that has no digits to work out (a NaN, an infinity or a zero, without
/// its sign), or nullptr for a finite non-zero value.
const char* SpecialText(const TSoftExtended& x) {
  switch (KindOf(x)) {
    case TKind::NaN:
    case TKind::Invalid:
      return "nan";
    case TKind::Infinite:
      return "inf";
    case TKind::Zero:
      return "0";
    case TKind::Finite:
      break;
  }
  return nullptr;
}

}  // namespace

std::string TSoftExtended::GeneralText(int digits) const {
  const std::string sign = SignBit() ? "-" : "";
  if (const char* special = SpecialText(*this)) return sign + special;
  const std::size_t precision = static_cast<std::size_t>(std::max(digits, 1));
  // The digits to keep, one more, and whether anything follows: enough to round.
  const int wanted = static_cast<int>(std::min<std::size_t>(precision, 21)) + 1;
  std::string exact;
  bool more = false;
  std::int64_t x = 0;  // the decimal exponent of the first digit
  LeadingDigits(*this, wanted, exact, more, x);
  if (more) exact += '1';
  std::string kept = RoundDigits(exact, precision, &x);
  const std::int64_t p = static_cast<std::int64_t>(precision);
  std::string out = sign;
  if (x >= -4 && x < p) {
    std::string whole, fraction;
    if (x >= 0) {
      whole = kept.substr(0, static_cast<std::size_t>(x + 1));
      fraction = kept.substr(static_cast<std::size_t>(x + 1));
    } else {
      whole = "0";
      fraction = std::string(static_cast<std::size_t>(-x - 1), '0') + kept;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += whole;
    if (!fraction.empty()) out += "." + fraction;
  } else {
    std::string fraction = kept.substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += kept.substr(0, 1);
    if (!fraction.empty()) out += "." + fraction;
    out += x < 0 ? "e-" : "e+";
    const std::string e = std::to_string(x < 0 ? -x : x);
    if (e.size() < 2) out += '0';
    out += e;
  }
  return out;
}

std::string TSoftExtended::WholeText() const {
  const std::string sign = SignBit() ? "-" : "";
  if (const char* special = SpecialText(*this)) return sign + special;
  const TParts p = Unpack(*this);
  if (p.exponent < 0) {  // below 1: 0 or 1, a half to 0
    return sign + (p.exponent == -1 && p.significand > kHalf ? "1" : "0");
  }
  std::string exact;
  std::int64_t exp10 = 0;
  ExactDigits(*this, exact, exp10);
  if (exp10 >= 0) return sign + exact + std::string(static_cast<std::size_t>(exp10), '0');
  const std::int64_t wholeDigits = static_cast<std::int64_t>(exact.size()) + exp10;
  if (wholeDigits < 0) return sign + "0";  // below 0.1: rounds to zero
  if (wholeDigits == 0) {                  // 0.1 to 1: 0 or 1, a half to 0
    const bool up =
        exact[0] > '5' || (exact[0] == '5' && exact.find_first_not_of('0', 1) != std::string::npos);
    return sign + (up ? "1" : "0");
  }
  std::int64_t carry = 0;
  std::string kept = RoundDigits(exact, static_cast<std::size_t>(wholeDigits), &carry);
  if (carry) kept += '0';
  return sign + kept;
}

TSoftExtended TSoftExtended::ParseDecimal(std::string_view plain) {
  std::size_t i = 0;
  bool negative = false;
  if (i < plain.size() && (plain[i] == '-' || plain[i] == '+')) negative = plain[i++] == '-';
  std::string digits;
  std::int64_t exp10 = 0;  // value = digits * 10^exp10
  bool seenPoint = false;
  constexpr std::size_t kMaxDigits = 20000;
  bool dropped = false;  // non-zero digits left out beyond kMaxDigits
  for (; i < plain.size() && plain[i] != 'e' && plain[i] != 'E'; ++i) {
    const char c = plain[i];
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (digits.empty() && c == '0') {
      if (seenPoint) --exp10;
      continue;
    }
    if (digits.size() < kMaxDigits) {
      digits += c;
      if (seenPoint) --exp10;
    } else {
      if (c != '0') dropped = true;
      if (!seenPoint) ++exp10;
    }
  }
  std::int64_t exponent = 0;
  if (i < plain.size()) {
    ++i;
    bool negativeExponent = false;
    if (i < plain.size() && (plain[i] == '-' || plain[i] == '+')) {
      negativeExponent = plain[i++] == '-';
    }
    for (; i < plain.size(); ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (plain[i] - '0'), 1000000000);
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (digits.empty()) return Zero(negative);
  // More digits than any midpoint between two values has: the left-out ones only tell on
  // which side of it the number lies, which one more non-zero digit tells as well.
  if (dropped) {
    digits += '1';
    --exp10;
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  exp10 += exponent;
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + exp10;
  if (magnitude > 4934) return Infinity(negative);  // at least 10^4933
  if (magnitude < -4952) return Zero(negative);     // below 10^-4952
  TBig num;
  for (char c : digits) {
    num.MulSmall(10);
    num.AddSmall(static_cast<std::uint32_t>(c - '0'));
  }
  TBig den(1);
  // value = num / den * 2^exp10, with 10^e = 5^e * 2^e.
  if (exp10 >= 0) {
    num.MulPow5(exp10);
  } else {
    den.MulPow5(-exp10);
  }
  // Scale so that the quotient has 64 or 65 bits.
  const std::int64_t shift = 64 - (num.BitLength() - den.BitLength());
  if (shift > 0) {
    num.ShiftLeft(shift);
  } else {
    den.ShiftLeft(-shift);
  }
  std::int64_t binary = exp10 - shift;  // value = quotient * 2^binary
  // Bit by bit: the quotient lies below 2^65.
  TBig step = den;
  step.ShiftLeft(64);
  bool top = false;
  std::uint64_t quotient = 0;
  for (int bit = 64; bit >= 0; --bit) {
    if (Compare(num, step) >= 0) {
      num.Subtract(step);
      if (bit == 64) {
        top = true;
      } else {
        quotient |= std::uint64_t{1} << bit;
      }
    }
    step.ShiftRightOne();
  }
  std::uint64_t rest;
  if (top) {
    rest = ((quotient & 1) ? kHalf : 0) | (num.IsZero() ? 0 : 1);
    quotient = (quotient >> 1) | kLead;
    ++binary;
  } else {
    // Twice the remainder against the divisor: above, at or below half a unit.
    num.ShiftLeft(1);
    const int c = num.IsZero() ? -1 : Compare(num, den);
    rest = c > 0 ? (kHalf | 1) : c == 0 ? kHalf : (num.IsZero() ? 0 : 1);
  }
  return RoundAndPack(negative, binary + 63, quotient, rest);
}

// --- the native type -----------------------------------------------------------------------

#if TRELVASH_NATIVE_EXTENDED

TExtended TExtended::Ceil() const {
  return TExtended(std::ceil(value_), 0);
}

TExtended TExtended::ParseDecimal(std::string_view plain) {
  long double value = 0;
  auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec == std::errc::result_out_of_range || ptr != plain.data() + plain.size()) {
    // from_chars refuses an underflow (a decimal whose nearest extended value is subnormal
    // or zero) and the last values below the largest one just as it refuses an overflow.
    // The C library's reader, bound to the "C" locale, gives the nearest value in all of
    // these cases and infinity for a true overflow.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(plain);
    value = strtold_l(copy.c_str(), nullptr, cLocale);
  }
  return TExtended(value, 0);
}

#endif

}  // namespace trelvash
