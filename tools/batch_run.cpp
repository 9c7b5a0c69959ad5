#include "tools/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/field_picture.h"
#include "picture/picture_png.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "platform/random.h"

namespace trelvash::batch {

namespace {

constexpr std::string_view kProgram = "trelvash-batch: ";
// Text is collected in blocks of about this size before it is handed to a stream.
constexpr std::size_t kBlockBytes = 1 << 16;

/// Collects text and hands it to a stream in large blocks.
class TBlockWriter {
 public:
  explicit TBlockWriter(std::ostream& out) : out_(out) { text_.reserve(kBlockBytes + 64); }
  ~TBlockWriter() { Flush(); }
  TBlockWriter(const TBlockWriter&) = delete;
  TBlockWriter& operator=(const TBlockWriter&) = delete;

  void Int(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
  }
  void Char(char c) {
    text_ += c;
    if (text_.size() >= kBlockBytes) Flush();
  }
  void Text(std::string_view text) {
    text_ += text;
    if (text_.size() >= kBlockBytes) Flush();
  }
  void Flush() {
    if (text_.empty()) return;
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  std::ostream& out_;
  std::string text_;
};

/// One output file. Open() creates an empty file under a temporary name in the target's
/// folder; Commit() renames it onto the target. Until then, and on any failure, the
/// temporary file is removed when the object goes, so no half-written file is ever left.
class TOutputFile {
 public:
  TOutputFile(std::string option, std::string path)
      : option_(std::move(option)), path_(std::move(path)) {}
  ~TOutputFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& Option() const { return option_; }
  const std::string& Path() const { return path_; }
  const std::string& TempPath() const { return temp_; }

  /// Returns an empty string, or the one-line error.
  std::string Open() {
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Failure(EISDIR);
    }
    std::string temp = Folder() + ".trelvash-batch.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Failure(errno);
    temp_ = temp;
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int chmodStatus = ::fchmod(fd, 0666 & ~mask);
    const int chmodError = errno;
    ::close(fd);
    if (chmodStatus != 0) return Failure(chmodError);
    return {};
  }

  /// Moves the written temporary file onto the target. Returns an empty string or the error.
  std::string Commit() {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return Failure(errno);
    temp_.clear();
    return {};
  }

  std::string Failure(int error) const {
    return option_ + ": cannot write '" + path_ + "': " + std::strerror(error);
  }
  std::string Failure(std::string_view reason) const {
    return option_ + ": cannot write '" + path_ + "': " + std::string(reason);
  }

 private:
  /// The folder of the target, with its trailing slash ("" for the working folder).
  std::string Folder() const {
    const std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  }

  std::string option_;
  std::string path_;
  std::string temp_;
};

/// Writes `body` into the file's temporary name. Returns "" or the error.
template <class Body>
std::string WriteFile(TOutputFile& file, Body&& body) {
  std::ofstream stream;
  std::vector<char> buffer(kBlockBytes);
  stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  errno = 0;
  stream.open(file.TempPath(), std::ios::binary | std::ios::trunc);
  if (!stream) return file.Failure(errno != 0 ? errno : EIO);
  try {
    body(stream);
  } catch (const std::exception& e) {
    return file.Failure(e.what());
  }
  stream.close();
  if (!stream) return file.Failure(errno != 0 ? errno : EIO);
  return {};
}

void WriteMarks(std::ostream& stream, const TWorld& world) {
  TBlockWriter writer(stream);
  for (std::int32_t y = 0; y < world.cellsY && stream; ++y) {
    const std::int32_t* row = world.cells.marks.Row(y);
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      if (x > 0) writer.Char(' ');
      writer.Int(row[x]);
    }
    writer.Char('\n');
  }
}

void WriteAgents(std::ostream& stream, const TWorld& world) {
  TBlockWriter writer(stream);
  for (const TAgent& agent : world.agents) {
    if (!stream) break;
    writer.Int(agent.cellX);
    writer.Char(' ');
    writer.Int(agent.cellY);
    writer.Char(' ');
    writer.Int(agent.heading);
    writer.Char('\n');
  }
}

/// Redraws a one-line progress report at most a few times per second; the clock is read
/// only every so many steps, a number that adapts to the length of a step.
class TProgress {
 public:
  TProgress(std::ostream& err, bool enabled, std::int32_t steps)
      : err_(err), enabled_(enabled), steps_(steps), last_(Clock::now()) {}
  ~TProgress() { Clear(); }

  void Step(std::int32_t done) {
    if (!enabled_ || --countdown_ > 0) return;
    const auto now = Clock::now();
    const auto since = now - last_;
    if (since < kPeriod) {
      // Too early: read the clock less often, up to every 1024 steps.
      if (stride_ < 1024 && since < kPeriod / 8) stride_ *= 2;
      countdown_ = stride_;
      return;
    }
    last_ = now;
    countdown_ = stride_;
    const int percent = static_cast<int>(100.0 * done / steps_);
    err_ << "\rstep " << done << " of " << steps_ << " (" << percent << "%)" << std::flush;
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPeriod = std::chrono::milliseconds(250);

  std::ostream& err_;
  bool enabled_;
  std::int32_t steps_;
  Clock::time_point last_;
  std::int32_t stride_ = 1;
  std::int32_t countdown_ = 1;
  bool shown_ = false;
};

int Fail(TBatchIo& io, std::string_view message, int status = kExitUsage) {
  io.err << kProgram << message << '\n' << std::flush;
  return status;
}

}  // namespace

std::string SetUpWorld(const TBatchConfig& config, std::uint32_t seed, TWorld& world) {
  world.seed = seed;
  world.NewSetup(config.cellSize, config.agents, config.width, config.height);
  if (world.cellsX != config.cellsX || world.cellsY != config.cellsY) {
    return "internal error: the grid is " + IntToStr(world.cellsX) + " x " +
           IntToStr(world.cellsY) + ", expected " + IntToStr(config.cellsX) + " x " +
           IntToStr(config.cellsY);
  }
  for (const TMarkSetting& mark : config.marks) {
    world.cells.marks.At(mark.col, mark.row) = mark.value;
  }
  return {};
}

int RunBatch(const TBatchConfig& config, TBatchIo& io) {
  // Every output file exists under its temporary name before anything runs, so that a
  // long run cannot end in an unwritable file.
  std::vector<std::unique_ptr<TOutputFile>> files;
  TOutputFile* marksFile = nullptr;
  TOutputFile* agentsFile = nullptr;
  TOutputFile* pngFile = nullptr;
  const auto open = [&](const std::optional<std::string>& path, const char* option,
                        TOutputFile*& slot) -> std::string {
    if (!path) return {};
    files.push_back(std::make_unique<TOutputFile>(option, *path));
    slot = files.back().get();
    return slot->Open();
  };
  if (std::string error = open(config.marksOut, "--marks-out", marksFile); !error.empty()) {
    return Fail(io, error);
  }
  if (std::string error = open(config.agentsOut, "--agents-out", agentsFile); !error.empty()) {
    return Fail(io, error);
  }
  if (std::string error = open(config.png, "--png", pngFile); !error.empty()) {
    return Fail(io, error);
  }

  TWorld world;
  // A picture only for a picture file: a run without one pays nothing for drawing.
  TFieldPicture picture;
  if (pngFile != nullptr) world.Attach(picture);
  const bool clockSeed = !config.seed.has_value();
  std::string mismatch;
  try {
    mismatch = SetUpWorld(config, clockSeed ? TRandom::ClockSeed() : *config.seed, world);
  } catch (const EOutOfMemory& e) {
    return Fail(io, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(io, "out of memory for " + IntToStr(config.agents) + " agents on a " +
                        IntToStr(config.width) + " x " + IntToStr(config.height) + " panel");
  } catch (const std::exception& e) {
    return Fail(io, e.what());
  }
  if (!mismatch.empty()) return Fail(io, mismatch, kExitFailure);
  if (clockSeed) io.err << "seed " << *world.seed << '\n' << std::flush;

  {
    TBlockWriter csv(io.out);
    csv.Text("step,marked\n");
    TProgress progress(io.err, io.progress, config.steps);
    for (std::int32_t step = 0; step < config.steps; ++step) {
      if (io.interrupted != nullptr && *io.interrupted != 0) {
        csv.Flush();
        io.out.flush();
        progress.Clear();
        return Fail(io, "interrupted after " + IntToStr(step) + " steps; no file written",
                    kExitInterrupted);
      }
      if (!io.out) break;
      const std::int32_t before = world.stepCount;
      const std::int32_t marked = world.DoStep(config.params);
      csv.Int(before);
      csv.Char(',');
      csv.Int(marked);
      csv.Char('\n');
      progress.Step(step + 1);
    }
  }
  io.out.flush();
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);

  // All files are written before any is renamed onto its target, so that a failure
  // leaves none of them behind.
  if (marksFile != nullptr) {
    const std::string error = WriteFile(*marksFile, [&](std::ostream& s) { WriteMarks(s, world); });
    if (!error.empty()) return Fail(io, error);
  }
  if (agentsFile != nullptr) {
    const std::string error =
        WriteFile(*agentsFile, [&](std::ostream& s) { WriteAgents(s, world); });
    if (!error.empty()) return Fail(io, error);
  }
  if (pngFile != nullptr) {
    if (picture.Empty()) {
      return Fail(io, "internal error: the world drew no picture", kExitFailure);
    }
    TPictureFacts facts = TPictureFacts::Of(world, "trelvash-batch");
    facts.params = config.params;
    const std::string error =
        WriteFile(*pngFile, [&](std::ostream& s) { WritePicturePng(s, picture, facts); });
    if (!error.empty()) return Fail(io, error);
  }
  for (const auto& file : files) {
    if (std::string error = file->Commit(); !error.empty()) return Fail(io, error);
  }
  return kExitOk;
}

int BatchMain(int argc, const char* const* argv, TBatchIo& io) {
  const TParseResult parsed = ParseBatchArgs(argc, argv);
  if (!parsed.Ok()) return Fail(io, parsed.error);
  if (parsed.config.help) {
    io.out << UsageText() << std::flush;
    return io.out ? kExitOk : kExitFailure;
  }
  return RunBatch(parsed.config, io);
}

}  // namespace trelvash::batch
