/*
 * Gives each test an empty folder under the system's temporary one: SetUp names and makes it, Path
 * and Files work on what it holds, and TearDown deletes it with its contents.
 */
#include "tests/support/scratch.h"

#include <unistd.h>

#include "tests/support/files.h"

namespace trelvash::testing_support {

namespace fs = std::filesystem;

void TScratchTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';  // parameterised tests: "Suite/Test.Case/3"
  }
  root_ = fs::temp_directory_path() / ("trelvash-test-" + std::to_string(::getpid()) + "-" + name);
  // A killed run may have left a folder under a process number now used again.
  fs::remove_all(root_);
  fs::create_directories(root_);
}

void TScratchTest::TearDown() {
  fs::remove_all(root_);
}

std::string TScratchTest::Path(const std::string& name) const {
  return (root_ / name).string();
}

std::set<std::string> TScratchTest::Files() const {
  return FileNames(root_);
}

}  // namespace trelvash::testing_support
