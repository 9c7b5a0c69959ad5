// Parts of an experiment: shards K/N, the shard of a Slurm array task, lists of runs and the
// ranges they are written as, and how a shard's runs are dealt out.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/shard.h"
#include "tests/support/case_name.h"

namespace trelvash::sweep {
namespace {

using Runs = std::vector<std::int64_t>;

// --- --shard K/N -------------------------------------------------------------------------------

TEST(Shard, ReadsKOfNCountedFromZero) {
  EXPECT_EQ(ParseShard("0/1").shard, (TShard{0, 1}));
  EXPECT_EQ(ParseShard("3/4").shard, (TShard{3, 4}));
  // The largest N that is accepted, with its last shard; 1000001 is among the refused cases below.
  EXPECT_EQ(ParseShard("999999/1000000").shard, (TShard{999999, 1000000}));
  EXPECT_EQ(ShardText(TShard{2, 7}), "2/7");
}

// A text that must be refused, and a part of the message that must say why.
struct BadShard {
  const char* text;
  const char* says;
};

class BadShards : public testing::TestWithParam<BadShard> {};

TEST_P(BadShards, AreRefusedSayingWhy) {
  const TShardResult r = ParseShard(GetParam().text);
  EXPECT_FALSE(r.Ok());
  // A refusal carries no shard at all, so a caller cannot go on with a half-read one.
  EXPECT_FALSE(r.shard.has_value());
  EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
}

// The cases separate three refusals: well formed but K is not below N, N above its limit, and text
// that is no K/N. Signs, blanks and trailing characters count as the last kind, and so does a
// number too large for 64 bits, which must not wrap round to a valid one. CaseName turns each text
// into a test name, since GoogleTest does not accept characters such as '/' there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadShards,
    testing::Values(BadShard{"4/4", "shard 4 of 4 does not exist (they are counted from 0: 0..3)"},
                    BadShard{"1/0", "is no shard K/N"}, BadShard{"-1/4", "is no shard K/N"},
                    BadShard{"+1/4", "is no shard K/N"}, BadShard{"1/4x", "is no shard K/N"},
                    BadShard{" 1/4", "is no shard K/N"}, BadShard{"1", "is no shard K/N"},
                    BadShard{"1/", "is no shard K/N"}, BadShard{"", "is no shard K/N"},
                    BadShard{"0/1000001", "N 1..1000000"},
                    BadShard{"0/99999999999999999999", "is no shard K/N"}),
    [](const auto& info) { return trelvash::testing_support::CaseName(info.param.text); });

// --- the shard of a Slurm array task -----------------------------------------------------------

struct ArrayCase {
  const char* name;
  std::map<std::string, std::string> variables;
  // Empty has two meanings, told apart by `says`: outside an array there is no shard and no error,
  // while with bad variables there is an error.
  std::optional<TShard> shard;  ///< nothing: no shard
  const char* says = "";        ///< part of the error, when there is one
};

// GoogleTest finds this by its name and uses it to print the parameter in its messages.
void PrintTo(const ArrayCase& c, std::ostream* os) {
  *os << c.name;
}

class SlurmArray : public testing::TestWithParam<ArrayCase> {};

TEST_P(SlurmArray, GivesTheTasksPlaceInTheArray) {
  const ArrayCase& c = GetParam();
  // The variables come from the case's map and not from the real environment, so the result is the
  // same when the tests themselves run in a Slurm job. Like getenv, the function answers null for
  // a name that is not set.
  const TShardResult r = ShardFromSlurmArray([&](const char* name) -> const char* {
    const auto it = c.variables.find(name);
    return it == c.variables.end() ? nullptr : it->second.c_str();
  });
  if (*c.says != '\0') {
    EXPECT_FALSE(r.Ok());
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("give --shard K/N"), std::string::npos) << r.error;
  } else {
    EXPECT_TRUE(r.Ok()) << r.error;
  }
  // Checked on both branches: for an error case the expected shard is empty too.
  EXPECT_EQ(r.shard, c.shard);
}

// The variables as Slurm sets them for a task of sbatch --array=IDS.
std::map<std::string, std::string> Task(int id, int count, int min, int max, int step) {
  return {{"SLURM_ARRAY_TASK_ID", std::to_string(id)},
          {"SLURM_ARRAY_TASK_COUNT", std::to_string(count)},
          {"SLURM_ARRAY_TASK_MIN", std::to_string(min)},
          {"SLURM_ARRAY_TASK_MAX", std::to_string(max)},
          {"SLURM_ARRAY_TASK_STEP", std::to_string(step)},
          {"SLURM_ARRAY_JOB_ID", "77"}};
}

// Where min and step are given, the expected K is (id - min) / step: id 3 of 1-4 gives 2, and id 4
// of 0-6:2 gives 4 / 2 = 2. The refused ones break that sum: ids 1 to 9 in steps of 1 would be
// nine tasks and not three, 0 lies below min 1, and 3 is no multiple of step 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlurmArray,
    testing::Values(
        ArrayCase{"NotInAnArray", {{"SLURM_JOB_ID", "5"}}, std::nullopt},
        ArrayCase{"FirstOfFour", Task(0, 4, 0, 3, 1), TShard{0, 4}},
        ArrayCase{"LastOfFour", Task(3, 4, 0, 3, 1), TShard{3, 4}},
        // --array=1-4: the ids start at 1, the shards still at 0.
        ArrayCase{"IdsFromOne", Task(3, 4, 1, 4, 1), TShard{2, 4}},
        // --array=0-6:2
        ArrayCase{"IdsInSteps", Task(4, 4, 0, 6, 2), TShard{2, 4}},
        // --array=2, as when one task is submitted again: the whole of what it is given.
        ArrayCase{"OneTaskAlone", Task(2, 1, 2, 2, 1), TShard{0, 1}},
        ArrayCase{"OnlyIdAndCount",
                  {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
                  TShard{2, 4}},
        // --array=1,4,9: Slurm says min 1, max 9, step 1, count 3.
        ArrayCase{"IdsNoEvenRange", Task(4, 3, 1, 9, 1), std::nullopt, "no even range"},
        ArrayCase{"IdBelowMin", Task(0, 4, 1, 4, 1), std::nullopt, "no even range"},
        ArrayCase{"IdBetweenSteps", Task(3, 4, 0, 6, 2), std::nullopt, "no even range"},
        ArrayCase{"NoCount",
                  {{"SLURM_ARRAY_TASK_ID", "2"}},
                  std::nullopt,
                  "SLURM_ARRAY_TASK_COUNT is not set"},
        ArrayCase{"IdNoNumber",
                  {{"SLURM_ARRAY_TASK_ID", "two"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
                  std::nullopt,
                  "SLURM_ARRAY_TASK_ID='two' is no number"},
        ArrayCase{"StepZero",
                  {{"SLURM_ARRAY_TASK_ID", "0"},
                   {"SLURM_ARRAY_TASK_COUNT", "4"},
                   {"SLURM_ARRAY_TASK_STEP", "0"}},
                  std::nullopt,
                  "make no shards"}),
    [](const testing::TestParamInfo<ArrayCase>& info) { return info.param.name; });

// --- lists of runs -----------------------------------------------------------------------------

TEST(RunList, ReadsRunsAndRangesSortedOnce) {
  EXPECT_EQ(ParseRunList("3,17-20", 100).runs, (Runs{3, 17, 18, 19, 20}));
  // Out of order and overlapping on purpose: 6 and 5 are each named twice but come back once, in
  // rising order.
  EXPECT_EQ(ParseRunList("9,5-7,6,1,5-5", 10).runs, (Runs{1, 5, 6, 7, 9}));
  // The second argument is the number of runs, so 9 is the highest run that 10 allows.
  EXPECT_EQ(ParseRunList("0-9", 10).runs, (Runs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Repeated ranges cost no more than one: the list is merged before it is spelled out.
  std::string many;
  // Spelled out before merging, 2000 ranges of a million runs would be two thousand million
  // entries, or 16 GB at 8 bytes each.
  for (int i = 0; i < 2000; ++i) many += (i > 0 ? "," : "") + std::string("0-999999");
  EXPECT_EQ(ParseRunList(many, kMaxRuns).runs.size(), 1'000'000u);
}

struct BadList {
  const char* text;
  const char* says;
};

class BadRunLists : public testing::TestWithParam<BadList> {};

TEST_P(BadRunLists, AreRefusedSayingWhy) {
  // An experiment of 20 runs, so 19 is the last valid run and the cases with 20 and 25 lie beyond
  // it.
  const TRunListResult r = ParseRunList(GetParam().text, 20);
  EXPECT_FALSE(r.Ok());
  EXPECT_TRUE(r.runs.empty());
  EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
}

// The messages quote the faulty item exactly as it stands, blank included: "1, 2" fails at ' 2',
// because blanks are not skipped. For a range that is too long, its upper end is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRunLists,
    testing::Values(BadList{"", "lists no run"}, BadList{"3,", "'' in '3,' is no run"},
                    BadList{",3", "is no run"}, BadList{"3-", "'3-' in"}, BadList{"-3", "'-3' in"},
                    BadList{"1, 2", "' 2' in"}, BadList{"a", "'a' in"},
                    BadList{"1-2-3", "'1-2-3' in"},
                    BadList{"7-4", "the range '7-4' runs backwards"},
                    BadList{"3,20", "run 20 is not in the experiment, whose runs are 0..19"},
                    BadList{"0-25", "run 25 is not in the experiment"}),
    [](const auto& info) { return trelvash::testing_support::CaseName(info.param.text); });

TEST(RunList, RangesAreTheShortestListThatReadsBackTheSame) {
  EXPECT_EQ(RunRanges(Runs{}), "");
  EXPECT_EQ(RunRanges(Runs{4}), "4");
  EXPECT_EQ(RunRanges(Runs{3, 17, 18, 19, 20}), "3,17-20");
  // The wider separator is for reading by people. ParseRunList refuses the blank, so a list meant
  // for `--only` needs the default separator.
  EXPECT_EQ(RunRanges(Runs{0, 1, 2, 5, 7, 8}, ", "), "0-2, 5, 7-8");
  // The seed is fixed, and the standard defines what mt19937 returns, so each execution tests the
  // same lists.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    Runs runs;
    for (std::int64_t run = 0; run < 60; ++run) {
      // Keeps about two runs in three, which gives a mix of single runs, ranges and gaps.
      if (random() % 3 != 0) runs.push_back(run);
    }
    // The empty list is written as "", which ParseRunList refuses, so it has no round trip.
    if (runs.empty()) continue;
    EXPECT_EQ(ParseRunList(RunRanges(runs), 60).runs, runs) << RunRanges(runs);
  }
}

// --- shards deal out the runs --------------------------------------------------------------------

TEST(ShardRuns, ThePartsOfEveryShardCountAreTheRunsExactlyOnceAndBalanced) {
  // Includes no runs at all and counts with more shards than runs, where some shards stay empty.
  for (const std::int64_t runs : {0, 1, 7, 12, 13, 100}) {
    Runs all;
    for (std::int64_t run = 0; run < runs; ++run) all.push_back(run);
    for (const std::int64_t count : {1, 2, 3, 4, 7, 20}) {
      std::multiset<std::int64_t> seen;
      // Started at the opposite extremes, so that the first shard already sets both.
      std::size_t fewest = all.size(), most = 0;
      for (std::int64_t k = 0; k < count; ++k) {
        const Runs mine = ShardRuns(all, TShard{k, count});
        for (const std::int64_t run : mine) {
          // In a full list a run's position is its number, so dealing by position gives run %
          // count. With 13 runs in 4 shards, shard 0 gets 0, 4, 8 and 12 and the others three
          // each.
          EXPECT_EQ(run % count, k) << runs << " runs, shard " << k << "/" << count;
          // A multiset keeps duplicates, so a run given to two shards makes the comparison below
          // fail; a set would hide it.
          seen.insert(run);
        }
        fewest = std::min(fewest, mine.size());
        most = std::max(most, mine.size());
      }
      EXPECT_EQ(seen, std::multiset<std::int64_t>(all.begin(), all.end()))
          << runs << " runs in " << count << " shards";
      EXPECT_LE(most - fewest, 1u) << runs << " runs in " << count << " shards";
    }
  }
}

TEST(ShardRuns, ListedRunsAreDealtOutInTurn) {
  // Runs that all fall in one shard of the whole experiment are still shared out evenly.
  const Runs missing = {2, 6, 10, 14, 18};
  // Dealt by position in the list, not by run number. All five numbers are even, so run % 2 would
  // give everything to shard 0 and nothing to shard 1.
  EXPECT_EQ(ShardRuns(missing, TShard{0, 2}), (Runs{2, 10, 18}));
  EXPECT_EQ(ShardRuns(missing, TShard{1, 2}), (Runs{6, 14}));
  // Positions 0 to 4 leave nothing for shard 5. That is an empty list and not an error.
  EXPECT_EQ(ShardRuns(missing, TShard{5, 6}), Runs{});
}

}  // namespace
}  // namespace trelvash::sweep
