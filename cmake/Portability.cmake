# What the model needs of the compiler and the processor, checked before anything is built.
#
# Marks, counts and directions are decided where extended-precision results are rounded or
# narrowed, so the model needs a long double with a 64-bit significand (the 80-bit extended
# format). A compiler whose long double is the 64-bit double (MSVC, most ARM ABIs) or a
# 128-bit quad would build a program that runs, but not this model: refuse it here.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
  #include <limits>
  static_assert(std::numeric_limits<long double>::digits == 64, "");
  int main() { return 0; }
]=] TRELVASH_HAS_EXTENDED_LONG_DOUBLE)
unset(CMAKE_REQUIRED_QUIET)
if(NOT TRELVASH_HAS_EXTENDED_LONG_DOUBLE)
  message(FATAL_ERROR
    "Trelvash needs a long double with a 64-bit significand (the 80-bit extended format), "
    "as g++ and clang give on x86 and x86-64. This compiler's long double is another format "
    "(${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} for ${CMAKE_SYSTEM_PROCESSOR}), "
    "which would change the model's results.")
endif()
