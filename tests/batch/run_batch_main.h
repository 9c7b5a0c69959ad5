// trelvash-batch's main, run in the test's own process on output kept in memory.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tools/batch_run.h"

namespace trelvash::testing_support {

/// Runs BatchMain with `args` after the program's name: its status and what it wrote.
inline TProgramRun RunBatchMain(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"trelvash-batch"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  batch::TBatchIo io{out, err};
  TProgramRun run;
  run.status = batch::BatchMain(static_cast<int>(argv.size()), argv.data(), io);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace trelvash::testing_support
