#!/usr/bin/env bash
# A private single-node Slurm cluster on this machine, for tests.
#
#   cluster.sh start DIR [--owner PID]
#                           configure and start munged, slurmctld and slurmd under DIR; with
#                           --owner, a watchdog stops the cluster when process PID has gone
#                           (a test killed outright cannot run its own clean-up)
#   cluster.sh status DIR   say which of them run; sinfo when the controller answers
#   cluster.sh stop DIR     cancel every job, then stop each daemon by its process id
#   cluster.sh env DIR      print the line that points the Slurm commands at the cluster
#   cluster.sh leftovers DIR  list the live processes of the cluster and its jobs (status 1
#                           when there are any): after stop there must be none
#
# Everything the cluster owns lives in DIR: slurm.conf, the munge key and socket, the
# controller's state, slurmd's spool, the logs and the pid files. The daemons talk on the
# loopback interface only, on two free ports picked at start, so the cluster does not meet a
# Slurm or munge set up on the machine. After `start`, point the Slurm commands at it with
# `export SLURM_CONF=DIR/slurm.conf`.
#
# It comes from Debian's slurm-wlm and munge packages and runs as root (slurmd needs root to
# start jobs as their user), so SlurmUser and SlurmdUser are root. No accounting.
#
# Exit status: 0 done; 1 failed (the daemons' logs are shown); 3 Slurm cannot run here (not
# root, or the programs are missing), so that a test can skip. A failed start stops what it
# had started. Keep DIR short: the munge socket's path must fit a Unix socket address.
set -euo pipefail

readonly NODE=trelvash1
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
readonly self
readonly PARTITION=main

usage() {
  echo "usage: $0 start DIR [--owner PID] | stop|status|env|leftovers DIR" >&2
  exit 2
}

die() {
  echo "cluster: $*" >&2
  exit 1
}

[ $# -ge 2 ] || usage
cmd=$1
dir=$2
owner=
if [ "$cmd" = start ] && [ $# -eq 4 ] && [ "$3" = --owner ] && [[ $4 =~ ^[0-9]+$ ]]; then
  owner=$4
elif [ "$cmd" = watch ] && [ $# -eq 3 ]; then
  owner=$3 # the watchdog itself (started by start --owner)
elif [ $# -ne 2 ]; then
  usage
fi
case $cmd in start | stop | status | env | leftovers | watch) ;; *) usage ;; esac
if [ "$cmd" = start ]; then
  mkdir -p "$dir"
fi
[ -d "$dir" ] || die "no folder $dir"
dir=$(cd "$dir" && pwd -P)
readonly conf=$dir/slurm.conf
export SLURM_CONF=$conf
# Every daemon carries this in its environment, and so does each slurmstepd that slurmd
# starts: that is how stop knows a process id is still ours before it signals it.
readonly MARK="TRELVASH_SLURM_CLUSTER=$dir"

# --- processes --------------------------------------------------------------------------

# True when process $1 runs and is one of this cluster's (carries the mark). Bash builtins
# only: forks are dear on some machines, and stop polls this.
ours() {
  local pid=$1 entry
  local -a environ
  [ -n "$pid" ] || return 1
  mapfile -d '' -t environ 2>/dev/null <"/proc/$pid/environ" || return 1
  for entry in "${environ[@]}"; do
    [ "$entry" = "$MARK" ] && return 0
  done
  return 1
}

pid_of() { # the recorded process id of daemon $1, or nothing
  local pid=
  if [ -s "$dir/run/$1.pid" ]; then read -r pid <"$dir/run/$1.pid" || true; fi
  echo "$pid"
}

# Sends TERM to process $1 (if ours), waits up to $2 seconds, then KILL.
stop_pid() {
  local pid=$1 wait=$2 name=$3 i
  [ "$pid" != $$ ] || return 0 # the watchdog, become this stop
  ours "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < wait * 10; i++)); do
    ours "$pid" || return 0
    sleep 0.1
  done
  echo "cluster: $name ($pid) did not stop on TERM; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

# Live processes of this cluster: its daemons, its watchdog and the job step daemons slurmd
# starts (they carry the mark and outlive slurmd by design), and the processes of its jobs
# (they carry our SLURM_CONF and a SLURM_JOB_ID). Zombies are dead and left out.
cluster_processes() {
  local stat pid state rest entry daemon job
  local -a environ
  for stat in /proc/[0-9]*/stat; do
    read -r pid rest 2>/dev/null <"$stat" || continue
    if [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ]; then continue; fi
    state=${rest##*) }
    state=${state%% *}
    [ "$state" != Z ] || continue
    mapfile -d '' -t environ 2>/dev/null <"/proc/$pid/environ" || continue
    daemon=0 job=0
    for entry in "${environ[@]}"; do
      case $entry in
      "$MARK") daemon=1 ;;
      "SLURM_CONF=$conf") job=$((job | 1)) ;;
      SLURM_JOB_ID=*) job=$((job | 2)) ;;
      esac
    done
    if [ $daemon -eq 1 ] || [ $job -eq 3 ]; then echo "$pid"; fi
  done
  return 0
}

# --- configuration ----------------------------------------------------------------------

# A TCP port on the loopback interface that nothing listens on, below the range the kernel
# hands out for outgoing connections.
free_port() {
  local port i
  for ((i = 0; i < 200; i++)); do
    port=$((10000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "found no free port"
}

# The machine as slurmd sees it: CPUs, boards, sockets, cores, threads and memory.
node_hardware() {
  local line
  line=$(slurmd -C 2>/dev/null | head -n 1) || true
  [[ $line == NodeName=* ]] || die "slurmd -C did not describe the machine: $line"
  # Drop the host name; the node is ours by name and address.
  echo "${line#NodeName=* }"
}

write_config() {
  local ctld_port slurmd_port hardware
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
  hardware=$(node_hardware)
  cat >"$conf" <<EOF
# Written by tests/slurm/cluster.sh: a private single-node cluster on the loopback interface.
ClusterName=trelvash
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=256
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
KillWait=5
MinJobAge=300
SlurmctldTimeout=30
SlurmdTimeout=60
NodeName=$NODE NodeAddr=127.0.0.1 NodeHostname=localhost $hardware State=UNKNOWN
PartitionName=$PARTITION Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF
  : >"$dir/plugstack.conf"
}

# --- start, stop, status ----------------------------------------------------------------

show_logs() {
  local log
  for log in "$dir"/log/*; do
    [ -s "$log" ] || continue
    echo "--- last lines of $log" >&2
    tail -n 15 "$log" >&2
  done
}

# Starts $2... in the background as daemon $1 with the mark in its environment; its output
# goes to its log, never to our caller's pipes.
launch() {
  local name=$1
  shift
  env "$MARK" "$@" </dev/null >>"$dir/log/$name.out" 2>&1 &
  echo $! >"$dir/run/$name.pid"
}

wait_until() { # seconds, description, command...
  local seconds=$1 what=$2
  local deadline=$((SECONDS + seconds))
  shift 2
  while ((SECONDS < deadline)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  "$@" >/dev/null 2>&1 && return 0
  echo "cluster: $what within $seconds s: no" >&2
  return 1
}

alive() { ours "$(pid_of "$1")"; }

no_jobs() {
  local jobs
  jobs=$(squeue -h -o %i) && [ -z "$jobs" ]
}

node_idle() {
  [ "$(sinfo -h -n "$NODE" -o %t 2>/dev/null)" = idle ]
}

# True while process $1 is a zombie: dead, waiting for its parent to collect it.
zombie() {
  local rest
  read -r _ rest 2>/dev/null <"/proc/$1/stat" || return 1
  rest=${rest##*) }
  [ "${rest%% *}" = Z ]
}

do_stop() {
  local id pid
  local -a pids=()
  # The watchdog first: it must not start a stop of its own meanwhile.
  stop_pid "$(pid_of watchdog)" 5 watchdog
  for id in munged slurmctld slurmd; do
    pid=$(pid_of "$id")
    [ -z "$pid" ] || pids+=("$pid")
  done
  # Jobs first, while the controller can still end them properly.
  if alive slurmctld; then
    for id in $(squeue -h -o %F 2>/dev/null | sort -u); do
      scancel "$id" 2>/dev/null || true
    done
    wait_until 30 "every job ended" no_jobs || true
  fi
  stop_pid "$(pid_of slurmd)" 20 slurmd
  stop_pid "$(pid_of slurmctld)" 20 slurmctld
  stop_pid "$(pid_of munged)" 10 munged
  # What survived: job step daemons and job processes of a job the controller could not end.
  for pid in $(cluster_processes); do
    echo "cluster: killing left-over process $pid ($(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline"))" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  # The daemons outlived the shell that started them, so init collects them; wait for that
  # (briefly), so that no trace of them is seen right after stop.
  local deadline=$((SECONDS + 10))
  for pid in "${pids[@]}"; do
    while zombie "$pid" && ((SECONDS < deadline)); do sleep 0.2; done
  done
  rm -f "$dir"/run/*.pid
}

do_start() {
  [ "$(id -u)" -eq 0 ] || {
    echo "cluster: Slurm's daemons need root here (slurmd starts jobs as their user)" >&2
    exit 3
  }
  local prog
  for prog in munged mungekey slurmctld slurmd sinfo sbatch squeue scancel; do
    command -v "$prog" >/dev/null || {
      echo "cluster: $prog is missing: apt-get install slurm-wlm munge" >&2
      exit 3
    }
  done
  if alive munged || alive slurmctld || alive slurmd; then
    die "a cluster already runs in $dir"
  fi
  # A failed start leaves nothing running.
  trap 'rc=$?; if [ $rc -ne 0 ]; then show_logs; do_stop; fi; exit $rc' EXIT

  rm -rf "$dir/state" "$dir/spool" "$dir/run" "$dir/log"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/run" "$dir/log"
  # munged insists that only its owner can read the key and write its folders, and that
  # everyone can reach its socket.
  chmod 755 "$dir" "$dir/munge"
  [ -s "$dir/munge/munge.key" ] || mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  chmod 600 "$dir/munge/munge.key"
  write_config

  launch munged munged --foreground \
    --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed"
  wait_until 10 "munged answers" munge -n --socket="$dir/munge/munge.socket" ||
    die "munged did not start"

  launch slurmctld slurmctld -D -i -f "$conf"
  wait_until 30 "slurmctld answers" scontrol ping || die "slurmctld did not start"
  launch slurmd slurmd -D -N "$NODE" -f "$conf"
  wait_until 60 "node $NODE is idle" node_idle || die "slurmd did not register its node"
  if ! alive munged || ! alive slurmctld || ! alive slurmd; then
    die "a daemon stopped right after start"
  fi
  if [ -n "$owner" ]; then launch watchdog bash "$self" watch "$dir" "$owner"; fi
  trap - EXIT
  echo "cluster: running in $dir (munged $(pid_of munged), slurmctld $(pid_of slurmctld), slurmd $(pid_of slurmd))"
  echo "cluster: export SLURM_CONF=$conf"
}

do_status() {
  local name pid rc=0
  for name in munged slurmctld slurmd; do
    pid=$(pid_of "$name")
    if ours "$pid"; then
      echo "$name: running ($pid)"
    else
      echo "$name: not running"
      rc=1
    fi
  done
  if alive slurmctld; then sinfo; fi
  return $rc
}

case $cmd in
start) do_start ;;
watch)
  # Stops the cluster once the owner has gone, unless stop ends this watchdog first.
  # A second's wait without a child process (a sleep would outlive a stopped watchdog): a
  # read from a pipe that nobody writes.
  rm -f "$dir/run/watchdog.fifo"
  mkfifo "$dir/run/watchdog.fifo"
  exec 3<>"$dir/run/watchdog.fifo"
  while kill -0 "$owner" 2>/dev/null && ! zombie "$owner"; do read -r -t 1 -u 3 _ || true; done
  echo "cluster: owner $owner has gone; stopping the cluster"
  # Without the mark: the stop and what it starts are no processes of the cluster.
  exec env -u TRELVASH_SLURM_CLUSTER "$self" stop "$dir"
  ;;
stop) do_stop ;;
status) do_status ;;
env) echo "export SLURM_CONF=$conf" ;;
leftovers)
  left=$(cluster_processes)
  [ -z "$left" ] || {
    for pid in $left; do echo "$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"; done
    exit 1
  }
  ;;
esac
