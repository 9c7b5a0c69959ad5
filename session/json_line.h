// One line of a session file as JSON: an object of plain values (strings, numbers, true,
// false, null), read in one pass over the text with no recursion, so that no line can take
// more than its own length in time and memory. A value that is itself an array or an object
// is refused where it begins: no session line holds one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelvash::session {

/// One field of a line's object: its key, and its value as the line writes it.
struct TJsonField {
  enum class TKind { String, Number, True, False, Null };
  std::string key;  ///< with its escapes undone
  TKind kind = TKind::Null;
  /// A string's characters with their escapes undone, or a number's text as written.
  std::string text;
};

/// What is wrong with a line that is no JSON object of plain values.
struct TJsonLineFault {
  enum class TKind {
    NotAnObject,  ///< valid or not, the text does not begin with an object
    Nested,       ///< an array or object as a field's value
    Invalid,      ///< not JSON
  };
  TKind kind = TKind::Invalid;
  std::size_t byte = 0;  ///< the 1-based byte where the fault lies
};

/// A line read: its fields in the order written, and the first key given twice (empty when
/// none was).
struct TJsonLine {
  std::vector<TJsonField> fields;
  std::string twice;
};

/// Reads `text` (one line, without its line break; valid UTF-8) as one JSON object of plain
/// values, with JSON's blanks (space, tab, carriage return) around its parts. Fills `into`
/// (its vectors keep their capacity from line to line). Throws TJsonLineFault.
void ReadJsonLine(std::string_view text, TJsonLine& into);

}  // namespace trelvash::session
