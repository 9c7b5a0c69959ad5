// Files written whole or not at all: the target appears only complete, an existing one is
// replaced in one step, and a failure at any point leaves the target as it was and no
// temporary file behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace trelvash {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

class AtomicFile : public testing_support::TScratchTest {};

TEST_F(AtomicFile, WritesAndReplacesWhole) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "first"; });
  EXPECT_EQ(ReadFile(Path("a.txt")), "first");
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << std::string(300000, 'x'); });
  EXPECT_EQ(ReadFile(Path("a.txt")), std::string(300000, 'x'));
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
  // A plain new file's permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Path("a.txt")).permissions()), 0666 & ~mask);
}

TEST_F(AtomicFile, AFailingWriterLeavesTheOldFileAndNoTemporary) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "old"; });
  try {
    WriteFileAtomically(Path("a.txt"), [](std::ostream& out) {
      out << "half";
      throw std::runtime_error("the writer gave up");
    });
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write '" + Path("a.txt") + "': the writer gave up");
  }
  EXPECT_EQ(ReadFile(Path("a.txt")), "old");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, AFailedStreamIsAnError) {
  EXPECT_THROW(
      WriteFileAtomically(Path("b.txt"), [](std::ostream& out) { out.setstate(std::ios::badbit); }),
      EFileError);
  EXPECT_TRUE(Files().empty());
}

TEST_F(AtomicFile, UnwritableTargetsAreRefusedWithTheirName) {
  fs::create_directory(root_ / "dir");
  for (const std::string& target : {Path("dir"), Path("missing/a.txt"), std::string()}) {
    try {
      WriteFileAtomically(target, [](std::ostream& out) { out << "x"; });
      FAIL() << target;
    } catch (const EFileError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot write"), std::string::npos) << e.what();
      if (!target.empty()) {
        EXPECT_NE(std::string(e.what()).find("'" + target + "'"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

}  // namespace
}  // namespace trelvash
