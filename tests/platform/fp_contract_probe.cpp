// a * b + c in a file of its own, built as the project builds every file (and on x86-64 with
// the fused multiply-add instruction allowed): see fp_contract_test.cpp.
#include "tests/platform/fp_contract_probe.h"

namespace trelvash::probe {

double MulAdd(double a, double b, double c) {
  return a * b + c;
}

}  // namespace trelvash::probe
