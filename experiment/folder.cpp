#include "experiment/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "experiment/shard.h"
#include "experiment/text.h"
#include "platform/atomic_file.h"

namespace trelvash::sweep {

namespace {

// A temporary name (platform/atomic_file.h): a dot, the file's name, a dot and six characters.
constexpr std::string_view kTempSuffix = ".XXXXXX";

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

// --- names ---------------------------------------------------------------------------------------

std::string RunName(std::int64_t run) {
  char name[32];
  std::snprintf(name, sizeof name, "run-%06lld", static_cast<long long>(run));
  return name;
}

std::string RunFilePath(const std::string& dir, std::int64_t run) {
  return Join(Join(dir, kRunFolder), RunName(run) + ".csv");
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string PngPath(const std::string& dir, std::int64_t run) {
  return Join(Join(dir, kPngFolder), RunName(run) + ".png");
}

std::string StepsHeader() {
  return JoinedColumns(kStepsLeadingColumns) + ',' + MetricsHeader();
}

std::string RunsHeader(const TSweepExperiment& experiment) {
  std::string header = JoinedColumns(kRunsLeadingColumns);
  for (const std::string& name : experiment.ColumnNames()) {
    header += ',';
    header += CsvField(name);
  }
  return header + ',' + MetricsHeader() + ',' + std::string(kCommandColumn);
}

std::string RunFileHeader(std::int64_t run, std::string_view experimentHash) {
  return "# trelvash-sweep run " + std::to_string(run) + " of experiment " +
         std::string(experimentHash);
}

// --- TAtomicFile ---------------------------------------------------------------------------------

TAtomicFile::TAtomicFile(std::string target) : target_(std::move(target)) {}

TAtomicFile::~TAtomicFile() = default;

std::string TAtomicFile::Failure() const {
  return "cannot write '" + target_ + "': " + file_.Reason();
}

std::string TAtomicFile::Open(bool onlyIfAbsent) {
  TWriteOptions options;
  options.onlyIfAbsent = onlyIfAbsent;
  return file_.Create(target_, options) == 0 ? std::string() : Failure();
}

std::string TAtomicFile::Commit() {
  return file_.Commit() == 0 ? std::string() : Failure();
}

std::string TAtomicFile::CommitIfAbsent(bool& existed) {
  return file_.CommitIfAbsent(existed) == 0 ? std::string() : Failure();
}

std::string WriteWholeFile(const std::string& path, std::string_view text) {
  TAtomicFile file(path);
  if (std::string error = file.Open(); !error.empty()) return error;
  file.Out().write(text.data(), static_cast<std::streamsize>(text.size()));
  return file.Commit();
}

TPlaceResult PlaceExperimentFile(const std::string& path, std::string_view text) {
  TPlaceResult result;
  TAtomicFile file(path);
  if (std::string error = file.Open(/*onlyIfAbsent=*/true); !error.empty()) return {error, false};
  file.Out().write(text.data(), static_cast<std::streamsize>(text.size()));
  bool existed = false;
  if (std::string error = file.CommitIfAbsent(existed); !error.empty()) return {error, false};
  // Read back in any case: where the file system has no hard links, a process racing this
  // one may have renamed its file over ours.
  std::ifstream in(path, std::ios::binary);
  std::string there;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    there.append(block, static_cast<std::size_t>(in.gcount()));
    if (there.size() > text.size()) break;
  }
  if (!in.eof() && (in.bad() || !in.is_open())) return {"cannot read '" + path + "'", false};
  if (there != text) return {"'" + path + "' holds another experiment", true};
  return result;
}

// --- the lock ------------------------------------------------------------------------------------

TFolderLock::~TFolderLock() {
  Release();
}

void TFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
  held_ = false;
}

TFolderLock::TOutcome TFolderLock::Take(const std::string& dir, TMode mode) {
  Release();
  reason_.clear();
  const std::string path = Join(dir, kLockFile);
  // Read and write, so that the lock may be exclusive on NFS too (there an exclusive lock
  // needs a file open for writing); a folder that cannot be written to may still be locked
  // shared, through a lock file that is there.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0 && mode == TMode::Shared && (errno == EACCES || errno == EROFS)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd_ < 0) {
    reason_ = "cannot open '" + path + "': " + std::strerror(errno);
    return TOutcome::Failed;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason_ = "'" + path + "' is no lock file";
    Release();
    return TOutcome::Failed;
  }
  int result = 0;
  do {
    result = ::flock(fd_, (mode == TMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    held_ = true;
    return TOutcome::Held;
  }
  const int error = errno;
  reason_ = std::strerror(error);
  Release();
  if (error == EWOULDBLOCK) return TOutcome::Busy;
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
    return TOutcome::Unsupported;
  }
  return TOutcome::Failed;
}

// --- temporary files -----------------------------------------------------------------------------

bool IsTemporaryName(std::string_view name) {
  // ".<name>.XXXXXX" where <name> is one of the folder's files.
  if (name.size() < 1 + kTempSuffix.size() + 1 || name[0] != '.') return false;
  const std::size_t dot = name.size() - kTempSuffix.size();
  if (name[dot] != '.') return false;
  const std::string_view base = name.substr(1, dot - 1);
  return base == kExperimentFile || base == kRunsTable || base == kStepsTable ||
         (base.starts_with("run-") && (base.ends_with(".csv") || base.ends_with(".png")));
}

std::int64_t RemoveStrayFiles(const std::string& dir) {
  std::int64_t removed = 0;
  for (const std::string& folder : {dir, Join(dir, kRunFolder), Join(dir, kPngFolder)}) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> strays;
    while (const dirent* entry = ::readdir(d)) {
      if (IsTemporaryName(entry->d_name)) strays.emplace_back(entry->d_name);
    }
    ::closedir(d);
    for (const std::string& name : strays) {
      if (::unlink(Join(folder, name).c_str()) == 0) ++removed;
    }
  }
  return removed;
}

// --- run files -----------------------------------------------------------------------------------

namespace {

/// Whether `text` is a count as the tables write it: decimal digits without a sign or a
/// leading zero, at most 2^31 - 1.
bool IsCount(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= std::numeric_limits<std::int32_t>::max();
}

/// Whether `text` is a share as the tables write it (PlainDecimal of 0 to 1): 0, 1, or 0.
/// and digits that do not end in a zero.
bool IsShare(std::string_view text) {
  if (text == "0" || text == "1") return true;
  if (text.size() < 3 || !text.starts_with("0.") || text.back() == '0') return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Whether `text` is a step's metrics as the tables write them, marked,trails,largest,
/// on_trail, in their ranges: the trails and the largest no more than the marked cells.
bool AreMetrics(std::string_view text) {
  std::array<std::string_view, kMetricCount> fields;
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    const std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (i + 1 == kMetricCount)) return false;
    fields[i] = text.substr(0, comma);
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  std::int64_t marked = 0;
  std::int64_t trails = 0;
  std::int64_t largest = 0;
  return IsCount(fields[0], marked) && IsCount(fields[1], trails) && IsCount(fields[2], largest) &&
         IsShare(fields[3]) && trails <= marked && largest <= marked;
}

/// The recorded step after `step` (a recorded step before the last): the next multiple of
/// recordEvery, or the last step.
std::int64_t NextRecordedStep(const TSweepExperiment& experiment, std::int64_t step) {
  const std::int64_t every = experiment.recordEvery;
  return std::min<std::int64_t>((step / every + 1) * every, experiment.steps - 1);
}

/// The row of runs.csv that `run` writes, but for its metrics: before them and after them.
std::pair<std::string, std::string> RunsRowAround(const TSweepExperiment& experiment,
                                                  std::int64_t run) {
  const TRunPlace place = experiment.Place(run);
  std::string before = std::to_string(run) + ',' + std::to_string(place.combination) + ',' +
                       std::to_string(place.repetition) + ',' + std::to_string(place.seed);
  for (const std::string& shown : experiment.Shown(run)) before += ',' + CsvField(shown);
  return {before + ',', ',' + CsvField(ShellCommand(kCommandProgram, experiment.Arguments(run)))};
}

}  // namespace

std::string CheckRunFile(const std::string& path, std::int64_t run,
                         const TSweepExperiment& experiment, std::string_view experimentHash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  const std::int64_t recordedSteps = experiment.RecordedSteps();
  const std::string prefix = std::to_string(run) + ",";
  std::string line;
  std::int64_t count = 0;
  bool ended = false;
  std::int64_t step = 0;    // the step the next row of steps.csv records
  std::string lastMetrics;  // those of the last step
  while (std::getline(in, line)) {
    if (in.eof()) return "ends without a line break";
    ++count;
    if (ended) return "has lines after its end";
    const std::string_view row = line;
    if (count == 1) {
      if (line != RunFileHeader(run, experimentHash)) {
        return "is not of this run of this experiment";
      }
    } else if (count <= recordedSteps + 1) {
      // A row of steps.csv: the run, the step, its metrics.
      const std::string start = prefix + std::to_string(step) + ',';
      if (!row.starts_with(start) || !AreMetrics(row.substr(start.size()))) {
        return "is damaged in line " + std::to_string(count);
      }
      lastMetrics = line.substr(start.size());
      step = NextRecordedStep(experiment, step);
    } else if (count == recordedSteps + 2) {
      // The row of runs.csv: the run, its place and options, the last step's metrics, the
      // command.
      const auto [before, after] = RunsRowAround(experiment, run);
      if (!row.starts_with(before) || !row.ends_with(after) ||
          row.size() != before.size() + lastMetrics.size() + after.size() ||
          row.substr(before.size(), lastMetrics.size()) != lastMetrics) {
        return "is damaged in line " + std::to_string(count);
      }
    } else if (line == kRunFileEnd) {
      ended = true;
    } else {
      return "has more rows than the experiment records";
    }
  }
  if (in.bad()) return "cannot be read";
  if (!ended) return "is incomplete";
  return {};
}

namespace {

/// Appends a checked run file's rows to the two tables.
bool CopyRunFile(const std::string& path, std::int64_t recordedSteps, std::ostream& steps,
                 std::ostream& runs) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::int64_t count = 0;
  while (std::getline(in, line)) {
    ++count;
    if (count == 1 || line == kRunFileEnd) continue;
    std::ostream& table = count <= recordedSteps + 1 ? steps : runs;
    table << line << '\n';
  }
  return !in.bad() && count == recordedSteps + 3;
}

}  // namespace

// --- the tables ----------------------------------------------------------------------------------

TCollectResult CollectTables(const std::string& dir, const TSweepExperiment& experiment,
                             const TStopFlag* stop) {
  TCollectResult result;
  const auto stopped = [&] {
    if (stop == nullptr || !stop->load(std::memory_order_relaxed)) return false;
    result.stopped = true;
    result.error = std::string(kStopped);
    return true;
  };
  const std::string hash = experiment.Hash();
  const std::int64_t recorded = experiment.RecordedSteps();
  const std::int64_t runs = experiment.Runs();
  for (std::int64_t run = 0; run < runs; ++run) {
    if (stopped()) return result;
    const std::string path = RunFilePath(dir, run);
    const std::string problem = CheckRunFile(path, run, experiment, hash);
    if (problem.empty()) continue;
    result.missing.push_back(run);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) {
      result.damaged.push_back("'" + path + "' " + problem);
    }
  }
  if (!result.missing.empty()) {
    // The first runs and ranges only: the whole list may be long.
    constexpr std::size_t kShown = 64;
    const std::size_t shown = std::min(result.missing.size(), kShown);
    std::string ranges = RunRanges(std::span(result.missing).first(shown), ", ");
    if (shown < result.missing.size()) ranges += ", ...";
    result.error = std::to_string(result.missing.size()) + " of " + std::to_string(runs) +
                   " runs are missing from '" + Join(dir, kRunFolder) + "': " + ranges;
    return result;
  }
  TAtomicFile steps(Join(dir, kStepsTable));
  TAtomicFile table(Join(dir, kRunsTable));
  for (TAtomicFile* file : {&steps, &table}) {
    if (std::string error = file->Open(); !error.empty()) {
      result.error = error;
      return result;
    }
  }
  steps.Out() << StepsHeader() << '\n';
  table.Out() << RunsHeader(experiment) << '\n';
  for (std::int64_t run = 0; run < runs; ++run) {
    if (stopped()) return result;  // the temporary files go with their writers
    if (!CopyRunFile(RunFilePath(dir, run), recorded, steps.Out(), table.Out())) {
      const std::string path = RunFilePath(dir, run);
      result.error = "'" + path + "' changed while the tables were assembled";
      return result;
    }
  }
  for (TAtomicFile* file : {&steps, &table}) {
    if (std::string error = file->Commit(); !error.empty()) {
      result.error = error;
      return result;
    }
  }
  return result;
}

TCollectResult Collect(const std::string& dir, const TStopFlag* stop) {
  TCollectResult result;
  const TExperimentResult read = ReadExperimentFile(Join(dir, kExperimentFile), stop);
  if (!read.Ok()) {
    result.error = read.error;
    result.experimentRead = false;
    result.stopped = read.stopped;
    return result;
  }
  if (read.experiment.method == TDesignMethod::Search) {
    // Its points are known only to the search, which writes the tables itself.
    result.error = "'" + dir +
                   "' holds a search, whose tables trelvash-sweep search writes; "
                   "give the search again to finish them";
    result.experimentRead = false;
    return result;
  }
  // Beside the parts of the experiment, whose temporary files are no run files; never beside
  // a whole run, which clears the temporary files it finds.
  // Without a lock (a file system without locks, a folder where no lock file can be made)
  // collect goes on: it removes nothing of others, and a folder it cannot write to says so
  // when the tables are written, after the missing runs are named.
  TFolderLock lock;
  if (lock.Take(dir, TFolderLock::TMode::Shared) == TFolderLock::TOutcome::Busy) {
    result.error = "'" + dir +
                   "' is in use by a whole run of the experiment, which writes the tables "
                   "itself: wait until it has ended";
    result.busy = true;
    return result;
  }
  return CollectTables(dir, read.experiment, stop);
}

}  // namespace trelvash::sweep
