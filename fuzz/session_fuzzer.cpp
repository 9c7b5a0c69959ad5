// The session reader on any bytes: the input is the whole session file.
//
// Reading never crashes; it either gives a session or an ESessionError whose message is
// one printable line "NAME:LINE: what is wrong", with a line the file has (or the one after
// its last, for a file cut short). A session it gives is one the writer accepts as it stands
// (Check passes), and writing it and reading that back gives the same session: every
// field, the evaporation rate bit for bit.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_report.h"
#include "session/session.h"

namespace {

using trelvash::session::ESessionError;
using trelvash::session::TSession;

constexpr std::string_view kName = "fuzz.jsonl";

[[noreturn]] void Fail(const char* what, std::string_view text) {
  trelvash::fuzz::Report("session reader", what, text);
}

void CheckError(const std::string& message, std::string_view input) {
  for (const char c : message) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) Fail("error is not one printable line", message);
  }
  // "fuzz.jsonl:LINE: " and then something.
  if (!message.starts_with(std::string(kName) + ":")) Fail("error names no file", message);
  std::size_t i = kName.size() + 1;
  std::int64_t line = 0;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1'000'000'000) {
    line = line * 10 + (message[i] - '0');
    ++i;
  }
  if (line < 1 || message.compare(i, 2, ": ") != 0) Fail("error names no line", message);
  if (i + 2 >= message.size()) Fail("error says nothing after its line", message);
  const auto lines = static_cast<std::int64_t>(std::count(input.begin(), input.end(), '\n'));
  if (line > lines + 1) Fail("error names a line past the end of the file", message);
}

void CheckSession(const TSession& session) {
  try {
    trelvash::session::Check(session);
  } catch (const std::invalid_argument& e) {
    Fail("Check refuses a session the reader gave", e.what());
  }
  std::ostringstream out;
  try {
    trelvash::session::WriteSession(out, session);
  } catch (const std::exception& e) {
    Fail("the writer refuses a session the reader gave", e.what());
  }
  const std::string written = out.str();
  std::istringstream back(written);
  TSession again;
  try {
    again = trelvash::session::ReadSession(back, std::string(kName));
  } catch (const std::exception& e) {
    Fail("the reader refuses what the writer wrote", e.what());
  }
  if (!(again == session)) Fail("written and read back, the session differs", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::istringstream in{std::string(input)};
  TSession session;
  try {
    session = trelvash::session::ReadSession(in, std::string(kName));
  } catch (const ESessionError& e) {
    CheckError(e.what(), input);
    return 0;
  } catch (const std::exception& e) {
    Fail("an exception other than ESessionError", e.what());
  }
  // The JSON reader ends a text at a NUL byte; a session read whole has none.
  if (input.find('\0') != std::string_view::npos) Fail("a session with a NUL byte read", input);
  CheckSession(session);
  return 0;
}
