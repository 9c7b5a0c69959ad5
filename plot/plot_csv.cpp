/*
 * Splits CSV text into records and turns field texts into numbers. TCsvReader walks the text once
 * from front to back: Next skips empty lines, collects fields up to the end of a record and stops
 * at the start of the next line, so position and line number carry over from call to call.
 * ParseNumber and ParseInteger need no reader and answer unusable text with an empty optional,
 * whereas broken quoting throws.
 */
#include "plot_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trelvash::sweep {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TCsvReader

TCsvReader::TCsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool TCsvReader::Next(TCsvRecord& record) {
  // Lines with nothing on them carry no record.
  while (pos_ < text_.size()) {
    if (text_[pos_] == '\n') {
      ++pos_;
      ++line_;
    } else if (text_.compare(pos_, 2, "\r\n") == 0) {
      pos_ += 2;
      ++line_;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) return false;

  record.line = line_;
  record.fields.clear();
  std::string field;
  while (true) {
    field.clear();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) {
          throw ECsvError(record.line, "a quoted field is not closed before the end of the file");
        }
        const char c = text_[pos_++];
        // For "a""b" the first quote of the pair is consumed here and the second is looked at and
        // skipped, which gives a"b; a lone quote ends the field.
        if (c == '"') {
          if (pos_ < text_.size() && text_[pos_] == '"') {
            field += '"';
            ++pos_;
            continue;
          }
          break;
        }
        // Breaks inside quotes count too, so that later records keep their true line number; a
        // CRLF counts once, by its LF.
        if (c == '\n') ++line_;
        field += c;
      }
      const bool atEnd = pos_ >= text_.size() || text_[pos_] == ',' || text_[pos_] == '\n' ||
                         text_.compare(pos_, 2, "\r\n") == 0 || text_.substr(pos_) == "\r";
      if (!atEnd) throw ECsvError(line_, "text after the closing quote of a quoted field");
    } else {
      while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == ',' || c == '\n' || text_.compare(pos_, 2, "\r\n") == 0) break;
        if (c == '\r' && pos_ + 1 == text_.size()) break;  // a last line ended by CR alone
        if (c == '"') throw ECsvError(line_, "a quote inside an unquoted field");
        field += c;
        ++pos_;
      }
    }
    record.fields.push_back(field);
    // A comma promises one more field even when nothing follows it: "a," gives "a" and an empty
    // field.
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    // The end of the record: a line break or the end of the text.
    if (pos_ < text_.size()) {
      // A CR found here starts a CRLF or is the last byte of the text; in the second case min
      // keeps the position from passing the end.
      pos_ = std::min(text_.size(), pos_ + (text_[pos_] == '\r' ? 2 : 1));
      ++line_;
    }
    return true;
  }
}

// ---------------------------------------------------------------------------------------
// Numbers

std::optional<double> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars takes no leading plus, so it is removed first; "+-5" needs its own refusal because
  // the remaining "-5" would parse.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // from_chars would also take "inf", "nan" and hexadecimal forms after a prefix-less
  // start; a sweep writes none of them, so only digits, sign, point and exponent pass.
  for (const char c : text) {
    const bool allowed =
        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // "1e999" fails by its range, and "1.5e" because parsing stops before the "e" and leaves text
  // over.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing "3.0" stops at the point, so the end check refuses it instead of returning 3.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace trelvash::sweep
