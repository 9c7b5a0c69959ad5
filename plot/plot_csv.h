// Reading the sweep's CSV tables: records with the line they start on, and the numbers in
// their fields. The text is taken as it is; nothing depends on the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trelvash::sweep {

/// A text that breaks the CSV format; `Line()` is the line the broken record starts on.
class ECsvError : public std::runtime_error {
 public:
  ECsvError(std::size_t line, const std::string& message)
      : std::runtime_error(message), line_(line) {}
  std::size_t Line() const { return line_; }

 private:
  std::size_t line_;
};

/// One record: its fields, unquoted, and the line (from 1) it starts on.
struct TCsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;
};

/// Reads CSV text record by record: fields separated by commas, records by LF or CRLF;
/// a field in double quotes may hold commas, line breaks and doubled quotes. A UTF-8 byte
/// order mark at the start and lines that are entirely empty are skipped.
class TCsvReader {
 public:
  /// The reader keeps a view of `text`, which must outlive it.
  explicit TCsvReader(std::string_view text);

  /// Reads the next record into `record`. Returns false at the end of the text. Throws
  /// ECsvError for a quoted field that is not closed or has text after its closing quote.
  bool Next(TCsvRecord& record);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

/// A finite decimal number, as written by the sweep (`.` decimals, an optional sign and
/// exponent), with blanks around it allowed; empty when the text is anything else.
std::optional<double> ParseNumber(std::string_view text);

/// A decimal integer in the 64-bit range, with blanks around it allowed; empty otherwise.
std::optional<std::int64_t> ParseInteger(std::string_view text);

}  // namespace trelvash::sweep
