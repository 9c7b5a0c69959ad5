#include "tests/support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/files.h"

namespace trelvash::testing_support {

namespace {

/// Points `fd` at the file `path`, made anew (no path: leaves it); false when that failed.
bool Redirect(int fd, const char* path) {
  if (path == nullptr) return true;
  const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::dup2(file, fd) < 0) return false;
  if (file != fd) ::close(file);
  return true;
}

}  // namespace

bool ProgramEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

bool ProgramWaitsInOpen(pid_t pid) {
#ifdef __EMSCRIPTEN__
  // The WebAssembly build's system calls have no numbers, and its tests start no process.
  static_cast<void>(pid);
  return false;
#else
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return (in >> call) && call == SYS_openat;
#endif
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const TProgramSetup& setup) {
  // Everything the child needs is made here: between fork and exec it only makes calls
  // that are safe in a copy of a process that may have other threads.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool keep = true;
    for (const std::string& prefix : setup.withoutVariables) {
      if (std::string_view(*entry).starts_with(prefix)) keep = false;
    }
    if (keep) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  const std::string folder = setup.folder.string();
  const std::string out = setup.out.string();
  const std::string err = setup.err.string();

  // The output files are emptied here as well as in the child: a child that a test's signal
  // ends before it reaches its redirection must not leave an earlier run's text to be read
  // as its own.
  for (const std::string* path : {&out, &err}) {
    if (path->empty()) continue;
    const int file = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) ::close(file);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (setup.umask) ::umask(*setup.umask);
    if (setup.fileSizeLimit) {
      // Ignored, the signal that goes with the limit leaves the write to fail instead.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    for (const auto& [resource, value] : {std::pair{RLIMIT_AS, setup.addressSpaceLimit},
                                          std::pair{RLIMIT_STACK, setup.stackLimit}}) {
      if (!value) continue;
      const rlimit limit{*value, *value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    }
    if (!Redirect(1, out.empty() ? nullptr : out.c_str()) ||
        !Redirect(2, err.empty() ? nullptr : err.c_str()) ||
        (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

TProgramRun FinishProgram(pid_t pid, const TProgramSetup& setup) {
  TProgramRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKib = usage.ru_maxrss;
  if (!setup.out.empty()) run.out = ReadFile(setup.out);
  if (!setup.err.empty()) run.err = ReadFile(setup.err);
  return run;
}

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const TProgramSetup& setup) {
  return FinishProgram(StartProgram(program, args, setup), setup);
}

}  // namespace trelvash::testing_support
