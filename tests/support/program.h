// Programs run as a user runs them, each as a process of its own: where it runs, what it
// may write, where its output goes, and what it left: its status and its output.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelvash::testing_support {

/// How a program is started; what is left empty or unset is as the test has it.
struct TProgramSetup {
  std::filesystem::path folder;  ///< the folder it runs in
  std::filesystem::path out;     ///< the file its standard output goes to
  std::filesystem::path err;     ///< the file its standard error goes to
  std::optional<mode_t> umask;   ///< the file mode creation mask it starts with
  /// The largest file it may write: a write beyond fails with EFBIG, as on a full disk.
  std::optional<rlim_t> fileSizeLimit;
  /// The most memory it may map, in bytes (`ulimit -v`): an allocation beyond fails, as on
  /// a machine without more memory. Not under AddressSanitizer, which maps far more.
  std::optional<rlim_t> addressSpaceLimit;
  /// The most stack its main thread may have, in bytes (`ulimit -s`).
  std::optional<rlim_t> stackLimit;
  /// The environment variables whose names begin with one of these are not passed on.
  std::vector<std::string> withoutVariables;
};

/// What a program did; also what a program's main run in the test's own process did.
struct TProgramRun {
  int status = -1;   ///< exit status, or 128 + the signal that ended it; -1: not run
  std::string out;   ///< standard output, when it went to a file
  std::string err;   ///< standard error, when it went to a file
  long peakKib = 0;  ///< the process's peak resident memory in KiB
};

/// Starts `program` with `args` as set up; its process id, or -1 when it could not be made.
/// A program that cannot be executed ends with status 127. `out` and `err` are opened
/// before it goes to `folder`.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const TProgramSetup& setup = {});

/// Waits for a program started with `setup`, and reads the files its output went to. Status
/// -1 and nothing read when it cannot be waited for.
TProgramRun FinishProgram(pid_t pid, const TProgramSetup& setup = {});

/// Whether process `pid` has ended, without reaping it.
bool ProgramEnded(pid_t pid);

/// Whether process `pid` (its first thread) waits in an open(): a FIFO opened for reading
/// waits there for a writer. Always false where system calls have no numbers (WebAssembly).
bool ProgramWaitsInOpen(pid_t pid);

/// Starts a program and waits for it.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const TProgramSetup& setup = {});

}  // namespace trelvash::testing_support
