// Guarding large allocations: a request beyond the machine's memory is refused with a message
// that names what was asked for, before anything is allocated.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace trelvash {
namespace {

TEST(CheckMemory, PhysicalMemoryIsKnown) {
  EXPECT_GT(PhysicalMemory(), 0u);
}

TEST(CheckMemory, ReasonableRequestsPass) {
  EXPECT_NO_THROW(CheckMemory(0, "nothing"));
  EXPECT_NO_THROW(CheckMemory(1024, "a little"));
  EXPECT_NO_THROW(CheckMemory(175.0L * 200, "175 agents"));
  EXPECT_NO_THROW(CheckMemory(static_cast<long double>(PhysicalMemory()), "all of it"));
}

TEST(CheckMemory, RequestBeyondTheMachineThrowsNamingTheThing) {
  // 2^70 bytes is 2^50 MiB, more than any machine this runs on.
  try {
    CheckMemory(std::ldexp(1.0L, 70), "2147483647 agents");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfMemory& e) {
    EXPECT_EQ(std::string(e.what()),
              "Out of memory: 2147483647 agents would need 1125899906842624 MiB");
  }
}

TEST(CheckMemory, JustBeyondPhysicalMemoryThrows) {
  const long double physical = static_cast<long double>(PhysicalMemory());
  EXPECT_THROW(CheckMemory(physical + 1, "one byte too many"), EOutOfMemory);
  EXPECT_THROW(CheckMemory(physical * 2, "twice"), EOutOfMemory);
}

TEST(CheckMemory, ProductsBeyond64BitsDoNotWrap) {
  // A count times a size that would wrap around in 64-bit arithmetic must still be refused.
  const long double bytes = 4294967296.0L * 4294967296.0L * 16;  // 2^68
  EXPECT_THROW(CheckMemory(bytes, "cells"), EOutOfMemory);
  EXPECT_THROW(CheckMemory(1e4000L, "cells"), EOutOfMemory);
  EXPECT_THROW(CheckMemory(std::numeric_limits<long double>::infinity(), "cells"), EOutOfMemory);
}

TEST(CheckMemory, UnknownSizeIsRefused) {
  EXPECT_THROW(CheckMemory(std::numeric_limits<long double>::quiet_NaN(), "cells"), EOutOfMemory);
}

TEST(CheckMemory, MessageRoundsUpToWholeMebibytes) {
  const long double bytes = std::ldexp(1.0L, 60) + 1;  // one byte more than 2^40 MiB
  try {
    CheckMemory(bytes, "the grid");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {  // also catchable as a plain run-time error
    EXPECT_EQ(std::string(e.what()), "Out of memory: the grid would need 1099511627777 MiB");
  }
}

TEST(CheckMemoryTogether, PartsThatFitAloneButNotTogetherAreRefusedTogether) {
  const long double physical = static_cast<long double>(PhysicalMemory());
  const TMemoryPart parts[] = {
      {0.5L * physical, "grid"}, {0.3L * physical, "picture"}, {0.3L * physical, "GIF frames"}};
  EXPECT_NO_THROW(CheckMemoryTogether(std::span(parts).first(2), "a run"));
  try {
    CheckMemoryTogether(parts, "a run");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfMemory& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("Out of memory: a run would need ")) << message;
    EXPECT_NE(message.find(" MiB together (grid "), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" MiB)")) << message;
    EXPECT_NE(message.find(", picture "), std::string::npos) << message;
    EXPECT_NE(message.find(", GIF frames "), std::string::npos) << message;
  }
}

TEST(CheckMemoryTogether, APartTooLargeAloneIsRefusedByItsName) {
  // Before any part is made, whichever part it is: a grid that fits must not be made for a
  // picture that does not.
  const long double physical = static_cast<long double>(PhysicalMemory());
  const TMemoryPart parts[] = {{0.5L * physical, "grid"}, {2 * physical, "picture"}};
  try {
    CheckMemoryTogether(parts, "a run");
    ADD_FAILURE() << "no error";
  } catch (const EOutOfMemory& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("Out of memory: a run: its picture alone would need "))
        << message;
    EXPECT_TRUE(message.ends_with(" MiB")) << message;
  }
  const TMemoryPart unknown[] = {{std::numeric_limits<long double>::quiet_NaN(), "grid"}};
  EXPECT_THROW(CheckMemoryTogether(unknown, "a run"), EOutOfMemory);
  EXPECT_NO_THROW(CheckMemoryTogether({}, "nothing"));
}

}  // namespace
}  // namespace trelvash
