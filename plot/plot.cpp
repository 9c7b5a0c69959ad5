/*
 * Turns the results in a sweep folder into an SVG picture and hands it either to the caller's
 * output stream or to a file. PlotSweep checks the folder and the chosen output path first, then
 * has the picture drawn in memory, passing ReadWholeFile along as the way to read the tables, and
 * writes last. A failure on the way is thrown as an exception and caught at the end of PlotSweep,
 * where it becomes one line on `err` and exit status 2. An unreadable table therefore leaves an
 * earlier picture as it was.
 */
#include "plot/plot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "experiment/schema.h"
#include "platform/atomic_file.h"
#include "platform/one_line.h"
#include "plot_picture.h"
#include "plot_tables.h"

namespace trelvash::sweep {

namespace {

constexpr std::string_view kProgram = "trelvash-sweep plot: ";
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Reads in binary mode, so line ends reach the table readers unchanged. An empty file gives an
// empty string: inserting nothing marks `text` as failed, not `stream`, and `text` is not tested.
std::string ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  }
  // Tested before opening, because on Linux a folder can be opened for reading and fails later, at
  // the first read.
  if (S_ISDIR(info.st_mode)) throw EPlotError("cannot read '" + path + "': it is a folder");
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw EPlotError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream text;
  text << stream.rdbuf();
  if (stream.bad()) throw EPlotError("cannot read '" + path + "': read error");
  return std::move(text).str();
}

/// Whether two paths name one existing file (a link, another mount of the same folder).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // A path that does not exist matches nothing, so a picture still to be created passes this test.
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/// Refuses a picture onto one of the sweep's own files (experiment.toml, the tables, the
/// folder's lock file, the run files and pictures), however the path names it (`.`, `..`,
/// symbolic links), before anything is written.
void RefuseTheSweepsOwnFiles(const std::string& dir, const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists and tidies the rest, so a file not
  // yet written can be compared too.
  const fs::path target = fs::weakly_canonical(fs::absolute(out, error), error);
  if (error) return;  // the write reports a path it cannot reach
  for (const std::string_view name : {kExperimentFile, kRunsTable, kStepsTable, kLockFile}) {
    const fs::path own = fs::weakly_canonical(fs::absolute(fs::path(dir) / name, error), error);
    // Both tests are needed: comparing paths catches an own file that does not exist yet,
    // comparing device and inode catches a hard link under another name.
    if ((!error && own == target) || SameFile(fs::path(dir) / name, out)) {
      throw EPlotError("--out: '" + out + "' is the sweep's own " + std::string(name) +
                       "; give another file");
    }
  }
  for (const std::string_view name : {kRunFolder, kPngFolder}) {
    const fs::path own = fs::weakly_canonical(fs::absolute(fs::path(dir) / name, error), error);
    if (error) continue;
    // Paths are compared component by component. When the folder's components run out first, the
    // target is the folder or lies below it at some depth; a sibling whose name merely starts with
    // the same letters is let through.
    const auto [ownEnd, targetAt] =
        std::mismatch(own.begin(), own.end(), target.begin(), target.end());
    if (ownEnd == own.end() || SameFile(fs::path(dir) / name, out)) {
      throw EPlotError("--out: '" + out + "' is in the sweep's own folder " + std::string(name) +
                       "/; give another file");
    }
  }
}

}  // namespace

int PlotSweep(const TPlotOptions& options, std::ostream& out, std::ostream& err) {
  try {
    struct stat info {};
    if (::stat(options.dir.c_str(), &info) != 0) {
      throw EPlotError("cannot read '" + options.dir + "': " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) throw EPlotError("'" + options.dir + "' is not a folder");
    // "-" means the stream `out`, not a file of that name, so there is no path to check.
    if (options.out && *options.out != "-") RefuseTheSweepsOwnFiles(options.dir, *options.out);

    const TPlotRequest request{options.dir, options.metric, options.overTime};
    const std::string svg = options.indices
                                ? DrawIndicesPicture(options.dir, *options.indices, ReadWholeFile)
                                : DrawSweepPicture(request, ReadWholeFile);

    if (options.out && *options.out == "-") {
      // Flushed before the test, so that a failure to write buffered text shows here. No "wrote"
      // line follows, since it would end up inside the SVG.
      out << svg << std::flush;
      if (!out) throw EPlotError("cannot write the picture to standard output");
      return kExitOk;
    }
    const std::string path =
        options.out ? *options.out
        : options.indices
            ? SweepFile(options.dir, "analysis-" + *options.indices + ".svg")
            : SweepFile(options.dir, std::string(MetricName(options.metric)) +
                                         (options.overTime ? "-over-time.svg" : ".svg"));
    try {
      WriteFileAtomically(path, [&svg](std::ostream& file) { file << svg; });
    } catch (const EFileError& e) {
      // "Cannot write ...": lower case, as the plot's other messages begin.
      std::string message = e.what();
      if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
      throw EPlotError(message);
    }
    out << "wrote " << path << '\n';
    return kExitOk;
  } catch (const EPlotError& e) {
    err << kProgram << ShownOnOneLine(e.what()) << '\n';
  } catch (const std::bad_alloc&) {
    // A fixed text, because building a message string could run out of memory again.
    err << kProgram << "out of memory\n";
  } catch (const std::exception& e) {
    err << kProgram << ShownOnOneLine(e.what()) << '\n';
  }
  return kExitUsage;
}

}  // namespace trelvash::sweep
