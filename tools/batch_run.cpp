#include "tools/batch_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/field_picture.h"
#include "picture/frame_recorder.h"
#include "picture/gif_writer.h"
#include "picture/picture_png.h"
#include "platform/atomic_file.h"
#include "platform/convert.h"
#include "platform/extended.h"
#include "platform/memory.h"
#include "platform/progress_line.h"
#include "platform/random.h"
#include "run/world_run.h"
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

/// One output file, written by the platform's writer with the option's messages. Open()
/// creates an empty file under a temporary name in the target's folder (or opens the device,
/// FIFO or socket the path names); Finish() puts what was written on the disk and Commit()
/// renames it onto the target. Until then, and on any failure, the temporary file is removed
/// when the object goes, so no half-written file is ever left.
class TOutputFile {
 public:
  TOutputFile(std::string option, std::string path, TWriteOptions options = {})
      : option_(std::move(option)), path_(std::move(path)), options_(options) {}

  const std::string& Option() const { return option_; }
  const std::string& Path() const { return path_; }
  /// What the file is written through; valid from Open() to Finish().
  std::ostream& Out() { return file_.Out(); }
  int Descriptor() const { return file_.Descriptor(); }

  /// Returns an empty string, or the one-line error.
  std::string Open() { return Done(file_.Create(path_, options_)); }
  /// Puts what was written on the disk. Returns an empty string or the error.
  std::string Finish() { return Done(file_.Finish()); }
  /// Moves the written temporary file onto the target. Returns an empty string or the error.
  std::string Commit() { return Done(file_.Commit()); }

  std::string Failure(std::string_view reason) const {
    return option_ + ": cannot write '" + ShownOnOneLine(path_) + "': " + std::string(reason);
  }

 private:
  std::string Done(int error) const { return error == 0 ? std::string() : Failure(file_.Reason()); }

  std::string option_;
  std::string path_;
  TWriteOptions options_;
  TTemporaryFile file_;
};

/// Writes `body` into the file and puts it on the disk. Returns "" or the error.
template <class Body>
std::string WriteFile(TOutputFile& file, Body&& body) {
  try {
    body(file.Out());
  } catch (const std::bad_alloc&) {
    return file.Failure("out of memory");
  } catch (const std::exception& e) {
    return file.Failure(e.what());
  }
  return file.Finish();
}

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
      : folder_(std::move(folder)),
        every_(every),
        steps_(steps),
        digits_(std::max(6, Digits(steps))) {}

  const std::string& Folder() const { return folder_; }

  /// Whether `name` is the name of a frame the run writes: that of step 0, every `every`
  /// steps after it, or the last step.
  bool WritesFrame(std::string_view name) const {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    std::int64_t step = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), step);
    if (error != std::errc() || end != digits.data() + digits.size() || step < 0) return false;
    if (step > steps_ || (step % every_ != 0 && step != steps_)) return false;
    return Path(step) == folder_ + "/" + std::string(name);  // the name as the run spells it
  }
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
      return "--frames: '" + ShownOnOneLine(folder_) + "' holds frame files already ('" +
             ShownOnOneLine(found) + "'); remove them or choose another folder";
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
    return "--frames: cannot write into '" + ShownOnOneLine(folder_) + "': " + reason;
  }

  std::string folder_;
  std::int32_t every_;
  std::int64_t steps_;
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

/// Whether a signal asked the program to stop.
bool Stopped(const TBatchIo& io) {
  return io.interrupted != nullptr && io.interrupted->load();
}

/// The marks, a line per row; a signal ends the writing at the next row.
void WriteMarks(std::ostream& stream, const TWorld& world, const TBatchIo& io) {
  TBlockWriter writer(stream);
  for (std::int32_t y = 0; y < world.cellsY && stream && !Stopped(io); ++y) {
    const std::int32_t* row = world.cells.marks.Row(y);
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      if (x > 0) writer.Char(' ');
      writer.Int(row[x]);
    }
    writer.Char('\n');
  }
}

/// The agents, a line each; a signal ends the writing within a few thousand agents.
void WriteAgents(std::ostream& stream, const TWorld& world, const TBatchIo& io) {
  constexpr std::size_t kAgentsBetweenChecks = 4096;
  TBlockWriter writer(stream);
  for (std::size_t i = 0; i < world.agents.size(); ++i) {
    if (!stream || (i % kAgentsBetweenChecks == 0 && Stopped(io))) break;
    const TAgent& agent = world.agents[i];
    writer.Int(agent.cellX);
    writer.Char(' ');
    writer.Int(agent.cellY);
    writer.Char(' ');
    writer.Int(agent.heading);
    writer.Char('\n');
  }
}

int Fail(TBatchIo& io, std::string_view message, int status = kExitUsage) {
  io.err << kProgram << message << '\n' << std::flush;
  return status;
}

int Interrupted(TBatchIo& io, std::int64_t steps) {
  return Fail(io, "interrupted after " + IntToStr(steps) + " steps; no file written",
              kExitInterrupted);
}

/// The output files, each open under its temporary name, and the frame folder.
struct TOutputs {
  std::vector<std::unique_ptr<TOutputFile>> files;
  TOutputFile* marks = nullptr;
  TOutputFile* agents = nullptr;
  TOutputFile* png = nullptr;
  TOutputFile* gif = nullptr;
  std::optional<TFrameFolder> frames;

  /// Whether the run needs a picture of the field.
  bool Pictured() const { return png != nullptr || gif != nullptr || frames.has_value(); }
};

/// Refuses two outputs on one file, an output on the session --replay reads, on the standard
/// output (`outFd`, -1 when it is no descriptor) or on a frame of `frames`: one would
/// destroy the other. Paths are compared after their links, `.` and `..` are resolved: an
/// existing file by its device and inode, a new one by its resolved path. Returns "" or the
/// one-line error.
std::string CheckOutputsApart(const TBatchConfig& config, const std::optional<TFrameFolder>& frames,
                              int outFd) {
  struct TNamed {
    const char* option;
    const std::optional<std::string>& path;
    std::optional<TFileIdentity> identity = {};
  };
  TNamed outputs[] = {{"--marks-out", config.marksOut},
                      {"--agents-out", config.agentsOut},
                      {"--png", config.png},
                      {"--gif", config.gif}};
  const auto shown = [](const TNamed& named) { return QuotedOnOneLine(*named.path); };
  std::optional<TFileIdentity> session;
  if (config.replay) session = IdentifyFile(*config.replay);
  struct stat out {};
  const bool outKnown = outFd >= 0 && ::fstat(outFd, &out) == 0;
  std::string framesFolder;
  if (frames) {
    if (char* real = ::realpath(frames->Folder().c_str(), nullptr)) {
      framesFolder = real;
      std::free(real);
    }
  }
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    TNamed& named = outputs[i];
    if (!named.path || !(named.identity = IdentifyFile(*named.path))) continue;
    const TFileIdentity& identity = *named.identity;
    for (std::size_t j = 0; j < i; ++j) {
      if (outputs[j].identity && outputs[j].identity->SameFile(identity)) {
        return std::string(named.option) + ": " + shown(named) + " is the file of " +
               outputs[j].option + " too; each output needs a file of its own";
      }
    }
    if (session && session->SameFile(identity)) {
      return std::string(named.option) + ": " + shown(named) +
             " is the session that --replay reads; an output must not overwrite its input";
    }
    if (outKnown && identity.exists && identity.device == out.st_dev &&
        identity.inode == out.st_ino) {
      return std::string(named.option) + ": " + shown(named) +
             " is the standard output, where the CSV rows go";
    }
    if (!framesFolder.empty() && identity.folder == framesFolder &&
        frames->WritesFrame(identity.name)) {
      return std::string(named.option) + ": " + shown(named) +
             " is a frame that --frames writes; each output needs a file of its own";
    }
  }
  return {};
}

/// Creates every output file under its temporary name, so that a long run cannot end in an
/// unwritable file, and checks the frame folder, whose names get as many digits as `steps`
/// has; before that, that no output is another or an input (CheckOutputsApart). Returns ""
/// or the error.
std::string OpenOutputs(const TBatchConfig& config, std::int64_t steps, const TBatchIo& io,
                        TOutputs& outputs) {
  if (config.frames) outputs.frames.emplace(*config.frames, config.every.value_or(1), steps);
  if (std::string error = CheckOutputsApart(config, outputs.frames, io.outFd); !error.empty()) {
    return error;
  }
  const auto open = [&](const std::optional<std::string>& path, const char* option,
                        TOutputFile*& slot, TWriteOptions options = {}) -> std::string {
    if (!path) return {};
    options.stop = io.interrupted;  // a FIFO that is not read does not hold a signal up
    outputs.files.push_back(std::make_unique<TOutputFile>(option, *path, options));
    slot = outputs.files.back().get();
    return slot->Open();
  };
  if (std::string error = open(config.marksOut, "--marks-out", outputs.marks); !error.empty()) {
    return error;
  }
  if (std::string error = open(config.agentsOut, "--agents-out", outputs.agents); !error.empty()) {
    return error;
  }
  if (std::string error = open(config.png, "--png", outputs.png); !error.empty()) return error;
  // A GIF is written by offset: each frame overwrites the trailer the frame before it left.
  TWriteOptions seeks;
  seeks.seeks = true;
  if (std::string error = open(config.gif, "--gif", outputs.gif, seeks); !error.empty()) {
    return error;
  }
  if (outputs.frames) {
    if (std::string error = outputs.frames->Check(); !error.empty()) return error;
  }
  return {};
}

/// Writes the files after the last step. All are written before any is renamed onto its
/// target, so that a failure, or a signal before the renames, leaves none of them behind.
int WriteOutputs(TOutputs& outputs, const TWorld& world, const TFieldPicture& picture,
                 const TPictureFacts& facts, TBatchIo& io) {
  if (outputs.marks != nullptr) {
    const std::string error =
        WriteFile(*outputs.marks, [&](std::ostream& s) { WriteMarks(s, world, io); });
    if (Stopped(io)) return Interrupted(io, world.stepCount);
    if (!error.empty()) return Fail(io, error);
  }
  if (outputs.agents != nullptr) {
    const std::string error =
        WriteFile(*outputs.agents, [&](std::ostream& s) { WriteAgents(s, world, io); });
    if (Stopped(io)) return Interrupted(io, world.stepCount);
    if (!error.empty()) return Fail(io, error);
  }
  if (outputs.png != nullptr) {
    if (picture.Empty()) {
      return Fail(io, "internal error: the world drew no picture", kExitFailure);
    }
    const std::string error =
        WriteFile(*outputs.png, [&](std::ostream& s) { WritePicturePng(s, picture, facts); });
    if (Stopped(io)) return Interrupted(io, world.stepCount);
    if (!error.empty()) return Fail(io, error);
  }
  if (Stopped(io)) return Interrupted(io, world.stepCount);
  for (const auto& file : outputs.files) {
    if (std::string error = file->Commit(); !error.empty()) return Fail(io, error);
  }
  if (outputs.frames) outputs.frames->Keep();
  return kExitOk;
}

/// The frames of --gif and --frames: a recorder behind the picture, the GIF written as the
/// frames come, and the PNG files of the frame folder.
class TFrames {
 public:
  /// What a PNG frame says of the world after `steps` steps.
  using TFactsAt = std::function<TPictureFacts(std::int64_t steps)>;

  TFrames(const TBatchConfig& config, TOutputs& outputs, TFactsAt factsAt)
      : config_(config), outputs_(outputs), factsAt_(std::move(factsAt)) {}

  bool Wanted() const { return outputs_.gif != nullptr || outputs_.frames.has_value(); }
  bool Begun() const { return recorder_.has_value(); }

  /// Starts the frames once the world is set up: the GIF's header (with `comment`), the
  /// recorder attached after the picture, and the first frame, of the picture as it stands.
  /// Returns kExitOk, or the status of the reported error.
  int Begin(TWorld& world, const TFieldPicture& picture, const std::string& comment, TBatchIo& io) {
    if (!Wanted()) return kExitOk;
    if (!config_.every) return Fail(io, "internal error: frames without --every", kExitFailure);
    if (TOutputFile* file = outputs_.gif) {
      if (world.panelWidth > kGifMaxSide || world.panelHeight > kGifMaxSide) {
        return Fail(io, "--gif: a GIF holds at most " + IntToStr(kGifMaxSide) +
                            " pixels a side, the panel is " + IntToStr(world.panelWidth) + " x " +
                            IntToStr(world.panelHeight));
      }
      output_.emplace(file->Descriptor());
      try {
        CheckMemory(TExtended(2) * world.panelWidth * world.panelHeight,
                    "the GIF frames of a " + IntToStr(world.panelWidth) + " x " +
                        IntToStr(world.panelHeight) + " panel");
        gif_.emplace(*output_, world.panelWidth, world.panelHeight, config_.delay, comment);
      } catch (const EOutOfMemory& e) {
        return Fail(io, e.what());
      } catch (const std::bad_alloc&) {
        return Fail(io, file->Failure("out of memory"));
      } catch (const std::exception& e) {
        return Fail(io, file->Failure(e.what()));
      }
    }
    recorder_.emplace(
        picture, *config_.every,
        [this](const TFieldPicture& shown, std::int64_t steps) { Take(shown, steps); });
    world.Attach(*recorder_);
    recorder_->Start(world.stepCount);
    return Failed() ? Failure(io) : kExitOk;
  }

  /// Between two steps, once whatever changes the picture there is done.
  void BetweenSteps() {
    if (recorder_) recorder_->TakeDueFrame();
  }

  bool Failed() const { return recorder_ && recorder_->Failure(); }

  /// Reports the failed frame: a file that cannot be written (status 2), or a fault of ours.
  int Failure(TBatchIo& io) const {
    try {
      std::rethrow_exception(recorder_->Failure());
    } catch (const std::logic_error& e) {
      return Fail(io, e.what(), kExitFailure);
    } catch (const std::bad_alloc&) {
      return Fail(io, "out of memory while writing a frame");
    } catch (const std::exception& e) {
      return Fail(io, e.what());
    }
  }

  /// After the last step: the last frame, and the GIF closed. Returns kExitOk or the status
  /// of the reported error.
  int Finish(TBatchIo& io) {
    if (!recorder_) return kExitOk;
    recorder_->Finish();
    if (Failed()) return Failure(io);
    if (gif_) {
      try {
        gif_->Close();
      } catch (const std::exception& e) {
        return Fail(io, outputs_.gif->Failure(e.what()));
      }
      if (std::string error = outputs_.gif->Finish(); !error.empty()) return Fail(io, error);
    }
    return kExitOk;
  }

 private:
  void Take(const TFieldPicture& shown, std::int64_t steps) {
    if (gif_) {
      try {
        gif_->AddFrame(shown);
      } catch (const std::runtime_error& e) {
        // A failed write; a fault of ours (std::logic_error) passes as it is.
        throw std::runtime_error(outputs_.gif->Failure(e.what()));
      }
    }
    if (outputs_.frames) {
      if (std::string error = outputs_.frames->Write(shown, factsAt_(steps), steps);
          !error.empty()) {
        throw std::runtime_error(error);
      }
    }
  }

  const TBatchConfig& config_;
  TOutputs& outputs_;
  TFactsAt factsAt_;
  std::optional<TGifFileOutput> output_;
  std::optional<TGifWriter> gif_;
  std::optional<TFrameRecorder> recorder_;
};

/// The CSV rows of the steps on standard output, with the progress line. The header goes
/// out with the first row (or at the end of a run without steps), so that a run refused
/// while its world is built writes nothing.
class TStepRows {
 public:
  TStepRows(TBatchIo& io, std::int64_t steps)
      : io_(io), csv_(io.out), progress_(io.err, io.progress), steps_(steps) {}

  /// An interruption asked the run to stop.
  bool Interrupted() const { return io_.interrupted != nullptr && io_.interrupted->load(); }

  void Row(std::int64_t step, std::int32_t marked) {
    Header();
    csv_.Int(step);
    csv_.Char(',');
    csv_.Int(marked);
    csv_.Char('\n');
    if (progress_.Due()) {
      const std::int64_t done = step + 1;
      const int percent =
          static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(steps_));
      progress_.Draw("step " + IntToStr(done) + " of " + IntToStr(steps_) + " (" +
                     IntToStr(percent) + "%)");
    }
  }

  /// Hands on what is left and clears the progress line.
  void Finish() {
    Header();
    csv_.Flush();
    io_.out.flush();
    progress_.Clear();
  }

 private:
  void Header() {
    if (headerWritten_) return;
    csv_.Text("step,marked\n");
    headerWritten_ = true;
  }

  TBatchIo& io_;
  TBlockWriter csv_;
  bool headerWritten_ = false;
  TProgressLine progress_;
  std::int64_t steps_;
};

/// The bands the world's passes will split a grid of cols x rows cells into.
std::int32_t Bands(const TBatchConfig& config, std::int64_t cols, std::int64_t rows) {
  const std::int64_t threads = config.threads.value_or(TWorld::AutomaticThreads(cols * rows));
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(rows, 1)));
}

/// Refuses a run whose large buffers each fit the memory but not all together: the grid,
/// the agents, the picture (for a picture file) and the GIF's frames. Each is also checked
/// alone where it is made, with a message of its own. Throws EOutOfMemory.
void CheckRunMemory(std::int32_t cellSize, std::int32_t width, std::int32_t height,
                    std::int64_t agents, const TBatchConfig& config) {
  const std::int64_t cols = GridCells(width, cellSize);
  const std::int64_t rows = GridCells(height, cellSize);
  std::vector<TMemoryPart> parts = {
      {TWorld::GridBytes(cols, rows, Bands(config, cols, rows)), "grid"},
      {TExtended(std::max<std::int64_t>(agents, 0)) * TExtended(std::int64_t{sizeof(TAgent)}),
       "agents"}};
  if (config.png || config.gif || config.frames) {
    parts.push_back({TFieldPicture::Bytes(width, height, cols, rows, cellSize, agents), "picture"});
  }
  // The GIF writer's two frames of palette indices (TFrames::Begin checks them alone).
  if (config.gif)
    parts.push_back({TExtended(2) * TExtended(width) * TExtended(height), "GIF frames"});
  CheckMemoryTogether(parts, "a run on a " + IntToStr(width) + " x " + IntToStr(height) + " panel");
}

/// --replay: the session's world rebuilt and run to its saved step.
int RunReplay(const TBatchConfig& config, TBatchIo& io) {
  const std::string& path = *config.replay;
  const std::string shown = ShownOnOneLine(path);
  session::TSession saved;
  {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Fail(io, "--replay: cannot read '" + shown + "': " + std::strerror(EISDIR));
    }
    const auto interrupted = [&] {
      return Fail(io, "interrupted while reading '" + shown + "'; no file written",
                  kExitInterrupted);
    };
    if (Stopped(io)) return interrupted();
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Opening a FIFO waits for a writer; a stop signal breaks the wait.
    if (!in && errno == EINTR && Stopped(io)) return interrupted();
    if (!in) {
      return Fail(io, "--replay: cannot read '" + shown +
                          "': " + std::strerror(errno != 0 ? errno : ENOENT));
    }
    try {
      saved = session::ReadSession(in, shown, [&io] { return Stopped(io); });
    } catch (const session::ESessionError& e) {
      return Fail(io, e.what());
    } catch (const session::ESessionStopped&) {
      return interrupted();
    }
    if (in.bad()) return Fail(io, "--replay: cannot read '" + shown + "': " + std::strerror(EIO));
  }
  TOutputs outputs;
  if (std::string error = OpenOutputs(config, saved.steps, io, outputs); !error.empty()) {
    return Fail(io, error);
  }
  try {
    const session::TSetup& setup = saved.setup;
    CheckRunMemory(setup.cellSize, setup.panelWidth, setup.panelHeight,
                   setup.agentsFailed ? 0 : setup.agents, config);
  } catch (const EOutOfMemory& e) {
    return Fail(io, e.what());
  }

  TWorld world;
  world.SetThreads(config.threads.value_or(TWorld::kAutomaticThreads));
  TFieldPicture picture;
  if (outputs.Pictured()) world.Attach(picture);
  // What the window's picture says after `steps` steps: the setup's seed (none when it failed
  // at its agents) and the parameters of the latest step, if a step ran.
  const auto factsAt = [&](std::int64_t steps) {
    TPictureFacts facts;
    facts.program = "trelvash-batch";
    facts.seed = saved.setup.seed;
    facts.stepCount = static_cast<std::int32_t>(steps);
    facts.cellSize = world.cellSize;
    facts.agents = static_cast<std::int32_t>(world.agents.size());
    for (const session::TEvent& event : saved.events) {
      if (session::StepOf(event) >= steps) break;
      if (const auto* change = std::get_if<session::TParamsEvent>(&event)) {
        facts.params = change->params;
      }
    }
    return facts;
  };
  TFrames frames(config, outputs, factsAt);
  // The frames begin once the setup and the marks set before the first step are done: at
  // the first moment between steps, or at the end of a session without steps.
  const auto begin = [&]() -> int {
    TPictureFacts facts = factsAt(0);
    facts.stepCount.reset();
    return frames.Begin(world, picture,
                        GifComment(facts, config.every.value_or(0)) + "\nSession: " + path, io);
  };
  bool complete = false;
  int frameStatus = kExitOk;
  {
    TStepRows rows(io, saved.steps);
    session::TReplayHooks hooks;
    hooks.stepped = [&rows](std::int64_t step, std::int32_t marked) { rows.Row(step, marked); };
    hooks.stop = [&] {
      // Between steps, the marks of the coming step set: the frame of the steps so far.
      if (frames.Wanted() && frameStatus == kExitOk) {
        if (!frames.Begun()) {
          frameStatus = begin();
        } else {
          frames.BetweenSteps();
          if (frames.Failed()) frameStatus = frames.Failure(io);
        }
      }
      return frameStatus != kExitOk || rows.Interrupted() || !io.out;
    };
    try {
      complete = session::Replay(saved, world, hooks);
    } catch (const EOutOfMemory& e) {
      return Fail(io, e.what());
    } catch (const std::bad_alloc&) {
      return Fail(io, "out of memory for the world of '" + shown + "'");
    } catch (const std::exception& e) {
      return Fail(io, shown + ": " + e.what());
    }
    rows.Finish();
    if (frameStatus != kExitOk) return frameStatus;
    // A write to standard output that a stop broke is the interruption, not a failure.
    if ((!complete || !io.out) && rows.Interrupted()) return Interrupted(io, world.stepCount);
  }
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);
  if (frames.Wanted() && !frames.Begun()) {
    if (const int status = begin(); status != kExitOk) return status;
  }
  if (const int status = frames.Finish(io); status != kExitOk) return status;

  return WriteOutputs(outputs, world, picture, factsAt(world.stepCount), io);
}

}  // namespace

int RunBatch(const TBatchConfig& config, TBatchIo& io) {
  if (config.replay) return RunReplay(config, io);
  TOutputs outputs;
  if (std::string error = OpenOutputs(config, config.steps, io, outputs); !error.empty()) {
    return Fail(io, error);
  }

  TWorld world;
  world.SetThreads(config.threads.value_or(TWorld::kAutomaticThreads));
  // A picture only for a picture file: a run without one pays nothing for drawing.
  TFieldPicture picture;
  if (outputs.Pictured()) world.Attach(picture);
  const bool clockSeed = !config.seed.has_value();
  try {
    CheckRunMemory(config.cellSize, config.width, config.height, config.agents, config);
    run::SetUpWorld(config, clockSeed ? TRandom::ClockSeed() : *config.seed, world);
  } catch (const EOutOfMemory& e) {
    return Fail(io, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(io, "out of memory for " + IntToStr(config.agents) + " agents on a " +
                        IntToStr(config.width) + " x " + IntToStr(config.height) + " panel");
  } catch (const std::exception& e) {
    return Fail(io, e.what());
  }
  if (clockSeed) io.err << "seed " << *world.seed << '\n' << std::flush;

  // What a picture says after `steps` steps.
  const auto factsAt = [&](std::int64_t steps) {
    TPictureFacts facts = TPictureFacts::Of(world, "trelvash-batch");
    facts.stepCount = static_cast<std::int32_t>(steps);
    facts.params = config.params;
    return facts;
  };
  TFrames frames(config, outputs, factsAt);
  if (frames.Wanted()) {
    TPictureFacts facts = factsAt(0);
    facts.stepCount.reset();
    const int status = frames.Begin(world, picture, GifComment(facts, *config.every), io);
    if (status != kExitOk) return status;
  }

  {
    TStepRows rows(io, config.steps);
    run::TStepHooks hooks;
    hooks.stop = [&] { return rows.Interrupted() || !io.out || frames.Failed(); };
    hooks.stepped = [&](std::int64_t step, std::int32_t marked) {
      rows.Row(step, marked);
      frames.BetweenSteps();
    };
    const std::int64_t done = run::RunSteps(world, config.steps, config.params, hooks);
    rows.Finish();
    if (frames.Failed()) return frames.Failure(io);
    if ((done < config.steps || !io.out) && rows.Interrupted()) return Interrupted(io, done);
  }
  if (!io.out) return Fail(io, "cannot write the standard output", kExitFailure);
  if (const int status = frames.Finish(io); status != kExitOk) return status;

  return WriteOutputs(outputs, world, picture, factsAt(world.stepCount), io);
}

int BatchMain(int argc, const char* const* argv, TBatchIo& io) {
  try {
    const TParseResult parsed = ParseBatchArgs(argc, argv);
    if (!parsed.Ok()) return Fail(io, parsed.error);
    if (parsed.config.help) {
      io.out << UsageText() << std::flush;
      return io.out ? kExitOk : kExitFailure;
    }
    return RunBatch(parsed.config, io);
  } catch (const std::bad_alloc&) {
    // Wherever an allocation failed that no step above reports with more to say: the files
    // under way were removed as the run unwound.
    return Fail(io, "out of memory");
  }
}

}  // namespace trelvash::batch
