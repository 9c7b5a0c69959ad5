/*
 * Turns the command line of trelvash-sweep into calls on the experiment and plot libraries, and
 * their outcome into an exit status. SweepMain wraps RunCommandLine, which looks the first word up
 * in kCommands and passes the remaining arguments to that command's function. A command reads its
 * arguments through ReadCommandArguments, with a table of options whose lambdas check a value and
 * store it in the command's local variables. Only when the arguments hold together does it read
 * files or start work, so a mistyped option costs nothing and leaves nothing behind. Help texts go
 * to `out`, faults to the error stream under the program's name.
 */
#include "tools/sweep/sweep_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "experiment/analyse.h"
#include "experiment/design_table.h"
#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/search.h"
#include "experiment/shard.h"
#include "experiment/text.h"
#include "platform/one_line.h"
#include "plot/plot.h"
#include "tools/sweep/command_line.h"

namespace trelvash::sweep {

namespace {

// Ends in a colon and a space, so a message can follow at once; the commands that build a longer
// prefix add their own name the same way, as in "trelvash-sweep: collect: ".
constexpr std::string_view kProgram = "trelvash-sweep: ";
// The limit is spelled out again as 1..1024 in UsageText, so a change here needs one there too.
constexpr std::int32_t kMaxJobs = 1024;

std::string Quoted(std::string_view text) {
  return QuotedOnOneLine(text);
}

/// The value of --jobs into `jobs`: a whole number 1..kMaxJobs, or why not.
std::string ReadJobs(std::string_view text, std::int32_t& jobs) {
  std::int32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the pointer test is what refuses
  // "8x", which would otherwise count as 8. An empty text and a number too large for 32 bits come
  // back as an error code; "0" and "1025" parse and fail the range.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 ||
      value > kMaxJobs) {
    return Quoted(text) + " is not a number of jobs 1.." + std::to_string(kMaxJobs);
  }
  // Written only after the checks have passed, so a refused value leaves the caller's earlier
  // number of jobs in place.
  jobs = value;
  return {};
}

/// A command line's error in the words of `run` and `collect`: "--jobs: ...", "unknown
/// option '--fast'".
std::string Said(const TCommandLineError& error) {
  using TKind = TCommandLineError::TKind;
  // The three kinds with fixed wording return from inside the switch; Refused leaves it, because
  // its text comes from the handler that turned the argument down.
  switch (error.kind) {
    case TKind::UnknownOption:
      return "unknown option " + Quoted(error.argument);
    case TKind::MissingValue:
      // Where another argument is known to stand in the value's place it is named, which gives for
      // example "--out: missing value before '--jobs'".
      return error.option + ": missing value" +
             (error.next ? " before " + Quoted(*error.next) : std::string());
    case TKind::TakesNoValue:
      return error.option + ": takes no value";
    case TKind::Refused:
      break;
  }
  // A refusal that belongs to no option, such as a second folder, has no name to put in front, so
  // the reason stands alone instead of after a bare colon.
  return error.option.empty() ? error.reason : error.option + ": " + error.reason;
}

/// The experiment file a command reads, checked; nothing where it is refused, the refusal
/// said on io.err (an interruption after `prefix`; the file's faults name the file) and its
/// exit status in `status`.
std::optional<TSweepExperiment> ReadCommandExperiment(const std::string& path,
                                                      std::string_view prefix, TSweepIo& io,
                                                      int& status) {
  TExperimentResult read = ReadExperimentFile(path, io.interrupted);
  // Tested before the faults, since an interruption has an exit status of its own and must not be
  // reported as a bad file.
  if (read.stopped) {
    io.err << prefix << "interrupted while checking the experiment; nothing written\n"
           << std::flush;
    status = kExitInterrupted;
    return std::nullopt;
  }
  if (!read.Ok()) {
    io.err << kProgram << read.error << '\n' << std::flush;
    status = kExitUsage;
    return std::nullopt;
  }
  return std::move(read.experiment);
}

/// The `run` command.
int Run(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  // ParseRunArgs prints nothing; every message about its result is written here. Help is answered
  // before the error is looked at, and before the Slurm variables are read.
  TRunCommand command = ParseRunArgs(args);
  if (command.help) {
    out << UsageText() << std::flush;
    // The flush just before makes the stream's state tell whether the text really got out; a full
    // disk or a closed output then ends in a failure status instead of success.
    return out ? kExitOk : kExitFailure;
  }
  // Inside a Slurm array task the task's place in the array is the shard, unless --shard
  // says otherwise.
  if (command.Ok() && !command.options.shard) {
    const TShardResult fromArray = ShardFromSlurmArray(io.environment);
    // A fault in the array's variables is put where a fault of the arguments would be, so the test
    // below reports both in the same way and nothing is run.
    if (!fromArray.Ok()) command.error = fromArray.error;
    command.options.shard = fromArray.shard;
  }
  if (!command.Ok()) {
    io.err << kProgram << "run: " << command.error << '\n' << std::flush;
    return kExitUsage;
  }
  int status = kExitOk;
  // `status` has a meaning only when nothing comes back; the reason has been printed by then, so
  // the caller just passes the status on.
  const std::optional<TSweepExperiment> experiment =
      ReadCommandExperiment(command.experiment, kProgram, io, status);
  if (!experiment) return status;
  if (experiment->method == TDesignMethod::Search) {
    io.err << kProgram << ShownOnOneLine(command.experiment)
           << ": a search chooses its runs as it goes; give it to trelvash-sweep search\n"
           << std::flush;
    return kExitUsage;
  }
  // What RunSweep returns is the exit status of the whole command. It gets the streams and the
  // interruption through `io`, not through `out`.
  return RunSweep(*experiment, command.options, io);
}

constexpr std::string_view kCollectUsage =
    "Usage: trelvash-sweep collect DIR\n"
    "\n"
    "Writes DIR/runs.csv and DIR/steps.csv from the run files that the parts of an experiment\n"
    "wrote into DIR; if runs are missing, names them, prints the command that runs only them,\n"
    "and writes no table.\n";

/// The `collect` command: the tables from the run files, or what is missing and the command
/// that runs only that.
int CollectCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "collect: ";
  std::optional<std::string> dir;
  bool help = false;
  // Called with an argument that is not an option. It follows the rule of all the handlers in
  // these tables: an empty text accepts the argument, any other text is the reason for refusing
  // it.
  const auto folder = [&dir](std::string_view arg) -> std::string {
    if (dir) return "a second folder " + Quoted(arg) + " (collect takes one)";
    if (arg.empty()) return "'' is no folder";
    dir = std::string(arg);
    return {};
  };
  // The empty list of options leaves collect with none of its own; --help is recognised by the
  // reader itself, which reports it through `help`.
  if (const auto error = ReadCommandArguments(args, {}, folder, help)) {
    // An argument error wins over help here, unlike in `run`, where help is looked at first.
    io.err << prefix << Said(*error) << '\n' << std::flush;
    return kExitUsage;
  }
  if (help) {
    out << kCollectUsage << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  if (!dir) {
    io.err << prefix << "no folder (trelvash-sweep collect DIR)\n" << std::flush;
    return kExitUsage;
  }
  const TCollectResult result = Collect(*dir, io.interrupted);
  if (result.Ok()) return kExitOk;
  // An interrupted collection is not Ok either, so it has to be told apart before the error text
  // is used.
  if (result.stopped) {
    io.err << prefix << "interrupted; no table written\n" << std::flush;
    return kExitInterrupted;
  }
  io.err << prefix << result.error << '\n';
  // Without the experiment, or with the folder in use, there is no list of runs to act on, so the
  // error line stands alone and the status is that of a bad command. Past this point the folder
  // was read and only run files are at fault.
  if (!result.experimentRead || result.busy) {
    io.err << std::flush;
    return kExitUsage;
  }
  // The damaged files by name: the run again replaces them.
  constexpr std::size_t kNamed = 20;
  // Bounds the output for a folder with many damaged files: with 23 of them, 20 are named and the
  // line after the loop says "and 3 more damaged run files".
  for (std::size_t i = 0; i < result.damaged.size() && i < kNamed; ++i) {
    io.err << prefix << result.damaged[i] << '\n';
  }
  if (result.damaged.size() > kNamed) {
    io.err << prefix << "and " << result.damaged.size() - kNamed << " more damaged run files\n";
  }
  if (!result.missing.empty()) {
    // back() needs a text that is not empty, which the folder handler above ensures by refusing
    // ''. A folder typed with a slash at its end gets no second one, so the printed path stays
    // tidy.
    const std::string experiment = dir->back() == '/' ? *dir + std::string(kExperimentFile)
                                                      : *dir + "/" + std::string(kExperimentFile);
    // The printed command reads the experiment file inside the folder, not the file the user first
    // gave. RunRanges writes the missing runs in the form that --only reads, such as 3,17-20, and
    // ShellCommand joins the words into one line to paste.
    io.err << prefix << "no table written; run only the missing runs, then collect again:\n  "
           << ShellCommand("trelvash-sweep",
                           std::vector<std::string>{"run", experiment, "--out", *dir, "--only",
                                                    RunRanges(result.missing)})
           << '\n';
  }
  // The lines above are written without a flush of their own; this one sends them out together
  // before the command ends.
  io.err << std::flush;
  return kExitFailure;
}

constexpr std::string_view kDesignUsage =
    "Usage: trelvash-sweep design EXPERIMENT.toml --out FILE.csv\n"
    "\n"
    "Writes the points of the experiment's design without running anything: a column point,\n"
    "a column per option with the value of each point, and for a sampled design (lhs, sobol,\n"
    "morris) a column unit:NAME per sampled option with the point's coordinate in the unit\n"
    "interval before it was mapped onto the range, in the order the analysis reads. --out -\n"
    "writes to standard output.\n";

/// Reads a command of one file or folder and a few options; the errors in `run`'s words.
struct TSimpleCommand {
  // Unset when no such argument came. ReadSimple does not count that as an error, because
  // `analyse` with --design has no folder; each caller tests for it where it needs one.
  std::optional<std::string> subject;
  // May be set together with `error`; the callers print the help only when `error` is empty.
  bool help = false;
  // Empty when the arguments could be read. It covers single arguments only: options that are
  // missing or contradict each other are for the caller to find.
  std::string error;
};

// `what` is the subject's name in the messages, as in "a second folder 'b'". The values of the
// options do not come back in the result: the handlers in `options` store them in the caller's
// variables, which must therefore live through this call.
TSimpleCommand ReadSimple(std::span<const std::string_view> args,
                          std::span<const TCommandOption> options, std::string_view what) {
  TSimpleCommand command;
  const auto subject = [&](std::string_view arg) -> std::string {
    if (command.subject) return "a second " + std::string(what) + " " + Quoted(arg);
    if (arg.empty()) return "'' is no " + std::string(what);
    command.subject = std::string(arg);
    return {};
  };
  if (const auto error = ReadCommandArguments(args, options, subject, command.help)) {
    command.error = Said(*error);
  }
  return command;
}

/// Writes `text` to `path` whole (or to `out` for "-"). "" or the error.
std::string WriteOut(const std::string& path, std::string_view text, std::ostream& out) {
  // A lone "-" stands for `out`, so a file of that name has to be given as "./-".
  if (path == "-") {
    out << text << std::flush;
    // The text was flushed just above, so a write that failed late already shows in the stream's
    // state.
    return out ? std::string() : std::string("cannot write to standard output");
  }
  return WriteWholeFile(path, text);
}

/// The `design` command: the points of an experiment's design as a table.
int DesignCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "design: ";
  std::optional<std::string> file;
  const TCommandOption kOptions[] = {
      {"--out", "FILE.csv",
       [&](std::string_view value) -> std::string {
         if (value.empty()) return "'' is no file";
         // Given twice, the later --out replaces the earlier one; only `plot` refuses the
         // repetition.
         file = std::string(value);
         return {};
       }},
  };
  const TSimpleCommand command = ReadSimple(args, kOptions, "experiment file");
  if (command.error.empty() && command.help) {
    out << kDesignUsage << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  // From here on each test runs only while `error` is empty, so the user sees the first fault
  // alone: first a bad argument, then a missing experiment file, then a missing --out.
  std::string error = command.error;
  if (error.empty() && !command.subject) {
    error = "no experiment file (trelvash-sweep design EXPERIMENT.toml --out FILE.csv)";
  }
  if (error.empty() && !file) error = "no --out FILE.csv (where the points go)";
  if (!error.empty()) {
    io.err << prefix << error << '\n' << std::flush;
    return kExitUsage;
  }
  int status = kExitOk;
  // Reading and checking an experiment can take long enough to be interrupted, so it waits until
  // the arguments are known to be complete.
  const std::optional<TSweepExperiment> experiment =
      ReadCommandExperiment(*command.subject, prefix, io, status);
  if (!experiment) return status;
  // The points of a search depend on results of earlier ones, so there is no design to write
  // before it has run.
  if (experiment->method == TDesignMethod::Search) {
    io.err << prefix << ShownOnOneLine(*command.subject)
           << ": a search chooses its points as it goes; its evaluations are in the search's "
              "search.csv\n"
           << std::flush;
    return kExitUsage;
  }
  // The table is built whole in memory first; the same text can then go to a file or to standard
  // output, and the target is not touched before the table is complete.
  std::ostringstream table;
  WriteDesignTable(*experiment, table);
  if (const std::string failed = WriteOut(*file, table.str(), out); !failed.empty()) {
    io.err << prefix << failed << '\n' << std::flush;
    return kExitFailure;
  }
  return kExitOk;
}

constexpr std::string_view kAnalyseUsage =
    "Usage: trelvash-sweep analyse DIR --metric M [--step S] [--out FILE.csv]\n"
    "       trelvash-sweep analyse --design FILE.csv --values VALUES.csv --metric NAME\n"
    "                              [--out FILE.csv]\n"
    "\n"
    "Tells how much each varied option matters for a metric: for a sobol design the\n"
    "first-order and total indices with 95 % bootstrap intervals, for morris the elementary\n"
    "effects' mu, mu_star and sigma with a 95 % interval of mu_star, for lhs, grid and table\n"
    "the partial rank correlation of each option with the metric and its p-value. From a\n"
    "folder: the mean over each point's repetitions of the metric (marked, trails, largest,\n"
    "on_trail) at step S (default: the last), written to DIR/analysis-M.csv. From a design\n"
    "that `trelvash-sweep design` wrote and the values of any model at its points\n"
    "(VALUES.csv: a header and a row per point, in order, with a column NAME), written to\n"
    "--out (default: analysis-NAME.csv beside VALUES.csv). The table is printed as well.\n"
    "\n"
    "  --resamples N   bootstrap resamples, 1..100000 (default 1000)\n";

/// The `analyse` command.
int AnalyseCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "analyse: ";
  std::optional<std::string> metricName, outFile, designFile, valuesFile;
  std::optional<std::int32_t> step;
  TAnalysisOptions options;
  // Makes a handler that stores a text which must not be empty. The inner lambda refers to the
  // caller's optional itself, not to this lambda's parameter, so it stays valid after `text` has
  // returned but not beyond the life of that variable.
  const auto text = [](std::optional<std::string>& into) {
    return [&into](std::string_view value) -> std::string {
      if (value.empty()) return "'' is no name";
      into = std::string(value);
      return {};
    };
  };
  // Reads a whole number within low..high and tells whether it did. `into` may have changed even
  // where the answer is false, which is why the handlers below parse into a local and copy it only
  // on success.
  const auto integer = [](std::string_view value, std::int64_t low, std::int64_t high,
                          std::int64_t& into) -> bool {
    const auto result = std::from_chars(value.data(), value.data() + value.size(), into);
    // Reading in 64 bits keeps the range test exact: 2147483648 parses here and is then refused by
    // `high`, and whatever passes fits the 32-bit fields it is cast to.
    return result.ec == std::errc() && result.ptr == value.data() + value.size() && into >= low &&
           into <= high;
  };
  const TCommandOption kOptions[] = {
      {"--metric", "M", text(metricName)},
      {"--out", "FILE.csv", text(outFile)},
      {"--design", "FILE.csv", text(designFile)},
      {"--values", "VALUES.csv", text(valuesFile)},
      {"--step", "S",
       [&](std::string_view value) -> std::string {
         std::int64_t s = 0;
         if (!integer(value, 0, std::numeric_limits<std::int32_t>::max(), s)) {
           return Quoted(value) + " is not a step 0..2147483647";
         }
         // Stays unset without --step, which asks AnalyseFolder for the last step; step 0 is a
         // valid value, so no number could stand for "not given".
         step = static_cast<std::int32_t>(s);
         return {};
       }},
      {"--resamples", "N",
       [&](std::string_view value) -> std::string {
         std::int64_t n = 0;
         if (!integer(value, 1, 100'000, n)) return Quoted(value) + " is not a number 1..100000";
         options.resamples = static_cast<std::int32_t>(n);
         return {};
       }},
  };
  const TSimpleCommand command = ReadSimple(args, kOptions, "folder");
  if (command.error.empty() && command.help) {
    out << kAnalyseUsage << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  std::string error = command.error;
  // Either of the two options selects this form, so that one given alone is answered with the name
  // of its missing partner and not with "no folder".
  const bool fromDesign = designFile || valuesFile;
  if (error.empty() && !metricName) error = "no --metric (the output to analyse)";
  // Comes before the test for the missing partner: a folder beside --values is told to be one
  // source too many, whether or not --design was given.
  if (error.empty() && fromDesign && command.subject) {
    error = "a folder " + Quoted(*command.subject) + " and --design; give one of them";
  }
  if (error.empty() && fromDesign && (!designFile || !valuesFile)) {
    error =
        designFile ? "--design without --values VALUES.csv" : "--values without --design FILE.csv";
  }
  if (error.empty() && fromDesign && step) error = "--step is for a folder, not for --design";
  if (error.empty() && !fromDesign && !command.subject) {
    error = "no folder (trelvash-sweep analyse DIR --metric M, or --design and --values)";
  }
  std::optional<TMetric> metric;
  // Only a folder's analysis is tied to the four known metrics. With --design the name is the
  // header of a column in the values file and may be anything, so it is not looked up here.
  if (error.empty() && !fromDesign) {
    metric = MetricFromName(*metricName);
    if (!metric) {
      error =
          "--metric: " + Quoted(*metricName) + " is not one of marked, trails, largest, on_trail";
    }
  }
  if (!error.empty()) {
    io.err << prefix << error << '\n' << std::flush;
    return kExitUsage;
  }
  TAnalysis analysis;
  std::string target;
  if (fromDesign) {
    std::string designText, valuesText;
    // Pairs each path with the text it fills, so both files go through the same reading and the
    // same message. The pairs hold pointers, hence the results land in the variables above.
    for (auto [path, into] :
         {std::pair{&*designFile, &designText}, std::pair{&*valuesFile, &valuesText}}) {
      // Binary mode hands the bytes over as they are on every platform, line ends included, and
      // leaves their meaning to the readers below.
      std::ifstream in(*path, std::ios::binary);
      std::ostringstream bytes;
      // For an empty file this insertion sets the failure bit of `bytes`, not of `in`. Such a file
      // therefore counts as read, and the table readers are the ones to judge its empty text.
      if (in) bytes << in.rdbuf();
      if (!in || in.bad()) {
        io.err << prefix << "cannot read " << Quoted(*path) << '\n' << std::flush;
        return kExitUsage;
      }
      *into = bytes.str();
    }
    const TDesignTable design = ReadDesignTable(designText);
    if (!design.Ok()) {
      io.err << prefix << ShownOnOneLine(*designFile) << ":" << design.error << '\n' << std::flush;
      return kExitUsage;
    }
    const TRunOutputs values = ReadValuesColumn(valuesText, *valuesFile, *metricName);
    if (!values.Ok()) {
      io.err << prefix << values.error << '\n' << std::flush;
      return kExitUsage;
    }
    // Values carry no point number of their own: the first value belongs to the first point of the
    // design, and so on, so the two files must keep the same order.
    analysis = AnalyseDesign(design, values.values, options);
    // A file name without a folder has an empty parent path, and joining to that gives the bare
    // name. With metric cost, "out/v.csv" leads to "out/analysis-cost.csv", and "v.csv" to
    // "analysis-cost.csv" in the current folder.
    const std::filesystem::path beside = std::filesystem::path(*valuesFile).parent_path();
    target = outFile ? *outFile : (beside / ("analysis-" + *metricName + ".csv")).string();
  } else {
    // `metric` holds a value on this path, because an unknown name has already ended the command
    // above.
    analysis = AnalyseFolder(*command.subject, *metric, step, options);
    target = outFile ? *outFile : AnalysisPath(*command.subject, *metricName);
  }
  // Tested before anything is written, so a failed analysis leaves an existing file at the target
  // as it was.
  if (!analysis.Ok()) {
    io.err << prefix << ShownOnOneLine(analysis.error) << '\n' << std::flush;
    return kExitUsage;
  }
  if (const std::string failed = WriteOut(target, AnalysisCsv(analysis), out); !failed.empty()) {
    io.err << prefix << failed << '\n' << std::flush;
    return kExitFailure;
  }
  // With "--out -" the CSV itself has gone to standard output; printing the readable table after
  // it would spoil the CSV for a program that reads it.
  if (target != "-") out << AnalysisText(analysis) << std::flush;
  // The file can be written and the printed table still be lost; that counts as a failure as well.
  return out ? kExitOk : kExitFailure;
}

constexpr std::string_view kSearchUsage =
    "Usage: trelvash-sweep search EXPERIMENT.toml --metric M --target VALUE --out DIR [--jobs N]\n"
    "\n"
    "Looks for values of the options in the file's [search.ranges] (one to four) whose metric\n"
    "(marked, trails, largest, on_trail), the mean over [search]'s repetitions, is nearest to\n"
    "VALUE, with NLopt's COBYLA, at most [search]'s evaluations. Every evaluation's runs are\n"
    "made into DIR as a run's are (given again, the search goes on where it stopped); then it\n"
    "writes DIR/runs.csv, DIR/steps.csv and DIR/search.csv (a row per evaluation: its values,\n"
    "the metric's mean, min and max over its runs), and prints the best point, its metric\n"
    "with the spread, and the trelvash-batch command of its first run.\n";

/// The `search` command.
int SearchCommand(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  const std::string prefix = std::string(kProgram) + "search: ";
  TSearchOptions options;
  // The texts as typed. They also record that the options were given, which the plain values in
  // `options` cannot show.
  std::optional<std::string> metricName, target;
  const TCommandOption kOptions[] = {
      {"--metric", "M",
       [&](std::string_view value) -> std::string {
         const std::optional<TMetric> metric = MetricFromName(value);
         if (!metric) return Quoted(value) + " is not one of marked, trails, largest, on_trail";
         // Stored once the name is known to be one of the four, so a bad metric is refused while
         // the arguments are read, before the experiment file is opened.
         options.metric = *metric;
         metricName = std::string(value);
         return {};
       }},
      {"--target", "VALUE",
       [&](std::string_view value) -> std::string {
         double v = 0;
         const auto result = std::from_chars(value.data(), value.data() + value.size(), v);
         // from_chars also reads "inf" and "nan", and nothing can come nearest to those, so
         // isfinite refuses them. "1e999" fails by its error code and "5x" by the pointer test.
         if (value.empty() || result.ec != std::errc() ||
             result.ptr != value.data() + value.size() || !std::isfinite(v)) {
           return Quoted(value) + " is not a number";
         }
         options.target = v;
         target = std::string(value);
         return {};
       }},
      {"--out", "DIR",
       [&](std::string_view value) -> std::string {
         if (value.empty()) return "'' is no folder";
         options.out = std::string(value);
         return {};
       }},
      {"--jobs", "N", [&](std::string_view text) { return ReadJobs(text, options.jobs); }},
  };
  const TSimpleCommand command = ReadSimple(args, kOptions, "experiment file");
  if (command.error.empty() && command.help) {
    out << kSearchUsage << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  std::string error = command.error;
  if (error.empty() && !command.subject) {
    error =
        "no experiment file (trelvash-sweep search EXPERIMENT.toml --metric M --target "
        "VALUE --out DIR)";
  }
  if (error.empty() && !metricName) error = "no --metric (the metric to bring to the target)";
  if (error.empty() && !target) error = "no --target VALUE";
  // An empty folder can only mean that --out was not given, since its handler refuses ''. No
  // separate flag is needed.
  if (error.empty() && options.out.empty()) error = "no --out DIR (the folder for the runs)";
  if (!error.empty()) {
    io.err << prefix << error << '\n' << std::flush;
    return kExitUsage;
  }
  // The target travels both as a number to compute with and in the user's own spelling, so that
  // 0.10 can still be shown as 0.10. The text is set only here, after the test that --target was
  // given.
  options.targetText = *target;
  int status = kExitOk;
  // Not const, unlike in the other commands, because RunSearch takes the experiment over by move.
  std::optional<TSweepExperiment> experiment =
      ReadCommandExperiment(*command.subject, prefix, io, status);
  if (!experiment) return status;
  return RunSearch(std::move(*experiment), options, io, out);
}

/// The `plot` command.
int Plot(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io) {
  // Fits PlotMain into the signature that kCommands asks for. Only the error stream is passed on,
  // so PlotMain can be called without a TSweepIo.
  return PlotMain(args, out, io.err);
}

/// The commands, by name; each gets the arguments after its name.
struct TCommand {
  // Compared with the first argument in full: an abbreviation or another case does not match.
  std::string_view name;
  // Returns the exit status of the process. The arguments are views, valid only during the call.
  int (*run)(std::span<const std::string_view> args, std::ostream& out, TSweepIo& io);
};

// RunCommandLine knows the commands from this table alone, so an entry is enough to make one
// callable. UsageText is written by hand and needs the new command as well.
constexpr TCommand kCommands[] = {
    {"run", Run},
    {"collect", CollectCommand},
    {"design", DesignCommand},
    {"analyse", AnalyseCommand},
    {"search", SearchCommand},
    {"plot", Plot},
};

}  // namespace

// Only parses: it prints nothing and opens no file. A fault is left in `command.error`, the first
// one found, and a request for help in `command.help`; Run decides what to do with them. The Slurm
// array is not considered here, so an unset shard means just that --shard was not given.
TRunCommand ParseRunArgs(std::span<const std::string_view> args) {
  TRunCommand command;
  bool haveOut = false;
  TSweepOptions& options = command.options;
  const TCommandOption kOptions[] = {
      {"--out", "DIR",
       [&](std::string_view dir) -> std::string {
         if (dir.empty()) return "'' is no folder";
         options.out = std::string(dir);
         haveOut = true;
         return {};
       }},
      {"--jobs", "N", [&](std::string_view text) { return ReadJobs(text, options.jobs); }},
      {"--png-every-run", "",
       [&](std::string_view) -> std::string {
         // The empty second text of this entry marks an option that takes no value, so the handler
         // ignores what it is passed.
         options.pngEveryRun = true;
         return {};
       }},
      {"--shard", "K/N",
       [&](std::string_view text) -> std::string {
         TShardResult shard = ParseShard(text);
         if (!shard.Ok()) return std::move(shard.error);
         options.shard = shard.shard;
         return {};
       }},
      {"--only", "RUNS",
       [&](std::string_view text) -> std::string {
         // kMaxRuns bounds the run numbers, so a list is checked before any experiment is known;
         // whether the runs exist in this one cannot be told here.
         TRunListResult list = ParseRunList(text, kMaxRuns);
         if (!list.Ok()) return std::move(list.error);
         if (options.only) {
           // Given again: the runs of both.
           std::vector<std::int64_t> both;
           // set_union needs both lists in ascending order and gives an ascending one, so a third
           // --only can be merged the same way. A run named in both is kept once: "--only 3,17-20
           // --only 19-21" gives 3 and 17 to 21.
           std::set_union(options.only->begin(), options.only->end(), list.runs.begin(),
                          list.runs.end(), std::back_inserter(both));
           options.only = std::move(both);
         } else {
           options.only = std::move(list.runs);
         }
         return {};
       }},
  };
  // The experiment's path doubles as the sign that one was given, which works because '' is
  // refused and never stored.
  const auto experiment = [&](std::string_view arg) -> std::string {
    if (!command.experiment.empty()) {
      return "a second experiment file " + Quoted(arg) + " (one run takes one)";
    }
    if (arg.empty()) return "'' is no experiment file";
    command.experiment = std::string(arg);
    return {};
  };
  // The order of the branches settles what is reported: a bad argument first, then help, which
  // excuses all that is missing, then the experiment file, then --out.
  if (const auto error = ReadCommandArguments(args, kOptions, experiment, command.help)) {
    command.error = Said(*error);
  } else if (command.help) {
    // Nothing more is needed.
  } else if (command.experiment.empty()) {
    command.error = "no experiment file (trelvash-sweep run EXPERIMENT.toml --out DIR)";
  } else if (!haveOut) {
    command.error = "no --out DIR (the folder for the results)";
  }
  return command;
}

std::string UsageText() {
  // A raw string, printed exactly as it stands: the text begins right after the parenthesis so
  // that no blank line comes first, and the indentation is part of the output. Limits and exit
  // statuses quoted in it are plain text and do not follow the constants.
  return R"(Usage: trelvash-sweep run EXPERIMENT.toml --out DIR [--jobs N] [--png-every-run]
                          [--shard K/N] [--only RUNS]
       trelvash-sweep collect DIR
       trelvash-sweep design EXPERIMENT.toml --out FILE.csv
       trelvash-sweep analyse DIR --metric M [--step S] [--out FILE.csv]
       trelvash-sweep analyse --design FILE.csv --values VALUES.csv --metric NAME
       trelvash-sweep search EXPERIMENT.toml --metric M --target VALUE --out DIR [--jobs N]
       trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]
       trelvash-sweep plot DIR --indices M [--out FILE.svg]
       trelvash-sweep --help

Runs an experiment: every combination of the values an experiment file varies, each repeated
with seeds of its own, as trelvash-batch runs them, and writes tables of trail metrics.

Commands:
  run EXPERIMENT.toml  runs the experiment's runs that DIR does not hold yet, then writes
                       DIR/runs.csv (a row per run) and DIR/steps.csv (a row per run and
                       recorded step); interrupted and given again, it goes on where it stopped
  collect DIR          writes DIR/runs.csv and DIR/steps.csv from the run files that the
                       parts of an experiment wrote; if runs are missing, it names them,
                       prints the command that runs only them, and writes no table
  design EXPERIMENT.toml
                       writes the points of the experiment's design (grid, table, lhs, sobol,
                       morris) as a table, without running anything
  analyse DIR          the sensitivity of a metric to the varied options: Sobol indices,
                       Morris's elementary effects or partial rank correlations, by the design;
                       also of any model's outputs over a design's table (--design, --values)
  search EXPERIMENT.toml
                       looks for the values of [search.ranges] whose metric comes nearest to
                       a target, every evaluation a set of runs in DIR
  plot DIR             draws the tables in DIR as an SVG picture, or with --indices an
                       analysis as bars with their intervals (trelvash-sweep plot --help)

Options of run:
  --out DIR            the folder for the results (created; a folder of another experiment
                       is refused)
  --jobs N             runs at a time, 1..1024 (default: the number of cores)
  --png-every-run      also saves each run's field after its last step as DIR/png/run-NNNNNN.png
  --shard K/N          runs only shard K of N, counted from 0: the runs r with r % N == K
                       (with --only, every N-th of the listed runs from the K-th on). Inside a
                       Slurm array task the shard is the task's place in the array
                       (SLURM_ARRAY_TASK_ID, _MIN, _STEP, _COUNT) unless --shard is given
  --only RUNS          runs only these runs, e.g. 3,17-20 (what collect names as missing)

A part of an experiment (--shard, --only, or an array task) writes its run files into DIR
beside the other parts, at the same time if need be, and no table: `trelvash-sweep collect
DIR` writes them once every part has ended, the same bytes as one `run` of the whole. A whole
run works alone in DIR: it is refused while another process works there, and parts and
collect are refused while it does (the lock of DIR/.trelvash-sweep.lock).

A value follows its option or is joined to it with "=" (--out DIR, --out=DIR), in every
command, as in trelvash-batch; --help after a command prints that command's usage.

A bad command, option or experiment file prints one line on stderr and exits with status 2
without writing anything; so do a folder in use, and an experiment whose runs would not fit
in memory or whose results would not fit on the disk. A failure on the way exits with 1, an
interruption (Ctrl+C, SIGTERM, a closed terminal) with 130.
)";
}

std::string_view PlotUsage() {
  // Neighbouring literals join into one, and a line ends only where \n stands, so pieces such as
  // "an SVG " run on into the next. The view points at a literal and stays valid for the whole
  // run.
  return "usage: trelvash-sweep plot DIR [--metric M] [--out FILE.svg] [--over-time]\n"
         "       trelvash-sweep plot DIR --indices M [--out FILE.svg]\n"
         "\n"
         "Draws the results of a sweep that `trelvash-sweep run` wrote into DIR as an SVG "
         "picture.\n"
         "Two varied parameters give a heat map of the metric's mean at the last step, one "
         "gives\n"
         "the mean against the parameter with the range of the runs; --over-time draws the "
         "mean\n"
         "against the step, one line per combination, for any number of varied parameters.\n"
         "\n"
         "  --metric M      marked (default), trails, largest or on_trail\n"
         "  --out FILE.svg  where to write the picture; - for standard output\n"
         "                  (default DIR/M.svg, or DIR/M-over-time.svg with --over-time)\n"
         "  --over-time     the mean against the step, from steps.csv\n"
         "  --indices M     the indices of DIR/analysis-M.csv (trelvash-sweep analyse) as bars\n"
         "                  with their intervals (default DIR/analysis-M.svg)\n"
         "  --help          this text\n";
}

// Parses the arguments of `plot` and hands them to PlotSweep. It words its faults itself rather
// than through Said, and it refuses a second --metric, --out or --indices where other commands let
// a later value replace the earlier.
int PlotMain(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  constexpr std::string_view kPlot = "trelvash-sweep plot: ";
  TPlotOptions options;
  bool sawDir = false;
  // options.metric has a value even without --metric, so only this flag can show that the user
  // asked for one; the conflict with --indices is judged by it.
  bool sawMetric = false;
  const TCommandOption kOptions[] = {
      {"--metric", "M",
       [&](std::string_view value) -> std::string {
         if (sawMetric) return "--metric is given twice";
         sawMetric = true;
         const std::optional<TMetric> metric = MetricFromName(value);
         if (!metric) {
           return "--metric: " + Quoted(value) + " is not one of marked, trails, largest, on_trail";
         }
         options.metric = *metric;
         return {};
       }},
      {"--out", "FILE.svg",
       [&](std::string_view value) -> std::string {
         // The optional itself records that --out was given, so no flag like sawMetric is needed.
         if (options.out) return "--out is given twice";
         if (value.empty()) return "--out needs a file name";
         options.out = std::string(value);
         return {};
       }},
      {"--over-time", "",
       [&](std::string_view) -> std::string {
         options.overTime = true;
         return {};
       }},
      {"--indices", "M",
       [&](std::string_view value) -> std::string {
         if (options.indices) return "--indices is given twice";
         // The name becomes part of a file name, DIR/analysis-M.csv. With a slash in it, "a/b"
         // would lead to DIR/analysis-a/b.csv, a file in another folder, so it is refused here.
         if (value.empty() || value.find('/') != std::string_view::npos) {
           return "--indices: " + Quoted(value) + " is no metric's name";
         }
         options.indices = std::string(value);
         return {};
       }},
  };
  const auto folder = [&](std::string_view arg) -> std::string {
    if (sawDir) return "unexpected argument " + Quoted(arg);
    if (arg.empty()) return "the folder is an empty text";
    options.dir = std::string(arg);
    sawDir = true;
    return {};
  };
  bool help = false;
  if (const auto error = ReadCommandArguments(args, kOptions, folder, help)) {
    using TKind = TCommandLineError::TKind;
    std::string message;
    switch (error->kind) {
      case TKind::UnknownOption:
        message = "unknown option " + Quoted(error->option) + " (see --help)";
        break;
      case TKind::MissingValue:
        message = error->option + " needs a value";
        break;
      case TKind::TakesNoValue:
        message = error->option + ": takes no value";
        break;
      case TKind::Refused:
        // Taken without the option's name in front, unlike in Said: the handlers above already
        // name the option in the reasons that need it.
        message = error->reason;
        break;
    }
    err << kPlot << ShownOnOneLine(message) << '\n' << std::flush;
    return kExitUsage;
  }
  if (help) {
    out << PlotUsage() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  // Tested after all arguments are read, so the conflict is found in whatever order the options
  // were typed. It comes before the test for the folder, and thus is the one reported if both
  // faults are present.
  if (options.indices && (sawMetric || options.overTime)) {
    err << kPlot << "--indices draws an analysis; it takes neither --metric nor --over-time\n"
        << std::flush;
    return kExitUsage;
  }
  if (!sawDir) {
    err << kPlot << "which sweep? Give the folder that trelvash-sweep run wrote\n" << std::flush;
    return kExitUsage;
  }
  return PlotSweep(options, out, err);
}

namespace {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, TSweepIo& io) {
  std::vector<std::string_view> args;
  // Starts at 1 to leave out the program's own name. A null entry becomes an empty argument,
  // because a string_view must not be built from a null pointer; with argc 0 the loop does nothing
  // and the command counts as missing.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (args.empty()) {
    io.err << kProgram << "no command (trelvash-sweep --help lists them)\n" << std::flush;
    return kExitUsage;
  }
  // Only the first word is looked at, so "run --help" goes on to the command and prints that
  // command's text.
  if (args[0] == "--help" || args[0] == "help") {
    out << UsageText() << std::flush;
    return out ? kExitOk : kExitFailure;
  }
  for (const TCommand& command : kCommands) {
    if (args[0] == command.name) {
      // Drops the command's name. The views point into argv and the span into `args`, which lives
      // until the command has returned.
      return command.run(std::span(args).subspan(1), out, io);
    }
  }
  io.err << kProgram << "unknown command " << Quoted(args[0])
         << " (trelvash-sweep --help lists them)\n"
         << std::flush;
  return kExitUsage;
}

}  // namespace

int SweepMain(int argc, const char* const* argv, std::ostream& out, TSweepIo& io) {
  try {
    // Only failed allocations are turned into a message and a status; any other exception passes
    // through to the caller.
    return RunCommandLine(argc, argv, out, io);
  } catch (const std::bad_alloc&) {
    // Wherever an allocation failed that no step reports with more to say.
    io.err << kProgram << "out of memory\n" << std::flush;
    // The status of a refused command, the one the usage text also gives for an experiment whose
    // runs would not fit in memory.
    return kExitUsage;
  }
}

}  // namespace trelvash::sweep
