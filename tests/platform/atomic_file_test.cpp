// Files written whole or not at all: the target appears only complete, an existing one is
// replaced in one step, and a failure at any point leaves the target as it was and no
// temporary file behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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

// --- a temporary file committed by its owner (the batch runner opens its outputs up front
// and renames them all at the end) ---------------------------------------------------------

TEST_F(AtomicFile, ATemporaryFileBecomesTheTargetOnlyWhenCommitted) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "old"; });
  {
    TTemporaryFile temp;
    ASSERT_EQ(temp.Create(Path("a.txt")), 0);
    ASSERT_NE(temp.Path(), Path("a.txt"));
    std::ofstream(temp.Path()) << "new";
    EXPECT_EQ(ReadFile(Path("a.txt")), "old");
    EXPECT_EQ(Files().size(), 2u);
  }  // dropped uncommitted
  EXPECT_EQ(ReadFile(Path("a.txt")), "old");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});

  TTemporaryFile temp;
  ASSERT_EQ(temp.Create(Path("a.txt")), 0);
  std::ofstream(temp.Path()) << "new";
  ASSERT_EQ(temp.Commit(), 0);
  EXPECT_TRUE(temp.Path().empty());
  EXPECT_EQ(ReadFile(Path("a.txt")), "new");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, ATemporaryFileCreatedAgainLeavesNoEarlierOne) {
  TTemporaryFile temp;
  ASSERT_EQ(temp.Create(Path("a.txt")), 0);
  ASSERT_EQ(temp.Create(Path("b.txt")), 0);
  ASSERT_EQ(temp.Commit(), 0);
  EXPECT_EQ(Files(), std::set<std::string>{"b.txt"});
  EXPECT_EQ(temp.Commit(), EBADF);  // nothing left to commit
}

TEST_F(AtomicFile, ATemporaryFileForAnUnwritableTargetIsItsErrno) {
  fs::create_directory(root_ / "dir");
  const struct {
    std::string target;
    int error;
  } cases[] = {
      {Path("dir"), EISDIR},
      {Path("missing/a.txt"), ENOENT},
      {std::string(), ENOENT},
  };
  for (const auto& c : cases) {
    TTemporaryFile temp;
    EXPECT_EQ(temp.Create(c.target), c.error) << c.target;
    EXPECT_TRUE(temp.Path().empty()) << c.target;
  }
  EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

TEST_F(AtomicFile, SyncingAFolderNeedsAFolder) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "x"; });
  EXPECT_EQ(SyncFolder(root_.string()), 0);
  EXPECT_EQ(SyncFolder("."), 0);
  EXPECT_EQ(SyncFolder(Path("missing")), ENOENT);
  EXPECT_EQ(SyncFolder(Path("a.txt")), ENOTDIR);
}

}  // namespace
}  // namespace trelvash
