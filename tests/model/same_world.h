// Two worlds alike cell for cell and agent for agent: what the tests of the passes and moves
// on threads compare a world on threads with a world on one thread by.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "model/world.h"

namespace trelvash::testing_support {

/// The marks, the neighbour sums (all ten bytes of each) and every field of every agent.
inline void ExpectSameWorld(const TWorld& many, const TWorld& one, const std::string& when) {
  ASSERT_EQ(std::memcmp(many.cells.marks.Data(), one.cells.marks.Data(),
                        one.cells.marks.Size() * sizeof(std::int32_t)),
            0)
      << when << ": marks";
  ASSERT_EQ(many.nbSums.Size(), one.nbSums.Size()) << when;
  for (std::size_t i = 0; i < one.nbSums.Size(); ++i) {
    ASSERT_EQ(std::memcmp(many.nbSums.Data() + i, one.nbSums.Data() + i, 10), 0)
        << when << ": sum " << i;
  }
  ASSERT_EQ(many.agents.size(), one.agents.size()) << when;
  for (std::size_t i = 0; i < one.agents.size(); ++i) {
    ASSERT_TRUE(many.agents[i] == one.agents[i]) << when << ": agent " << i;
  }
}

}  // namespace trelvash::testing_support
