#pragma once

namespace trelvash::probe {

/// a * b + c as the build compiles it: two roundings, or one where the compiler fuses them.
double MulAdd(double a, double b, double c);

}  // namespace trelvash::probe
