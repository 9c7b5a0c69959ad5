#include "json_line.h"

#include <algorithm>
#include <cstdint>

namespace trelvash::session {

namespace {

/// A cursor over one line; every read either moves on or throws the fault where it stands.
class TScanner {
 public:
  explicit TScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }

  [[noreturn]] void Fail(TJsonLineFault::TKind kind = TJsonLineFault::TKind::Invalid) const {
    throw TJsonLineFault{kind, at_ + 1};
  }

  void SkipBlanks() {
    while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }

  void Expect(char c) {
    if (Peek() != c || AtEnd()) Fail();
    ++at_;
  }

  /// A string from its opening quote on, its escapes undone, into `out`.
  void String(std::string& out) {
    out.clear();
    Expect('"');
    for (;;) {
      if (AtEnd()) Fail();
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return;
      }
      if (c < 0x20) Fail();  // a control character must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at_;
        continue;
      }
      ++at_;
      switch (Peek()) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          ++at_;
          std::uint32_t code = Hex4();
          if (code >= 0xDC00 && code <= 0xDFFF) Fail();  // a second half without a first
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A first half: the second must follow at once.
            if (Peek() != '\\') Fail();
            ++at_;
            if (Peek() != 'u') Fail();
            ++at_;
            const std::uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          continue;  // Hex4 moved past the digits
        }
        default:
          Fail();
      }
      ++at_;
    }
  }

  /// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  void Number(std::string& out) {
    const std::size_t start = at_;
    if (Peek() == '-') ++at_;
    if (Peek() == '0') {
      ++at_;
    } else if (IsDigit(Peek())) {
      Digits();
    } else {
      Fail();
    }
    if (Peek() == '.') {
      ++at_;
      if (!IsDigit(Peek())) Fail();
      Digits();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!IsDigit(Peek())) Fail();
      Digits();
    }
    out.assign(text_.substr(start, at_ - start));
  }

  /// One of the words true, false, null.
  TJsonField::TKind Word() {
    static constexpr struct {
      std::string_view word;
      TJsonField::TKind kind;
    } kWords[] = {{"true", TJsonField::TKind::True},
                  {"false", TJsonField::TKind::False},
                  {"null", TJsonField::TKind::Null}};
    for (const auto& [word, kind] : kWords) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return kind;
      }
    }
    Fail();
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void Digits() {
    while (IsDigit(Peek())) ++at_;
  }

  std::uint32_t Hex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Fail();
      }
      code = code * 16 + digit;
      ++at_;
    }
    return code;
  }

  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

/// The key whose second use comes first, or "" when every key is used once; for a line of
/// many fields in time n log n, so that no line costs more than the sorting of its keys.
std::string FirstGivenTwice(const std::vector<TJsonField>& fields) {
  constexpr std::size_t kFew = 16;  // as many as a session line has, and some
  if (fields.size() <= kFew) {
    for (std::size_t j = 1; j < fields.size(); ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (fields[i].key == fields[j].key) return fields[j].key;
      }
    }
    return {};
  }
  std::vector<std::size_t> order(fields.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
  std::size_t second = fields.size();
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Within a run of equal keys the indices ascend: the run's second is its second use.
    if (fields[order[i]].key == fields[order[i - 1]].key &&
        (i < 2 || fields[order[i - 2]].key != fields[order[i]].key)) {
      second = std::min(second, order[i]);
    }
  }
  return second < fields.size() ? fields[second].key : std::string();
}

}  // namespace

void ReadJsonLine(std::string_view text, TJsonLine& into) {
  into.fields.clear();
  into.twice.clear();
  TScanner scan(text);
  scan.SkipBlanks();
  if (scan.Peek() != '{' || scan.AtEnd()) scan.Fail(TJsonLineFault::TKind::NotAnObject);
  scan.Expect('{');
  scan.SkipBlanks();
  if (scan.Peek() == '}') {
    scan.Expect('}');
  } else {
    for (;;) {
      TJsonField& field = into.fields.emplace_back();
      scan.String(field.key);
      scan.SkipBlanks();
      scan.Expect(':');
      scan.SkipBlanks();
      switch (scan.Peek()) {
        case '"':
          field.kind = TJsonField::TKind::String;
          scan.String(field.text);
          break;
        case '[':
        case '{':
          scan.Fail(TJsonLineFault::TKind::Nested);
        case 't':
        case 'f':
        case 'n':
          field.kind = scan.Word();
          field.text.clear();
          break;
        default:
          field.kind = TJsonField::TKind::Number;
          scan.Number(field.text);
          break;
      }
      scan.SkipBlanks();
      if (scan.Peek() == ',' && !scan.AtEnd()) {
        scan.Expect(',');
        scan.SkipBlanks();
        continue;
      }
      scan.Expect('}');
      break;
    }
  }
  scan.SkipBlanks();
  if (!scan.AtEnd()) scan.Fail();
  into.twice = FirstGivenTwice(into.fields);
}

}  // namespace trelvash::session
