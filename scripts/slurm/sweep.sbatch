#!/bin/bash
# One task of a Slurm array job runs one shard of an experiment with trelvash-sweep: task K
# of an array of N tasks runs the runs r with r % N == K, every task writing into one shared
# output folder. The #SBATCH lines below are defaults; size the array and the tasks on the
# sbatch command line:
#
#   sbatch --array=0-15 --cpus-per-task=4 --mem=4G --time=02:00:00 \
#       scripts/slurm/sweep.sbatch EXPERIMENT.toml OUT_DIR [more trelvash-sweep run options]
#
# Each task runs `trelvash-sweep run EXPERIMENT.toml --out OUT_DIR --jobs $SLURM_CPUS_PER_TASK`,
# which takes its shard from the array task's variables by itself. When every task has ended,
# `trelvash-sweep collect OUT_DIR` writes the tables, or names the missing runs and the
# `--only` list that runs only them; give that list to this script as a smaller array:
#
#   sbatch --array=0-1 scripts/slurm/sweep.sbatch OUT_DIR/experiment.toml OUT_DIR --only 3,17-20
#
# Submitted without --array, the one job runs the whole experiment and writes the tables.
# The program is trelvash-sweep on the PATH the job inherits from the submitting shell (e.g.
# ~/.local/bin), or the one TRELVASH_SWEEP names. Relative paths are taken from the folder
# sbatch was called in. docs/cluster.md tells more.
#SBATCH --job-name=trelvash-sweep
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --time=01:00:00
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-<N-1> sweep.sbatch EXPERIMENT.toml OUT_DIR [run options]" >&2
  exit 2
fi
experiment=$1
out=$2
shift 2

sweep=${TRELVASH_SWEEP:-trelvash-sweep}
echo "task ${SLURM_ARRAY_TASK_ID:-(no array)} of job ${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-?}}" \
  "on $(hostname): $sweep run $experiment --out $out --jobs ${SLURM_CPUS_PER_TASK:-1} $*"
exec "$sweep" run "$experiment" --out "$out" --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
