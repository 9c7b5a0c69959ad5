// The page's binding to the live world: one controller (live/controller.h) with its live
// world, driven from the page's worker through a handful of calls exported with embind. The
// controller makes the page's decisions as it makes the window's: the pace, the chart's
// stride, the cell-size field, the controls' parameters, the status texts, and the long work
// (going to a step, opening a session) that runs a slice at a time on a world built aside,
// with the worker answering the page between two slices. Each call that can fail returns the
// error's text (empty when it went well), so that the page shows it on its message line, as
// the window shows it in its error box, and the world stays as the call left it.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/actions.h"
#include "live/controller.h"
#include "live/live_world.h"
#include "model/parameters.h"
#include "model/world.h"
#include "platform/convert.h"
#include "platform/version.h"
#include "session/session.h"

namespace trelvash::web {
namespace {

/// The panel the page shows the field in, as the window's.
constexpr std::int32_t kPanelWidth = 404;
constexpr std::int32_t kPanelHeight = 404;

/// The counts of the steps run by the latest Steps or Tick call, in order.
std::vector<std::int32_t>& Counts() {
  static std::vector<std::int32_t> counts;
  return counts;
}

/// Keeps the count of every step of the world shown, for the frames.
struct TCountKeeper final : TWorldObserver {
  void Observe(const TWorld&, const RunParams&, std::int32_t markedCount) override {
    Counts().push_back(markedCount);
  }
};

live::TController& Controller() {
  static live::TController* controller = [] {
    auto* made = new live::TController("trelvash-web");
    static TCountKeeper keeper;
    made->Attach(keeper);
    // A browser's timer waits 4 ms once timers nest: the default pace is kept at the rate
    // the window's 1 ms timer gives.
    made->Pacer().SetTickRate(1000);
    return made;
  }();
  return *controller;
}

live::TLiveWorld& Live() {
  return Controller().Live();
}

/// The composed picture as RGBA bytes, kept between calls: the page copies it out.
std::vector<std::uint8_t>& Rgba() {
  static std::vector<std::uint8_t> rgba;
  return rgba;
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
    Controller().NewSetup(cellSizeText, agentsText, seed, kPanelWidth, kPanelHeight);
  });
}

/// The run parameters as the window's controls give them: the six scroll bars' positions
/// (the evaporate rate's bar in hundredths, read back from its value label as the window
/// reads it), the rule ("roulette", "hill" or "none") and diffusion.
std::string SetParams(int angle, int wiggle, int strength, int sniff, int visibility, int evaporate,
                      const std::string& rule, bool diffuse) {
  return Try([&] {
    const std::optional<TSniffRule> named = SniffRuleNamed(rule);
    if (!named) throw std::invalid_argument("no sniff rule '" + rule + "'");
    Live().SetRunParams(live::TController::ParamsFromPositions(
        angle, wiggle, strength, sniff, visibility, evaporate, *named, diffuse));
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
  out.set("evaporate", live::TController::EvaporatePosition(p.evaporateRate));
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
    if (!live.HasWorld() || Controller().Busy()) return;
    const double start = emscripten_get_now();
    for (int i = 0; i < count; ++i) {
      live.DoStep();
      if (budgetMs > 0 && emscripten_get_now() - start >= budgetMs) break;
    }
  });
}

/// Runs the steps a tick of the worker's timer owes at the pace (TController::RunTick);
/// their counts are left for StepCounts. Returns the error of a step that failed, or empty.
std::string Tick() {
  Counts().clear();
  return Try(
      [&] { Controller().RunTick(Live().RunParameters(), live::TController::TClock::now()); });
}

/// The pace, an index in the paces (out of range: the default).
void SetPace(int index) {
  if (index < 0 || index >= live::kPaceCount) index = live::kDefaultPace;
  Controller().Pacer().SetPace(index, live::TController::TClock::now());
}

/// The paces as the page offers them: {names, rates (steps a second; 0: a step per tick,
/// -1: as fast as possible), strides (the chart's at each), defaultPace}.
emscripten::val Paces() {
  emscripten::val names = emscripten::val::array();
  emscripten::val rates = emscripten::val::array();
  emscripten::val strides = emscripten::val::array();
  for (int i = 0; i < live::kPaceCount; ++i) {
    names.call<void>("push", std::string(live::TController::PaceName(i)));
    rates.call<void>("push", static_cast<double>(live::kPaces[i].stepsPerSecond));
    strides.call<void>("push", live::TController::ChartStride(i));
  }
  emscripten::val out = emscripten::val::object();
  out.set("names", names);
  out.set("rates", rates);
  out.set("strides", strides);
  out.set("defaultPace", live::kDefaultPace);
  return out;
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

int PictureWidth() {
  return Live().Picture().Width();
}
int PictureHeight() {
  return Live().Picture().Height();
}
int StepCount() {
  return Live().StepCount();
}
bool HasWorld() {
  return Live().HasWorld();
}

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
  out.set("bytes", error.empty()
                       ? emscripten::val::global("Uint8Array")
                             .new_(emscripten::typed_memory_view(
                                 bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data())))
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

/// Starts opening a session file's text: Slice reads and checks it whole, then builds its
/// world aside and shows it once it is done. A damaged file, or one whose setup does not fit
/// in the memory, leaves the world as it was, Slice returning the message naming its line.
std::string BeginOpen(std::string text, const std::string& name) {
  return Try([&] {
    Controller().BeginReadSession(std::make_unique<std::istringstream>(std::move(text)), name);
  });
}

/// Starts going to the step typed; a bad step is refused with nothing changed.
std::string BeginGoToStep(const std::string& text) {
  return Try([&] { Controller().BeginGoToStep(live::TLiveWorld::ParseStep(text)); });
}

/// Starts going one step back; false at step 0 or without a world.
bool BeginStepBack() {
  return Controller().BeginStepBack();
}

/// Runs the long work under way for a slice of at most `ms` milliseconds: {over, done,
/// error}. Over: nothing more to run; done: the world shown is the work's.
emscripten::val Slice(double ms) {
  emscripten::val out = emscripten::val::object();
  live::TController& controller = Controller();
  const bool busy = controller.Busy();
  bool over = true;
  const std::string error = Try([&] {
    const double bounded = ms > 0 && ms < 1000 ? ms : 20;
    over = controller.RunSlice(std::chrono::milliseconds(static_cast<std::int64_t>(bounded)));
  });
  out.set("over", over);
  out.set("done", busy && over && error.empty() && controller.LastEnd() == live::TWorkEnd::Done);
  out.set("error", error);
  return out;
}

/// Ends the long work under way: the world stays as it was.
void Cancel() {
  Controller().Cancel();
}

/// The long work under way: {busy, due (its progress shows), text, title, end (what the
/// latest said as it ended)}.
emscripten::val Progress() {
  const live::TController& controller = Controller();
  emscripten::val out = emscripten::val::object();
  out.set("busy", controller.Busy());
  out.set("due", controller.ProgressDue());
  out.set("text", controller.ProgressText());
  out.set("title", controller.WorkTitle());
  out.set("end", controller.EndText());
  return out;
}

/// The status line, "paused" when `running` is false; and the timesteps box's tooltip.
std::string StatusText(bool running) {
  return Controller().StatusText(running);
}
std::string WorldTip() {
  return Controller().WorldTip();
}

/// The cell-size field's text as the window's field keeps it: the text to set, or empty
/// when it stays (a text that is no integer stays too).
std::string KeptCellSizeText(const std::string& text) {
  try {
    return live::TController::KeptCellSizeText(text).value_or(std::string());
  } catch (const std::exception&) {
    return {};
  }
}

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

std::string Version() {
  return std::string(kVersion);
}

/// The table of parameters: [{name, label, caption, min, max, step, defaultValue, unit,
/// about}], the run parameters first.
emscripten::val Parameters() {
  emscripten::val rows = emscripten::val::array();
  for (const TParameter& row : kParameters) {
    emscripten::val out = emscripten::val::object();
    out.set("name", std::string(row.name));
    out.set("label", std::string(row.label));
    out.set("caption", std::string(row.caption));
    out.set("min", row.min);
    out.set("max", row.max);
    out.set("step", row.largeStep);
    out.set("defaultValue", row.defaultValue);
    out.set("unit", std::string(row.unit));
    out.set("about", std::string(row.about));
    rows.call<void>("push", out);
  }
  return rows;
}

/// The chart's rules (live::TController): {pageSteps, headroom, rangeStep, stepsShown}.
emscripten::val ChartRules() {
  emscripten::val out = emscripten::val::object();
  out.set("pageSteps", live::TController::kChartPageSteps);
  out.set("headroom", live::TController::kChartHeadroom);
  out.set("rangeStep", live::TController::kChartRangeStep);
  out.set("stepsShown", live::TController::kChartStepsShown);
  return out;
}

/// The table of actions the page has: [{name, menu, caption, key, help}].
emscripten::val Actions() {
  emscripten::val rows = emscripten::val::array();
  for (const live::TAction& action : live::kActions) {
    if (!action.page) continue;
    emscripten::val out = emscripten::val::object();
    out.set("name", std::string(action.name));
    out.set("menu", std::string(action.menu));
    out.set("caption", std::string(action.caption));
    out.set("key", std::string(action.key));
    out.set("help", std::string(action.help));
    rows.call<void>("push", out);
  }
  return rows;
}

/// The page's help: the mouse, its keys and what each parameter does.
std::string HelpText() {
  return "Mouse:\n"
         "  left button, dragged over the field: paint the strongest mark (255)\n"
         "  right button, dragged over the field: erase marks (1)\n"
         "  one finger: paint, or erase while \"erase (touch)\" is checked\n"
         "\n" +
         live::KeysAndParametersHelp(true, live::TLiveWorld::kGifEvery) +
         "\nThe buttons above the field do what the keys do. The status line and the tooltip of "
         "the \"timesteps\" box show the seed of the world.";
}

/// The page's About: the version, the libraries in its WebAssembly with their licences, the
/// licence.
std::string AboutText() {
  return "Trelvash " + std::string(kVersion) +
         "\nTrail formation by simple agents.\n"
         "\n"
         "Free software under the MIT licence: use, copy, change and pass it on, with its "
         "copyright notice and licence text, without any warranty.\n"
         "\n"
         "Built with these libraries, under their own licences:\n"
         "  libpng (PNG pictures): the libpng licence\n"
         "  zlib (compression inside PNG): the zlib licence\n"
         "  giflib (GIF animations): the MIT licence\n"
         "  nlohmann/json (session files): the MIT licence\n"
         "  Emscripten's run-time (libc++, libc++abi, musl): the Apache 2.0 licence with the "
         "LLVM exception, and the MIT licence";
}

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
  emscripten::function("beginOpen", &BeginOpen);
  emscripten::function("beginGoToStep", &BeginGoToStep);
  emscripten::function("beginStepBack", &BeginStepBack);
  emscripten::function("slice", &Slice);
  emscripten::function("cancel", &Cancel);
  emscripten::function("progress", &Progress);
  emscripten::function("tick", &Tick);
  emscripten::function("setPace", &SetPace);
  emscripten::function("paces", &Paces);
  emscripten::function("statusText", &StatusText);
  emscripten::function("worldTip", &WorldTip);
  emscripten::function("keptCellSizeText", &KeptCellSizeText);
  emscripten::function("setup", &Setup);
  emscripten::function("version", &Version);
  emscripten::function("parameters", &Parameters);
  emscripten::function("actions", &Actions);
  emscripten::function("chartRules", &ChartRules);
  emscripten::function("helpText", &HelpText);
  emscripten::function("aboutText", &AboutText);
}
