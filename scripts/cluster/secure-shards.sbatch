#!/usr/bin/env bash
# One task of a Slurm job array: secures the files of one shard with nvdriver
# on the node Slurm gave it, as many at once as the task has cores, and
# appends each file's result to the shard's own result file.
#
#   sbatch --array=0-N [-c CORES] secure-shards.sbatch SHARDS RESULTS PathName [nvdriver options...]
#
# SHARDS is the folder that split-list.sh filled (shard-000 ... ); task i
# takes shard-<i>, written with three digits, and appends to
# RESULTS/shard-<i>.jsonl. PathName and the options go to nvdriver as they
# are; give passwords with -uf and -of (files on the shared file system), as
# the arguments of a job are shown by `scontrol show job`. NVDRIVER names the
# driver (default: nvdriver on PATH).
#
# A task that is run again (requeued after its node died, or submitted again
# for the shards that collect-results.sh names) leaves the files that are
# secured already as they are, so a shard may be run any number of times.
#SBATCH --job-name=nvsecure
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --exclusive
set -uo pipefail

if [[ $# -lt 3 || -z ${SLURM_ARRAY_TASK_ID:-} ]]; then
  echo "usage: sbatch --array=0-N secure-shards.sbatch SHARDS RESULTS PathName [nvdriver options...]" >&2
  exit 2
fi
shards=$1 results=$2 folder=$3
shift 3
driver=${NVDRIVER:-nvdriver}

stamp() { date +%s.%N; }
started=$(stamp)
name=$(printf 'shard-%03d' "$SLURM_ARRAY_TASK_ID")
list=$shards/$name
if [[ ! -r $list ]]; then
  echo "$name: cannot read the shard list $list" >&2
  exit 1
fi
mkdir -p "$results"

# A private runtime and temporary folder for this task's host, so that two
# tasks on one node never share a host or a job file, under NV_TASK_TMP on the
# node (default /tmp; keep the path short, as it holds the host's sockets).
# Its name is the job's own, which a requeued task keeps: a run again on the
# same node first removes what the killed run left there.
run=${NV_TASK_TMP:-/tmp}/nvsecure-${SLURM_JOB_ID:-$$}
rm -rf -- "$run"
# A folder that someone else made under that name meanwhile is not used.
if ! mkdir -m 700 "$run" "$run/tmp" "$run/state"; then
  echo "$name: cannot make the task's own folder $run" >&2
  exit 1
fi
export XDG_RUNTIME_DIR=$run TMPDIR=$run/tmp XDG_STATE_HOME=$run/state

# The host that activation started for this runtime folder, and its workers,
# are asked to quit, then ended, before the folder is removed. They are
# found with the shell's own reads: a busy machine has many processes.
hosts_of() { # runtime folder
  local p arg0 var
  for p in /proc/[0-9]*; do
    { IFS= read -r -d '' arg0 <"$p/cmdline"; } 2>/dev/null || continue
    [[ $arg0 == */pdfhost ]] || continue
    { while IFS= read -r -d '' var; do
        if [[ $var == "XDG_RUNTIME_DIR=$1" ]]; then
          echo "${p#/proc/}"
          break
        fi
      done <"$p/environ"; } 2>/dev/null
  done
}
stop_host() {
  local pids i
  mapfile -t pids < <(hosts_of "$run")
  [[ ${#pids[@]} -eq 0 ]] && return 0
  kill -TERM "${pids[@]}" 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    alive "${pids[@]}" || return 0
    sleep 0.05
  done
  kill -KILL "${pids[@]}" 2>/dev/null
  return 0
}
# A process that has ended but is not yet reaped (a host that activation
# started is the child of init) counts as gone.
alive() {
  local p stat
  for p; do
    { read -r stat <"/proc/$p/stat"; } 2>/dev/null || continue
    stat=${stat##*) }
    [[ ${stat%% *} == Z ]] || return 0
  done
  return 1
}
# All the cores the task has, up to the driver's 64 files in flight.
cores=${SLURM_CPUS_ON_NODE:-$(nproc)}
((cores <= 64)) || cores=64
status=1 driver_started=- driver_ended=-
# One line at the end of the task's output, with the times (Unix seconds) of
# the task's start, the driver's start and end, the host's end and the task's.
finish() {
  local host_ended
  stop_host
  host_ended=$(stamp)
  rm -rf -- "$run"
  echo "$name task=$SLURM_ARRAY_TASK_ID job=${SLURM_JOB_ID:-} node=${SLURMD_NODENAME:-$(hostname)}" \
    "restarts=${SLURM_RESTART_COUNT:-0} cores=$cores status=$status started=$started" \
    "driver_started=$driver_started driver_ended=$driver_ended host_ended=$host_ended ended=$(stamp)"
}
trap finish EXIT
trap 'exit 143' TERM

driver_started=$(stamp)
"$driver" "$folder" -fl "$list" -j "$cores" -r "$results/$name.jsonl" "$@"
status=$?
driver_ended=$(stamp)
exit "$status"
