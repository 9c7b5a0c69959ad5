#!/usr/bin/env bash
# An experiment on a real Slurm: the private single-node cluster of cluster.sh runs a small
# experiment as an array of four tasks with scripts/slurm/sweep.sbatch, and
# `trelvash-sweep collect` must give the tables of a local `trelvash-sweep run`, byte for
# byte. Then a second submission loses one task (held, cancelled before it starts), collect
# must name exactly that task's runs as missing and write no table, and the one command it
# prints, submitted through the same script as a smaller array, must complete the tables.
#
#   sweep_test.sh TRELVASH_SWEEP SWEEP_SBATCH
#
# Exit status 77 (skipped) when Slurm cannot run on this machine; it says why.
set -euo pipefail
sweep=$(realpath "$1")
script=$(realpath "$2")
# shellcheck source=SCRIPTDIR/private_cluster.sh
source "$(dirname "$0")/private_cluster.sh"
readonly TASKS=4

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$dir"/work/slurm-*.out; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

start_private_cluster
# The tasks find the program through the variable the script reads; the job inherits it.
export TRELVASH_SWEEP=$sweep
# This test may itself run inside a Slurm job: the local run must not take a shard from it.
unset SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_MAX SLURM_ARRAY_TASK_STEP \
  SLURM_ARRAY_TASK_COUNT SLURM_ARRAY_JOB_ID

work=$dir/work
mkdir "$work"
cd "$work"
# 2 x 2 combinations, 3 repetitions: 12 runs of 120 steps on a small panel.
cat >experiment.toml <<'EOF'
steps = 120
repetitions = 3
seed = 11
record-every = 40

[fixed]
cell-size = 4
width = 120
height = 100

[vary]
agents = [30, 60]
evaporate = [0.1, 0.3]
EOF
readonly RUNS=12

# --- the reference: the same experiment on this machine --------------------------------
"$sweep" run experiment.toml --out local --jobs 2 || fail "local trelvash-sweep run failed"
for table in runs.csv steps.csv; do
  [ -s "local/$table" ] || fail "the local run wrote no $table"
done

# Waits until job $1 has left the queue (at most $2 seconds), then requires every one of its
# array tasks ($3, e.g. "0 1 3") to have completed with exit status 0.
await() {
  local job=$1 seconds=$2 expected=$3 tasks
  local deadline=$((SECONDS + seconds))
  while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
    ((SECONDS < deadline)) || fail "job $job still queued after $seconds s: $(squeue)"
    sleep 0.5
  done
  tasks=$(scontrol -o show job "$job" |
    sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=COMPLETED .*ExitCode=0:0 .*/\1/p' | sort -n |
    paste -sd ' ')
  [ "$tasks" = "$expected" ] ||
    fail "job $job: the tasks that completed well are '$tasks', not '$expected': $(scontrol -o show job "$job")"
}

submit() { # sbatch options..., then the script's arguments
  sbatch --parsable --chdir="$work" --mem=256M --time=10 "$@"
}

same_tables() { # folder
  local table
  for table in runs.csv steps.csv; do
    cmp "local/$table" "$1/$table" || fail "$1/$table differs from the local run's"
  done
}

# --- an array of four tasks, then collect ------------------------------------------------
start=$SECONDS
job=$(submit --array=0-$((TASKS - 1)) "$script" experiment.toml "$work/out1")
await "$job" 120 "0 1 2 3"
# Each task ran its own shard, one run at a time on its one CPU, and said so in its
# slurm-%A_%a.out.
for ((k = 0; k < TASKS; k++)); do
  log=slurm-${job}_$k.out
  [ -s "$log" ] || fail "task $k wrote no $log"
  grep -q -- "--jobs 1" "$log" || fail "task $k did not run with --jobs 1: $(cat "$log")"
  grep -q "shard $k/$TASKS: 3 of the $RUNS runs are done (3 made now" "$log" ||
    fail "task $k did not run shard $k/$TASKS: $(cat "$log")"
done
# A shard does not assemble the tables.
if [ -e out1/runs.csv ] || [ -e out1/steps.csv ]; then fail "a task assembled the tables"; fi
[ "$(find out1/runs -name 'run-*.csv' | wc -l)" -eq $RUNS ] || fail "not every run has its file"
"$sweep" collect out1 || fail "collect of a complete folder failed"
same_tables out1
echo "array of $TASKS tasks, $RUNS runs, collected: $((SECONDS - start)) s"

# --- a task lost: collect names its runs and prints the command that runs only them ------
start=$SECONDS
job=$(submit --hold --array=0-$((TASKS - 1)) "$script" experiment.toml "$work/out2")
scancel "${job}_2"
scontrol release "$job"
await "$job" 120 "0 1 3"
rc=0
"$sweep" collect "$work/out2" >collect.out 2>&1 || rc=$?
cat collect.out
[ $rc -ne 0 ] || fail "collect exited 0 with a task's runs missing"
if [ -e out2/runs.csv ] || [ -e out2/steps.csv ]; then fail "collect wrote incomplete tables"; fi
# Task 2 of 4 had the runs 2, 6 and 10.
grep -q 'missing.*: 2, 6, 10$' collect.out || fail "collect did not name runs 2, 6, 10 as missing"
only=$(sed -n 's/.* --only \([0-9,-]*\)$/\1/p' collect.out)
[ "$only" = 2,6,10 ] || fail "collect's command does not run --only 2,6,10 but '$only'"
rerun=$(grep -o "trelvash-sweep run .*" collect.out)
[ "$rerun" = "trelvash-sweep run $work/out2/experiment.toml --out $work/out2 --only 2,6,10" ] ||
  fail "collect printed '$rerun'"

# The documented way to run them on the cluster: the same script, a smaller array, --only.
job=$(submit --array=0-1 "$script" "$work/out2/experiment.toml" "$work/out2" --only "$only")
await "$job" 120 "0 1"
"$sweep" collect out2 || fail "collect after running the missing runs failed"
same_tables out2
echo "lost task found and run again, collected: $((SECONDS - start)) s"

echo "PASS: an experiment as a Slurm array equals the local run"
