#!/usr/bin/env bash
# The batch runner built for another processor against the one built for this machine: each
# run of the table below is made by both, and everything they give must be the same bytes:
# the CSV on standard output, standard error, the exit status and every file written
# (--marks-out, --agents-out, --png, --gif).
#
#   bash tests/cross/compare_outputs.sh NATIVE_BATCH -- COMMAND...
#
# COMMAND runs the other build's batch runner, e.g.
#   qemu-aarch64 -L / build/cross-aarch64/tools/trelvash-batch
#   node build/cross-wasm/tools/trelvash-batch.js
# Prints one line per run and `N passed, N failed`; exits 1 when a run differs.
set -uo pipefail

native=$1
shift
[ "${1:-}" = -- ] && shift
other=("$@")
if [ ! -x "$native" ] || [ ${#other[@]} -eq 0 ]; then
  echo "usage: compare_outputs.sh NATIVE_BATCH -- COMMAND..." >&2
  exit 2
fi

# Each run: a name, then the options. The output files are added to the runs that name
# OUT (the files go into the run's own folder).
runs=(
  "defaults|--seed 7 OUT"
  "roulette-no-diffusion|--seed 11 --steps 2000 --rule roulette --no-diffuse --evaporate 0.25 OUT"
  "cell-size-1|--seed 3 --cell-size 1 --width 200 --height 200 --agents 300 --steps 400 OUT"
  "slow-evaporation-painted|--seed 19 --steps 1500 --evaporate 0.013 --mark 3,4=255 --mark 20,20=200 --sniff 5 --visibility 7 OUT"
  "many-agents-wide-cone|--seed 23 --steps 800 --agents 900 --angle 120 --wiggle 170 --strength 80 OUT"
  "hill-cell-size-3|--seed 4294967295 --cell-size 3 --width 303 --height 170 --steps 600 --evaporate 0.5 OUT"
  "no-agents|--seed 2 --agents 0 --steps 50 --mark 1,1=255 OUT"
  "gif|--seed 5 --steps 300 --width 120 --height 90 --every 25 --delay 70 --gif run.gif"
  "help|--help"
  "bad-value|--steps x"
  "out-of-range|--evaporate 1.5"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for entry in "${runs[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  expanded=()
  for arg in "${args[@]}"; do
    if [ "$arg" = OUT ]; then
      expanded+=(--marks-out marks.txt --agents-out agents.txt --png field.png)
    else
      expanded+=("$arg")
    fi
  done
  for side in native other; do
    mkdir -p "$work/$name/$side/files"
    if [ $side = native ]; then
      command=("$(realpath "$native")")
    else
      command=("${other[@]}")
      # Paths of the other build's program as given, from wherever this script runs.
      for i in "${!command[@]}"; do
        [ -e "${command[$i]}" ] && command[$i]=$(realpath "${command[$i]}")
      done
    fi
    (cd "$work/$name/$side/files" && "${command[@]}" "${expanded[@]}" \
      >../stdout 2>../stderr; echo $? >../status)
  done
  if diff -r "$work/$name/native" "$work/$name/other" >"$work/$name.diff" 2>&1; then
    passed=$((passed + 1))
    echo "same: $name ($(ls "$work/$name/native/files" | wc -l) files)"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $name"
    head -20 "$work/$name.diff"
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
