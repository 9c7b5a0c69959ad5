// The command lines of trelvash-sweep's commands: one dialect, the batch runner's, for run,
// collect and plot, read with CLI11 (tools/sweep/command_line.h, over run/command_line.h).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"
#include "tests/support/case_name.h"
#include "tools/sweep/command_line.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

/// A command with a value option that refuses "0", a second value option and a switch;
/// reads `args` and says what it read, or what was wrong, as one line. (The options are
/// read as they come; the command's own arguments, found good, are handed over after them.)
std::string Read(const std::vector<std::string>& args) {
  // The views borrow the strings in `args`, which the caller keeps alive for the whole call, so
  // nothing built on them may outlast it.
  std::vector<std::string_view> views(args.begin(), args.end());
  // The callbacks append here as they are called, so the string records the order of the calls as
  // well as the values: "e --out d" gives " out=[d] arg=[e]".
  std::string read;
  // An entry is a name, the placeholder of its value and a callback. An empty placeholder makes a
  // switch, which is why --fast=1 is reported as "no value". A callback returns an empty string to
  // accept what it was given and a reason to refuse it.
  const TCommandOption options[] = {
      {"--out", "DIR",
       [&](std::string_view value) -> std::string {
         // The brackets keep an empty value visible: --out= leaves " out=[]", which can't be taken
         // for an option that was not read.
         read += " out=[" + std::string(value) + "]";
         return {};
       }},
      {"--jobs", "N",
       [&](std::string_view value) -> std::string {
         // The return comes before the append, so a refused value leaves no trace in `read`; its
         // text comes back through error->reason as "reason=no jobs".
         if (value == "0") return "no jobs";
         read += " jobs=" + std::string(value);
         return {};
       }},
      {"--fast", "",
       [&](std::string_view) -> std::string {
         read += " fast";
         return {};
       }},
  };
  // Gets the arguments that are not options, and whatever follows "--", so "--out" can arrive here
  // as plain text. The empty argument after "--" counts as well and shows as " arg=[]".
  const auto own = [&](std::string_view arg) -> std::string {
    if (arg == "bad") return "bad argument";
    read += " arg=[" + std::string(arg) + "]";
    return {};
  };
  bool help = false;
  // Help is reported through its own flag, not as an error, so a line that asks for it still
  // counts as read well.
  const auto error = ReadCommandArguments(views, options, own, help);
  // Both good endings show what was read. On an error `read` is dropped, so a case can't tell
  // which values were accepted before the bad one.
  if (!error) return (help ? "help" : "ok") + read;
  // The number of the kind is the index, so this order has to follow that of the enum, and a kind
  // numbered above 3 would read past the end.
  static constexpr const char* kKinds[] = {"unknown", "missing", "no value", "refused"};
  // The argument is shown as it was given and the option by its bare name: --jobs=0 gives
  // argument=[--jobs=0] option=[--jobs]. The parts for `next` and the reason are left out when
  // unset, so a value missing at the end of the line prints no "next" at all.
  return std::string(kKinds[static_cast<int>(error->kind)]) + " argument=[" + error->argument +
         "] option=[" + error->option + "]" + (error->next ? " next=[" + *error->next + "]" : "") +
         (error->reason.empty() ? "" : " reason=" + error->reason);
}

// One command line and the complete line that Read must make of it.
struct TDialectCase {
  const char* name;
  std::vector<std::string> args;
  const char* read;
};

class Dialect : public testing::TestWithParam<TDialectCase> {};

// The whole line is compared, so a stray "next", an extra reason or another order of reading fails
// a case just as a wrong value does.
TEST_P(Dialect, ReadsLeftToRightAndReportsTheFirstBadArgument) {
  EXPECT_EQ(Read(GetParam().args), GetParam().read);
}

// Two dashes decide whether a separate value is there: "--out -x" reads -x, but "--out --fast" is
// a missing value. A joined value is all that follows the first '=', so --out=a=b gives a=b and
// --out=--x gives --x. Errors rank by their place in the line, not by their kind: "bad --jobs 0"
// reports the argument, "--jobs 0 bad" the value. Nothing after --help is checked, though an error
// before it still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, Dialect,
    testing::Values(
        TDialectCase{"Nothing", {}, "ok"},
        TDialectCase{"SeparateAndJoinedValuesAlike",
                     {"e", "--out", "d", "--jobs=3", "--fast"},
                     "ok out=[d] jobs=3 fast arg=[e]"},
        TDialectCase{"AJoinedValueHoldsEqualsSigns", {"--out=a=b"}, "ok out=[a=b]"},
        TDialectCase{"AJoinedValueMayBeEmpty", {"--out="}, "ok out=[]"},
        TDialectCase{"AJoinedValueMayStartWithDashes", {"--out=--x"}, "ok out=[--x]"},
        TDialectCase{"ASeparateValueMayBeADashOrStartWithOne",
                     {"--out", "-", "--out", "-x"},
                     "ok out=[-] out=[-x]"},
        TDialectCase{
            "AnOptionGivenTwiceIsReadTwice", {"--jobs", "2", "--jobs", "3"}, "ok jobs=2 jobs=3"},
        TDialectCase{"ADashedSeparateValueIsMissing",
                     {"--out", "--fast"},
                     "missing argument=[--out] option=[--out] next=[--fast]"},
        TDialectCase{"ADashedSeparateValueIsNamedAsGiven",
                     {"--out", "--jobs=2"},
                     "missing argument=[--out] option=[--out] next=[--jobs=2]"},
        TDialectCase{
            "AValueMissingAtTheEnd", {"e", "--out"}, "missing argument=[--out] option=[--out]"},
        TDialectCase{"AValueMissingBeforeHelp",
                     {"--out", "--help"},
                     "missing argument=[--out] option=[--out] next=[--help]"},
        TDialectCase{
            "ASwitchTakesNoValue", {"--fast=1"}, "no value argument=[--fast=1] option=[--fast]"},
        TDialectCase{"UnknownOption", {"--slow"}, "unknown argument=[--slow] option=[--slow]"},
        TDialectCase{
            "UnknownJoinedOption", {"--slow=1"}, "unknown argument=[--slow=1] option=[--slow]"},
        TDialectCase{"UnknownShortOption", {"-o", "d"}, "unknown argument=[-o] option=[-o]"},
        TDialectCase{"HelpAsAJoinedNameIsUnknown",
                     {"--help=1"},
                     "unknown argument=[--help=1] option=[--help]"},
        TDialectCase{"ARefusedValue",
                     {"--jobs", "0"},
                     "refused argument=[--jobs] option=[--jobs] reason=no jobs"},
        TDialectCase{"ARefusedJoinedValue",
                     {"--jobs=0"},
                     "refused argument=[--jobs=0] option=[--jobs] reason=no jobs"},
        TDialectCase{
            "ARefusedArgument", {"bad"}, "refused argument=[bad] option=[] reason=bad argument"},
        TDialectCase{"TheFirstBadArgumentWinsOverALaterValue",
                     {"bad", "--jobs", "0"},
                     "refused argument=[bad] option=[] reason=bad argument"},
        TDialectCase{"TheFirstBadValueWinsOverALaterArgument",
                     {"--jobs", "0", "bad"},
                     "refused argument=[--jobs] option=[--jobs] reason=no jobs"},
        TDialectCase{"AnUnknownOptionBeforeABadValue",
                     {"--slow", "--jobs", "0"},
                     "unknown argument=[--slow] option=[--slow]"},
        TDialectCase{"ABadValueBeforeASwitchGivenAValue",
                     {"--jobs", "0", "--fast=1"},
                     "refused argument=[--jobs] option=[--jobs] reason=no jobs"},
        TDialectCase{"HelpEndsTheReading", {"e", "--help", "--slow", "bad"}, "help arg=[e]"},
        TDialectCase{"AnErrorBeforeHelpIsReported",
                     {"--jobs", "0", "--help"},
                     "refused argument=[--jobs] option=[--jobs] reason=no jobs"},
        TDialectCase{"AfterTwoDashesEveryArgumentIsTheCommands",
                     {"--fast", "--", "--out", "-x", ""},
                     "ok fast arg=[--out] arg=[-x] arg=[]"}),
    testing_support::ByCase());

// The batch runner and every command of the sweep say the same of the same mistakes.
struct TSameRuleCase {
  const char* name;
  std::vector<std::string> batch;  ///< the batch runner's arguments
  std::vector<std::string> sweep;  ///< trelvash-sweep's, the command first
  std::string batchSays;           ///< a part of the batch runner's message
  std::string sweepSays;           ///< a part of the sweep's
};

class SameRule : public testing::TestWithParam<TSameRuleCase> {};

// The two readers run one after the other, and each message is held against its own fragment
// rather than against the other message, because the sweep puts the name of its command in front.
TEST_P(SameRule, AsTheBatchRunner) {
  const TSameRuleCase& c = GetParam();
  std::vector<std::string_view> batch(c.batch.begin(), c.batch.end());
  run::TCommandLine line;
  std::optional<std::string> png;
  // Makes --png an option with a value for this reading. The case "--png --steps 3" relies on that
  // to get a missing value.
  const run::TProgramBinding bindings[] = {{"--png", &png}};
  const auto batchError = run::ReadCommandLine(batch, bindings, line);
  // Fatal, because the next line dereferences the error.
  ASSERT_TRUE(batchError.has_value());
  EXPECT_NE(batchError->Message().find(c.batchSays), std::string::npos) << batchError->Message();

  // SweepMain takes what main does, so the program's name goes first. No closing null pointer is
  // added: the count passed below is the one bound of the array.
  std::vector<const char*> argv = {"trelvash-sweep"};
  // The loop takes a reference because c_str() of a copy would dangle after its iteration, while
  // the strings of the parameter outlive the call.
  for (const std::string& arg : c.sweep) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  TSweepIo io{err};
  // The test creates neither e.toml nor a folder d, so the expected message has to come from
  // reading the command line, before any file matters.
  EXPECT_EQ(SweepMain(static_cast<int>(argv.size()), argv.data(), out, io), kExitUsage);
  EXPECT_NE(err.str().find(c.sweepSays), std::string::npos) << err.str();
}

// An unknown joined option is quoted whole, as '--fast=1', while a switch given a value is named
// without it, as in "--no-diffuse: takes no value".
INSTANTIATE_TEST_SUITE_P(Table, SameRule,
                         testing::Values(TSameRuleCase{"ADashedSeparateValueIsMissing",
                                                       {"--steps", "--seed", "1"},
                                                       {"run", "e.toml", "--out", "--jobs", "2"},
                                                       "--steps: missing value before '--seed'",
                                                       "run: --out: missing value before '--jobs'"},
                                         TSameRuleCase{"AValueMissingAtTheEnd",
                                                       {"--steps"},
                                                       {"collect", "d", "--fast"},
                                                       "--steps: missing value",
                                                       "collect: unknown option '--fast'"},
                                         TSameRuleCase{
                                             "ASwitchGivenAValue",
                                             {"--no-diffuse=1"},
                                             {"run", "e.toml", "--out=d", "--png-every-run=1"},
                                             "--no-diffuse: takes no value",
                                             "run: --png-every-run: takes no value"},
                                         TSameRuleCase{"ASwitchOfPlotGivenAValue",
                                                       {"--no-diffuse=yes"},
                                                       {"plot", "d", "--over-time=yes"},
                                                       "--no-diffuse: takes no value",
                                                       "plot: --over-time: takes no value"},
                                         TSameRuleCase{"PlotsValueStartingWithDashesIsMissing",
                                                       {"--png", "--steps", "3"},
                                                       {"plot", "d", "--out", "--over-time"},
                                                       "--png: missing value before '--steps'",
                                                       "plot: --out needs a value"},
                                         TSameRuleCase{"AnUnknownJoinedOption",
                                                       {"--fast=1"},
                                                       {"run", "e.toml", "--out=d", "--fast=1"},
                                                       "unknown option '--fast=1'",
                                                       "run: unknown option '--fast=1'"}),
                         testing_support::ByCase());

// The first case has --bad after --help, so it can end well only if the reading stops at --help,
// whichever arguments came before.
TEST(SweepCommand, HelpAfterTheArgumentsPrintsTheUsageOfTheCommand) {
  const struct {
    std::vector<const char*> argv;
    // The match is case-sensitive, and the text of plot begins with a small "usage", unlike that
    // of run and collect.
    std::string_view start;
  } kCases[] = {
      {{"trelvash-sweep", "run", "e.toml", "--out", "d", "--help", "--bad"},
       "Usage: trelvash-sweep run"},
      {{"trelvash-sweep", "collect", "d", "--help"}, "Usage: trelvash-sweep collect DIR"},
      {{"trelvash-sweep", "plot", "d", "--metric=trails", "--help"},
       "usage: trelvash-sweep plot DIR"},
  };
  for (const auto& c : kCases) {
    std::ostringstream out, err;
    TSweepIo io{err};
    EXPECT_EQ(SweepMain(static_cast<int>(c.argv.size()), c.argv.data(), out, io), kExitOk);
    EXPECT_TRUE(out.str().starts_with(c.start)) << out.str();
    // Help that was asked for is a result and goes to `out`; the error stream must stay empty.
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace trelvash::sweep
