// trelvash._core: the core as a Python extension module (pybind11). A world is the live world
// a window drives (live/), set up and checked as trelvash-batch sets up and checks its run
// (run/), and an experiment is run by the experiment layer's own runner (experiment/). The
// package trelvash (python/trelvash/__init__.py) is the API over it: what arrives here is
// already text where the batch runner reads text, so that every value is read and refused by
// the same table of options as its command line, with the same messages.
//
// Long calls run with the GIL released. In the main thread they look for signals (Ctrl+C)
// every kSignalCheckInterval between two steps and end with the KeyboardInterrupt there; the
// world then stands at the last step made.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/sweep_run.h"
#include "live/live_world.h"
#include "picture/field_picture.h"
#include "platform/atomic_file.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "run/options.h"
#include "session/session.h"

namespace py = pybind11;

namespace trelvash::python {

/// One agent as the structured array holds it.
struct TAgentRow {
  std::int32_t x;
  std::int32_t y;
  std::int32_t heading;
};

namespace {

/// The program the picture files of a world name.
constexpr const char* kProgram = "trelvash-python";
/// How often a long call in the main thread looks for a signal.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(20);
/// The most steps one call runs (trelvash-batch's --steps).
constexpr std::int64_t kMaxSteps = 2147483647;

/// A refused value: ValueError with the batch runner's one-line message.
[[noreturn]] void Refuse(const std::string& message) {
  throw py::value_error(message);
}

/// OSError(errno, strerror, path), which Python makes FileNotFoundError and the like.
[[noreturn]] void RaiseFileError(int error, const std::string& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

/// The ident of the interpreter's main thread, where signals are handled.
unsigned long MainThreadIdent() {
  static const unsigned long ident =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  return ident;
}

/// Asks the interpreter, every kSignalCheckInterval, whether a signal handler raised
/// (KeyboardInterrupt for Ctrl+C). Made with the GIL held; Due() and Raised() are called
/// without it. Outside the main thread it never asks: signals are the main thread's.
class TSignalWatch {
 public:
  TSignalWatch() : main_(PyThread_get_thread_ident() == MainThreadIdent()) {}
  /// True when a handler raised; the exception is pending in the thread then.
  bool Raised() {
    if (!main_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + kSignalCheckInterval;
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  }

 private:
  bool main_;
  std::chrono::steady_clock::time_point next_ =
      std::chrono::steady_clock::now() + kSignalCheckInterval;
};

/// A numpy array that owns `values`, without a copy.
template <class T>
py::array_t<T> OwningArray(std::vector<T>&& values) {
  auto* held = new std::vector<T>(std::move(values));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(held->size())}, {sizeof(T)}, held->data(), owner);
}

/// The run parameters by the batch runner's option names.
py::dict ParamsDict(const RunParams& p) {
  py::dict d;
  d["angle"] = p.angleThreshold;
  d["wiggle"] = p.wiggleThreshold;
  d["strength"] = p.markStrength;
  d["sniff"] = p.sniffThreshold;
  d["visibility"] = p.visibilityThreshold;
  d["evaporate"] = session::RateText(p.evaporateRate);
  d["rule"] = std::string(SniffRuleName(p.sniffRule));
  d["diffuse"] = p.diffuseOn;
  return d;
}

// --- the world -------------------------------------------------------------------------------

class TPythonWorld {
 private:
  /// Runs `f` on the world with the GIL released and the world's lock held: a thread that
  /// waits for the lock never holds the GIL, which the thread holding the lock may need to
  /// look for signals. `f` touches no Python object.
  template <class F>
  auto Locked(F&& f) const {
    py::gil_scoped_release release;
    std::lock_guard lock(mutex_);
    return f();
  }

 public:
  /// A world set up as trelvash-batch sets up its run: each text read by the batch runner's
  /// option (`seed` none: a clock seed), the grid and the memory checked before anything is
  /// built.
  TPythonWorld(std::optional<std::string> seed, const std::string& agents,
               const std::string& cellSize, const std::string& width, const std::string& height)
      : live_(MakeLive()) {
    run::TDescriptionReading reading;
    const std::pair<const char*, const std::string*> options[] = {{"--agents", &agents},
                                                                  {"--cell-size", &cellSize},
                                                                  {"--width", &width},
                                                                  {"--height", &height}};
    for (const auto& [name, text] : options) {
      if (const auto error = run::ReadOption(name, *text, reading)) Refuse(error->Message());
    }
    if (seed) {
      if (const auto error = run::ReadOption("--seed", *seed, reading)) Refuse(error->Message());
    }
    const run::TRunDescription& d = reading.description;
    if (const auto error = run::CheckGrid(d, reading.markTexts)) Refuse(error->Message());
    // The batch runner's check of a run with a picture: the grid, the agents and the picture
    // together.
    const std::int64_t cols = GridCells(d.width, d.cellSize);
    const std::int64_t rows = GridCells(d.height, d.cellSize);
    const TMemoryPart parts[] = {
        {TWorld::GridBytes(cols, rows), "grid"},
        {TExtended(std::max<std::int64_t>(d.agents, 0)) * TExtended(std::int64_t{sizeof(TAgent)}),
         "agents"},
        {TFieldPicture::Bytes(d.width, d.height, cols, rows, d.cellSize, d.agents), "picture"}};
    CheckMemoryTogether(parts, "a run on a " + std::to_string(d.width) + " x " +
                                   std::to_string(d.height) + " panel");
    const std::uint32_t placement = d.seed ? *d.seed : TRandom::ClockSeed();
    py::gil_scoped_release release;
    live_->NewSetupWithSeed(
        placement, d.cellSize, [&] { return d.agents; }, d.width, d.height);
    Shown();
  }

  /// The world at the end of a session file, as trelvash-batch --replay rebuilds it.
  static std::unique_ptr<TPythonWorld> Replay(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) RaiseFileError(EISDIR, path);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) RaiseFileError(errno != 0 ? errno : ENOENT, path);
    auto world = std::unique_ptr<TPythonWorld>(new TPythonWorld());
    session::TSession saved;
    {
      py::gil_scoped_release release;
      saved = session::ReadSession(in, path);
    }
    if (in.bad()) RaiseFileError(EIO, path);
    {
      py::gil_scoped_release release;
      world->live_->OpenSession(saved);
    }
    world->Shown();
    return world;
  }

  /// The world of a session's text, as Replay of a file holding it.
  static std::unique_ptr<TPythonWorld> FromSessionText(const std::string& text,
                                                       const std::string& name) {
    auto world = std::unique_ptr<TPythonWorld>(new TPythonWorld());
    {
      py::gil_scoped_release release;
      std::istringstream in(text);
      world->live_->OpenSession(session::ReadSession(in, name));
    }
    world->Shown();
    return world;
  }

  // --- parameters ----------------------------------------------------------------------------

  py::dict Params() const {
    return ParamsDict(Locked([&] { return live_->RunParameters(); }));
  }

  /// Sets the parameters given, each text read by the batch runner's option of that name
  /// ("angle" by --angle); `diffuse` is a bool. All or none: the first refusal keeps them all.
  void SetParams(const py::dict& given) {
    run::TDescriptionReading reading;
    reading.description.params = live_->RunParameters();
    for (const auto& [key, value] : given) {
      const std::string name = key.cast<std::string>();
      if (name == "diffuse") {
        reading.description.params.diffuseOn = value.cast<bool>();
        continue;
      }
      static const char* const kNames[] = {"angle",      "wiggle",    "strength", "sniff",
                                           "visibility", "evaporate", "rule"};
      if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
        Refuse("no run parameter '" + name +
               "' (angle, wiggle, strength, sniff, visibility, evaporate, rule, diffuse)");
      }
      if (const auto error = run::ReadOption("--" + name, value.cast<std::string>(), reading)) {
        Refuse(error->Message());
      }
    }
    Locked([&] { live_->SetRunParams(reading.description.params); });
  }

  // --- running -------------------------------------------------------------------------------

  /// Runs `steps` steps (the text read as --steps) and returns their counts of marked cells.
  py::array_t<std::int32_t> Step(const std::string& stepsText) {
    run::TDescriptionReading reading;
    if (const auto error = run::ReadOption("--steps", stepsText, reading)) Refuse(error->Message());
    const std::int64_t steps = reading.description.steps;
    std::vector<std::int32_t> counts;
    counts.reserve(static_cast<std::size_t>(std::min<std::int64_t>(steps, 1 << 16)));
    TSignalWatch signals;
    bool raised = false;
    {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      for (std::int64_t i = 0; i < steps; ++i) {
        counts.push_back(live_->DoStep());
        stepCount_.store(live_->StepCount(), std::memory_order_relaxed);
        if (signals.Raised()) {
          raised = true;
          break;
        }
      }
    }
    if (raised) throw py::error_already_set();
    return OwningArray(std::move(counts));
  }

  /// Goes to the step (the text read as a step the window's Go to step takes): back from the
  /// session, on by running; on in slices of at most kGoSlice steps between which Ctrl+C is
  /// looked for.
  void GoTo(const std::string& stepText) {
    std::int64_t step = 0;
    try {
      step = live::TLiveWorld::ParseStep(stepText);
    } catch (const std::invalid_argument& e) {
      Refuse(e.what());
    }
    constexpr std::int64_t kGoSlice = 64;
    TSignalWatch signals;
    bool raised = false;
    {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      std::int64_t now = live_->Recorder().Steps();
      if (step <= now) {
        live_->GoToStep(step);
      } else {
        while (now < step) {
          now = std::min(step, now + kGoSlice);
          live_->GoToStep(now);
          stepCount_.store(live_->StepCount(), std::memory_order_relaxed);
          if (now < step && signals.Raised()) {
            raised = true;
            break;
          }
        }
      }
      stepCount_.store(live_->StepCount(), std::memory_order_relaxed);
    }
    if (raised) throw py::error_already_set();
  }

  // --- marks ---------------------------------------------------------------------------------

  /// Sets a mark as --mark COL,ROW=VALUE (the text) sets one.
  void SetMark(const std::string& markText) {
    run::TDescriptionReading reading;
    if (const auto error = run::ReadOption("--mark", markText, reading)) Refuse(error->Message());
    run::TRunDescription geometry;
    geometry.cellSize = CellSize();
    geometry.width = Width();
    geometry.height = Height();
    if (const auto error =
            run::CheckMarks(geometry, reading.description.marks, reading.markTexts)) {
      Refuse(error->Message());
    }
    const run::TMarkSetting mark = reading.description.marks.front();
    Locked([&] { live_->SetMark({mark.col, mark.row}, mark.value); });
  }

  /// Paints (or erases) the cell under the panel pixel (x, y) as the mouse does; none, and
  /// nothing done, when the pixel stands for no cell.
  std::optional<std::pair<std::int32_t, std::int32_t>> Touch(std::int32_t x, std::int32_t y,
                                                             bool paint) {
    const std::optional<live::TCellPos> cell = Locked([&] {
      const std::optional<live::TCellPos> at = live_->CellAt(x, y);
      if (at && paint) live_->Paint(*at);
      if (at && !paint) live_->Erase(*at);
      return at;
    });
    if (!cell) return std::nullopt;
    return std::make_pair(cell->x, cell->y);
  }

  // --- what it shows -------------------------------------------------------------------------

  std::int32_t StepCount() const { return stepCount_.load(std::memory_order_relaxed); }
  std::optional<std::uint32_t> Seed() const { return live_->Seed(); }
  std::int32_t Cols() const { return live_->World().cellsX; }
  std::int32_t Rows() const { return live_->World().cellsY; }
  std::int32_t CellSize() const { return live_->World().cellSize; }
  std::int32_t Width() const { return live_->World().panelWidth; }
  std::int32_t Height() const { return live_->World().panelHeight; }
  std::int64_t RecordedSteps() const { return live_->RecordedSteps(); }

  /// The marks' plane: the world keeps it in one place for as long as it lives (a world's
  /// setup never changes, and going back rebuilds the same shape in place).
  const std::int32_t* MarksData() const { return live_->World().cells.marks.Data(); }

  py::array Agents() const {
    std::vector<TAgentRow> rows = Locked([&] {
      std::vector<TAgentRow> copied;
      const std::vector<TAgent>& agents = live_->World().agents;
      copied.reserve(agents.size());
      for (const TAgent& a : agents) copied.push_back({a.cellX, a.cellY, a.heading});
      return copied;
    });
    auto* held = new std::vector<TAgentRow>(std::move(rows));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<TAgentRow>*>(p); });
    return py::array_t<TAgentRow>({static_cast<py::ssize_t>(held->size())}, {sizeof(TAgentRow)},
                                  held->data(), owner);
  }

  /// The composed picture, height x width x 3 bytes.
  py::array_t<std::uint8_t> Picture() {
    const py::ssize_t w = Width();
    const py::ssize_t h = Height();
    py::array_t<std::uint8_t> pixels({h, w, py::ssize_t{3}});
    std::uint8_t* out = pixels.mutable_data();
    Locked([&] {
      EnsurePicture();
      const TFieldPicture& picture = live_->Picture();
      if (picture.Empty() || picture.Width() != w || picture.Height() != h) {
        throw std::runtime_error("There is no picture: the world has no field");
      }
      for (std::int32_t y = 0; y < h; ++y) picture.ComposeRow(y, out + y * w * 3);
    });
    return pixels;
  }

  py::bytes Png() {
    const std::string png = Locked([&] {
      EnsurePicture();
      std::ostringstream out;
      live_->WritePicture(out);
      return out.str();
    });
    return py::bytes(png);
  }

  std::string SessionText() const {
    return Locked([&] {
      std::ostringstream out;
      live_->WriteSession(out);
      return out.str();
    });
  }

  void SavePng(const std::string& path) {
    Locked([&] {
      EnsurePicture();
      live_->SavePicture(path);
    });
  }
  void SaveSession(const std::string& path) const {
    Locked([&] { live_->SaveSession(path); });
  }

 private:
  TPythonWorld() : live_(MakeLive()) {}

  /// A live world whose picture is not attached yet (EnsurePicture).
  static std::unique_ptr<live::TLiveWorld> MakeLive() {
    auto made = std::make_unique<live::TLiveWorld>(kProgram);
    made->Detach(made->Picture());
    return made;
  }

  /// The picture is made only once someone looks at it, as trelvash-batch makes one only for
  /// a picture file: until then the steps pay nothing for drawing. The first look attaches it
  /// and rebuilds the world from its session, as the window opens a session, so that the
  /// picture is the one every painting since the setup leaves; the recorded future, the
  /// parameters set for the next step and the chart's data stay as they were. Called with the
  /// world's lock held.
  void EnsurePicture() {
    if (pictured_) return;
    // A picture the memory cannot hold is refused before anything changes.
    const TWorld& world = live_->World();
    CheckMemory(
        TFieldPicture::Bytes(world.panelWidth, world.panelHeight, world.cellsX, world.cellsY,
                             world.cellSize, static_cast<std::int64_t>(world.agents.size())),
        "the picture of a " + std::to_string(world.panelWidth) + " x " +
            std::to_string(world.panelHeight) + " panel");
    const RunParams params = live_->RunParameters();
    const std::int64_t now = live_->Recorder().Steps();
    const bool future = live_->HasRecordedFuture();
    // The whole recorded history, the future included, is rebuilt with the picture.
    if (future) live_->GoToStep(live_->RecordedSteps());
    const session::TSession whole = live_->Recorder().Session();
    live_->Attach(live_->Picture());
    pictured_ = true;
    live_->OpenSession(whole);
    if (future) live_->GoToStep(now);
    if (!session::SameParams(params, live_->RunParameters())) live_->SetRunParams(params);
  }

  void Shown() { stepCount_.store(live_->StepCount(), std::memory_order_relaxed); }

  std::unique_ptr<live::TLiveWorld> live_;
  /// One call on the world at a time, whichever thread makes it.
  mutable std::mutex mutex_;
  /// Whether the picture is attached (EnsurePicture).
  bool pictured_ = false;
  /// The world's step count, readable from another thread while a call steps it.
  std::atomic<std::int32_t> stepCount_{0};
};

/// The marks' plane as a read-only buffer (rows x columns of int32) that keeps its world alive.
struct TMarksBuffer {
  py::object world;  ///< the Python World (a TPythonWorld)
};

// --- experiments -----------------------------------------------------------------------------

/// An experiment read and checked, as trelvash-sweep reads it.
struct TPythonExperiment {
  sweep::TSweepExperiment experiment;
};

TPythonExperiment Checked(sweep::TExperimentResult&& result) {
  if (!result.Ok()) Refuse(result.error);
  return {std::move(result.experiment)};
}

/// Strips "trelvash-sweep: " off the sweep's lines, for an exception's message.
std::string SweepMessage(const std::string& err) {
  static constexpr std::string_view kPrefix = "trelvash-sweep: ";
  std::string message;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
    if (line.starts_with("note: ")) continue;
    if (!message.empty()) message += '\n';
    message += line;
  }
  return message;
}

/// Runs RunSweep in a thread of its own while this one looks for Ctrl+C; an interruption
/// stops the sweep as its SIGINT does. Returns the exit status and what it said.
std::pair<int, std::string> SweepWatched(const sweep::TSweepExperiment& experiment,
                                         const sweep::TSweepOptions& options) {
  std::atomic<bool> interrupted{false};
  std::ostringstream err;
  int status = 0;
  bool raised = false;
  {
    TSignalWatch signals;
    py::gil_scoped_release release;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread runner([&] {
      sweep::TSweepIo io{err};
      io.interrupted = &interrupted;
      int result = sweep::kExitFailure;
      try {
        result = sweep::RunSweep(experiment, options, io);
      } catch (const std::exception& e) {
        err << "trelvash-sweep: " << e.what() << '\n';
      }
      std::lock_guard lock(mutex);
      status = result;
      done = true;
      ended.notify_all();
    });
    std::unique_lock lock(mutex);
    while (!done) {
      ended.wait_for(lock, kSignalCheckInterval);
      if (!done && !raised) {
        lock.unlock();
        if (signals.Raised()) {
          raised = true;
          interrupted = true;
        }
        lock.lock();
      }
    }
    lock.unlock();
    runner.join();
  }
  if (raised) throw py::error_already_set();
  return {status, err.str()};
}

void RunSweepIn(const TPythonExperiment& e, const std::string& out, std::int32_t jobs) {
  sweep::TSweepOptions options;
  options.out = out;
  options.jobs = jobs;
  const auto [status, said] = SweepWatched(e.experiment, options);
  if (status == sweep::kExitOk) return;
  if (status == sweep::kExitInterrupted)
    PyErr_SetNone(PyExc_KeyboardInterrupt);
  else
    PyErr_SetString(PyExc_OSError, SweepMessage(said).c_str());
  throw py::error_already_set();
}

/// The text of run `run`'s file, made by the sweep's own run (RunOne), with the GIL released.
std::string RunFile(const TPythonExperiment& e, std::int64_t run) {
  if (run < 0 || run >= e.experiment.Runs()) {
    Refuse("run " + std::to_string(run) + " is not in the experiment, whose runs are 0.." +
           std::to_string(e.experiment.Runs() - 1));
  }
  std::ostringstream out;
  sweep::TRunOutcome outcome;
  {
    py::gil_scoped_release release;
    outcome = sweep::RunOne(e.experiment, run, out);
  }
  if (outcome.status != sweep::TRunStatus::Done) throw std::runtime_error(outcome.error);
  return out.str();
}

/// The experiment folder of a sweep whose runs are made elsewhere (on a Dask cluster): planned,
/// checked and prepared by the sweep itself (as for a part of the experiment that runs no run
/// here), then held with the whole run's exclusive lock while the run files arrive; the tables
/// are assembled from them by the sweep's own collect.
class TRemoteSweep {
 public:
  TRemoteSweep(const TPythonExperiment& e, const std::string& out) : e_(e) {
    sweep::TSweepOptions options;
    options.out = out;
    options.only = std::vector<std::int64_t>{};
    const auto [status, said] = SweepWatched(e_.experiment, options);
    if (status != sweep::kExitOk) {
      if (status == sweep::kExitInterrupted)
        PyErr_SetNone(PyExc_KeyboardInterrupt);
      else
        PyErr_SetString(PyExc_OSError, SweepMessage(said).c_str());
      throw py::error_already_set();
    }
    dir_ = out;
    switch (lock_.Take(dir_, sweep::TFolderLock::TMode::Exclusive)) {
      case sweep::TFolderLock::TOutcome::Held:
        sweep::RemoveStrayFiles(dir_);
        break;
      case sweep::TFolderLock::TOutcome::Unsupported:
        break;
      case sweep::TFolderLock::TOutcome::Busy:
        PyErr_SetString(PyExc_OSError,
                        ("'" + dir_ +
                         "' is in use by another trelvash-sweep (a run, a part or collect); a "
                         "folder takes one whole run at a time: wait until it has ended, or "
                         "give another out folder")
                            .c_str());
        throw py::error_already_set();
      case sweep::TFolderLock::TOutcome::Failed:
        PyErr_SetString(PyExc_OSError, ("cannot lock '" + dir_ + "': " + lock_.Reason()).c_str());
        throw py::error_already_set();
    }
  }

  /// The runs without a finished run file in the folder.
  std::vector<std::int64_t> Pending() const {
    std::vector<std::int64_t> pending;
    py::gil_scoped_release release;
    const std::string hash = e_.experiment.Hash();
    for (std::int64_t run = 0; run < e_.experiment.Runs(); ++run) {
      if (!sweep::CheckRunFile(sweep::RunFilePath(dir_, run), run, e_.experiment, hash).empty()) {
        pending.push_back(run);
      }
    }
    return pending;
  }

  /// Puts a run's file in place, whole or not at all.
  void Commit(std::int64_t run, const std::string& text) {
    if (run < 0 || run >= e_.experiment.Runs()) Refuse("no run " + std::to_string(run));
    std::string error;
    {
      py::gil_scoped_release release;
      error = sweep::WriteWholeFile(sweep::RunFilePath(dir_, run), text);
    }
    if (!error.empty()) {
      PyErr_SetString(PyExc_OSError, error.c_str());
      throw py::error_already_set();
    }
  }

  /// The tables, from the run files.
  void Collect() {
    sweep::TCollectResult result;
    {
      py::gil_scoped_release release;
      result = sweep::CollectTables(dir_, e_.experiment);
    }
    if (!result.Ok()) {
      PyErr_SetString(PyExc_OSError, result.error.c_str());
      throw py::error_already_set();
    }
  }

  void Release() { lock_.Release(); }

 private:
  const TPythonExperiment& e_;
  std::string dir_;
  sweep::TFolderLock lock_;
};

}  // namespace

}  // namespace trelvash::python

PYBIND11_MODULE(_core, m) {
  using namespace trelvash;
  using namespace trelvash::python;
  PYBIND11_NUMPY_DTYPE(TAgentRow, x, y, heading);
  m.doc() = "The Trelvash core (use the package trelvash, which documents every call).";

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const EFileError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const session::ESessionError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const EOutOfMemory& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    }
  });

  py::class_<TMarksBuffer>(m, "_MarksBuffer", py::buffer_protocol())
      .def_buffer([](TMarksBuffer& b) {
        const auto& world = b.world.cast<const TPythonWorld&>();
        const py::ssize_t rows = world.Rows();
        const py::ssize_t cols = world.Cols();
        return py::buffer_info(const_cast<std::int32_t*>(world.MarksData()), sizeof(std::int32_t),
                               py::format_descriptor<std::int32_t>::format(), 2, {rows, cols},
                               {cols * py::ssize_t{4}, py::ssize_t{4}}, /*readonly=*/true);
      });

  py::class_<TPythonWorld>(m, "World")
      .def(py::init<std::optional<std::string>, const std::string&, const std::string&,
                    const std::string&, const std::string&>())
      .def_static("replay", &TPythonWorld::Replay)
      .def_static("from_session_text", &TPythonWorld::FromSessionText)
      .def("params", &TPythonWorld::Params)
      .def("set_params", &TPythonWorld::SetParams)
      .def("step", &TPythonWorld::Step)
      .def("go_to", &TPythonWorld::GoTo)
      .def("set_mark", &TPythonWorld::SetMark)
      .def("touch", &TPythonWorld::Touch)
      .def_property_readonly("step_count", &TPythonWorld::StepCount)
      .def_property_readonly("seed", &TPythonWorld::Seed)
      .def_property_readonly("cols", &TPythonWorld::Cols)
      .def_property_readonly("rows", &TPythonWorld::Rows)
      .def_property_readonly("cell_size", &TPythonWorld::CellSize)
      .def_property_readonly("width", &TPythonWorld::Width)
      .def_property_readonly("height", &TPythonWorld::Height)
      .def_property_readonly("recorded_steps", &TPythonWorld::RecordedSteps)
      .def("marks_buffer", [](py::object self) { return TMarksBuffer{std::move(self)}; })
      .def("agents", &TPythonWorld::Agents)
      .def("picture", &TPythonWorld::Picture)
      .def("png", &TPythonWorld::Png)
      .def("session_text", &TPythonWorld::SessionText)
      .def("save_png", &TPythonWorld::SavePng)
      .def("save_session", &TPythonWorld::SaveSession);

  py::class_<TPythonExperiment>(m, "Experiment")
      .def_static("parse",
                  [](const std::string& text, const std::string& path) {
                    return Checked(sweep::ParseExperiment(text, path));
                  })
      .def_static("read",
                  [](const std::string& path) { return Checked(sweep::ReadExperimentFile(path)); })
      .def_property_readonly("runs", [](const TPythonExperiment& e) { return e.experiment.Runs(); })
      .def_property_readonly("text", [](const TPythonExperiment& e) { return e.experiment.text; })
      .def_property_readonly("path", [](const TPythonExperiment& e) { return e.experiment.path; })
      .def("run_file", &RunFile)
      .def("run_sweep", &RunSweepIn);

  py::class_<TRemoteSweep>(m, "RemoteSweep")
      .def(py::init<const TPythonExperiment&, const std::string&>(), py::keep_alive<1, 2>())
      .def("pending", &TRemoteSweep::Pending)
      .def("commit", &TRemoteSweep::Commit)
      .def("collect", &TRemoteSweep::Collect)
      .def("release", &TRemoteSweep::Release);

  m.def("default_jobs", &sweep::DefaultJobs);
}
