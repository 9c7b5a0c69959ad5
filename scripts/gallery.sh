#!/usr/bin/env bash
# Makes the gallery of docs/gallery again: short animated GIFs of distinct regimes of the
# model, written by trelvash-batch --gif, and docs/gallery/README.md with the command that
# made each; then the phase diagram of the example experiment that the README shows
# (docs/phase-diagram.svg, by trelvash-sweep), and the worked sensitivity analysis and search
# of docs/experiments.md (docs/sensitivity-largest.csv and .svg, docs/search-largest.txt).
# The runs are seeded, so the same build makes
# the same files. Builds the two programs first (build/gallery) and installs what is missing.
#
#   bash scripts/gallery.sh
#
# The folder must stay under 4 MiB: the panels are small, the runs short and the frames
# few; the script fails when the folder outgrows that.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build=build/gallery
gallery=docs/gallery
limit=$((4 * 1024 * 1024))

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRELVASH_BUILD_GUI=OFF \
  -DTRELVASH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target trelvash-batch trelvash-sweep -j "$(jobs)"
batch="$PWD/$build/tools/trelvash-batch"
sweep="$PWD/$build/tools/sweep/trelvash-sweep"

# One world for the four regimes: 50 x 50 cells of 4 pixels, 60 agents, the same seed.
world=(--seed 7 --cell-size 4 --width 200 --height 200 --agents 60 --delay 60)

# name | what it shows | the options after trelvash-batch (the GIF's name is added)
entries=(
  "hill-climbing|Hill climbing with diffusion: the agents follow the steepest rise and soon gather in one spot, whose marks diffuse into a glow.|${world[*]} --steps 600 --every 8"
  "roulette-wheel|The roulette wheel with diffusion: each agent draws its heading in proportion to the marks ahead, and small clusters form, drift and fade.|${world[*]} --rule roulette --steps 3000 --every 40"
  "hill-no-diffusion|Hill climbing without diffusion: marks only evaporate, and the agents lay down a network of narrow trails.|${world[*]} --no-diffuse --steps 3000 --every 40"
  "roulette-no-diffusion|The roulette wheel without diffusion: a looser network whose trails shift as the agents wander off them.|${world[*]} --rule roulette --no-diffuse --steps 3000 --every 40"
  "painted-wall|A replayed session (painted-wall.jsonl, written by hand): a wall of the strongest marks painted before the first step becomes a trail the agents run along; at step 300 a gap is erased in it.|--replay painted-wall.jsonl --delay 60 --every 8"
)

rm -f "$gallery"/*.gif
readme="$gallery/README.md"
{
  echo "# Gallery"
  echo
  echo "Short runs of \`trelvash-batch --gif\`, made again by \`bash scripts/gallery.sh\`, which"
  echo "runs each command below in this folder (the replay reads \`painted-wall.jsonl\` from it)."
  echo "Every frame is exactly the picture the window shows after that many steps; the GIFs loop."
  echo
} >"$readme"
for entry in "${entries[@]}"; do
  IFS='|' read -r name text options <<<"$entry"
  read -r -a args <<<"$options"
  echo "== $name"
  (cd "$gallery" && "$batch" "${args[@]}" --gif "$name.gif" >/dev/null)
  {
    echo "## $name"
    echo
    echo "$text"
    echo
    echo "![$name]($name.gif)"
    echo
    echo "    trelvash-batch $options --gif $name.gif"
    echo
  } >>"$readme"
done

# The phase diagram: the largest trail's mean size over the example's evaporation rates and
# agent counts. The results folder is named as in the README, since the title shows it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sweep" run examples/trails.toml --out "$work/trails"
"$sweep" plot "$work/trails" --metric largest --out docs/phase-diagram.svg

# Which parameters matter most for the largest trail: the Sobol indices of the example
# sensitivity experiment, their table and their plot; and where the largest trail reaches
# 300 cells. The folders are named as in docs/experiments.md, since the plot's title shows it.
"$sweep" run examples/sensitivity.toml --out "$work/sensitivity"
"$sweep" analyse "$work/sensitivity" --metric largest >/dev/null
cp "$work/sensitivity/analysis-largest.csv" docs/sensitivity-largest.csv
"$sweep" plot "$work/sensitivity" --indices largest --out docs/sensitivity-largest.svg
"$sweep" search examples/search.toml --metric largest --target 300 --out "$work/search" \
  >docs/search-largest.txt

size=$(du -sb "$gallery" | cut -f1)
du -h "$gallery"/*
echo "docs/gallery: $size bytes"
if [ "$size" -ge "$limit" ]; then
  echo "docs/gallery is $size bytes, over the limit of $limit" >&2
  exit 1
fi
