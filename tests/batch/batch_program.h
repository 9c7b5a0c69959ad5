// Running trelvash-batch as a user does, for the tests of the program: the real program in a
// scratch folder, its standard output, standard error, exit status, peak memory and the
// files it leaves.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace trelvash {

namespace fs = std::filesystem;

using testing_support::FileNames;
using testing_support::Lines;
using testing_support::ProgramEnded;
using testing_support::ProgramWaitsInOpen;
using testing_support::ReadFile;
using TRun = testing_support::TProgramRun;

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

/// A scratch folder `work` that the program runs in and writes to, and a folder `io` beside
/// it for its captured output, so that `work` holds exactly what the program wrote.
class BatchProgram : public testing_support::TScratchTest {
 protected:
  void SetUp() override {
#ifdef TRELVASH_TESTS_UNDER_EMULATOR
    // A build for another processor (scripts/cross.sh) runs its tests under an emulator, where
    // starting the program is not to be had: Node starts no second process, and this machine's
    // kernel does not run the ARM program that a process under qemu-user would exec.
    // scripts/cross.sh compares that build's program with this machine's instead.
    GTEST_SKIP() << "the program is not started as a process under an emulator";
#endif
    TScratchTest::SetUp();
    work_ = root_ / "work";
    io_ = root_ / "io";
    fs::create_directories(work_);
    fs::create_directories(io_);
  }

  /// Starts the program; `fileSizeLimit` caps the size of any file it writes (a write
  /// beyond it fails with EFBIG, as on a full disk).
  pid_t Start(const std::vector<std::string>& args,
              std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    testing_support::TProgramSetup setup = Setup();
    setup.fileSizeLimit = fileSizeLimit;
    return testing_support::StartProgram(TRELVASH_BATCH_EXE, args, setup);
  }

  TRun Finish(pid_t pid) {
    return testing_support::FinishProgram(pid, Setup());
  }

  TRun Run(const std::vector<std::string>& args,
           std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    return Finish(Start(args, fileSizeLimit));
  }

  /// The names in the work folder, hidden ones included.
  std::set<std::string> WorkFiles() const {
    return FileNames(work_);
  }

  std::string Work(const std::string& name) const {
    return (work_ / name).string();
  }

  fs::path work_;
  fs::path io_;
  /// Where the standard output of the programs started from now on goes, when not io/stdout.
  fs::path stdout_;

 private:
  /// In the work folder, with a umask of 022 whatever the test's, its output into `io`.
  testing_support::TProgramSetup Setup() const {
    testing_support::TProgramSetup setup;
    setup.folder = work_;
    setup.out = stdout_.empty() ? io_ / "stdout" : stdout_;
    setup.err = io_ / "stderr";
    setup.umask = 022;
    return setup;
  }
};

}  // namespace trelvash
