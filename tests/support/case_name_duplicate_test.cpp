// A table with a repeated row: GoogleTest refuses it when the program starts, before any test
// runs, so that a row written twice is noticed instead of run twice. Not a test of its own:
// ctest runs it and expects it to fail saying so (tests/support/CMakeLists.txt).
#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace trelvash::testing_support {
namespace {

class RepeatedRow : public ::testing::TestWithParam<const char*> {};

TEST_P(RepeatedRow, NeverRuns) {
  ADD_FAILURE() << "a table with a repeated row ran";
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatedRow, ::testing::Values("-5", "5", "-5"), ByCase());

}  // namespace
}  // namespace trelvash::testing_support
