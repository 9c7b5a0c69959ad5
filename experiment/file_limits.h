// The limits of an experiment file (docs/session-format.md, "Limits of the files read"),
// checked on its text before the TOML reader sees it: its size, its longest line, its
// number of lines and how deeply its values nest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvash::sweep {

/// The longest line (without its break) and the most lines of an experiment file.
inline constexpr std::size_t kMaxExperimentLineBytes = 65536;
inline constexpr std::int64_t kMaxExperimentLines = 65536;
/// How deeply brackets and braces may nest: a table of lists of lists, as in
/// `vary = { mark = [["1,1=5"]] }`, is the deepest an experiment needs.
inline constexpr int kMaxExperimentNesting = 3;

/// "" when `text` keeps to the limits (and to kMaxExperimentBytes); otherwise the one-line
/// message "path:LINE: ..." naming the line where it passes one.
/// Brackets and braces inside strings and comments do not count.
std::string CheckExperimentLimits(std::string_view text, std::string_view path);

}  // namespace trelvash::sweep
