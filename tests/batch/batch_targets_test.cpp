// trelvash-batch writes what the user named and nothing else: hostile targets (devices, FIFOs,
// links, read-only files, hard links), two outputs on one file, an output on an input, and
// signals at any moment of a run or a replay. Each case either writes what was named or is
// refused with status 2 (stopped with 130) and changes nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/memory.h"
#include "tests/batch/batch_program.h"

namespace trelvash {
namespace {

using namespace std::chrono_literals;

/// What a folder holds, below it too: each name's type, mode and link count, and a file's
/// bytes or a link's target.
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

/// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::directory_iterator(folder)) {
    files[item.path().filename().string()] = ReadFile(item.path());
  }
  return files;
}

// A run small enough that each output fits in a pipe's buffer.
const std::vector<std::string> kRun = {"--seed",  "1",  "--steps",  "3",
                                       "--width", "20", "--height", "20"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

/// A session of the window to replay: a 20 x 20 panel, `marks` paint events before the first
/// step, and `steps` steps.
std::string Session(std::int64_t steps, int marks = 0) {
  std::string text =
      "{\"format\":\"trelvash-session\",\"version\":1}\n"
      "{\"type\":\"setup\",\"seed\":1,\"cell_size\":7,\"agents\":3,\"agents_failed\":false,"
      "\"panel_width\":20,\"panel_height\":20}\n"
      "{\"type\":\"params\",\"step\":0,\"angle\":45,\"wiggle\":40,\"strength\":20,\"sniff\":10,"
      "\"visibility\":3,\"evaporate\":\"0.13\",\"rule\":\"hill\",\"diffuse\":true}\n";
  for (int i = 0; i < marks; ++i) {
    text += "{\"type\":\"paint\",\"step\":0,\"x\":" + std::to_string(i % 2) +
            ",\"y\":" + std::to_string(i / 2 % 2) + ",\"value\":" + std::to_string(i % 100) + "}\n";
  }
  return text + "{\"type\":\"end\",\"steps\":" + std::to_string(steps) + "}\n";
}

// --- hostile targets -----------------------------------------------------------------------------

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
      {"read_only", TTarget::ReadOnly},
      {"private", TTarget::Private},
      {"file_with_two_hard_links", TTarget::TwoHardLinks}};
  std::vector<THostile> cases;
  for (const char* option : {"--png", "--gif", "--frames", "--marks-out", "--agents-out"}) {
    for (const auto& [name, target] : targets) {
      std::string caseName = std::string(option + 2) + "_" + name;
      for (char& ch : caseName) {
        if (ch == '-') ch = '_';
      }
      cases.push_back({caseName, option, target});
    }
  }
  return cases;
}

class HostileTarget : public BatchProgram, public ::testing::WithParamInterface<THostile> {
 protected:
  bool Frames() const { return GetParam().option == "--frames"; }

  std::vector<std::string> Args(const std::string& path) const {
    std::vector<std::string> args = With(kRun, {GetParam().option, path});
    if (GetParam().option == "--gif" || Frames()) args = With(args, {"--every", "1"});
    return args;
  }
};

// A file option writes a file; --frames writes into a folder, so its "read-only", "private"
// and linked targets are folders, and a file of any kind is refused as no folder.
TEST_P(HostileTarget, IsWrittenAsNamedOrRefusedWithNothingChanged) {
  const THostile& c = GetParam();
  // What the option writes into a plain new file (or empty folder), outside the work folder.
  const fs::path referencePath = root_ / "reference";
  if (Frames()) fs::create_directory(referencePath);
  const TRun reference = Run(Args(referencePath.string()));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::map<std::string, std::string> expected =
      Frames() ? FilesIn(referencePath)
               : std::map<std::string, std::string>{{"", ReadFile(referencePath)}};
  ASSERT_FALSE(expected.begin()->second.empty());

  const std::string target = Work("target");
  int reader = -1;
  std::string written;  // the name the run writes (a folder for --frames), if any
  bool shouldWrite = false;
  // Where a frame folder is one, it is made with this mode; a file is made with "old" in it.
  const auto make = [&](const fs::path& path, mode_t mode) {
    if (Frames()) {
      fs::create_directory(path);
    } else {
      ASSERT_TRUE(testing_support::WriteFile(path, "old"));
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  switch (c.target) {
    case TTarget::CharDevice:
      if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device nodes can be made here (not root)";
      }
      // PNG and text go to a device directly; a GIF is written by offset, frames need a folder.
      shouldWrite = c.option != "--gif" && !Frames();
      break;
    case TTarget::FifoWithReader:
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
      reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      shouldWrite = c.option != "--gif" && !Frames();
      break;
    case TTarget::FifoWithoutReader:
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
      break;
    case TTarget::Link:
      make(work_ / "real", 0750);
      fs::create_symlink("real", target);
      written = "real";
      shouldWrite = true;
      break;
    case TTarget::ReadOnly:
      make(target, Frames() ? 0555 : 0444);
      written = "target";
      shouldWrite = ::access(target.c_str(), W_OK) == 0;  // root may write it
      break;
    case TTarget::Private:
      make(target, Frames() ? 0700 : 0600);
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
    EXPECT_TRUE(run.err.starts_with("trelvash-batch: " + c.option + ": ")) << run.err;
    EXPECT_NE(run.err.find("'" + target), std::string::npos) << run.err;
    EXPECT_EQ(after, before);
    EXPECT_EQ(fromFifo, "");
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  if (c.target == TTarget::FifoWithReader) {
    EXPECT_EQ(fromFifo, expected.at(""));
  }
  if (!written.empty()) {
    // What was named has the new bytes, and keeps its mode; nothing else changed.
    ASSERT_EQ(after.count(written), 1u);
    EXPECT_EQ(after[written].mode, before.at(written).mode);
    if (Frames()) {
      EXPECT_EQ(FilesIn(work_ / written), expected);
      for (const auto& [name, bytes] : expected) after.erase(written + "/" + name);
    } else {
      EXPECT_EQ(after[written].content, expected.at(""));
      after[written].content = before.at(written).content;
    }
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
  // A session to replay, an existing file, links and frame folders to aim at.
  ASSERT_TRUE(testing_support::WriteFile(work_ / "s.jsonl", Session(3)));
  ASSERT_TRUE(testing_support::WriteFile(work_ / "old", "old"));
  fs::create_directory(work_ / "fr");
  fs::create_directory(work_ / "sub");
  fs::create_directory(work_ / "saved");
  ASSERT_TRUE(testing_support::WriteFile(work_ / "saved" / "frame-000000.png", Session(3)));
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
        TShared{"agents_and_gif_on_one_existing_file",
                With(kRun, {"--agents-out", "old", "--gif", "old", "--every", "1"}),
                "--agents-out too"},
        TShared{"through_dot_and_dot_dot",
                With(kRun, {"--marks-out", "a", "--agents-out", "./sub/../a"}), "--marks-out too"},
        TShared{"through_a_link_to_a_new_file", With(kRun, {"--marks-out", "a", "--png", "to-a"}),
                "--marks-out too"},
        TShared{"through_a_link_to_an_existing_file",
                With(kRun, {"--png", "to-old", "--gif", "old", "--every", "1"}), "--png too"},
        TShared{"png_on_the_replayed_session",
                {"--replay", "s.jsonl", "--png", "s.jsonl"},
                "--png: 's.jsonl' is the session that --replay reads"},
        TShared{"gif_on_the_replayed_session",
                {"--replay", "s.jsonl", "--gif", "./s.jsonl", "--every", "1"},
                "--gif: './s.jsonl' is the session that --replay reads"},
        TShared{"agents_on_the_replayed_session",
                {"--replay", "s.jsonl", "--agents-out", "sub/../s.jsonl"},
                "--agents-out: 'sub/../s.jsonl' is the session that --replay reads"},
        TShared{"marks_on_a_link_to_the_session",
                {"--replay", "s.jsonl", "--marks-out", "to-session"},
                "--marks-out: 'to-session' is the session that --replay reads"},
        TShared{"frames_onto_the_replayed_session",
                {"--replay", "saved/frame-000000.png", "--every", "1", "--frames", "saved"},
                "holds frame files already"},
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

TEST_F(BatchProgram, AVeryLongPathIsShownByItsBeginningAndItsName) {
  const std::string folder = std::string(150, 'd') + "/" + std::string(150, 'e');
  const std::string path = folder + "/out.png";
  const TRun run = Run(With(kRun, {"--png", path}));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "trelvash-batch: --png: cannot write '" + std::string(100, 'd') + "..." +
                         std::string(92, 'e') + "/out.png': " + std::strerror(ENOENT) + "\n");
  EXPECT_TRUE(WorkFiles().empty());
}

// --- signals -------------------------------------------------------------------------------------

/// Whether process `pid` has `path` open.
bool HasOpen(pid_t pid, const fs::path& path) {
  std::error_code error;
  const fs::path wanted = fs::canonical(path, error);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == wanted) return true;
  }
  return false;
}

enum class TPhase {
  Run,
  ReplayRead,
  ReplaySteps,
  MarksIntoAStalledFifo,
  AgentsIntoAStalledFifo,
  PngIntoAStalledFifo,
  RowsIntoAStalledPipe,
  ReplayOfAFifoWithoutWriter
};

struct TStopCase {
  std::string name;
  int signal;
  TPhase phase;
};

void PrintTo(const TStopCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<TStopCase> StopCases() {
  std::vector<TStopCase> cases;
  const std::pair<const char*, int> signals[] = {
      {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  const std::pair<const char*, TPhase> phases[] = {
      {"during_a_run", TPhase::Run},
      {"while_a_long_session_is_read", TPhase::ReplayRead},
      {"during_a_replay", TPhase::ReplaySteps},
      {"while_writing_marks_into_a_fifo_nobody_reads", TPhase::MarksIntoAStalledFifo},
      {"while_writing_agents_into_a_fifo_nobody_reads", TPhase::AgentsIntoAStalledFifo},
      {"while_writing_a_picture_into_a_fifo_nobody_reads", TPhase::PngIntoAStalledFifo},
      {"while_writing_rows_into_a_pipe_nobody_reads", TPhase::RowsIntoAStalledPipe},
      {"while_waiting_for_the_writer_of_a_replayed_fifo", TPhase::ReplayOfAFifoWithoutWriter}};
  for (const auto& [phaseName, phase] : phases) {
    for (const auto& [signalName, signal] : signals) {
      cases.push_back({std::string(signalName) + "_" + phaseName, signal, phase});
    }
  }
  return cases;
}

class Stopped : public BatchProgram, public ::testing::WithParamInterface<TStopCase> {};

// The signal comes at a random moment once the program is in the phase (the seed is shown
// with a failure); the program ends at its next check with status 130, one line saying so,
// and the work folder as it was before it started.
TEST_P(Stopped, EndsAtOnceWith130AndLeavesNothing) {
  const TStopCase& c = GetParam();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  fs::create_directory(work_ / "fr");
  const fs::path session = root_ / "s.jsonl";
  std::vector<std::string> args;
  int reader = -1;
  switch (c.phase) {
    case TPhase::Run:
      args = {"--steps",      "2147483647", "--seed",  "1",     "--width",     "40",
              "--height",     "40",         "--every", "1000",  "--frames",    "fr",
              "--png",        "f.png",      "--gif",   "g.gif", "--marks-out", "m.txt",
              "--agents-out", "a.txt"};
      break;
    case TPhase::ReplayRead:
      // Long enough to read for a while; should it be read before the signal, its steps go
      // on until the signal comes.
      ASSERT_TRUE(testing_support::WriteFile(session, Session(2147483647, 300000)));
      args = {"--replay", session.string(), "--png", "f.png", "--marks-out", "m.txt"};
      break;
    case TPhase::ReplaySteps:
      ASSERT_TRUE(testing_support::WriteFile(session, Session(2147483647)));
      args = {"--replay", session.string(), "--every", "1000",  "--frames",
              "fr",       "--gif",          "g.gif",   "--png", "f.png"};
      break;
    case TPhase::MarksIntoAStalledFifo:
    case TPhase::AgentsIntoAStalledFifo:
    case TPhase::PngIntoAStalledFifo: {
      // Megabytes of marks or agents, or a picture of a few hundred kilobytes, into a FIFO
      // whose reader reads nothing: the write waits. The other output is a file.
      const std::string fifo = (root_ / "fifo").string();
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      args = {"--steps", "1", "--seed", "1"};
      if (c.phase == TPhase::MarksIntoAStalledFifo) {
        args = With(args, {"--cell-size", "1", "--width", "1000", "--height", "1000", "--marks-out",
                           fifo, "--png", "f.png"});
      } else if (c.phase == TPhase::AgentsIntoAStalledFifo) {
        args = With(args, {"--agents", "200000", "--agents-out", fifo, "--png", "f.png"});
      } else {
        args = With(args, {"--cell-size", "1", "--width", "600", "--height", "600", "--agents",
                           "100000", "--png", fifo, "--marks-out", "m.txt"});
      }
      break;
    }
    case TPhase::RowsIntoAStalledPipe: {
      // The CSV rows on standard output, a FIFO whose reader reads nothing: the pipe fills
      // and the write waits. The outputs are files.
      const fs::path fifo = root_ / "rows";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      stdout_ = fifo;
      args = {"--steps", "2147483647", "--seed", "1", "--png", "f.png", "--marks-out", "m.txt"};
      break;
    }
    case TPhase::ReplayOfAFifoWithoutWriter: {
      const fs::path fifo = root_ / "session";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
      args = {"--replay", fifo.string(), "--png", "f.png"};
      break;
    }
  }
  const auto before = Snapshot(work_);
  const pid_t pid = Start(args);
  stdout_.clear();
  ASSERT_GT(pid, 0);
  // Into the phase: the temporary outputs made and a frame finished, or the session opened (or
  // already read: the outputs' temporary files come after it), or the FIFO's pipe full. Each
  // is a state that lasts until the signal ends the program, so once seen it holds: the first
  // frame's folder is probed with a file that comes and goes, and the session is open only
  // while it is read, so neither of those alone is waited for.
  const auto finishedFrame = [&] {
    const auto names = FileNames(work_ / "fr");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return !name.starts_with("."); });
  };
  const auto inPhase = [&] {
    switch (c.phase) {
      case TPhase::Run:
        return WorkFiles().size() == 5 && finishedFrame();
      case TPhase::ReplayRead:
        return HasOpen(pid, session) || WorkFiles().size() == 3;
      case TPhase::ReplaySteps:
        return WorkFiles().size() == 3 && finishedFrame();
      case TPhase::MarksIntoAStalledFifo:
      case TPhase::AgentsIntoAStalledFifo:
      case TPhase::PngIntoAStalledFifo:
      case TPhase::RowsIntoAStalledPipe: {
        int queued = 0;
        return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 60000;
      }
      case TPhase::ReplayOfAFifoWithoutWriter:
        return ProgramWaitsInOpen(pid);
    }
    return false;
  };
  // A guard against a program that never gets there, not a measure of its speed.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  bool ready = false;
  while (!(ready = inPhase()) && !ProgramEnded(pid) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  // A random moment in the phase (a waiting write waits however long).
  std::this_thread::sleep_for(std::chrono::milliseconds(
      std::uniform_int_distribution<int>(0, c.phase == TPhase::ReplayRead ? 100 : 300)(random)));
  ::kill(pid, c.signal);
  // A guard against a program that never stops, not a measure of its speed.
  const auto signalled = std::chrono::steady_clock::now();
  while (!ProgramEnded(pid) && std::chrono::steady_clock::now() < signalled + 60s) {
    std::this_thread::sleep_for(2ms);
  }
  const bool stopped = ProgramEnded(pid);
  if (!stopped) ::kill(pid, SIGKILL);
  const TRun run = Finish(pid);
  if (reader >= 0) ::close(reader);
  ASSERT_TRUE(ready) << run.err;
  ASSERT_TRUE(stopped) << "the program went on after the signal";
  EXPECT_EQ(run.status, 130) << run.err;
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(run.err.starts_with("trelvash-batch: interrupted ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("; no file written\n")) << run.err;
  EXPECT_EQ(Snapshot(work_), before);
}

INSTANTIATE_TEST_SUITE_P(Table, Stopped, ::testing::ValuesIn(StopCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BatchProgram, AHangUpThatTheProgramWasStartedToIgnoreStaysIgnored) {
  // As nohup starts it: SIGHUP ignored, which a program started from here inherits.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &old);
  const pid_t pid = Start({"--steps", "2147483647", "--seed", "1", "--marks-out", "m.txt"});
  ::sigaction(SIGHUP, &old, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (WorkFiles().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGHUP);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ProgramEnded(pid)) << "the hang-up ended the run";
  ::kill(pid, SIGINT);
  const TRun run = Finish(pid);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(WorkFiles().empty());
}

// --- memory --------------------------------------------------------------------------------------

TEST_F(BatchProgram, BuffersThatFitAloneButNotTogetherAreRefusedBeforeAnyIsMade) {
  // At cell size 1 a pixel costs the picture 14 bytes (its two layers and what it keeps of
  // the cell), the grid 4 and the GIF's frames 2: a panel of memory / 15 pixels fits each
  // alone but not all of them.
  const long double memory = static_cast<long double>(PhysicalMemory());
  const auto side = static_cast<std::int64_t>(std::ceil(std::sqrt(memory / 15)));
  const long double pixels = static_cast<long double>(side) * side;
  ASSERT_LE(TFieldPicture::Bytes(side, side, side, side, 1, 0), memory);
  ASSERT_LE(TWorld::GridBytes(side, side), memory);
  if (side > 65535) GTEST_SKIP() << "a GIF cannot be as large as this machine's memory";
  ASSERT_GT(TFieldPicture::Bytes(side, side, side, side, 1, 0) + TWorld::GridBytes(side, side) +
                2 * pixels,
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

TEST_F(BatchProgram, APictureThatAloneDoesNotFitIsRefusedBeforeTheGridIsMade) {
  // At cell size 10 the grid of a 2147483647 x 10 panel fits (214748365 cells), its picture
  // (its layers of the panel's pixels) does not: the run is refused before either is made.
  const long double memory = static_cast<long double>(PhysicalMemory());
  ASSERT_LE(TWorld::GridBytes(214748365, 1), memory);
  ASSERT_GT(TFieldPicture::Bytes(2147483647, 10, 214748365, 1, 10, 175), memory);
  const TRun run = Run({"--width", "2147483647", "--height", "10", "--cell-size", "10", "--steps",
                        "1", "--seed", "1", "--png", "p.png"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("trelvash-batch: Out of memory: a run on a 2147483647 x 10 panel: its "
                          "picture alone would need ",
                          0),
            0u)
      << run.err;
  EXPECT_LT(run.peakKib, 200 * 1024) << "the grid was made";
  EXPECT_TRUE(WorkFiles().empty());
}

}  // namespace
}  // namespace trelvash
