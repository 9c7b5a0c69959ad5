// Running trelvash-batch as a user does, for the tests of the program: the real program in a
// scratch folder, its standard output, standard error, exit status, peak memory and the
// files it leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace trelvash {

namespace fs = std::filesystem;

struct TRun {
  int status = -1;  ///< exit status, or 128 + signal
  std::string out;
  std::string err;
  long peakKib = 0;  ///< the process's peak resident memory in KiB
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

/// A scratch folder `work` that the program runs in and writes to, and a folder `io` beside
/// it for its captured output, so that `work` holds exactly what the program wrote.
class BatchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = fs::temp_directory_path() /
            ("trelvash-batch-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root_);
    work_ = root_ / "work";
    io_ = root_ / "io";
    fs::create_directories(work_);
    fs::create_directories(io_);
  }
  void TearDown() override { fs::remove_all(root_); }

  /// Starts the program; `fileSizeLimit` caps the size of any file it writes (a write
  /// beyond it fails with EFBIG, as on a full disk).
  pid_t Start(const std::vector<std::string>& args,
              std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    const std::string outPath = (io_ / "stdout").string();
    const std::string errPath = (io_ / "stderr").string();
    std::vector<std::string> all = {TRELVASH_BATCH_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::umask(022);
      if (fileSizeLimit) {
        // Ignored, the signal that goes with the limit leaves the write to fail instead.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      }
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(work_.c_str()) != 0) {
        ::_exit(127);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  TRun Finish(pid_t pid) {
    TRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKib = usage.ru_maxrss;
    run.out = ReadFile(io_ / "stdout");
    run.err = ReadFile(io_ / "stderr");
    return run;
  }

  TRun Run(const std::vector<std::string>& args,
           std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    return Finish(Start(args, fileSizeLimit));
  }

  /// The names in the work folder, hidden ones included.
  std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string Work(const std::string& name) const { return (work_ / name).string(); }

  fs::path root_;
  fs::path work_;
  fs::path io_;
};

}  // namespace trelvash
