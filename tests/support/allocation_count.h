// Counting the allocations of a whole test program. Linking trelvash_test_allocations
// replaces the program's global operator new by one that counts; a replacement stands once
// in a program, so only the tests that count link it, each in an executable of its own.
#pragma once

namespace trelvash::testing_support {

/// How many times the global operator new has been called in this program so far.
long Allocations();

}  // namespace trelvash::testing_support
