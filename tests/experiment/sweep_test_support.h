// What the sweep tests share: a scratch folder per test, the folder's files as a map of
// bytes, CSV lines taken apart, and how the real programs are started as processes of their
// own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace trelvash::sweep::testing_support {

namespace fs = std::filesystem;

using trelvash::testing_support::FinishProgram;
using trelvash::testing_support::Lines;
using trelvash::testing_support::ReadFile;
using trelvash::testing_support::StartProgram;
using trelvash::testing_support::TProgramRun;
using trelvash::testing_support::TProgramSetup;
using trelvash::testing_support::WriteFile;

/// The fields of one CSV line, quoted fields unquoted.
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

/// Every file under `dir` (hidden ones too) by its path relative to it, with its bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

/// The names of a snapshot's files.
inline std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

/// How the tests start a program: its standard error into `errPath` and its standard output
/// into /dev/null. Its environment is ours without the Slurm array task's variables, so that
/// the tests give the same results when they themselves run in a Slurm array task.
inline TProgramSetup ProgramSetup(const fs::path& errPath) {
  TProgramSetup setup;
  setup.out = "/dev/null";
  setup.err = errPath;
  setup.withoutVariables = {"SLURM_ARRAY_"};
  return setup;
}

/// A scratch folder per test, removed afterwards.
class ScratchFolder : public trelvash::testing_support::TScratchTest {
 protected:
  /// Writes an experiment file into the scratch folder and gives its path.
  std::string Experiment(const std::string& text, const std::string& name = "exp.toml") {
    const fs::path path = root_ / name;
    WriteFile(path, text);
    return path.string();
  }
};

}  // namespace trelvash::sweep::testing_support
