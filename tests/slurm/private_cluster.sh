# shellcheck shell=bash
# Sourced by the Slurm tests: a scratch folder for the private cluster of cluster.sh, removed
# with the cluster stopped (and checked to have left no process behind) however the test
# ends, and start_private_cluster, which starts it or skips the test saying why.
# Sets: cluster (the script), dir (the scratch folder), SKIP (the skip status, 77).
cluster=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/cluster.sh
readonly SKIP=77

dir=$(mktemp -d /tmp/trelvash-slurm.XXXXXX)
finish() {
  local rc=$?
  trap - EXIT
  "$cluster" stop "$dir" || rc=1
  if ! "$cluster" leftovers "$dir"; then
    echo "FAIL: processes of the cluster are still running after stop" >&2
    rc=1
  fi
  rm -rf "$dir"
  exit $rc
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

# Starts the cluster in $dir and exports SLURM_CONF for the Slurm commands; exits with $SKIP
# when it cannot start. Should the test be killed outright, the cluster's watchdog (--owner)
# stops the cluster.
start_private_cluster() {
  local rc=0
  "$cluster" start "$dir" --owner $$ || rc=$?
  if [ $rc -ne 0 ]; then
    echo "SKIPPED: the private Slurm cluster cannot start on this machine (see above)"
    exit $SKIP
  fi
  export SLURM_CONF=$dir/slurm.conf
}
