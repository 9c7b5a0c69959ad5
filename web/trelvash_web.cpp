// The page's binding to the live world: one TLiveWorld, driven from the page's worker through
// a handful of calls exported with embind. Each call that can fail returns the error's text
// (empty when it went well), so that the page shows it on its message line, as the window
// shows it in its error box, and the world stays as the call left it.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/live_world.h"
#include "model/world.h"
#include "platform/convert.h"
#include "platform/version.h"
#include "session/session.h"

namespace trelvash::web {
namespace {

/// The panel the page shows the field in, as the window's.
constexpr std::int32_t kPanelWidth = 404;
constexpr std::int32_t kPanelHeight = 404;

live::TLiveWorld& Live() {
  static live::TLiveWorld live("trelvash-web");
  return live;
}

/// The composed picture as RGBA bytes, kept between calls: the page copies it out.
std::vector<std::uint8_t>& Rgba() {
  static std::vector<std::uint8_t> rgba;
  return rgba;
}

/// The counts of the steps run by the latest Steps call, in order.
std::vector<std::int32_t>& Counts() {
  static std::vector<std::int32_t> counts;
  return counts;
}

std::string Message(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

template <class F>
std::string Try(F&& f) {
  try {
    f();
    return {};
  } catch (...) {
    return Message(std::current_exception());
  }
}

/// "new Setup" with the window's two setup fields as typed; with a seed typed as for "New
/// setup with seed..." when `seedText` is not empty. The cell size is kept to 1..10 as the
/// window's field keeps it.
std::string NewSetup(const std::string& cellSizeText, const std::string& agentsText,
                     const std::string& seedText) {
  return Try([&] {
    std::optional<std::uint32_t> seed;
    if (!seedText.empty()) seed = live::TLiveWorld::ParseSeed(seedText);
    std::int32_t cellSize = StrToInt(cellSizeText);
    if (cellSize > 10) cellSize = 10;
    if (cellSize <= 0) cellSize = 1;
    live::TLiveWorld& live = Live();
    live.FreeWorld();
    const auto agents = [&] { return StrToInt(agentsText); };
    if (seed) {
      live.NewSetupWithSeed(*seed, cellSize, agents, kPanelWidth, kPanelHeight);
    } else {
      live.NewSetup(cellSize, agents, kPanelWidth, kPanelHeight);
    }
  });
}

/// The run parameters as the window's controls give them: the six scroll bars' positions
/// (the evaporate rate's bar in hundredths, read back from its value label as the window
/// reads it), the rule ("roulette", "hill" or "none") and diffusion.
std::string SetParams(int angle, int wiggle, int strength, int sniff, int visibility,
                      int evaporate, const std::string& rule, bool diffuse) {
  return Try([&] {
    RunParams params;
    params.angleThreshold = angle;
    params.wiggleThreshold = wiggle;
    params.markStrength = strength;
    params.sniffThreshold = StrToInt(FloatToStr(sniff));
    params.visibilityThreshold = StrToInt(FloatToStr(visibility));
    params.evaporateRate = StrToFloat(FloatToStr(TExtended(evaporate) / 100));
    const std::optional<TSniffRule> named = SniffRuleNamed(rule);
    if (!named) throw std::invalid_argument("no sniff rule '" + rule + "'");
    params.sniffRule = *named;
    params.diffuseOn = diffuse;
    Live().SetRunParams(params);
  });
}

/// The parameters in force, as the controls show them: {angle, wiggle, strength, sniff,
/// visibility, evaporate (the bar's position), evaporateText (the label), rule, diffuse}.
emscripten::val Params() {
  const RunParams& p = Live().RunParameters();
  emscripten::val out = emscripten::val::object();
  out.set("angle", p.angleThreshold);
  out.set("wiggle", p.wiggleThreshold);
  out.set("strength", p.markStrength);
  out.set("sniff", p.sniffThreshold);
  out.set("visibility", p.visibilityThreshold);
  out.set("evaporate", static_cast<int>(Round(p.evaporateRate * 100)));
  out.set("evaporateText", session::RateText(p.evaporateRate));
  out.set("rule", std::string(SniffRuleName(p.sniffRule)));
  out.set("diffuse", p.diffuseOn);
  return out;
}

/// Runs up to `count` steps, for at most `budgetMs` milliseconds when it is above 0; their
/// counts are left for StepCounts. Returns the error of a step that failed, or empty.
std::string Steps(int count, double budgetMs) {
  Counts().clear();
  return Try([&] {
    live::TLiveWorld& live = Live();
    if (!live.HasWorld()) return;
    const double start = emscripten_get_now();
    for (int i = 0; i < count; ++i) {
      Counts().push_back(live.DoStep());
      if (budgetMs > 0 && emscripten_get_now() - start >= budgetMs) break;
    }
  });
}

emscripten::val StepCounts() {
  return emscripten::val(emscripten::typed_memory_view(Counts().size(), Counts().data()));
}

/// The kept counts of the steps from `from` on (the chart data's rows), for the chart of a
/// world rebuilt from a session.
emscripten::val KeptCounts(double from) {
  const session::TStepCounts& counts = Live().StepCounts();
  std::vector<std::int32_t>& out = Counts();
  out.clear();
  // Any number the caller passes, NaN included, stays within the kept steps.
  std::int64_t first = counts.FirstKept();
  if (from > static_cast<double>(first)) {
    first = from < static_cast<double>(counts.Steps()) ? static_cast<std::int64_t>(from)
                                                       : counts.Steps();
  }
  for (std::int64_t step = first; step < counts.Steps(); ++step) out.push_back(counts.At(step));
  return emscripten::val(emscripten::typed_memory_view(out.size(), out.data()));
}

/// Paints (or erases) the cell under the panel pixel (x, y); nothing outside the grid.
std::string Mark(int x, int y, bool erase) {
  return Try([&] {
    live::TLiveWorld& live = Live();
    const std::optional<live::TCellPos> cell = live.CellAt(x, y);
    if (!cell) return;
    if (erase) {
      live.Erase(*cell);
    } else {
      live.Paint(*cell);
    }
  });
}

/// The composed picture of the field as RGBA, a view into memory valid until the next call;
/// empty without a picture.
emscripten::val Picture() {
  const TFieldPicture& picture = Live().Picture();
  std::vector<std::uint8_t>& rgba = Rgba();
  if (picture.Empty()) {
    rgba.clear();
  } else {
    const std::int32_t w = picture.Width();
    const std::int32_t h = picture.Height();
    rgba.resize(static_cast<std::size_t>(w) * h * 4);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3);
    for (std::int32_t y = 0; y < h; ++y) {
      picture.ComposeRow(y, rgb.data());
      std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
      for (std::int32_t x = 0; x < w; ++x) {
        out[x * 4] = rgb[x * 3];
        out[x * 4 + 1] = rgb[x * 3 + 1];
        out[x * 4 + 2] = rgb[x * 3 + 2];
        out[x * 4 + 3] = 255;
      }
    }
  }
  return emscripten::val(emscripten::typed_memory_view(rgba.size(), rgba.data()));
}

int PictureWidth() { return Live().Picture().Width(); }
int PictureHeight() { return Live().Picture().Height(); }
int StepCount() { return Live().StepCount(); }
bool HasWorld() { return Live().HasWorld(); }

/// The seed of the world as text; empty without one.
std::string Seed() {
  const std::optional<std::uint32_t> seed = Live().Seed();
  return seed ? IntToStr(*seed) : std::string();
}

/// The marks, a line per row of cells, as trelvash-batch --marks-out writes them.
std::string Marks() {
  const TWorld& world = Live().World();
  std::string text;
  if (!world.HasWorld()) return text;
  for (std::int32_t y = 0; y < world.cellsY; ++y) {
    const std::int32_t* row = world.cells.marks.Row(y);
    for (std::int32_t x = 0; x < world.cellsX; ++x) {
      if (x > 0) text += ' ';
      text += IntToStr(row[x]);
    }
    text += '\n';
  }
  return text;
}

/// A file's bytes, or the error that kept it from being written: {bytes, error}.
template <class W>
emscripten::val File(W&& write) {
  emscripten::val out = emscripten::val::object();
  std::ostringstream stream;
  const std::string error = Try([&] { write(stream); });
  const std::string bytes = stream.str();
  out.set("error", error);
  out.set("bytes", error.empty() ? emscripten::val::global("Uint8Array").new_(
                                       emscripten::typed_memory_view(bytes.size(),
                                           reinterpret_cast<const std::uint8_t*>(bytes.data())))
                                 : emscripten::val::null());
  return out;
}

emscripten::val PicturePng() {
  return File([](std::ostream& out) { Live().WritePicture(out); });
}
emscripten::val SessionFile() {
  return File([](std::ostream& out) { Live().WriteSession(out); });
}
emscripten::val ChartData() {
  return File([](std::ostream& out) { Live().WriteChartData(out); });
}

/// Opens a session file's text, read whole before the world changes: a damaged one leaves
/// the world as it was and returns the message naming its line.
std::string OpenSession(const std::string& text, const std::string& name) {
  return Try([&] {
    std::istringstream in(text);
    const session::TSession opened = session::ReadSession(in, name);
    Live().OpenSession(opened);
  });
}

std::string GoToStep(const std::string& text) {
  return Try([&] { Live().GoToStep(live::TLiveWorld::ParseStep(text)); });
}

bool StepBack() { return Live().StepBack(); }

/// The setup of the world's session, as the setup fields show it: {agents, cellSize}; null
/// without a session.
emscripten::val Setup() {
  const live::TLiveWorld& live = Live();
  if (!live.Recorder().HasSession()) return emscripten::val::null();
  const session::TSetup& setup = live.Recorder().Session().setup;
  emscripten::val out = emscripten::val::object();
  out.set("agents", setup.agents);
  out.set("cellSize", setup.cellSize);
  return out;
}

std::string Version() { return std::string(kVersion); }

}  // namespace
}  // namespace trelvash::web

EMSCRIPTEN_BINDINGS(trelvash) {
  using namespace trelvash::web;
  emscripten::function("newSetup", &NewSetup);
  emscripten::function("setParams", &SetParams);
  emscripten::function("params", &Params);
  emscripten::function("steps", &Steps);
  emscripten::function("stepCounts", &StepCounts);
  emscripten::function("keptCounts", &KeptCounts);
  emscripten::function("mark", &Mark);
  emscripten::function("picture", &Picture);
  emscripten::function("pictureWidth", &PictureWidth);
  emscripten::function("pictureHeight", &PictureHeight);
  emscripten::function("stepCount", &StepCount);
  emscripten::function("hasWorld", &HasWorld);
  emscripten::function("seed", &Seed);
  emscripten::function("marks", &Marks);
  emscripten::function("picturePng", &PicturePng);
  emscripten::function("sessionFile", &SessionFile);
  emscripten::function("chartData", &ChartData);
  emscripten::function("openSession", &OpenSession);
  emscripten::function("goToStep", &GoToStep);
  emscripten::function("stepBack", &StepBack);
  emscripten::function("setup", &Setup);
  emscripten::function("version", &Version);
}
