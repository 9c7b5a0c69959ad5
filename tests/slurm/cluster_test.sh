#!/usr/bin/env bash
# The private single-node Slurm cluster of tests/slurm/cluster.sh works: the node is idle in
# sinfo, an array of four tasks runs with the right task ids (sbatch --wait), squeue shows a
# running job, scancel ends one task of an array and leaves the others, the daemons listen on
# the loopback interface only, and stop leaves no process of the cluster behind.
#
#   cluster_test.sh
#
# Exit status 77 (skipped) when Slurm cannot run on this machine; it says why.
set -euo pipefail
# shellcheck source=SCRIPTDIR/private_cluster.sh
source "$(dirname "$0")/private_cluster.sh"

fail() {
  echo "FAIL: $*" >&2
  tail -n 20 "$dir"/log/slurmctld.log "$dir"/log/slurmd.log >&2 || true
  exit 1
}

# Polls "$@" every 0.2 s until it succeeds, for at most $1 seconds.
within() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}

start_private_cluster

# --- the daemons listen on the loopback interface only ---------------------------------
for key in SlurmctldPort SlurmdPort; do
  port=$(sed -n "s/^$key=//p" "$SLURM_CONF")
  hex=$(printf '%04X' "$port")
  # /proc/net/tcp: local address as hex "ADDR:PORT", state 0A is LISTEN.
  listening=$(awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $2 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  [ "$listening" = "0100007F:$hex" ] ||
    fail "$key $port: listening on '${listening:-nothing}', not on 127.0.0.1 alone"
done

# --- sinfo: one idle node -------------------------------------------------------------
[ "$(sinfo -h -o '%P %D %t')" = "main* 1 idle" ] || fail "sinfo: $(sinfo)"

# --- sbatch --wait of an array of four tasks ------------------------------------------
mkdir "$dir/jobs"
cd "$dir/jobs"
cat >task.sh <<'EOF'
#!/bin/sh
echo "$SLURM_ARRAY_TASK_ID $SLURM_ARRAY_TASK_COUNT" >"done-$SLURM_ARRAY_TASK_ID"
EOF
start=$SECONDS
timeout 120 sbatch --wait --quiet --array=0-3 --mem=16M --time=1 -o 'slurm-%A_%a.out' task.sh ||
  fail "sbatch --wait --array=0-3 did not end well"
echo "array of four trivial tasks: $((SECONDS - start)) s"
for id in 0 1 2 3; do
  [ "$(cat "done-$id" 2>/dev/null)" = "$id 4" ] || fail "task $id did not write 'done-$id'"
done
ls slurm-*_[0-3].out >/dev/null || fail "no slurm-%A_%a.out output files"

# --- squeue shows a running array; scancel ends one task of it -------------------------
job=$(sbatch --parsable --array=0-1 --mem=16M --time=5 --wrap 'sleep 300')
running() { [ "$(squeue -h -j "$job" -t RUNNING -o %K | sort | paste -sd ' ')" = "$*" ]; }
within 60 running 0 1 || fail "squeue does not show tasks 0 and 1 of job $job running: $(squeue)"
scancel "${job}_1"
within 30 running 0 || fail "scancel ${job}_1 did not end task 1 alone: $(squeue)"
task_state() { scontrol -o show job "${job}_$1" | grep -o 'JobState=[A-Z]*'; }
cancelled() { [ "$(task_state 1)" = JobState=CANCELLED ]; }
within 30 cancelled || fail "task 1 is $(task_state 1), not cancelled"
scancel "$job"
within 30 sh -c "[ -z \"\$(squeue -h -j $job)\" ]" || fail "scancel $job: still queued"

echo "PASS: single-node Slurm cluster"
