// A session of the window: everything that decides its world since the last setup, kept so
// that the world can be rebuilt bit for bit without the window (trelvash-batch --replay).
//
// A session is the setup (the seed the placement used, the cell size, the agent count, the
// panel), the events since it in the order they happened (every change of the run parameters
// with the step from which on it was in force, every mark painted or erased with the step
// before which it happened), and the number of steps done when it was saved. Steps themselves
// are not kept: with the seed they follow from the rest.
//
// On disk a session is JSON Lines (docs/session-format.md): a first line naming the format and
// its version, a setup line, one line per event, and an end line with the step count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/world.h"
#include "platform/extended.h"

namespace trelvash::session {

/// The name in the first line of every session file, and the version this program writes
/// and reads.
inline constexpr std::string_view kFormatName = "trelvash-session";
inline constexpr std::int32_t kFormatVersion = 1;

/// What the setup was built from.
struct TSetup {
  /// The seed the placement of the agents started the generator from; empty when the
  /// setup failed at the agent count (the world then has its field and no agents, and the
  /// generator was not seeded).
  std::optional<std::uint32_t> seed;
  std::int32_t cellSize = 7;       ///< 1..10
  std::int32_t agents = 0;         ///< the agents placed (0 when the setup failed at them)
  bool agentsFailed = false;       ///< the setup failed at the agent count
  std::int32_t panelWidth = 404;   ///< the panel the grid was sized for, in pixels
  std::int32_t panelHeight = 404;  ///< (width and height at least 1)
  bool operator==(const TSetup&) const = default;
};

/// The run parameters changed: `params` are in force from the step with index `step` (the
/// steps done before it) on.
struct TParamsEvent {
  std::int64_t step = 0;
  RunParams params;
};

/// How a mark was set: painted (left button; the picture shows it from the next drawing
/// pass on) or erased (right button; the cell is repainted at once, with threshold 0). The
/// world's own kinds of a mark set from outside the run.
using TMarkKind = trelvash::TMarkKind;

/// The mark of cell (x, y) was set to `value` after `step` steps, before the next one ran.
struct TMarkEvent {
  std::int64_t step = 0;
  TMarkKind kind = TMarkKind::Paint;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t value = 0;  ///< 0..2147483647
  bool operator==(const TMarkEvent&) const = default;
};

using TEvent = std::variant<TParamsEvent, TMarkEvent>;

/// The step an event belongs to.
std::int64_t StepOf(const TEvent& event);

/// Two parameter sets the same in every field (the rate compared bit for bit).
bool SameParams(const RunParams& a, const RunParams& b);
bool operator==(const TParamsEvent& a, const TParamsEvent& b);

struct TSession {
  TSetup setup;
  std::vector<TEvent> events;  ///< in the order they happened; steps never go back
  std::int64_t steps = 0;      ///< steps done when the session was saved, 0..2147483647
  bool operator==(const TSession&) const = default;
};

/// The largest step count a session holds (that of trelvash-batch --steps).
inline constexpr std::int64_t kMaxSteps = 2147483647;

/// The limits of a session file (docs/session-format.md), each checked as the file is read,
/// before the memory for what lies beyond it is spent: the longest line (without its
/// break), the most lines, and the most bytes. A session line is one JSON object of plain
/// values, nested no deeper. The writer refuses a session of more events than fit.
inline constexpr std::size_t kMaxLineBytes = 65536;
inline constexpr std::int64_t kMaxLines = 10'000'000;
inline constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 31;
/// The most events a session holds: the lines but the format, setup and end lines.
inline constexpr std::int64_t kMaxEvents = kMaxLines - 3;

/// A session file that cannot be read: the message names the file and the line,
/// "name:line: what is wrong", on one line.
class ESessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A reading that was asked to stop ("name:line: reading stopped").
class ESessionStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Checks a session as the reader would: the setup in range, the events in order, within
/// the steps, on cells of the grid, with values in range. Throws std::invalid_argument
/// naming the first fault.
void Check(const TSession& session);

/// Writes the session as JSON Lines. Throws std::invalid_argument (and writes nothing) when
/// Check refuses it. A failing stream shows in its state.
void WriteSession(std::ostream& out, const TSession& session);

/// Reads a session written by WriteSession. `name` is the file's name for the messages.
/// Throws ESessionError "name:line: ..." for anything that is not a whole, valid session of
/// this version: a line that is no JSON object of plain values, a foreign or newer format, a
/// missing, unknown or ill-typed field, a value out of range, an event out of order or beyond
/// the end, a cell outside the grid, a file cut short, a file past the limits above, and a
/// session whose events do not fit the memory (a failed allocation included).
/// A NUL byte, bytes that are no UTF-8, a byte order mark on any line but the first, and a
/// field given twice are damage too. `stop`, when given, is
/// asked every few thousand lines whether to go on; when it says stop, ESessionStopped is
/// thrown.
/// `limits`, when given, are smaller ones than the format's (for tests: a file of ten million
/// lines is not one a test should make).
struct TReadLimits {
  std::size_t lineBytes = kMaxLineBytes;
  std::int64_t lines = kMaxLines;
  std::int64_t fileBytes = kMaxFileBytes;
};
TSession ReadSession(std::istream& in, const std::string& name,
                     const std::function<bool()>& stop = {}, const TReadLimits& limits = {});

/// The evaporation rate as the session writes it: the shortest decimal text that reads back
/// (StrToFloat) to exactly the same extended value.
std::string RateText(TExtended rate);

}  // namespace trelvash::session
