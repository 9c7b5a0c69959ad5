# What the model needs of the compiler, said once at configure time.
#
# Marks, counts and directions are decided where extended-precision results are rounded or
# narrowed. TExtended (platform/extended.h) is the processor's 80-bit long double on x86 with
# g++ or clang and our own software type everywhere else (and with -DTRELVASH_SOFT_EXTENDED=ON),
# so every compiler builds the same model; this only reports which one a build uses.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
  #include <cfloat>
  #if !((defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64)
  #error no x87 long double
  #endif
  int main() { return 0; }
]=] TRELVASH_HAS_X87_LONG_DOUBLE)
unset(CMAKE_REQUIRED_QUIET)
if(TRELVASH_HAS_X87_LONG_DOUBLE AND NOT TRELVASH_SOFT_EXTENDED)
  message(STATUS "Extended arithmetic: the processor's 80-bit long double")
else()
  message(STATUS "Extended arithmetic: software (TSoftExtended)")
endif()
