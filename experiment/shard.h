// Parts of an experiment: shards, lists of runs, and the shard a Slurm array task stands for.
//
// Shard K of N (counted from 0) takes every N-th run of the runs it is given, starting with
// the K-th: of all runs 0..R-1 the runs r with r % N == K, so that the shards are balanced
// even when the runs grow along the experiment's table. Any number of processes, on any
// machines, may run the shards of one experiment into the same folder at once: each run file
// appears whole under its name (experiment/folder.h), and a run made twice gives the same
// bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvash::sweep {

/// Shard `index` of `count`, counted from 0 (0 <= index < count).
struct TShard {
  std::int64_t index = 0;
  std::int64_t count = 1;
  bool operator==(const TShard&) const = default;
};

/// The most shards an experiment may be cut into (as many as it may have runs).
inline constexpr std::int64_t kMaxShards = 1'000'000;

/// A shard, or the one-line error (without the option's name).
struct TShardResult {
  std::optional<TShard> shard;
  std::string error;
  bool Ok() const { return error.empty(); }
};

/// Reads "K/N": 0 <= K < N <= kMaxShards.
TShardResult ParseShard(std::string_view text);

/// "K/N".
std::string ShardText(TShard shard);

/// How the program looks up an environment variable: its value, or nullptr when it is unset.
using TEnvironment = std::function<const char*(const char* name)>;

/// The shard that the Slurm array task running this process stands for: K is the task's
/// place in the array, (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) / SLURM_ARRAY_TASK_STEP,
/// and N is SLURM_ARRAY_TASK_COUNT; so --array=0-3, 1-4 and 0-6:2 all make shards 0..3 of 4.
/// No shard outside an array task (SLURM_ARRAY_TASK_ID unset). An error when the variables
/// are not numbers or the task ids are no even range (--array=1,4,9): the task cannot tell
/// its place then.
TShardResult ShardFromSlurmArray(const TEnvironment& environment);

/// A list of runs, sorted and without repeats, or the one-line error.
struct TRunListResult {
  std::vector<std::int64_t> runs;
  std::string error;
  bool Ok() const { return error.empty(); }
};

/// Reads a list of runs and ranges of runs, "3,17-20" (no spaces; a range's ends included,
/// the first not above the last; each run below `limit`). Items may overlap.
TRunListResult ParseRunList(std::string_view text, std::int64_t limit);

/// The runs as runs and ranges, with `separator` between the items: "3,17-20" or
/// "3, 17-20". The runs must be sorted and without repeats.
std::string RunRanges(std::span<const std::int64_t> runs, std::string_view separator = ",");

/// The runs of `shard` among `runs`: runs[i] for every i with i % count == index.
std::vector<std::int64_t> ShardRuns(std::span<const std::int64_t> runs, TShard shard);

}  // namespace trelvash::sweep
