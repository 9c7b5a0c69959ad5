/*
 * Turns what is known about a world into labelled text and writes it into a PNG together with the
 * picture's cell and agent layers. A caller usually starts from the facts a world can supply, adds
 * the run parameters if it has them, and passes the result on to be written.
 */
#include "picture/picture_png.h"

#include <stdexcept>
#include <utility>

#include "picture/compose.h"
#include "platform/convert.h"
#include "platform/version.h"

namespace trelvash {

namespace {

std::string RuleName(TSniffRule rule) {
  switch (rule) {
    case TSniffRule::RouletteWheel:
      return "roulette";
    case TSniffRule::HillClimbing:
      // Leaves the switch for the shared return, so a value outside the enumerators also reads
      // "none".
      return "hill";
    case TSniffRule::None:
      break;
  }
  return "none";
}

}  // namespace

TPictureFacts TPictureFacts::Of(const TWorld& world, std::string program) {
  TPictureFacts facts;
  facts.program = std::move(program);
  facts.seed = world.placementSeed;
  facts.stepCount = world.stepCount;
  facts.cellSize = world.cellSize;
  facts.agents = static_cast<std::int32_t>(world.agents.size());
  // The run parameters are still unset here; unless the caller fills them in, the file carries
  // none.
  return facts;
}

std::vector<TPngText> PictureText(const TPictureFacts& facts) {
  std::vector<TPngText> text;
  const auto add = [&text](const char* key, std::string value) {
    text.push_back(TPngText{key, std::move(value)});
  };
  add("Software", facts.program + " " + std::string(kVersion));
  // Tests whether a value is held, not whether it is nonzero: a seed of 0 is still written.
  if (facts.seed) add("Seed", IntToStr(*facts.seed));
  if (facts.stepCount) add("Step count", IntToStr(*facts.stepCount));
  if (facts.cellSize) add("Cell size", IntToStr(*facts.cellSize));
  if (facts.agents) add("Agents", IntToStr(*facts.agents));
  if (facts.params) {
    const RunParams& p = *facts.params;
    add("Angle threshold", IntToStr(p.angleThreshold));
    add("Wiggle threshold", IntToStr(p.wiggleThreshold));
    add("Mark strength", IntToStr(p.markStrength));
    add("Sniff threshold", IntToStr(p.sniffThreshold));
    add("Visibility threshold", IntToStr(p.visibilityThreshold));
    add("Evaporate rate", FloatToStr(p.evaporateRate, '.'));
    add("Sniff rule", RuleName(p.sniffRule));
    add("Diffuse", p.diffuseOn ? "on" : "off");
  }
  return text;
}

void WritePicturePng(std::ostream& out, const TFieldPicture& picture, const TPictureFacts& facts) {
  // Checked before anything reaches the stream, so a refused picture leaves `out` untouched.
  if (picture.Empty()) throw std::invalid_argument("there is no picture of a world to write");
  const std::vector<TPngText> text = PictureText(facts);
  WriteComposedPng(out, picture.CellLayer(), picture.AgentLayer(), text);
}

}  // namespace trelvash
