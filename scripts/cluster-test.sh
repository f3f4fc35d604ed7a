#!/usr/bin/env bash
# The many-machine recipe (scripts/cluster/) end to end on a real Slurm
# cluster brought up on this machine: one munged, slurmctld and three slurmd,
# each daemon in a network namespace and with a host name of its own, joined
# by a bridge on 10.77.0.0/29 inside the controller's namespace, all sharing
# the file system. It secures many small PDFs in shards as a job array, kills
# every process of one node while its task runs, lets Slurm requeue that task
# on another node (or submits the shards that the collect step names again),
# and checks that:
#   - every file is secured (qpdf opens it with the user password, AES-256,
#     printing and copying forbidden), and no file was secured twice: no two
#     "secured" results for one file, and the files that the killed task
#     secured were not written again after the kill;
#   - every result is collected (the collect step finds nothing to run
#     again), and exactly the documents whose own security forbids the change
#     are refused, left as they were;
#   - nothing is left: no task folder (job files, sockets), no host, and after
#     the teardown no daemon, namespace or scratch folder.
# Then it prints each node's files per second on its shard against a run of
# the same shard on this machine without Slurm, the overhead of a task, and
# the time from the node's death to its shard done.
#
#   sudo bash scripts/cluster-test.sh
#
# Needs root (network namespaces, slurmd) and installs Slurm, MUNGE and jq
# when they are missing. BUILD_DIR (default build) is the build tree whose
# nvdriver and pdfhost run; NV_CLUSTER_FILES (default 10000) the number of
# files. It starts nothing that it does not end: every daemon by its pid, every
# process in its namespaces by pid, then the namespaces; the network traffic
# stays on loopback and on that bridge.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[[ $build = /* ]] || build=$root/$build
file_count=${NV_CLUSTER_FILES:-10000}
shard_count=6 node_count=3 node_cores=2 refused_count=10
user_pw=cluster-user owner_pw=cluster-owner

if [[ $(id -u) -ne 0 ]]; then
  echo "cluster-test: run as root (network namespaces and slurmd need it)" >&2
  exit 2
fi
if [[ ! $file_count =~ ^[0-9]+$ ]] || ((file_count < 10 * shard_count + refused_count)); then
  echo "cluster-test: NV_CLUSTER_FILES must be at least $((10 * shard_count + refused_count))" >&2
  exit 2
fi
bash "$root/scripts/install-deps.sh" cluster
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_WERROR=ON >/dev/null
fi
cmake --build "$build" --target nvdriver pdfhost Norvastel nv_make_fixtures >/dev/null
export NVDRIVER=$build/bin/nvdriver

now() { date +%s.%N; }
say() { printf 'cluster-test: [%3d s] %s\n' "$SECONDS" "$*"; }
fail() {
  printf 'cluster-test: FAILED: %s\n' "$*" >&2
  if [[ -d ${scratch:-}/log ]]; then
    echo "--- the controller's log, its end:" >&2
    tail -n 15 "$scratch/log/slurmctld.log" >&2 2>/dev/null || true
    echo "--- the tasks' output, their end:" >&2
    tail -n 3 "$scratch"/out/*.out >&2 2>/dev/null || true
  fi
  exit 1
}

# Waits until a command succeeds, polling, at most the given seconds.
wait_until() { # seconds what command...
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "no $what within ${deadline} s of the start"
    sleep 0.1
  done
}

# ---------------------------------------------------------------- teardown

scratch=$(mktemp -d /tmp/nvc-XXXXXX)
chmod 755 "$scratch"
tag=nvc$$
ctl_ns=${tag}c
node_ns=()
for ((i = 1; i <= node_count; i++)); do node_ns+=("${tag}n$i"); done
namespaces_made=()
daemon_pids=()
torn_down=0

# Ends a list of processes: TERM, up to 5 s to go, then KILL.
end_pids() {
  local i
  [[ $# -eq 0 ]] && return 0
  kill -TERM "$@" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    alive "$@" || return 0
    sleep 0.1
  done
  kill -KILL "$@" 2>/dev/null || true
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

# The pdfhost processes (the host and its workers) of one runtime folder, read
# with the shell's own reads: a busy machine has many processes.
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

# Every process in one of our namespaces: started there by our daemons.
pids_in() { ip netns pids "$1" 2>/dev/null || true; }

teardown() {
  [[ $torn_down == 1 ]] && return 0
  torn_down=1
  local ns pids=()
  for ns in "${namespaces_made[@]}"; do mapfile -t -O "${#pids[@]}" pids < <(pids_in "$ns"); done
  end_pids "${daemon_pids[@]}" "${pids[@]}"
  for ns in "${namespaces_made[@]}"; do
    mapfile -t pids < <(pids_in "$ns")
    [[ ${#pids[@]} -eq 0 ]] || kill -KILL "${pids[@]}" 2>/dev/null || true
    ip netns delete "$ns" 2>/dev/null || true
  done
  rm -rf -- "$scratch"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------- the scripts alone

# The split and the collect step on small cases, before any daemon starts.
say "split and collect on small cases"
split=$root/scripts/cluster/split-list.sh collect=$root/scripts/cluster/collect-results.sh
t=$scratch/cases
mkdir -p "$t"
printf '%s\n' a b c d e f g >"$t/list"
bash "$split" "$t/list" 3 "$t/three" >/dev/null
[[ $(cat "$t/three/shard-000") == $'a\nd\ng' && $(cat "$t/three/shard-001") == $'b\ne' &&
  $(cat "$t/three/shard-002") == $'c\nf' ]] || fail "split: 7 lines into 3 shards, dealt in turn"
printf 'x\0y\nz\0w\0' | bash "$split" -0 - 2 "$t/nul" >/dev/null
cmp -s "$t/nul/shard-000" <(printf 'x\0w\0') && cmp -s "$t/nul/shard-001" <(printf 'y\nz\0') ||
  fail "split -0: a NUL-separated list from standard input, a newline inside a name"
bash "$split" "$t/list" 9 "$t/nine" >/dev/null
[[ -f $t/nine/shard-008 && ! -s $t/nine/shard-008 ]] || fail "split: more shards than files leaves empty ones"
! bash "$split" "$t/list" 3 "$t/three" 2>/dev/null || fail "split: shards cut again over old ones"

# Shards of two files each under PathName /arc, their result files as runs
# that ended, were killed, failed files or were broken off would leave them.
mkdir -p "$t/shards" "$t/results"
line() { printf '{"path":"%s","result":"%s","error":"%s","size_before":1,"size_after":2,"ms":3}\n' "$@"; }
run_line() { printf '{"run":{"secured":0,"already-secured":0,"refused":0,"failed":0,"skipped":0,"status":%s,"interrupted":%s}}\n' "$@"; }
printf '%s\n' a0 a1 >"$t/shards/shard-000"
{ line /arc/a1 secured ""; line /arc/a0 secured ""; run_line 0 false; } >"$t/results/shard-000.jsonl"
printf '%s\r\n' b0 b1 >"$t/shards/shard-001" # killed mid-line, then run again
{ line /arc/b0 secured ""; printf '{"path":"/arc/b1","res'; echo; line /arc/b0 already-secured ""; line /arc/b1 secured ""; run_line 0 false; } \
  >"$t/results/shard-001.jsonl"
printf '%s\n' c0 c1 >"$t/shards/shard-002"
{ line /arc/c0 failed "no answer"; line /arc/c1 refused "owner password needed"; run_line 0 false; } >"$t/results/shard-002.jsonl"
printf '%s\n' d0 d1 >"$t/shards/shard-003" # never ran
printf '%s\n' e0 e1 >"$t/shards/shard-004" # broken off after its files
{ line /arc/e0 secured ""; line /arc/e1 secured ""; run_line 1 true; } >"$t/results/shard-004.jsonl"
printf '/elsewhere/f0\0f1\0' >"$t/shards/shard-005" # NUL-separated, one path absolute
{ line /elsewhere/f0 secured ""; line /arc/f1 already-secured ""; run_line 0 false; } >"$t/results/shard-005.jsonl"
status=0
bash "$collect" "$t/shards" "$t/results" /arc >"$t/collect" || status=$?
expected=(
  "shard-001: 2 files, 2 secured, 0 already secured, 0 refused, 0 failed, 0 skipped, 0 missing; 1 runs, last status 0"
  "all: 12 files, 7 secured, 1 already secured, 1 refused, 1 failed, 0 skipped, 2 missing"
  'failed "/arc/c0" no answer'
  'refused "/arc/c1" owner password needed'
  'missing "/arc/d0"'
  "run again: 2,3,4"
)
for want in "${expected[@]}"; do
  grep -qxF -- "$want" "$t/collect" || fail "collect: no line \"$want\" in: $(cat "$t/collect")"
done
[[ $status == 1 ]] || fail "collect: status $status with shards to run again"
rm -f "$t/results/shard-00"[234].jsonl "$t/shards/shard-00"[234]
bash "$collect" "$t/shards" "$t/results" /arc >"$t/collect" && grep -qx 'run again: none' "$t/collect" ||
  fail "collect: status or last line with nothing to run again: $(cat "$t/collect")"

# ---------------------------------------------------------------- the files

say "making $file_count small PDFs ($refused_count of them restricted by their owner)"
mkdir -p "$scratch/fixtures" "$scratch/data" "$scratch/single1" "$scratch/single2"
"$build/tests/bin/nv_make_fixtures" "$scratch/fixtures"
# A tree of folders of 100 files each, the same names in data/ (the cluster
# run), single1/ and single2/ (two rounds on this machine alone); every (files / refused)-th file is
# the restricted one. tee writes one source to many names.
plain=() restricted=()
step=$((file_count / refused_count))
for ((n = 0; n < file_count; n++)); do
  printf -v name 'd%03d/f%05d.pdf' $((n / 100)) "$n"
  if ((n % step == step / 2)); then restricted+=("$name"); else plain+=("$name"); fi
done
for tree in "$scratch/data" "$scratch/single1" "$scratch/single2"; do
  (
    cd "$tree"
    printf '%s\n' "${plain[@]}" "${restricted[@]}" | sed 's,/.*,,' | sort -u | xargs mkdir -p
    copies() { xargs -0 -a <(printf '%s\0' "${@:2}") sh -c 'tee -- "$@" <"$0" >/dev/null' "$1"; }
    copies "$scratch/fixtures/text.pdf" "${plain[@]}"
    copies "$scratch/fixtures/restricted.pdf" "${restricted[@]}"
  )
done
printf '%s\n' "${plain[@]}" "${restricted[@]}" | sort >"$scratch/list"
printf '%s\n' "${restricted[@]}" | sort >"$scratch/restricted"
printf '%s\n' "$user_pw" >"$scratch/user.pw"
printf '%s\n' "$owner_pw" >"$scratch/owner.pw"
chmod 600 "$scratch/user.pw" "$scratch/owner.pw"
bash "$root/scripts/cluster/split-list.sh" "$scratch/list" "$shard_count" "$scratch/shards" >/dev/null

# ---------------------------------------------------------------- the cluster

say "bringing up munged, slurmctld and $node_count slurmd in namespaces $ctl_ns, ${node_ns[*]}"
mkdir -p "$scratch/munge" "$scratch/log" "$scratch/ctl" "$scratch/spool" "$scratch/out" "$scratch/results" "$scratch/t"
# The tasks' own folders go under the scratch folder, so that the teardown
# removes what a killed task leaves.
export NV_TASK_TMP=$scratch/t
chmod 711 "$scratch/munge"
head -c 1024 /dev/urandom >"$scratch/munge/munge.key"
chmod 400 "$scratch/munge/munge.key"
munge_socket=$scratch/munge/socket
munged --foreground --force --socket="$munge_socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/munged.seed" >>"$scratch/log/munged.log" 2>&1 &
daemon_pids+=($!)
disown $!
munge_works() { munge -n -S "$munge_socket" 2>/dev/null | unmunge -S "$munge_socket" >/dev/null 2>&1; }
wait_until 20 "munged answering on $munge_socket" munge_works

ip netns add "$ctl_ns"
namespaces_made+=("$ctl_ns")
ip -n "$ctl_ns" link set lo up
ip -n "$ctl_ns" link add br0 type bridge
ip -n "$ctl_ns" addr add 10.77.0.1/29 dev br0
ip -n "$ctl_ns" link set br0 up
for ((i = 1; i <= node_count; i++)); do
  ns=${node_ns[i - 1]}
  ip netns add "$ns"
  namespaces_made+=("$ns")
  ip -n "$ns" link set lo up
  ip -n "$ctl_ns" link add "v$i" type veth peer name eth0 netns "$ns"
  ip -n "$ctl_ns" link set "v$i" master br0 up
  ip -n "$ns" addr add "10.77.0.$((i + 1))/29" dev eth0
  ip -n "$ns" link set eth0 up
done

conf=$scratch/slurm.conf
{
  cat <<EOF
ClusterName=nvtest
SlurmctldHost=nvctl(10.77.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket,cred_expire=10
StateSaveLocation=$scratch/ctl
SlurmctldPidFile=$scratch/ctl/slurmctld.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdSpoolDir=$scratch/spool/%n
SlurmdPidFile=$scratch/spool/slurmd-%n.pid
SlurmdLogFile=$scratch/log/slurmd-%n.log
SlurmdParameters=config_overrides
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdTimeout=5
MessageTimeout=3
SchedulerParameters=bf_interval=1
SlurmctldTimeout=10
MinJobAge=3600
KillWait=5
EOF
  for ((i = 1; i <= node_count; i++)); do
    echo "NodeName=n$i NodeAddr=10.77.0.$((i + 1)) CPUs=$node_cores State=UNKNOWN"
  done
  echo "PartitionName=test Nodes=n[1-$node_count] Default=YES MaxTime=INFINITE State=UP"
} >"$conf"

# A client of the cluster: run in the controller's namespace, which holds the bridge.
sl() { nsenter --net="/run/netns/$ctl_ns" env SLURM_CONF="$conf" "$@"; }
# A daemon in a namespace with a host name of its own (nsenter keeps /sys as it is).
start_daemon() { # namespace hostname log command...
  local ns=$1 name=$2 log=$3
  shift 3
  nsenter --net="/run/netns/$ns" unshare --uts sh -c 'hostname "$0" && exec "$@"' "$name" "$@" >>"$log" 2>&1 &
  daemon_pids+=($!)
  disown $!
}
start_daemon "$ctl_ns" nvctl "$scratch/log/slurmctld.out" slurmctld -D -c -f "$conf"
ctl_answers() { sl scontrol ping 2>/dev/null | grep -q 'is UP'; }
wait_until 30 "slurmctld answering" ctl_answers
declare -A slurmd_pid=()
for ((i = 1; i <= node_count; i++)); do
  start_daemon "${node_ns[i - 1]}" "n$i" "$scratch/log/slurmd-n$i.out" slurmd -D -N "n$i" -f "$conf"
  slurmd_pid[n$i]=${daemon_pids[-1]}
done
nodes_idle() { [[ $(sl sinfo -h -N -t idle -o '%N' 2>/dev/null | sort -u | wc -l) -eq $node_count ]]; }
wait_until 60 "$node_count nodes idle" nodes_idle
say "cluster up: $(sl sinfo -h -N -o '%N %T %c' | tr '\n' ' ')"

# ---------------------------------------------------------------- the run

shard_file() { printf '%s/shard-%03d' "$1" "$2"; }
result_of() { printf '%s/results/shard-%03d.jsonl' "$scratch" "$1"; }
# "task state node restarts" of each task of a job; pending tasks of an array
# that Slurm still holds as one record give their range as the task.
tasks_of() { # job
  sl scontrol -o show job "$1" 2>/dev/null |
    sed -n 's/.*ArrayTaskId=\([^ ]*\) .*JobState=\([^ ]*\) .*/\1 \2/p' | while read -r task state; do
      echo "$task $state"
    done
}
array_done() { # job
  local states
  states=$(tasks_of "$1" | awk '{print $2}' | sort -u | tr '\n' ' ')
  [[ -n $states && ! $states =~ (PENDING|RUNNING|CONFIGURING|COMPLETING|REQUEUE|RESIZING|SUSPENDED|STOPPED|SIGNALING) ]]
}
submit() { # task list (0-5, or 1,3); prints the job id
  sl sbatch --parsable --array="$1" -c "$node_cores" -D "$scratch" -o "$scratch/out/%A_%a.out" \
    "$root/scripts/cluster/secure-shards.sbatch" "$scratch/shards" "$scratch/results" "$scratch/data" \
    -uf "$scratch/user.pw" -of "$scratch/owner.pw" -np -nc
}

shard_size=$((file_count / shard_count))
say "securing $file_count files in $shard_count shards ($shard_size+ files, -j $node_cores a task)"
submitted=$(now)
job=$(submit "0-$((shard_count - 1))")

# The victim: a node whose task has written a tenth of its shard's results
# and not yet its last line.
victim_task="" victim_node=""
find_victim() {
  local task node result
  while read -r task node; do
    result=$(result_of "$task")
    [[ -f $result ]] || continue
    if (($(wc -l <"$result") >= shard_size / 10)) && ! grep -q '"run"' "$result"; then
      victim_task=$task victim_node=$node
      return 0
    fi
  done < <(sl squeue -h -j "$job" -t RUNNING -o '%K %N' 2>/dev/null)
  return 1
}
wait_until 120 "task with a tenth of its shard done" find_victim
victim_ns=${node_ns[${victim_node#n} - 1]}
mapfile -t pids < <(pids_in "$victim_ns")
kill -KILL "${pids[@]}" 2>/dev/null || true
killed=$(now)
node_empty() { [[ -z $(pids_in "$victim_ns") ]]; }
wait_until 10 "process left in $victim_ns" node_empty
# Its slurmd is gone: no pid of it is kept for the teardown.
for i in "${!daemon_pids[@]}"; do [[ ${daemon_pids[i]} == "${slurmd_pid[$victim_node]}" ]] && unset 'daemon_pids[i]'; done
daemon_pids=("${daemon_pids[@]}")
victim_lines=$(wc -l <"$(result_of "$victim_task")")
say "killed node $victim_node (${#pids[@]} processes) while its task $victim_task had $victim_lines results"

wait_until 240 "end of job $job" array_done "$job"
jobs_run=("$job")
requeued=$(sl scontrol -o show job "$job" | grep -c "ArrayTaskId=$victim_task .*Restarts=[1-9]" || true)
if ! bash "$root/scripts/cluster/collect-results.sh" "$scratch/shards" "$scratch/results" "$scratch/data" >"$scratch/collect" 2>&1; then
  again=$(sed -n 's/^run again: //p' "$scratch/collect")
  [[ -n $again && $again != none ]] || fail "collect step: $(cat "$scratch/collect")"
  say "Slurm did not requeue; submitting shards $again again"
  job2=$(submit "$again")
  jobs_run+=("$job2")
  wait_until 240 "end of job $job2" array_done "$job2"
  bash "$root/scripts/cluster/collect-results.sh" "$scratch/shards" "$scratch/results" "$scratch/data" >"$scratch/collect" 2>&1 ||
    fail "collect step after the second submission: $(cat "$scratch/collect")"
elif [[ $requeued -eq 1 ]]; then
  say "Slurm requeued task $victim_task; it ran again on $(sl scontrol -o show job "$job" | grep "ArrayTaskId=$victim_task " | grep -o ' NodeList=[^ ]*' | cut -d= -f2)"
fi

# ---------------------------------------------------------------- the checks

say "checking"
cat "$scratch/collect" | sed -n '/^all: /p'
read -r secured already refused failed skipped missing < <(sed -n \
  's/^all: [0-9]* files, \([0-9]*\) secured, \([0-9]*\) already secured, \([0-9]*\) refused, \([0-9]*\) failed, \([0-9]*\) skipped, \([0-9]*\) missing$/\1 \2 \3 \4 \5 \6/p' \
  "$scratch/collect")
# A file that the killed task had saved but not yet reported is found
# secured by the task's next run: at most one for each job in flight.
[[ $((${secured:-0} + ${already:-0})) == $((file_count - refused_count)) && $already -le $node_cores &&
  $refused == "$refused_count" && $failed == 0 && $skipped == 0 && $missing == 0 ]] ||
  fail "collected results: $(grep '^all:' "$scratch/collect")"
already_where=$(grep '^shard-' "$scratch/collect" | grep -v "^$(printf 'shard-%03d' "$victim_task"):" |
  grep -v ', 0 already secured' || true)
[[ -z $already_where ]] || fail "already secured outside the killed task's shard: $already_where"
diff <(sed -n "s,^refused \"$scratch/data/\\([^\"]*\)\".*,\\1,p" "$scratch/collect" | sort) "$scratch/restricted" >/dev/null ||
  fail "refused files are not exactly the restricted ones: $(grep '^refused' "$scratch/collect" | head -5)"

# No file secured twice: one "secured" result at most, and what the killed
# task secured (reported or not) was not written again after the kill.
twice=$(cat "$scratch"/results/*.jsonl | jq -R -r 'fromjson? | select(.result? == "secured") | .path' | sort | uniq -d)
[[ -z $twice ]] || fail "secured more than once: $(head -3 <<<"$twice")"
head -n "$victim_lines" "$(result_of "$victim_task")" |
  jq -R -r 'fromjson? | select(.result? == "secured") | .path' >"$scratch/secured-before-kill"
[[ -s $scratch/secured-before-kill ]] || fail "the killed task had secured no file"
jq -R -r 'fromjson? | select(.result? == "already-secured") | .path' "$(result_of "$victim_task")" \
  >>"$scratch/secured-before-kill"
rewritten=$(xargs -d '\n' -a "$scratch/secured-before-kill" stat -c '%.9Y %n' |
  awk -v k="$killed" '$1 > k {print $2}')
[[ -z $rewritten ]] || fail "written again after the kill: $(head -3 <<<"$rewritten")"

# Every file as qpdf sees it: secured with the user password, or (the
# restricted ones) left byte for byte as they were.
check_files() { # user-password fixture folder files...
  local pw=$1 fixture=$2 folder=$3 f out
  shift 3
  for f; do
    if [[ $f == *"|restricted" ]]; then
      cmp -s "$folder/${f%|restricted}" "$fixture" || echo "changed: ${f%|restricted}"
      continue
    fi
    out=$'\n'$(qpdf --show-encryption --password="$pw" "$folder/$f" 2>&1)$'\n' || true
    [[ $out == *$'\nSupplied password is user password\n'* && $out == *$'\nfile encryption method: AESv3\n'* &&
      $out == *$'\nprint high resolution: not allowed\n'* && $out == *$'\nextract for any purpose: not allowed\n'* ]] ||
      echo "not secured: $f"
  done
}
export -f check_files
bad=$({ comm -23 "$scratch/list" "$scratch/restricted"; sed 's/$/|restricted/' "$scratch/restricted"; } |
  xargs -d '\n' -n 200 -P "$((node_count * node_cores))" bash -c 'check_files "$@"' _ \
    "$user_pw" "$scratch/fixtures/restricted.pdf" "$scratch/data")
[[ -z $bad ]] || fail "qpdf: $(head -5 <<<"$bad")"
say "qpdf found every file as it should be"
[[ -z $(find "$scratch/data" -name '.nvsave-*') ]] || fail "temporary save files left in the data"

# Every task's last line says status 0, and each shard has one.
grep -h '^shard-' "$scratch"/out/*.out >"$scratch/tasks"
for ((i = 0; i < shard_count; i++)); do
  grep -q "^$(printf 'shard-%03d' "$i") .* status=0 " "$scratch/tasks" || fail "no task of shard $i ended with status 0"
done

# Nothing left by the tasks: no task folder, no host, nothing in a node's
# namespace but its slurmd.
task_ids=$(for j in "${jobs_run[@]}"; do sl scontrol -o show job "$j" | grep -o '^JobId=[0-9]*' | cut -d= -f2; done)
for id in $task_ids; do [[ ! -e $NV_TASK_TMP/nvsecure-$id ]] || fail "task folder $NV_TASK_TMP/nvsecure-$id left"; done
for ((i = 1; i <= node_count; i++)); do
  for p in $(pids_in "${node_ns[i - 1]}"); do
    [[ $p == "${slurmd_pid[n$i]}" ]] || fail "left on n$i: $p $({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null)"
  done
done

# ---------------------------------------------------------------- the figures

# Each node's files per second on a shard it ran whole (not the killed one),
# against the same shard on this machine alone, with the same -j, with the
# cluster idle, the better of two rounds; each run starts its own host, as
# each task does.
shard_files() { grep -c '' "$(shard_file "$scratch/shards" "$1")"; }
one_machine() { # shard round; prints the driver's seconds
  local run=$scratch/r$1-$2 out=$scratch/single-$1-$2 t0 t1 pids
  mkdir -m 700 "$run" "$run/tmp" "$run/state"
  t0=$(now)
  XDG_RUNTIME_DIR=$run TMPDIR=$run/tmp XDG_STATE_HOME=$run/state "$NVDRIVER" "$scratch/single$2" \
    -fl "$(shard_file "$scratch/shards" "$1")" -j "$node_cores" -r "$out.jsonl" \
    -uf "$scratch/user.pw" -of "$scratch/owner.pw" -np -nc 2>"$out.log" ||
    fail "one-machine run of shard $1: $(tail -3 "$out.log")"
  t1=$(now)
  grep -q '"status":0' "$out.jsonl" || fail "one-machine run of shard $1 did not end with status 0"
  mapfile -t pids < <(hosts_of "$run")
  end_pids "${pids[@]}"
  rm -rf -- "$run"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# Of each task's last line: "node shard task restarts driver set-up host-end
# clean-up started ended", in seconds.
task_times() {
  awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         printf "%s %s %s %s %.3f %.3f %.3f %.3f %s %s\n", v["node"], $1, v["task"], v["restarts"],
           v["driver_ended"] - v["driver_started"], v["driver_started"] - v["started"],
           v["host_ended"] - v["driver_ended"], v["ended"] - v["host_ended"], v["started"], v["ended"] }' "$@"
}
task_times "$scratch/tasks" | sort -k1,1 -k9,9n >"$scratch/times"

printf '\nthis machine: %s cores, load average %s at the figures\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %-10s %6s %10s %9s %12s %9s %7s\n' node shard files "cluster s" "files/s" "one machine" "files/s" ratio
while read -r node name task restarts driver_s _; do
  [[ $restarts == 0 && $task != "$victim_task" ]] || continue
  first=$(one_machine "$task" 1) second=$(one_machine "$task" 2)
  echo "$node $name $(shard_files "$task") $driver_s $(awk -v a="$first" -v b="$second" 'BEGIN { print (a < b ? a : b) }')"
done <"$scratch/times" | awk '
  { printf "%-5s %-10s %6d %10.2f %9.0f %12.2f %9.0f %7.2f\n", $1, $2, $3, $4, $3 / $4, $5, $3 / $5, $5 / $4
    n += $3; c += $4; s += $5 }
  END { printf "%-16s %6d %10.2f %9.0f %12.2f %9.0f %7.2f\n", "all of them", n, c, n / c, s, n / s, s / c }'
# The nodes together: the whole shards' files over the time from the first
# of their tasks' start to the last one's end.
together=0
while read -r _ _ task restarts _; do
  [[ $restarts == 0 && $task != "$victim_task" ]] && together=$((together + $(shard_files "$task")))
done <"$scratch/times"
awk -v victim="$victim_task" -v n="$together" '
  $4 == 0 && $3 != victim { if (first == "" || $9 < first) first = $9; if ($10 > last) last = $10 }
  END { printf "the nodes together: %d files in %.2f s, %.0f files/s\n", n, last - first, n / (last - first) }' "$scratch/times"

# The overhead of a task, inside it (its set-up before the driver, the end of
# its host, its clean-up) and in Slurm (from the submission to the first
# task's start; from a task's end to the start of the next on its node).
first_start=$(sort -k9,9n "$scratch/times" | awk 'NR == 1 { print $9 }')
awk -v submitted="$submitted" -v first="$first_start" '
  $4 == 0 { setup += $6; host += $7; clean += $8; n++
            if ($1 == node) { gap += $9 - end; gaps++ }
            node = $1; end = $10 }
  END { printf "\nper task (mean of %d): %.3f s set-up, %.3f s for its host to end, %.3f s clean-up;", n, setup / n, host / n, clean / n
        printf " Slurm: %.2f s from the submission to the first start, %.2f s from a task'"'"'s end to the next start on its node\n",
          first - submitted, gaps ? gap / gaps : 0 }' "$scratch/times"

# From the node's death: Slurm sets it down (its log), the task starts again,
# the shard is done.
down_at=$(sed -n "s/^\[\([^]]*\)\] error: Nodes $victim_node not responding, setting DOWN.*/\1/p" "$scratch/log/slurmctld.log" | head -n 1)
down_s=$([[ -n $down_at ]] && date -d "$down_at" +%s.%N || echo "$killed")
read -r _ _ _ _ _ _ _ _ again_start again_end < <(awk -v t="$victim_task" '$3 == t' "$scratch/times" | tail -n 1)
awk -v node="$victim_node" -v lines="$victim_lines" -v n="$(shard_files "$victim_task")" -v task="$victim_task" \
  -v k="$killed" -v d="$down_s" -v s="$again_start" -v e="$again_end" -v how="$([[ ${#jobs_run[@]} -gt 1 ]] && echo "submitted again" || echo "requeued by Slurm")" \
  'BEGIN { printf "node %s killed with %d of %d results of shard %d written; set down %.1f s later, the task %s started again at %.1f s, shard done at %.1f s\n",
             node, lines, n, task, d - k, how, s - k, e - k }'

# ---------------------------------------------------------------- the teardown

namespaces=("${namespaces_made[@]}") daemons=("${daemon_pids[@]}")
teardown
for ns in "${namespaces[@]}"; do [[ ! -e /run/netns/$ns ]] || fail "namespace $ns left"; done
alive "${daemons[@]}" && fail "a daemon is left: ${daemons[*]}"
[[ ! -e $scratch ]] || fail "scratch folder $scratch left"
say "passed"
