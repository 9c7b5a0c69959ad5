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
#include "session/replay.h"
#include "session/session.h"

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

/// The output files, each open under its temporary name.
struct TOutputs {
  std::vector<std::unique_ptr<TOutputFile>> files;
  TOutputFile* marks = nullptr;
  TOutputFile* agents = nullptr;
  TOutputFile* png = nullptr;
};

/// Creates every output file under its temporary name, so that a long run cannot end in an
/// unwritable file. Returns "" or the error.
std::string OpenOutputs(const TBatchConfig& config, TOutputs& outputs) {
  const auto open = [&](const std::optional<std::string>& path, const char* option,
                        TOutputFile*& slot) -> std::string {
    if (!path) return {};
    outputs.files.push_back(std::make_unique<TOutputFile>(option, *path));
    slot = outputs.files.back().get();
    return slot->Open();
  };
  if (std::string error = open(config.marksOut, "--marks-out", outputs.marks); !error.empty()) {
    return error;
  }
  if (std::string error = open(config.agentsOut, "--agents-out", outputs.agents); !error.empty()) {
    return error;
  }
  return open(config.png, "--png", outputs.png);
}

/// Writes the files after the last step. All are written before any is renamed onto its
/// target, so that a failure leaves none of them behind.
int WriteOutputs(TOutputs& outputs, const TWorld& world, const TFieldPicture& picture,
                 const TPictureFacts& facts, TBatchIo& io) {
  if (outputs.marks != nullptr) {
    const std::string error =
        WriteFile(*outputs.marks, [&](std::ostream& s) { WriteMarks(s, world); });
    if (!error.empty()) return Fail(io, error);
  }
  if (outputs.agents != nullptr) {
    const std::string error =
        WriteFile(*outputs.agents, [&](std::ostream& s) { WriteAgents(s, world); });
    if (!error.empty()) return Fail(io, error);
  }
  if (outputs.png != nullptr) {
    if (picture.Empty()) {
      return Fail(io, "internal error: the world drew no picture", kExitFailure);
    }
    const std::string error =
        WriteFile(*outputs.png, [&](std::ostream& s) { WritePicturePng(s, picture, facts); });
    if (!error.empty()) return Fail(io, error);
  }
  for (const auto& file : outputs.files) {
    if (std::string error = file->Commit(); !error.empty()) return Fail(io, error);
  }
  return kExitOk;
}

/// The CSV rows of the steps on standard output, with the progress line.
class TStepRows {
 public:
  TStepRows(TBatchIo& io, std::int64_t steps)
      : io_(io), csv_(io.out), progress_(io.err, io.progress, static_cast<std::int32_t>(steps)) {
    csv_.Text("step,marked\n");
  }

  /// An interruption asked the run to stop.
  bool Interrupted() const { return io_.interrupted != nullptr && *io_.interrupted != 0; }

  void Row(std::int64_t step, std::int32_t marked) {
    csv_.Int(step);
    csv_.Char(',');
    csv_.Int(marked);
    csv_.Char('\n');
    progress_.Step(static_cast<std::int32_t>(step + 1));
  }

  /// Hands on what is left and clears the progress line.
  void Finish() {
    csv_.Flush();
    io_.out.flush();
    progress_.Clear();
  }

 private:
  TBatchIo& io_;
  TBlockWriter csv_;
  TProgress progress_;
};

int Interrupted(TBatchIo& io, std::int64_t steps) {
  return Fail(io, "interrupted after " + IntToStr(steps) + " steps; no file written",
              kExitInterrupted);
}

/// --replay: the session's world rebuilt and run to its saved step.
int RunReplay(const TBatchConfig& config, TBatchIo& io) {
  const std::string& path = *config.replay;
  session::TSession saved;
  {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Fail(io, "--replay: cannot read '" + path + "': " + std::strerror(EISDIR));
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return Fail(io, "--replay: cannot read '" + path +
                          "': " + std::strerror(errno != 0 ? errno : ENOENT));
    }
    try {
      saved = session::ReadSession(in, path);
    } catch (const session::ESessionError& e) {
      return Fail(io, e.what());
    }
    if (in.bad()) return Fail(io, "--replay: cannot read '" + path + "': " + std::strerror(EIO));
  }
  TOutputs outputs;
  if (std::string error = OpenOutputs(config, outputs); !error.empty()) return Fail(io, error);

  TWorld world;
  TFieldPicture picture;
  if (outputs.png != nullptr) world.Attach(picture);
  bool complete = false;
  {
    TStepRows rows(io, saved.steps);
    session::TReplayHooks hooks;
    hooks.stepped = [&rows](std::int64_t step, std::int32_t marked) { rows.Row(step, marked); };
    // The window repaints an erased cell at once; so does the replay's picture.
    hooks.erased = [&](std::int32_t x, std::int32_t y) { picture.DrawCell(world, x, y, 0); };
    hooks.stop = [&] { return rows.Interrupted() || !io.out; };
    try {
      complete = session::Replay(saved, world, hooks);
    } catch (const EOutOfMemory& e) {
      return Fail(io, e.what());
    } catch (const std::bad_alloc&) {
      return Fail(io, "out of memory for the world of '" + path + "'");
    } catch (const std::exception& e) {
      return Fail(io, path + ": " + e.what());
    }
    rows.Finish();
    if (!complete && rows.Interrupted()) return Interrupted(io, world.stepCount);
  }
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);

  // What the window's picture says at the same moment: the setup's seed (none when it failed
  // at its agents) and the parameters of the latest step.
  TPictureFacts facts;
  facts.program = "trelvash-batch";
  facts.seed = saved.setup.seed;
  facts.stepCount = world.stepCount;
  facts.cellSize = world.cellSize;
  facts.agents = static_cast<std::int32_t>(world.agents.size());
  facts.params = session::FinalParams(saved);
  return WriteOutputs(outputs, world, picture, facts, io);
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
  if (config.replay) return RunReplay(config, io);
  TOutputs outputs;
  if (std::string error = OpenOutputs(config, outputs); !error.empty()) return Fail(io, error);

  TWorld world;
  // A picture only for a picture file: a run without one pays nothing for drawing.
  TFieldPicture picture;
  if (outputs.png != nullptr) world.Attach(picture);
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
    TStepRows rows(io, config.steps);
    for (std::int32_t step = 0; step < config.steps; ++step) {
      if (rows.Interrupted()) {
        rows.Finish();
        return Interrupted(io, step);
      }
      if (!io.out) break;
      const std::int32_t before = world.stepCount;
      rows.Row(before, world.DoStep(config.params));
    }
    rows.Finish();
  }
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);

  TPictureFacts facts = TPictureFacts::Of(world, "trelvash-batch");
  facts.params = config.params;
  return WriteOutputs(outputs, world, picture, facts, io);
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
