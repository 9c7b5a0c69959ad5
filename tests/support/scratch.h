// A scratch folder for each test, for tests of what programs and functions write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace trelvash::testing_support {

/// A test with a folder of its own, `root_`, made empty before the test and removed after
/// it. The folder's name holds the test's and this process's, so that tests running at once
/// never share one.
class TScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The path of `name` in the folder.
  std::string Path(const std::string& name) const;
  /// The names in the folder (not below it), hidden ones included.
  std::set<std::string> Files() const;

  std::filesystem::path root_;
};

}  // namespace trelvash::testing_support
