#!/usr/bin/env bash
# Runs the examples of the README and the manual: every fenced block opened by the line
#   ```sh example
# in README.md and docs/**/*.md, as a reader would type it at the top of a fresh clone after
# `bash scripts/run.sh`. Each file's blocks run in order, each in a shell of its own
# (bash -euo pipefail, no standard input, at most 120 s), in a scratch folder of their own
# that holds links to the clone's files and folders and, as build/release, to the build named
# by --build; what they write stays there. The programs of that build are on the PATH, as
# after the README's `export PATH=...`. A block fails on any command that fails; its text
# and the end of its output are then printed with its file and line.
#
#   bash scripts/examples.sh [--build DIR] [FILE.md...]
#
# DIR is a build folder with trelvash-batch, trelvash-sweep and the manual pages built
# (default build/release, as `bash scripts/run.sh` makes it; the test command gives its
# build/test). Mark as examples only quick blocks that need nothing beyond that build: no
# window, no server, no network, nothing written outside the current folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/release
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    -*) echo "usage: bash scripts/examples.sh [--build DIR] [FILE.md...]" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then
  files=(README.md)
  while IFS= read -r f; do files+=("$f"); done < <(find docs -name '*.md' | sort)
fi
for program in tools/trelvash-batch tools/sweep/trelvash-sweep docs/man/trelvash-batch.1.gz; do
  if [ ! -e "$build/$program" ]; then
    echo "examples: $build/$program is missing; build it first (bash scripts/run.sh builds build/release)" >&2
    exit 2
  fi
done
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
for file in "${files[@]}"; do
  # Cuts the file's example blocks into numbered files, each headed by the line it starts on.
  blocks=$work/blocks/${file//\//_}
  mkdir -p "$blocks"
  awk -v dir="$blocks" '
    !inside && /^```sh example[[:space:]]*$/ { inside = 1; n++; out = sprintf("%s/%03d", dir, n);
                                               print NR + 1 > out; next }
    inside && /^```[[:space:]]*$/ { inside = 0; close(out); next }
    inside { print > out }
    END { if (inside) { print "unclosed example block in " FILENAME > "/dev/stderr"; exit 1 } }
  ' "$file"
  [ -n "$(ls -A "$blocks")" ] || continue

  # The reader's clone: the files and folders of this one, and the build as build/release.
  scratch=$work/clone/${file//\//_}
  mkdir -p "$scratch/build"
  for entry in "$root"/* "$root"/.[!.]*; do
    [ -e "$entry" ] || continue
    name=$(basename "$entry")
    [ "$name" = build ] || [ "$name" = .git ] || ln -s "$entry" "$scratch/$name"
  done
  ln -s "$build" "$scratch/build/release"

  for block in "$blocks"/*; do
    line=$(head -n 1 "$block")
    log=$block.log
    if (cd "$scratch" &&
        PATH="$scratch/build/release/tools:$scratch/build/release/tools/sweep:$PATH" \
          timeout 120 bash -euo pipefail -c "$(tail -n +2 "$block")" </dev/null >"$log" 2>&1); then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: the example at $file:$line"
      tail -n +2 "$block" | sed 's/^/    /'
      echo "  its output's end:"
      tail -n 20 "$log" | sed 's/^/    /'
    fi
  done
done
echo "examples: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
