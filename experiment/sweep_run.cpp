#include "experiment/sweep_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "experiment/folder.h"
#include "experiment/text.h"
#include "metrics/trail_metrics.h"
#include "picture/field_picture.h"
#include "picture/picture_png.h"
#include "platform/memory.h"
#include "platform/progress_line.h"
#include "run/world_run.h"

namespace trelvash::sweep {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "trelvash-sweep: ";
constexpr std::string_view kBatchProgram = "trelvash-batch";
// Steps a run makes before it adds them to the shared count the progress bar shows.
constexpr std::int64_t kStepsPerReport = 256;
// A run file's two lines besides its rows, with room for large run numbers.
constexpr TExtended kRunFileLinesBytes = 96;

void AppendInt(std::string& text, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

/// The metrics of a step as the tables show them (in kMetrics order), after the run's and
/// step's numbers.
void AppendMetrics(std::string& text, const TTrailMetrics& m) {
  text += ',';
  AppendInt(text, m.marked);
  text += ',';
  AppendInt(text, m.trails);
  text += ',';
  AppendInt(text, m.largest);
  text += ',';
  text += PlainDecimal(m.OnTrail());
}

/// Bytes as whole MiB, rounded up: what is needed is never understated.
std::string Mib(TExtended bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%s MiB", (bytes / (1024 * 1024)).Ceil().WholeText().c_str());
  return text;
}

/// Bytes as whole MiB, rounded down: what is free is never overstated.
std::string MibDown(TExtended bytes) {
  char text[64];
  // floor(x) as -ceil(-x)
  std::snprintf(text, sizeof text, "%s MiB",
                (-(-(bytes / (1024 * 1024))).Ceil()).WholeText().c_str());
  return text;
}

/// The nearest folder that exists at or above `path`.
fs::path ExistingFolder(fs::path path) {
  std::error_code error;
  path = fs::absolute(path, error);
  while (!path.empty() && !fs::is_directory(path, error)) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

/// The size of a file, 0 when it cannot be told.
TExtended FileBytes(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t bytes = fs::file_size(path, error);
  return error ? 0 : TExtended(bytes);
}

/// Where the folder keeps its copy of a table design's table: its name in [design], beside
/// the folder's experiment.toml. None for other designs, and for a table named by an absolute
/// path, which the folder's experiment.toml names as well.
std::optional<fs::path> TableCopy(const TSweepExperiment& experiment, const fs::path& folder) {
  if (experiment.method != TDesignMethod::Table || fs::path(experiment.tableFile).is_absolute()) {
    return std::nullopt;
  }
  return (folder / experiment.tableFile).lexically_normal();
}

int Fail(TSweepIo& io, std::string_view message, int status) {
  io.err << kProgram << message << '\n' << std::flush;
  return status;
}

/// Whether the folder holds nothing but its lock file and temporary files: those of another
/// process that is placing the experiment's copy in a new folder at this moment.
bool NothingButTemporaryFiles(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name != kLockFile && !IsTemporaryName(name)) return false;
  }
  return !error;
}

/// "shard 2/4 of runs 3,17-20" and the like: which part of the experiment a sweep is for.
std::string PartName(const TSweepOptions& options) {
  std::string name;
  if (options.shard) name = "shard " + ShardText(*options.shard);
  if (options.only) {
    name += (name.empty() ? "runs " : " of runs ") + RunRanges(*options.only);
  }
  return name;
}

}  // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, std::int64_t steps,
                         std::int64_t allSteps, double seconds) {
  constexpr std::int64_t kWidth = 24;
  const std::int64_t filled =
      total > 0 ? std::clamp<std::int64_t>(kWidth * done / total, 0, kWidth) : kWidth;
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kWidth - filled), '.');
  line += "] ";
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total);
  line += " runs";
  if (seconds >= 0.3 && steps > 0) {
    const double rate = static_cast<double>(steps) / seconds;
    const auto left = static_cast<long long>(
        static_cast<double>(std::max<std::int64_t>(allSteps - steps, 0)) / rate);
    char text[96];
    std::snprintf(text, sizeof text, "  %.0f steps/s  %lld:%02lld:%02lld left", rate, left / 3600,
                  left / 60 % 60, left % 60);
    line += text;
  }
  return line;
}

std::int32_t DefaultJobs() {
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// --- one run -------------------------------------------------------------------------------------

TRunOutcome RunOne(const TSweepExperiment& experiment, std::int64_t run, std::ostream& out,
                   std::ostream* png, const std::atomic<bool>* stop,
                   std::atomic<std::int64_t>* stepsDone) {
  const std::string name = "run " + std::to_string(run) + ": ";
  const run::TRunDescription config = experiment.RunDescription(run);
  const TRunPlace place = experiment.Place(run);

  std::string row;
  TTrailMetrics last;
  const std::string runNumber = std::to_string(run);
  out << RunFileHeader(run, experiment.Hash()) << '\n';
  TTrailObserver observer(experiment.recordEvery, experiment.steps - 1,
                          [&](std::int32_t step, const TTrailMetrics& metrics) {
                            row = runNumber;
                            row += ',';
                            AppendInt(row, step);
                            AppendMetrics(row, metrics);
                            row += '\n';
                            out << row;
                            last = metrics;
                          });
  try {
    TWorld world;
    TFieldPicture picture;
    if (png != nullptr) world.Attach(picture);
    world.Attach(observer);
    run::SetUpWorld(config, *config.seed, world);
    std::int64_t unreported = 0;
    run::TStepHooks hooks;
    hooks.before = [&](std::int64_t) { observer.BeforeStep(world, config.params); };
    if (stop != nullptr) hooks.stop = [stop] { return stop->load(std::memory_order_relaxed); };
    hooks.stepped = [&](std::int64_t, std::int32_t) {
      if (stepsDone != nullptr && ++unreported == kStepsPerReport) {
        stepsDone->fetch_add(unreported, std::memory_order_relaxed);
        unreported = 0;
      }
    };
    if (run::RunSteps(world, config.steps, config.params, hooks) < config.steps) {
      return {TRunStatus::Stopped, {}};
    }
    if (stepsDone != nullptr) stepsDone->fetch_add(unreported, std::memory_order_relaxed);
    if (!observer.Fault().empty()) {
      return {TRunStatus::Failed, name + "internal error: " + observer.Fault()};
    }

    row = runNumber + ',';
    AppendInt(row, place.combination);
    row += ',';
    AppendInt(row, place.repetition);
    row += ',';
    AppendInt(row, *config.seed);
    for (const std::string& shown : experiment.Shown(run)) row += ',' + CsvField(shown);
    AppendMetrics(row, last);
    row += ',' + CsvField(ShellCommand(kBatchProgram, experiment.Arguments(run))) + '\n';
    out << row << kRunFileEnd << '\n';

    if (png != nullptr) {
      TPictureFacts facts = TPictureFacts::Of(world, "trelvash-sweep");
      facts.params = config.params;
      WritePicturePng(*png, picture, facts);
    }
  } catch (const EOutOfMemory& e) {
    return {TRunStatus::Failed, name + e.what(), true};
  } catch (const std::bad_alloc&) {
    return {TRunStatus::Failed, name + "out of memory", true};
  } catch (const std::exception& e) {
    return {TRunStatus::Failed, name + e.what()};
  }
  return {};
}

// --- the sweep -----------------------------------------------------------------------------------

namespace {

/// Why a phase of the sweep ends it: the one-line message and the exit status.
struct TRefusal {
  std::string message;
  int status = kExitUsage;
};

/// What a sweep is to do, worked out before anything is written.
struct TSweepPlan {
  std::string dir;  ///< the experiment folder, as given
  fs::path folder;  ///< the same, as a path
  fs::path stored;  ///< DIR/experiment.toml
  std::int32_t jobs = 1;
  std::int64_t runs = 0;  ///< of the whole experiment
  /// A part of the experiment (a shard, or listed runs) runs only its runs, alongside other
  /// processes perhaps, and leaves the tables to `collect`.
  bool part = false;
  std::vector<std::int64_t> chosen;  ///< the runs of this sweep, ascending
  bool folderExists = false;
  std::vector<std::int64_t> pending;  ///< the chosen runs without a finished run file
  TExtended keptBytes = 0;            ///< the files of the finished ones

  std::int64_t Total() const { return static_cast<std::int64_t>(chosen.size()); }
  std::int64_t Kept() const { return Total() - static_cast<std::int64_t>(pending.size()); }
  /// Runs at a time: the jobs, or fewer when fewer runs are pending.
  std::int64_t Parallel() const {
    return std::min<std::int64_t>(jobs, static_cast<std::int64_t>(pending.size()));
  }
};

/// Plan: which runs this sweep is for (all, --only's, a shard of them), and which of them
/// the folder holds finished already. Reads the folder and writes nothing; refuses a folder
/// that is no folder, or that holds something other than this experiment.
std::optional<TRefusal> PlanSweep(const TSweepExperiment& experiment, const TSweepOptions& options,
                                  TSweepPlan& plan) {
  plan.dir = options.out;
  const std::string& dir = plan.dir;
  if (dir.empty()) return TRefusal{"--out: '' is no folder"};
  plan.jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  plan.runs = experiment.Runs();
  plan.folder = fs::path(dir);
  plan.stored = plan.folder / kExperimentFile;
  plan.part = options.shard.has_value() || options.only.has_value();
  const std::int64_t runs = plan.runs;
  if (options.only) {
    for (const std::int64_t run : *options.only) {
      if (run < 0 || run >= runs) {
        return TRefusal{"--only: run " + std::to_string(run) +
                        " is not in the experiment, whose runs are 0.." + std::to_string(runs - 1)};
      }
    }
    plan.chosen = *options.only;
  } else {
    plan.chosen.resize(static_cast<std::size_t>(runs));
    for (std::int64_t run = 0; run < runs; ++run) plan.chosen[static_cast<std::size_t>(run)] = run;
  }
  if (options.shard) plan.chosen = ShardRuns(plan.chosen, *options.shard);

  std::error_code error;
  const bool exists = fs::exists(plan.folder, error);
  plan.folderExists = exists;
  if (exists && !fs::is_directory(plan.folder, error)) {
    return TRefusal{"--out: '" + dir + "' is not a folder"};
  }
  // A sweep puts the experiment's copy into a folder before anything else (but for its lock
  // file and temporary files), so a folder that holds more than those holds the copy by the
  // time it is looked for, if it is an experiment's folder at all; in that order, a sweep
  // racing this one into a new folder is no reason to refuse it.
  if (exists && !NothingButTemporaryFiles(plan.folder)) {
    if (!fs::exists(plan.stored, error)) {
      return TRefusal{"'" + dir + "' is not empty and holds no " + std::string(kExperimentFile) +
                      "; give a new or empty folder"};
    }
    const std::optional<std::string> text = ReadWholeFile(plan.stored.string());
    if (!text) return TRefusal{"cannot read '" + plan.stored.string() + "'"};
    if (*text != experiment.text) {
      return TRefusal{"'" + dir + "' holds another experiment: its " +
                      std::string(kExperimentFile) + " differs from '" + experiment.path +
                      "'; give another --out folder"};
    }
  }
  // A table design's copy beside the experiment's, when the folder holds one.
  if (const std::optional<fs::path> table = TableCopy(experiment, plan.folder);
      table && exists && fs::exists(*table, error)) {
    const std::optional<std::string> text = ReadWholeFile(table->string());
    if (!text || *text != experiment.tableText) {
      return TRefusal{"'" + dir + "' holds another experiment: its copy '" + table->string() +
                      "' of the design's table differs from '" + experiment.tablePath +
                      "'; give another --out folder"};
    }
  }
  const std::string hash = experiment.Hash();
  for (const std::int64_t run : plan.chosen) {
    const std::string runFile = RunFilePath(dir, run);
    bool finished = exists && CheckRunFile(runFile, run, experiment, hash).empty();
    if (finished && options.pngEveryRun) {
      finished = fs::is_regular_file(PngPath(dir, run), error);
      if (finished) plan.keptBytes += FileBytes(PngPath(dir, run));
    }
    if (finished) {
      plan.keptBytes += FileBytes(runFile);
    } else {
      plan.pending.push_back(run);
    }
  }
  return std::nullopt;
}

/// Check the resources: the pending runs, as many at a time as planned, fit in the memory,
/// and the files still to write (the run files and the tables made from them, side by side)
/// fit on the disk of the folder. Writes nothing.
std::optional<TRefusal> CheckResources(const TSweepExperiment& experiment,
                                       const TSweepOptions& options, const TSweepPlan& plan) {
  const TExperimentFigures& f = experiment.figures;
  const std::int64_t parallel = plan.Parallel();
  const TExtended perRun = f.maxRunBytes + (options.pngEveryRun ? f.maxPictureBytes : 0);
  const TExtended memory = options.memoryBytes.value_or(TExtended(PhysicalMemory()));
  if (parallel > 0 && perRun > memory) {
    return TRefusal{"a run of this experiment needs up to " + Mib(perRun) + ", more than the " +
                    Mib(memory) + " of memory"};
  }
  if (parallel > 0 && perRun * parallel > memory) {
    return TRefusal{std::to_string(parallel) + " runs at a time need up to " +
                    Mib(perRun * parallel) + " (" + Mib(perRun) + " each), more than the " +
                    Mib(memory) + " of memory; give fewer --jobs"};
  }
  TExtended disk =
      2 * (f.runsTableBytes + f.stepsTableBytes) + TExtended(plan.runs) * kRunFileLinesBytes +
      TExtended(experiment.text.size() + RunsHeader(experiment).size() + StepsHeader().size() + 2) +
      (options.pngEveryRun ? f.pngBytes : 0) - plan.keptBytes;
  disk = std::max(disk, TExtended(0));
  TExtended freeBytes = 0;
  if (options.freeDiskBytes) {
    freeBytes = *options.freeDiskBytes;
  } else {
    struct statvfs info {};
    const fs::path existing = ExistingFolder(plan.folder);
    if (::statvfs(existing.c_str(), &info) != 0) {
      return TRefusal{"--out: cannot tell the free space of '" + existing.string() + "'"};
    }
    freeBytes = TExtended(info.f_bavail) * TExtended(info.f_frsize);
  }
  if (disk > freeBytes) {
    return TRefusal{"the results need up to " + Mib(disk) + " in '" + plan.dir + "', which has " +
                    MibDown(freeBytes) + " free"};
  }
  return std::nullopt;
}

/// Prepare the folder: create it, lock it (exclusive for a whole sweep, shared for a part),
/// put the experiment's copy in place (or agree with the one there), create the folders of
/// the results, and for a whole sweep remove the temporary files that interrupted ones left.
/// The lock is held by `lock` until the sweep ends.
std::optional<TRefusal> PrepareFolder(const TSweepExperiment& experiment,
                                      const TSweepOptions& options, const TSweepPlan& plan,
                                      TFolderLock& lock, TSweepIo& io) {
  // Other shards may be preparing the same folder at this moment: the experiment's copy is
  // put in place by whoever comes first and the others must agree with it, and the folders
  // for the results come after it, so that a folder holding them always holds the copy.
  const std::string& dir = plan.dir;
  std::error_code error;
  fs::create_directories(plan.folder, error);
  if (error) return TRefusal{"--out: cannot create '" + dir + "': " + error.message()};
  // A whole sweep works alone in the folder; parts work beside each other, never beside a
  // whole sweep, which would take their temporary files for an interrupted one's.
  const auto mode = plan.part ? TFolderLock::TMode::Shared : TFolderLock::TMode::Exclusive;
  bool cleared = !plan.part;
  switch (lock.Take(dir, mode)) {
    case TFolderLock::TOutcome::Held:
      break;
    case TFolderLock::TOutcome::Busy:
      return TRefusal{plan.part ? "'" + dir +
                                      "' is in use by a whole run of this experiment; a part "
                                      "(--shard, --only) runs beside other parts, not beside "
                                      "a whole run: wait until it has ended"
                                : "'" + dir +
                                      "' is in use by another trelvash-sweep (a run, a part "
                                      "or collect); a folder takes one whole run at a time: "
                                      "wait until it has ended, or give another --out folder"};
    case TFolderLock::TOutcome::Unsupported:
      // Without a lock no temporary file can be told dead: they all stay.
      if (cleared) {
        io.err << kProgram << "note: '" << dir << "' cannot be locked (" << lock.Reason()
               << "); the temporary files left there are kept, and no other process "
                  "may work in the folder until this run has ended\n"
               << std::flush;
      }
      cleared = false;
      break;
    case TFolderLock::TOutcome::Failed:
      return TRefusal{"--out: cannot lock '" + dir + "': " + lock.Reason()};
  }
  if (const TPlaceResult placed = PlaceExperimentFile(plan.stored.string(), experiment.text);
      !placed.Ok()) {
    if (placed.differs) {
      return TRefusal{"'" + dir + "' holds another experiment: its " +
                      std::string(kExperimentFile) + " differs from '" + experiment.path +
                      "'; give another --out folder"};
    }
    return TRefusal{placed.error};
  }
  // A table design's table goes beside it, where reading the folder's copy looks for it.
  if (const std::optional<fs::path> table = TableCopy(experiment, plan.folder)) {
    fs::create_directories(table->parent_path(), error);
    if (error)
      return TRefusal{"--out: cannot create '" + table->parent_path().string() +
                      "': " + error.message()};
    if (const TPlaceResult placed = PlaceExperimentFile(table->string(), experiment.tableText);
        !placed.Ok()) {
      if (placed.differs) {
        return TRefusal{"'" + dir + "' holds another experiment: its copy '" + table->string() +
                        "' of the design's table differs from '" + experiment.tablePath +
                        "'; give another --out folder"};
      }
      return TRefusal{placed.error};
    }
  }
  fs::create_directories(plan.folder / kRunFolder, error);
  if (!error && options.pngEveryRun) fs::create_directories(plan.folder / kPngFolder, error);
  if (error) return TRefusal{"--out: cannot create '" + dir + "': " + error.message()};
  // Temporary files of other processes are theirs while a part runs; a whole sweep holding
  // the exclusive lock is the folder's only writer, so every temporary file there is one
  // that an ended process left, and goes.
  if (cleared) RemoveStrayFiles(dir);
  return std::nullopt;
}

/// How the pool of runs ended.
struct TPoolResult {
  std::string failure;        ///< the first failure, "" when none
  int status = kExitFailure;  ///< the exit status of the first failure
  std::int64_t done = 0;      ///< the chosen runs finished, those kept from before included
};

/// Run the pool: the pending runs, `plan.Parallel()` threads each taking the next run until
/// none is left, a run fails or the sweep is interrupted; each run's file (and picture) is
/// committed when the run is complete. Draws the progress bar meanwhile.
TPoolResult RunPool(const TSweepExperiment& experiment, const TSweepOptions& options,
                    const TSweepPlan& plan, TSweepIo& io) {
  const std::string& dir = plan.dir;
  const std::vector<std::int64_t>& pending = plan.pending;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> done{plan.Kept()};
  std::atomic<std::int64_t> stepsDone{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::int64_t working = 0;
  std::string failure;
  int failureStatus = kExitFailure;
  const auto fail = [&](std::string message, int status = kExitFailure) {
    std::lock_guard lock(mutex);
    if (failure.empty()) {
      failure = std::move(message);
      failureStatus = status;
    }
    stop = true;
  };
  const auto interrupted = [&] { return io.interrupted != nullptr && io.interrupted->load(); };
  const auto worker = [&] {
    try {
      for (;;) {
        if (interrupted()) stop = true;
        if (stop.load()) break;
        const std::int64_t i = next.fetch_add(1);
        if (i >= static_cast<std::int64_t>(pending.size())) break;
        const std::int64_t run = pending[static_cast<std::size_t>(i)];
        TAtomicFile file(RunFilePath(dir, run));
        std::optional<TAtomicFile> picture;
        if (options.pngEveryRun) picture.emplace(PngPath(dir, run));
        std::string opened = file.Open();
        if (opened.empty() && picture) opened = picture->Open();
        if (!opened.empty()) {
          fail(opened);
          break;
        }
        const TRunOutcome outcome = RunOne(experiment, run, file.Out(),
                                           picture ? &picture->Out() : nullptr, &stop, &stepsDone);
        if (outcome.status == TRunStatus::Stopped) break;
        if (outcome.status == TRunStatus::Failed) {
          fail(outcome.error, outcome.outOfMemory ? kExitUsage : kExitFailure);
          break;
        }
        // The picture first: a run file under its name means the whole run is there.
        std::string committed = picture ? picture->Commit() : std::string();
        if (committed.empty()) committed = file.Commit();
        if (!committed.empty()) {
          fail(committed);
          break;
        }
        ++done;
      }
    } catch (const std::bad_alloc&) {
      fail("out of memory", kExitUsage);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    std::lock_guard lock(mutex);
    --working;
    finished.notify_all();
  };

  TProgressLine bar(io.err, io.progress);
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t allSteps = static_cast<std::int64_t>(pending.size()) * experiment.steps;
  const auto draw = [&] {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (bar.Enabled()) {
      bar.Draw(
          ProgressLine(done.load(), plan.Total(), stepsDone.load(), allSteps, elapsed.count()));
    }
  };
  // The runs under way look at `stop` before every step; an interruption reaches it from
  // here within a tenth of a second.
  std::vector<std::thread> threads;
  for (std::int64_t t = 0; t < plan.Parallel(); ++t) {
    std::lock_guard lock(mutex);
    try {
      threads.emplace_back(worker);
      ++working;
    } catch (const std::system_error& e) {
      if (failure.empty()) failure = std::string("cannot start a thread: ") + e.what();
      stop = true;
      break;
    }
  }
  {
    std::unique_lock lock(mutex);
    while (working > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      if (interrupted()) stop = true;
      lock.unlock();
      draw();
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  bar.Clear();
  return {failure, failureStatus, done.load()};
}

/// Report: the first failure, the interruption, what a part did, or (for a whole sweep) the
/// tables assembled from the run files. Returns the exit status.
int Report(const TSweepExperiment& experiment, const TSweepOptions& options, const TSweepPlan& plan,
           const TPoolResult& pool, TSweepIo& io) {
  if (!pool.failure.empty()) return Fail(io, pool.failure, pool.status);
  if (io.interrupted != nullptr && io.interrupted->load()) {
    return Fail(io,
                "interrupted: " + std::to_string(pool.done) + " of " +
                    std::to_string(plan.Total()) +
                    " runs are finished; the same command again runs the others",
                kExitInterrupted);
  }
  if (plan.part) {
    io.err << kProgram << PartName(options) << ": " << plan.Total() << " of the " << plan.runs
           << " runs are done (" << plan.Total() - plan.Kept() << " made now, " << plan.Kept()
           << " there already); `trelvash-sweep collect " << ShellWord(plan.dir)
           << "` writes the tables once every part has ended\n"
           << std::flush;
    return kExitOk;
  }
  const TCollectResult collected = CollectTables(plan.dir, experiment, io.interrupted);
  if (collected.stopped) {
    return Fail(io,
                "interrupted while writing the tables: all " + std::to_string(plan.runs) +
                    " runs are finished; the same command again writes the tables",
                kExitInterrupted);
  }
  if (!collected.Ok()) return Fail(io, collected.error, kExitFailure);
  return kExitOk;
}

}  // namespace

int RunSweep(const TSweepExperiment& experiment, const TSweepOptions& options, TSweepIo& io) {
  TSweepPlan plan;
  TFolderLock lock;
  std::optional<TRefusal> refused = PlanSweep(experiment, options, plan);
  if (!refused) refused = CheckResources(experiment, options, plan);
  if (!refused) refused = PrepareFolder(experiment, options, plan, lock, io);
  if (refused) return Fail(io, refused->message, refused->status);
  const TPoolResult pool = RunPool(experiment, options, plan, io);
  return Report(experiment, options, plan, pool, io);
}

}  // namespace trelvash::sweep
