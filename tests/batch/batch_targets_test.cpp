// trelvash-batch writes what the user named and nothing else: hostile targets (devices, FIFOs,
// links, read-only files, hard links), two outputs on one file, an output on an input, and a
// hang-up during a run. Each case either writes what was named or is refused with status 2
// and changes nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/memory.h"
#include "tests/batch/batch_program.h"

namespace trelvash {
namespace {

/// What a folder holds, below it too: each name's type and mode, and a file's bytes or a
/// link's target.
struct TEntry {
  mode_t mode = 0;
  nlink_t links = 0;
  std::string content;
  bool operator==(const TEntry&) const = default;
};

std::map<std::string, TEntry> Snapshot(const fs::path& folder) {
  std::map<std::string, TEntry> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(item.path().c_str(), &info), 0) << item.path();
    TEntry entry{info.st_mode, info.st_nlink, {}};
    if (S_ISREG(info.st_mode)) entry.content = ReadFile(item.path());
    if (S_ISLNK(info.st_mode)) entry.content = fs::read_symlink(item.path()).string();
    entries[fs::relative(item.path(), folder).string()] = entry;
  }
  return entries;
}

// A run small enough that each output fits in a pipe's buffer.
const std::vector<std::string> kRun = {"--seed",  "1",  "--steps",  "3",
                                       "--width", "20", "--height", "20"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

enum class TTarget {
  CharDevice,
  FifoWithReader,
  FifoWithoutReader,
  Link,
  ReadOnly,
  Private,
  TwoHardLinks
};

struct THostile {
  std::string name;
  std::string option;
  TTarget target;
};

void PrintTo(const THostile& c, std::ostream* os) {
  *os << c.name;
}

std::vector<THostile> HostileCases() {
  const std::pair<const char*, TTarget> targets[] = {
      {"character_device", TTarget::CharDevice},
      {"fifo_with_a_reader", TTarget::FifoWithReader},
      {"fifo_without_a_reader", TTarget::FifoWithoutReader},
      {"symbolic_link", TTarget::Link},
      {"read_only_file", TTarget::ReadOnly},
      {"private_file", TTarget::Private},
      {"file_with_two_hard_links", TTarget::TwoHardLinks}};
  std::vector<THostile> cases;
  for (const char* option : {"--png", "--gif", "--marks-out", "--agents-out"}) {
    for (const auto& [name, target] : targets) {
      cases.push_back({std::string(option + 2) + "_" + name, option, target});
    }
  }
  for (THostile& c : cases) {
    for (char& ch : c.name) {
      if (ch == '-') ch = '_';
    }
  }
  return cases;
}

class HostileTarget : public BatchProgram, public ::testing::WithParamInterface<THostile> {
 protected:
  std::vector<std::string> Args(const std::string& path) const {
    std::vector<std::string> args = With(kRun, {GetParam().option, path});
    if (GetParam().option == "--gif") args = With(args, {"--every", "1"});
    return args;
  }
};

TEST_P(HostileTarget, IsWrittenAsNamedOrRefusedWithNothingChanged) {
  const THostile& c = GetParam();
  // What the option writes into a plain new file, outside the work folder.
  const TRun reference = Run(Args((root_ / "reference").string()));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string expected = ReadFile(root_ / "reference");
  ASSERT_FALSE(expected.empty());

  const std::string target = Work("target");
  int reader = -1;
  std::string written;  // the name whose bytes the run writes, if a file
  bool shouldWrite = false;
  switch (c.target) {
    case TTarget::CharDevice:
      if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device nodes can be made here (not root)";
      }
      shouldWrite = c.option != "--gif";  // a GIF is written by offset
      break;
    case TTarget::FifoWithReader:
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
      reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      shouldWrite = c.option != "--gif";
      break;
    case TTarget::FifoWithoutReader:
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
      break;
    case TTarget::Link:
      ASSERT_TRUE(testing_support::WriteFile(work_ / "real", "old"));
      ASSERT_EQ(::chmod(Work("real").c_str(), 0640), 0);
      fs::create_symlink("real", target);
      written = "real";
      shouldWrite = true;
      break;
    case TTarget::ReadOnly:
      ASSERT_TRUE(testing_support::WriteFile(target, "old"));
      ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
      written = "target";
      shouldWrite = ::access(target.c_str(), W_OK) == 0;  // root may write it
      break;
    case TTarget::Private:
      ASSERT_TRUE(testing_support::WriteFile(target, "old"));
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      written = "target";
      shouldWrite = true;
      break;
    case TTarget::TwoHardLinks:
      ASSERT_TRUE(testing_support::WriteFile(target, "old"));
      fs::create_hard_link(target, work_ / "other");
      break;
  }
  const auto before = Snapshot(work_);
  const TRun run = Run(Args(target));
  auto after = Snapshot(work_);
  std::string fromFifo;
  if (reader >= 0) {
    char block[4096];
    for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;) {
      fromFifo.append(block, static_cast<std::size_t>(n));
    }
    ::close(reader);
  }
  if (!shouldWrite) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.option + ": cannot write '" + target + "'"), std::string::npos)
        << run.err;
    EXPECT_EQ(after, before);
    EXPECT_EQ(fromFifo, "");
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  if (c.target == TTarget::FifoWithReader) {
    EXPECT_EQ(fromFifo, expected);
  }
  if (!written.empty()) {
    // The named file has the new bytes, and its mode; nothing else changed.
    ASSERT_EQ(after.count(written), 1u);
    EXPECT_EQ(after[written].content, expected);
    EXPECT_EQ(after[written].mode, before.at(written).mode);
    after[written].content = before.at(written).content;
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTarget, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

// --- one path, one output ------------------------------------------------------------------------

struct TShared {
  const char* name;
  std::vector<std::string> args;
  const char* says;  ///< a part of the message
};

void PrintTo(const TShared& c, std::ostream* os) {
  *os << c.name;
}

class OnePathOneOutput : public BatchProgram, public ::testing::WithParamInterface<TShared> {};

TEST_P(OnePathOneOutput, TwoUsesOfOneFileAreRefusedBeforeAnythingIsWritten) {
  // A session to replay, an existing file, links and a frame folder to aim at.
  ASSERT_TRUE(testing_support::WriteFile(
      work_ / "s.jsonl",
      "{\"format\":\"trelvash-session\",\"version\":1}\n"
      "{\"type\":\"setup\",\"seed\":1,\"cell_size\":7,\"agents\":3,\"agents_failed\":false,"
      "\"panel_width\":20,\"panel_height\":20}\n"
      "{\"type\":\"params\",\"step\":0,\"angle\":45,\"wiggle\":40,\"strength\":20,\"sniff\":10,"
      "\"visibility\":3,\"evaporate\":\"0.13\",\"rule\":\"hill\",\"diffuse\":true}\n"
      "{\"type\":\"end\",\"steps\":3}\n"));
  ASSERT_TRUE(testing_support::WriteFile(work_ / "old", "old"));
  fs::create_directory(work_ / "fr");
  fs::create_directory(work_ / "sub");
  fs::create_symlink("a", work_ / "to-a");
  fs::create_symlink("old", work_ / "to-old");
  fs::create_symlink("s.jsonl", work_ / "to-session");
  fs::create_symlink("fr", work_ / "to-fr");
  const auto before = Snapshot(work_);
  const TRun run = Run(GetParam().args);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(work_), before);
}

const std::vector<std::string> kFrames = {"--seed",   "1",  "--steps", "10", "--width",  "20",
                                          "--height", "20", "--every", "5",  "--frames", "fr"};

INSTANTIATE_TEST_SUITE_P(
    Table, OnePathOneOutput,
    ::testing::Values(
        TShared{"png_and_marks_on_one_new_file", With(kRun, {"--png", "a", "--marks-out", "a"}),
                "--marks-out too"},
        TShared{"through_dot_and_dot_dot",
                With(kRun, {"--marks-out", "a", "--agents-out", "./sub/../a"}), "--marks-out too"},
        TShared{"through_a_link_to_a_new_file", With(kRun, {"--marks-out", "a", "--png", "to-a"}),
                "--marks-out too"},
        TShared{"through_a_link_to_an_existing_file",
                With(kRun, {"--png", "to-old", "--gif", "old", "--every", "1"}), "--png too"},
        TShared{"output_on_the_replayed_session",
                {"--replay", "s.jsonl", "--png", "s.jsonl"},
                "the session that --replay reads"},
        TShared{"output_on_a_link_to_the_session",
                {"--replay", "s.jsonl", "--marks-out", "to-session"},
                "the session that --replay reads"},
        TShared{"output_on_a_frame", With(kFrames, {"--marks-out", "fr/frame-000005.png"}),
                "is a frame that --frames writes"},
        TShared{"output_on_the_last_frame",
                With(kFrames, {"--steps", "12", "--png", "to-fr/./frame-000012.png"}),
                "is a frame that --frames writes"},
        TShared{"output_on_the_first_frame_of_a_replay",
                {"--replay", "s.jsonl", "--every", "2", "--frames", "fr", "--agents-out",
                 "fr/frame-000000.png"},
                "is a frame that --frames writes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchProgram, AFrameLikeNameThatNoFrameTakesIsAnOutputOfItsOwn) {
  fs::create_directory(work_ / "fr");
  const TRun run = Run(With(kFrames, {"--marks-out", "fr/frame-000003.png"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileNames(work_ / "fr"),
            (std::set<std::string>{"frame-000000.png", "frame-000003.png", "frame-000005.png",
                                   "frame-000010.png"}));
}

TEST_F(BatchProgram, AnOutputOnTheStandardOutputIsRefused) {
  const TRun run = Run(With(kRun, {"--png", (io_ / "stdout").string()}));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("is the standard output"), std::string::npos) << run.err;
  EXPECT_TRUE(WorkFiles().empty());
}

// --- frames into what is no folder ---------------------------------------------------------------

TEST_F(BatchProgram, FramesGoThroughALinkToAFolderAndNeverIntoAFifo) {
  fs::create_directory(work_ / "real");
  fs::create_symlink("real", work_ / "link");
  ASSERT_EQ(::mkfifo(Work("fifo").c_str(), 0644), 0);
  const std::vector<std::string> frames = {"--seed",   "1",  "--steps", "2", "--width", "20",
                                           "--height", "20", "--every", "1", "--frames"};
  const TRun linked = Run(With(frames, {"link"}));
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(FileNames(work_ / "real"),
            (std::set<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png"}));
  EXPECT_TRUE(fs::is_symlink(work_ / "link"));
  const auto before = Snapshot(work_);
  const TRun fifo = Run(With(frames, {"fifo"}));
  EXPECT_EQ(fifo.status, 2) << fifo.err;
  EXPECT_NE(fifo.err.find("--frames: cannot write into 'fifo'"), std::string::npos) << fifo.err;
  EXPECT_EQ(Snapshot(work_), before);
}

// --- a hang-up -----------------------------------------------------------------------------------

TEST_F(BatchProgram, AHangUpLeavesNoTemporaryFile) {
  fs::create_directory(work_ / "fr");
  const pid_t pid =
      Start({"--steps", "2147483647", "--seed", "1", "--width", "40", "--height", "40", "--png",
             "f.png", "--gif", "g.gif", "--every", "1000", "--frames", "fr"});
  // The temporary files of --png and --gif, and the first frame, exist once the run is under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((WorkFiles().size() < 3 || FileNames(work_ / "fr").empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(WorkFiles().size(), 3u);
  ::kill(pid, SIGHUP);
  const TRun run = Finish(pid);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"fr"});
  EXPECT_TRUE(FileNames(work_ / "fr").empty());
}

TEST_F(BatchProgram, AHangUpThatTheProgramWasStartedToIgnoreStaysIgnored) {
  // As nohup starts it: SIGHUP ignored, which a program started from here inherits.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &old);
  const pid_t pid = Start({"--steps", "2147483647", "--seed", "1", "--marks-out", "m.txt"});
  ::sigaction(SIGHUP, &old, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (WorkFiles().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the hang-up ended the run";
  ::kill(pid, SIGINT);
  const TRun run = Finish(pid);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(WorkFiles().empty());
}

// --- memory -------------------------------------------------------------------------------------

TEST_F(BatchProgram, BuffersThatFitAloneButNotTogetherAreRefusedBeforeAnyIsMade) {
  // At cell size 1 a pixel costs the picture 12 bytes, the grid 4 and the GIF's frames 2: a
  // panel of memory / 13 pixels fits each alone but not all of them.
  const long double memory = static_cast<long double>(PhysicalMemory());
  const auto side = static_cast<std::int64_t>(std::ceil(std::sqrt(memory / 13)));
  const long double pixels = static_cast<long double>(side) * side;
  ASSERT_LE(TFieldPicture::Bytes(side, side, side, side), memory);
  ASSERT_LE(TWorld::GridBytes(side, side), memory);
  if (side > 65535) GTEST_SKIP() << "a GIF cannot be as large as this machine's memory";
  ASSERT_GT(
      TFieldPicture::Bytes(side, side, side, side) + TWorld::GridBytes(side, side) + 2 * pixels,
      memory);
  const std::string s = std::to_string(side);
  const TRun run = Run({"--seed", "1", "--steps", "1", "--cell-size", "1", "--agents", "0",
                        "--width", s, "--height", s, "--gif", "g.gif", "--every", "1"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Out of memory: a run on a " + s + " x " + s + " panel would need "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("together"), std::string::npos) << run.err;
  EXPECT_LT(run.peakKib, 200 * 1024) << "the buffers were made";
  EXPECT_TRUE(WorkFiles().empty());
}

}  // namespace
}  // namespace trelvash
