#include "experiment/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <utility>

#include "platform/atomic_file.h"
#include "experiment/shard.h"
#include "experiment/text.h"

namespace trelvash::sweep {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// A temporary name: a dot, the file's name, a dot and mkstemp's six characters.
constexpr std::string_view kTempSuffix = ".XXXXXX";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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

std::string PngPath(const std::string& dir, std::int64_t run) {
  return Join(Join(dir, kPngFolder), RunName(run) + ".png");
}

std::string StepsHeader() {
  return "run,step,marked,trails,largest,on_trail";
}

std::string RunsHeader(const TSweepExperiment& experiment) {
  std::string header = "run,combination,repetition,seed";
  for (const std::string& name : experiment.ColumnNames()) {
    header += ',';
    header += CsvField(name);
  }
  return header + ",marked,trails,largest,on_trail,command";
}

std::string RunFileHeader(std::int64_t run, std::string_view experimentHash) {
  return "# trelvash-sweep run " + std::to_string(run) + " of experiment " +
         std::string(experimentHash);
}

mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// --- TAtomicFile ---------------------------------------------------------------------------------

/// A stream buffer that writes to a file descriptor in large blocks and remembers the first
/// error.
class TAtomicFile::TBuffer final : public std::streambuf {
 public:
  explicit TBuffer(int fd) : fd_(fd), block_(kBufferBytes) {
    setp(block_.data(), block_.data() + block_.size());
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    if (error_ != 0) return false;
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    setp(block_.data(), block_.data() + block_.size());
    return true;
  }

  int fd_;
  std::vector<char> block_;
  int error_ = 0;
};

TAtomicFile::TAtomicFile(std::string target) : target_(std::move(target)) {}

TAtomicFile::~TAtomicFile() {
  out_.reset();
  buffer_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string TAtomicFile::Failure(int error) const {
  return "cannot write '" + target_ + "': " + std::strerror(error);
}

std::string TAtomicFile::Open() {
  const std::size_t slash = target_.rfind('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  const std::string folder =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string temp = folder + "." + name + std::string(kTempSuffix);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Failure(errno);
  fd_ = fd;
  temp_ = temp;
  if (::fchmod(fd_, NewFileMode()) != 0) return Failure(errno);
  buffer_ = std::make_unique<TBuffer>(fd_);
  out_ = std::make_unique<std::ostream>(buffer_.get());
  return {};
}

std::string TAtomicFile::Finish() {
  out_->flush();
  if (!*out_ || buffer_->Error() != 0) {
    return Failure(buffer_->Error() != 0 ? buffer_->Error() : EIO);
  }
  if (::fsync(fd_) != 0) return Failure(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Failure(errno);
  return {};
}

std::string TAtomicFile::Commit() {
  if (std::string error = Finish(); !error.empty()) return error;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Failure(errno);
  temp_.clear();
  if (const int error = SyncFolder(FolderOf(target_)); error != 0) return Failure(error);
  return {};
}

std::string TAtomicFile::CommitIfAbsent(bool& existed) {
  existed = false;
  if (std::string error = Finish(); !error.empty()) return error;
  if (::link(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    if (error == EEXIST) {
      existed = true;
      return {};  // the destructor removes the temporary file
    }
    // A file system without hard links.
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) {
      return Failure(error);
    }
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0) {
      existed = true;
      return {};
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Failure(errno);
    temp_.clear();
  }
  if (const int error = SyncFolder(FolderOf(target_)); error != 0) return Failure(error);
  return {};  // after a link the destructor removes the temporary name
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
  if (std::string error = file.Open(); !error.empty()) return {error, false};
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

std::string CheckRunFile(const std::string& path, std::int64_t run, std::string_view experimentHash,
                         std::int64_t recordedSteps) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  const std::string prefix = std::to_string(run) + ",";
  std::string line;
  std::int64_t count = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    if (in.eof()) return "ends without a line break";
    ++count;
    if (ended) return "has lines after its end";
    if (count == 1) {
      if (line != RunFileHeader(run, experimentHash)) {
        return "is not of this run of this experiment";
      }
    } else if (count <= recordedSteps + 2) {
      if (!line.starts_with(prefix)) return "is damaged in line " + std::to_string(count);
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

TCollectResult CollectTables(const std::string& dir, const TSweepExperiment& experiment) {
  TCollectResult result;
  const std::string hash = experiment.Hash();
  const std::int64_t recorded = experiment.RecordedSteps();
  const std::int64_t runs = experiment.Runs();
  for (std::int64_t run = 0; run < runs; ++run) {
    const std::string path = RunFilePath(dir, run);
    const std::string problem = CheckRunFile(path, run, hash, recorded);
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

TCollectResult Collect(const std::string& dir) {
  const TExperimentResult read = ReadExperimentFile(Join(dir, kExperimentFile));
  if (!read.Ok()) {
    TCollectResult result;
    result.error = read.error;
    result.experimentRead = false;
    return result;
  }
  return CollectTables(dir, read.experiment);
}

}  // namespace trelvash::sweep
