#include "file_limits.h"

#include <algorithm>

#include "experiment/experiment.h"
#include "platform/one_line.h"

namespace trelvash::sweep {

std::string CheckExperimentLimits(std::string_view text, std::string_view path) {
  if (text.size() > kMaxExperimentBytes) {
    // Named at the line that holds the first byte past the limit.
    const std::string_view kept = text.substr(0, kMaxExperimentBytes);
    const auto breaks = static_cast<std::int64_t>(std::count(kept.begin(), kept.end(), '\n'));
    return ShownOnOneLine(path) + ":" + std::to_string(breaks + 1) + ": more than " +
           std::to_string(kMaxExperimentBytes) +
           " bytes (1 MiB), the most an experiment file may have; an experiment file is a few "
           "lines";
  }
  std::int64_t line = 1;
  std::size_t lineStart = 0;
  int depth = 0;
  const auto at = [&](std::string_view what) {
    return ShownOnOneLine(path) + ":" + std::to_string(line) + ": " + std::string(what);
  };
  // One pass over the bytes, with strings and comments passed over as TOML writes them.
  // Returns false where a line passes a limit (`error` says which).
  std::string error;
  const auto newLine = [&](std::size_t i) {
    if (i - lineStart > kMaxExperimentLineBytes) {
      error = at("the line is longer than " + std::to_string(kMaxExperimentLineBytes) +
                 " bytes, the most an experiment file's line may have");
      return false;
    }
    ++line;
    lineStart = i + 1;
    if (line > kMaxExperimentLines) {
      error = at("more than " + std::to_string(kMaxExperimentLines) +
                 " lines, the most an experiment file may have");
      return false;
    }
    return true;
  };
  const auto startsWith = [&](std::size_t i, std::string_view what) {
    return text.substr(i, what.size()) == what;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      if (!newLine(i)) return error;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (startsWith(i, "\"\"\"") || startsWith(i, "'''")) {
      // A string of several lines, to its closing three quotes (and up to two quotes more
      // that belong to it); a basic one's backslash takes the next byte along.
      const char quote = c;
      const std::string_view close = quote == '"' ? "\"\"\"" : "'''";
      i += 3;
      while (i < text.size() && !startsWith(i, close)) {
        if (text[i] == '\n' && !newLine(i)) return error;
        i +=
            (quote == '"' && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;
      }
      i += 3;
      for (int more = 0; more < 2 && i < text.size() && text[i] == quote; ++more) ++i;
    } else if (c == '"' || c == '\'') {
      // A string of one line, to its closing quote or the line's end.
      ++i;
      while (i < text.size() && text[i] != c && text[i] != '\n') {
        i += (c == '"' && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;
      }
      if (i < text.size() && text[i] == c) ++i;
    } else {
      if (c == '[' || c == '{') {
        if (++depth > kMaxExperimentNesting) {
          return at("values nested more than " + std::to_string(kMaxExperimentNesting) +
                    " deep; an experiment file needs no more");
        }
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      ++i;
    }
  }
  if (text.size() - lineStart > kMaxExperimentLineBytes) {
    return at("the line is longer than " + std::to_string(kMaxExperimentLineBytes) +
              " bytes, the most an experiment file's line may have");
  }
  return {};
}

}  // namespace trelvash::sweep
