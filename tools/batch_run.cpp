#include "tools/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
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
#include "picture/frame_recorder.h"
#include "picture/gif_writer.h"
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

/// A file descriptor closed when the object goes.
class TFd {
 public:
  TFd() = default;
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  /// Opens an existing file for writing. Returns false with errno set on failure.
  bool OpenForWriting(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0;
  }
  int Get() const { return fd_; }
  /// Returns 0, or the errno of a failed close.
  int Close() {
    if (fd_ < 0) return 0;
    const int status = ::close(fd_);
    fd_ = -1;
    return status == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

/// The frames of --frames: PNG files frame-<step>.png in an existing folder, the step with
/// at least six digits and as many as the run's step count has, so that the names sort in
/// step order. Each file is written under a temporary name and renamed into place; until
/// Keep(), every frame written is removed again when the object goes, so a failed or
/// interrupted run leaves the folder as it found it.
class TFrameFolder {
 public:
  static constexpr std::string_view kPrefix = "frame-";
  static constexpr std::string_view kSuffix = ".png";

  TFrameFolder(std::string folder, std::int32_t every, std::int32_t steps)
      : folder_(std::move(folder)), every_(every), digits_(std::max(6, Digits(steps))) {}
  ~TFrameFolder() {
    if (kept_ || latest_ < 0) return;
    for (std::int64_t step = 0; step <= latest_; step += every_) ::unlink(Path(step).c_str());
    ::unlink(Path(latest_).c_str());
  }
  TFrameFolder(const TFrameFolder&) = delete;
  TFrameFolder& operator=(const TFrameFolder&) = delete;

  /// Before the run: the folder exists, takes new files and holds no frame files. Returns ""
  /// or the one-line error.
  std::string Check() const {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) return Failure(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return Failure(std::strerror(ENOTDIR));
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return Failure(std::strerror(errno));
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(kPrefix) && name.ends_with(kSuffix)) {
        found = name;
        break;
      }
    }
    ::closedir(dir);
    if (!found.empty()) {
      return "--frames: '" + folder_ + "' holds frame files already ('" + found +
             "'); remove them or choose another folder";
    }
    // Whether a file can be made there, tried as the frames will be made.
    TOutputFile probe("--frames", Path(0));
    return probe.Open();
  }

  /// Writes the picture as the frame of `step`. Returns "" or the one-line error.
  std::string Write(const TFieldPicture& picture, const TPictureFacts& facts, std::int64_t step) {
    TOutputFile file("--frames", Path(step));
    std::string error = file.Open();
    if (error.empty()) {
      error = WriteFile(file, [&](std::ostream& s) { WritePicturePng(s, picture, facts); });
    }
    if (error.empty()) error = file.Commit();
    if (error.empty()) latest_ = step;
    return error;
  }

  /// The frames stay when the object goes.
  void Keep() { kept_ = true; }

 private:
  static int Digits(std::int64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
  }
  std::string Path(std::int64_t step) const {
    std::string number = std::to_string(step);
    if (static_cast<int>(number.size()) < digits_) {
      number.insert(0, static_cast<std::size_t>(digits_) - number.size(), '0');
    }
    return folder_ + "/" + std::string(kPrefix) + number + std::string(kSuffix);
  }
  std::string Failure(const char* reason) const {
    return "--frames: cannot write into '" + folder_ + "': " + reason;
  }

  std::string folder_;
  std::int32_t every_;
  int digits_;
  std::int64_t latest_ = -1;  ///< the step of the latest frame written; -1: none
  bool kept_ = false;
};

/// The text of a GIF's comment: the picture's facts at setup, one "key: value" a line, and
/// the pace of the frames.
std::string GifComment(const TPictureFacts& facts, std::int32_t every) {
  std::string comment;
  for (const TPngText& text : PictureText(facts)) comment += text.key + ": " + text.value + "\n";
  comment += "Steps per frame: " + IntToStr(every);
  return comment;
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
  TOutputFile* gifFile = nullptr;
  if (std::string error = open(config.gif, "--gif", gifFile); !error.empty()) {
    return Fail(io, error);
  }
  std::optional<TFrameFolder> frameFolder;
  if (config.frames) {
    frameFolder.emplace(*config.frames, config.every.value_or(1), config.steps);
    if (std::string error = frameFolder->Check(); !error.empty()) return Fail(io, error);
  }
  if ((gifFile != nullptr || frameFolder) && !config.every) {
    return Fail(io, "internal error: frames without --every", kExitFailure);
  }

  TWorld world;
  // A picture only for a picture file: a run without one pays nothing for drawing.
  TFieldPicture picture;
  if (pngFile != nullptr || gifFile != nullptr || frameFolder) world.Attach(picture);
  const bool clockSeed = !config.seed.has_value();
  world.seed = clockSeed ? TRandom::ClockSeed() : *config.seed;
  try {
    world.NewSetup(config.cellSize, config.agents, config.width, config.height);
  } catch (const EOutOfMemory& e) {
    return Fail(io, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(io, "out of memory for " + IntToStr(config.agents) + " agents on a " +
                        IntToStr(config.width) + " x " + IntToStr(config.height) + " panel");
  } catch (const std::exception& e) {
    return Fail(io, e.what());
  }
  if (world.cellsX != config.cellsX || world.cellsY != config.cellsY) {
    return Fail(io,
                "internal error: the grid is " + IntToStr(world.cellsX) + " x " +
                    IntToStr(world.cellsY) + ", expected " + IntToStr(config.cellsX) + " x " +
                    IntToStr(config.cellsY),
                kExitFailure);
  }
  for (const TMarkSetting& mark : config.marks) {
    world.cells.marks.At(mark.col, mark.row) = mark.value;
  }
  if (clockSeed) io.err << "seed " << *world.seed << '\n' << std::flush;

  // The frames: a GIF written as they come, and PNG files in the frame folder. The recorder
  // is attached after the picture, so it sees each step's picture once it is painted.
  TFd gifFd;
  std::optional<TGifFileOutput> gifOutput;
  std::optional<TGifWriter> gif;
  std::optional<TFrameRecorder> recorder;
  if (gifFile != nullptr || frameFolder) {
    TPictureFacts setupFacts = TPictureFacts::Of(world, "trelvash-batch");
    setupFacts.params = config.params;
    if (gifFile != nullptr) {
      if (!gifFd.OpenForWriting(gifFile->TempPath())) return Fail(io, gifFile->Failure(errno));
      gifOutput.emplace(gifFd.Get());
      try {
        CheckMemory(2.0L * world.panelWidth * world.panelHeight,
                    "the GIF frames of a " + IntToStr(world.panelWidth) + " x " +
                        IntToStr(world.panelHeight) + " panel");
        TPictureFacts facts = setupFacts;
        facts.stepCount.reset();
        gif.emplace(*gifOutput, world.panelWidth, world.panelHeight, config.delay,
                    GifComment(facts, *config.every));
      } catch (const EOutOfMemory& e) {
        return Fail(io, e.what());
      } catch (const std::bad_alloc&) {
        return Fail(io, gifFile->Failure("out of memory"));
      } catch (const std::exception& e) {
        return Fail(io, gifFile->Failure(e.what()));
      }
    }
    recorder.emplace(
        picture, *config.every, [&, setupFacts](const TFieldPicture& shown, std::int64_t steps) {
          if (gif) {
            try {
              gif->AddFrame(shown);
            } catch (const std::runtime_error& e) {
              // A failed write; a fault of ours (std::logic_error) passes as it is.
              throw std::runtime_error(gifFile->Failure(e.what()));
            }
          }
          if (frameFolder) {
            TPictureFacts facts = setupFacts;
            facts.stepCount = static_cast<std::int32_t>(steps);
            if (std::string error = frameFolder->Write(shown, facts, steps); !error.empty()) {
              throw std::runtime_error(error);
            }
          }
        });
    world.Attach(*recorder);
    recorder->Start(world.stepCount);
  }
  // A failed frame: a file that cannot be written (status 2), or a fault of ours.
  const auto frameFailure = [&]() -> int {
    try {
      std::rethrow_exception(recorder->Failure());
    } catch (const std::logic_error& e) {
      return Fail(io, e.what(), kExitFailure);
    } catch (const std::bad_alloc&) {
      return Fail(io, "out of memory while writing a frame");
    } catch (const std::exception& e) {
      return Fail(io, e.what());
    }
  };
  if (recorder && recorder->Failure()) return frameFailure();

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
      if (recorder) recorder->TakeDueFrame();
      if (recorder && recorder->Failure()) {
        csv.Flush();
        io.out.flush();
        progress.Clear();
        return frameFailure();
      }
    }
  }
  io.out.flush();
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);

  if (recorder) {
    recorder->Finish();
    if (recorder->Failure()) return frameFailure();
  }
  if (gif) {
    try {
      gif->Close();
    } catch (const std::exception& e) {
      return Fail(io, gifFile->Failure(e.what()));
    }
    if (const int error = gifFd.Close(); error != 0) return Fail(io, gifFile->Failure(error));
  }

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
  if (frameFolder) frameFolder->Keep();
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
