/*
 * Turns text and Slurm's environment variables into shards and run lists, and turns both back into
 * text. The functions share no state, and the ones that read input report a failure as a one-line
 * error in their result. Numbers read from text all pass through Count, so the arithmetic after it
 * starts from non-negative values. ParseRunList sorts and merges, which gives the order RunRanges
 * needs, and ShardRuns picks by position in the list it is given.
 */
#include "experiment/shard.h"

#include <algorithm>
#include <charconv>

#include "platform/one_line.h"

namespace trelvash::sweep {

namespace {

/// A count written in decimal digits only (no sign, no space), at most 18 of them.
std::optional<std::int64_t> Count(std::string_view text) {
  // Eighteen digits stay below 10^18 and so fit in 64 bits, with room for the last + 1 in
  // ParseRunList.
  if (text.empty() || text.size() > 18) return std::nullopt;
  // from_chars alone would take a leading minus.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

/// A text shown in a message: at most 40 bytes of it, in single quotes, on one line.
std::string Quoted(std::string_view text) {
  return QuotedOnOneLine(text, {.maxBytes = 40});
}

}  // namespace

// --- shards ------------------------------------------------------------------------------------

TShardResult ParseShard(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::optional<std::int64_t> index =
      slash == std::string_view::npos ? std::nullopt : Count(text.substr(0, slash));
  // Everything after the first slash has to be the count, so "1/2/3" fails on "2/3".
  const std::optional<std::int64_t> count =
      slash == std::string_view::npos ? std::nullopt : Count(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > kMaxShards) {
    return {std::nullopt, Quoted(text) + " is no shard K/N (N 1.." + std::to_string(kMaxShards) +
                              ", K counted from 0)"};
  }
  if (*index >= *count) {
    return {std::nullopt, Quoted(text) + ": shard " + std::to_string(*index) + " of " +
                              std::to_string(*count) +
                              " does not exist (they are counted from 0: " + "0.." +
                              std::to_string(*count - 1) + ")"};
  }
  return {TShard{*index, *count}, {}};
}

std::string ShardText(TShard shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

TShardResult ShardFromSlurmArray(const TEnvironment& environment) {
  if (!environment) return {};
  const char* id = environment("SLURM_ARRAY_TASK_ID");
  // Neither a shard nor an error: Ok() holds here, so a caller has to look at the shard as well.
  if (id == nullptr) return {};
  // Each variable as a number; the ones Slurm may leave out have their meaning by default.
  std::string error;
  // Only the first error is kept. The 0 returned in its place goes unused, as the error is
  // reported before any arithmetic.
  const auto number = [&](const char* name, std::optional<std::int64_t> fallback) {
    const char* text = environment(name);
    if (text == nullptr) {
      if (!fallback && error.empty()) error = std::string(name) + " is not set";
      return fallback.value_or(0);
    }
    const std::optional<std::int64_t> value = Count(text);
    if (!value && error.empty()) error = std::string(name) + "=" + Quoted(text) + " is no number";
    return value.value_or(0);
  };
  const std::int64_t task = number("SLURM_ARRAY_TASK_ID", std::nullopt);
  const std::int64_t count = number("SLURM_ARRAY_TASK_COUNT", std::nullopt);
  const std::int64_t min = number("SLURM_ARRAY_TASK_MIN", 0);
  const std::int64_t step = number("SLURM_ARRAY_TASK_STEP", 1);
  const bool haveMax = environment("SLURM_ARRAY_TASK_MAX") != nullptr;
  const std::int64_t max = haveMax ? number("SLURM_ARRAY_TASK_MAX", std::nullopt) : 0;
  const std::string suffix = " (Slurm array task; give --shard K/N to choose the shard)";
  if (!error.empty()) return {std::nullopt, error + suffix};
  // A step of 0 has to be refused before the remainder below divides by it.
  if (count < 1 || count > kMaxShards || step < 1) {
    return {std::nullopt, "SLURM_ARRAY_TASK_COUNT=" + std::to_string(count) +
                              ", SLURM_ARRAY_TASK_STEP=" + std::to_string(step) +
                              " make no shards" + suffix};
  }
  // --array=1-7:2 has min 1, max 7, step 2 and count 4; 1 + 3 * 2 is 7, and task 5 becomes shard
  // 2. For 1,4,9 with step 1 the end would be 1 + 2 * 1 = 3 and not 9, so it is refused. The
  // maximum is compared only when it is set.
  const bool evenRange = task >= min && (task - min) % step == 0 && (task - min) / step < count &&
                         (!haveMax || max == min + (count - 1) * step);
  if (!evenRange) {
    return {std::nullopt, "the array's task ids are no even range (task " + std::to_string(task) +
                              ", " + std::to_string(count) + " tasks from " + std::to_string(min) +
                              (haveMax ? " to " + std::to_string(max) : std::string()) +
                              " in steps of " + std::to_string(step) +
                              "), so the task cannot tell its shard" + suffix};
  }
  return {TShard{(task - min) / step, count}, {}};
}

// --- lists of runs -----------------------------------------------------------------------------

TRunListResult ParseRunList(std::string_view text, std::int64_t limit) {
  TRunListResult result;
  const auto fail = [&](std::string message) {
    result.runs.clear();
    result.error = std::move(message);
    return result;
  };
  if (text.empty()) return fail("'' lists no run");
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::size_t begin = 0;
  // The <= lets a comma at the end give one more, empty item: "3," fails instead of passing as
  // "3".
  while (begin <= text.size()) {
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    const std::string_view item = text.substr(begin, comma - begin);
    const std::size_t dash = item.find('-');
    const std::optional<std::int64_t> first =
        Count(dash == std::string_view::npos ? item : item.substr(0, dash));
    const std::optional<std::int64_t> last =
        dash == std::string_view::npos ? first : Count(item.substr(dash + 1));
    if (!first || !last) {
      return fail(Quoted(item) + " in " + Quoted(text) +
                  " is no run or range of runs (runs and ranges like 3,17-20)");
    }
    if (*first > *last) return fail("the range " + Quoted(item) + " runs backwards");
    if (*last >= limit) {
      return fail("run " + std::to_string(*last) + " is not in the experiment, whose runs are 0.." +
                  std::to_string(limit - 1));
    }
    ranges.emplace_back(*first, *last);
    begin = comma + 1;
  }
  // Overlapping ranges merged first, so that each run is listed once however often the text
  // repeats it.
  std::sort(ranges.begin(), ranges.end());
  // next is the lowest run not yet passed. For 3-8,5-6,7-10 the first range lists 3 to 8 and sets
  // next to 9, the second adds nothing and the max keeps 9, and the third adds 9 and 10.
  std::int64_t next = 0;
  for (const auto& [first, last] : ranges) {
    for (std::int64_t run = std::max(first, next); run <= last; ++run) result.runs.push_back(run);
    next = std::max(next, last + 1);
  }
  return result;
}

std::string RunRanges(std::span<const std::int64_t> runs, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < runs.size();) {
    // j moves to the end of a row of neighbours: 3,17,18,19,20 gives "3" and "17-20".
    std::size_t j = i;
    while (j + 1 < runs.size() && runs[j + 1] == runs[j] + 1) ++j;
    if (!text.empty()) text += separator;
    text += std::to_string(runs[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(runs[j]);
    }
    i = j + 1;
  }
  return text;
}

std::vector<std::int64_t> ShardRuns(std::span<const std::int64_t> runs, TShard shard) {
  std::vector<std::int64_t> mine;
  // A count of 0 would never advance the loop, and a negative index would turn into a huge
  // unsigned one.
  if (shard.count < 1 || shard.index < 0) return mine;
  // Goes by position and not by run number: shard 1 of 2 over 3,17,18,19,20 takes 17 and 19. An
  // index past the end of the list gives no runs.
  for (std::size_t i = static_cast<std::size_t>(shard.index); i < runs.size();
       i += static_cast<std::size_t>(shard.count)) {
    mine.push_back(runs[i]);
  }
  return mine;
}

}  // namespace trelvash::sweep
