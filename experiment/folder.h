// The experiment folder DIR: its layout, files that appear whole or not at all, the run files,
// and the tables assembled from them.
//
//   DIR/experiment.toml         the experiment file, byte for byte
//   DIR/runs/run-NNNNNN.csv     one per finished run (NNNNNN its 0-based number)
//   DIR/png/run-NNNNNN.png      with --png-every-run: each run's field after its last step
//   DIR/runs.csv                the tables, assembled from the run files in run order
//   DIR/steps.csv
//
// Who writes into the folder: one whole `run` at a time, alone (it clears the temporary files
// that interrupted processes left), or any number of parts (--shard, --only) and `collect`
// side by side, each leaving the others' temporary files alone. The lock file DIR/.trelvash-
// sweep.lock says which: a whole run holds an exclusive lock on it for as long as it runs, a
// part and `collect` a shared one (TFolderLock).
//
// Every file is written under a temporary name beside it (a dot, its name, a dot and six
// characters), synced to the disk and then renamed onto its name, so that a file that has its
// name is complete. A run file holds everything of its run and names its experiment, so that
// the tables can be assembled from whatever run files are there, by whichever process wrote
// them:
//
//   # trelvash-sweep run 12 of experiment 0123456789abcdef
//   12,0,0,0,0,0                  its rows of steps.csv, one per recorded step
//   ...
//   12,2,0,13,...                 its row of runs.csv
//   # end
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/schema.h"
#include "platform/atomic_file.h"

namespace trelvash::sweep {

/// "run-000012" for run 12 (more digits from run 1,000,000 on).
std::string RunName(std::int64_t run);
/// DIR/runs/run-NNNNNN.csv and DIR/png/run-NNNNNN.png.
std::string RunFilePath(const std::string& dir, std::int64_t run);

/// The whole of a file of the folder (a run file, a table, a stored experiment), or nothing
/// when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);
std::string PngPath(const std::string& dir, std::int64_t run);

/// The header lines of the two tables.
std::string StepsHeader();
std::string RunsHeader(const TSweepExperiment& experiment);

/// The first line of a run file, and its last.
std::string RunFileHeader(std::int64_t run, std::string_view experimentHash);
inline constexpr std::string_view kRunFileEnd = "# end";

/// A file that appears under its name complete or not at all, written by the platform's
/// writer (platform/atomic_file.h) with this folder's messages. Open creates it under a
/// temporary name in the target's folder; Commit flushes it, syncs it to the disk, renames it
/// onto the target and syncs the folder. Until Commit succeeds, the temporary file is removed
/// when the object goes.
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  /// "" or the one-line error. With `onlyIfAbsent` the file is meant for CommitIfAbsent, and
  /// whatever has the target's name now is not looked at.
  std::string Open(bool onlyIfAbsent = false);
  /// The stream onto the temporary file; valid between Open and Commit.
  std::ostream& Out() { return file_.Out(); }
  /// "" or the one-line error (the temporary file is then removed).
  std::string Commit();
  /// Commit, but only if nothing has the target's name yet: the file is hard-linked onto the
  /// name, which fails when another process got there first; `existed` then tells so and
  /// the temporary file is removed. Where the file system has no hard links, the file is
  /// renamed onto the name if nothing is there (two processes racing there, the last one
  /// wins: read the target back to know). "" or the one-line error.
  std::string CommitIfAbsent(bool& existed);

  const std::string& Target() const { return target_; }

 private:
  std::string Failure() const;

  std::string target_;
  TTemporaryFile file_;
};

/// Writes `text` to `path` through a TAtomicFile. "" or the error.
std::string WriteWholeFile(const std::string& path, std::string_view text);

/// What placing the experiment's copy found.
struct TPlaceResult {
  std::string error;     ///< "" when the file holds the text
  bool differs = false;  ///< the file was there with other bytes (error says so)
  bool Ok() const { return error.empty(); }
};

/// Makes `path` (DIR/experiment.toml) hold `text`, unless it is there already: written under
/// a temporary name and put in place with TAtomicFile::CommitIfAbsent, then read back. Any
/// number of processes may do this at once: the first to put its file in place wins, and
/// every other one agrees with it or is told that the file differs.
TPlaceResult PlaceExperimentFile(const std::string& path, std::string_view text);

/// A lock on the folder's lock file DIR/.trelvash-sweep.lock (made when it is not there),
/// held until the object goes: exclusive for a whole run, which alone may remove temporary
/// files, shared for the parts and `collect`, which may work side by side. It is flock(2) on
/// the lock file, which the kernel releases whenever the process ends, however it ends; so a
/// temporary file found while the exclusive lock is held belongs to no process that is still
/// writing it, and may go. On NFS, Linux takes flock as a lock of the whole file at the server
/// (NFSv4, or NFSv3 with its lock daemon), so it holds across machines; a folder mounted
/// with `nolock` (or `local_lock=flock`) only has locks within each machine.
class TFolderLock {
 public:
  enum class TMode { Shared, Exclusive };
  enum class TOutcome {
    Held,         ///< the lock is this object's
    Busy,         ///< another process holds a lock that excludes this one
    Unsupported,  ///< the file system has no locks (Reason() says why)
    Failed,       ///< the lock file cannot be opened or made (Reason() says why)
  };

  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  /// Takes the lock on DIR's lock file without waiting. DIR must exist.
  TOutcome Take(const std::string& dir, TMode mode);
  /// Whether the lock is held.
  bool Held() const { return fd_ >= 0 && held_; }
  /// Why Take failed, for the end of a message.
  const std::string& Reason() const { return reason_; }
  /// Gives the lock up (the object's end does it too).
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string reason_;
};

/// Whether `name` is the temporary name of one of the folder's files.
bool IsTemporaryName(std::string_view name);

/// Removes the temporary files that an interrupted process left in DIR, DIR/runs and DIR/png.
/// Returns the number removed. Only for a folder that no other process writes into (a
/// writer's file under way has a temporary name too): while this process holds the folder's
/// exclusive TFolderLock.
std::int64_t RemoveStrayFiles(const std::string& dir);

/// "" when the file at `path` is the complete run file of `run` of `experiment` (whose
/// Hash() is `experimentHash`); otherwise what is wrong with it. Every row is checked: a row
/// of steps for each recorded step in order, each with its run and step numbers and the four
/// metrics in their syntax and ranges, then the run's row of runs.csv as the run writes it
/// (its place, its options, the last step's metrics, its command).
std::string CheckRunFile(const std::string& path, std::int64_t run,
                         const TSweepExperiment& experiment, std::string_view experimentHash);

/// What assembling the tables found.
struct TCollectResult {
  /// "" when both tables were written; else one line: the experiment file that cannot be
  /// read, or "N of M runs are missing from 'DIR/runs': 3, 17-20".
  std::string error;
  std::vector<std::int64_t> missing;  ///< runs without a complete run file
  /// The run files that are there but are no complete run file of their run of this
  /// experiment, as "'PATH' is incomplete" (their runs are among the missing).
  std::vector<std::string> damaged;
  /// Whether the experiment file was read (the other errors come after that).
  bool experimentRead = true;
  /// A stop request ended the work; no table was written.
  bool stopped = false;
  /// The folder is in use by a whole run (its lock); nothing was read or written.
  bool busy = false;
  bool Ok() const { return error.empty(); }
};

/// Assembles DIR/runs.csv and DIR/steps.csv from the run files of `experiment`, in run
/// order, each table under a temporary name renamed onto its own when complete. Reads only
/// the folder's complete run files (temporary files of writers under way are no run files):
/// when a run has no complete run file it writes no table and lists the missing runs. The
/// tables are the same bytes whichever processes wrote the run files, in whatever order.
/// Between run files it looks at `stop` (when given): once set, it ends `stopped`, its
/// temporary files removed and no table written. The caller holds the folder's lock.
TCollectResult CollectTables(const std::string& dir, const TSweepExperiment& experiment,
                             const TStopFlag* stop = nullptr);

/// CollectTables for the experiment whose file DIR holds (DIR/experiment.toml), read and
/// checked first (the check, too, ends on `stop`), under the folder's shared lock: beside
/// parts of the experiment, never beside a whole run (`busy`).
TCollectResult Collect(const std::string& dir, const TStopFlag* stop = nullptr);

}  // namespace trelvash::sweep
