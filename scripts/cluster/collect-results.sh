#!/usr/bin/env bash
# Sums the result files of a job array against its shards:
#
#   collect-results.sh SHARDS RESULTS PathName
#
# For each shard-<i> in SHARDS it reads RESULTS/shard-<i>.jsonl (all the runs
# of that shard, appended one after the other) and takes the last result of
# each listed file, a relative path taken under PathName as nvdriver takes it
# (give the PathName the tasks were given); a file that one run secured and a
# later run found secured counts as secured. It prints one line a shard and
# the sums, then every file that is missing (no result), failed, skipped or
# refused, and last the shards to run again: those with a file missing,
# failed or skipped, or whose last run did not end with status 0. Refused
# files are listed but are no reason to run again: the host would not or
# could not change them (their own security forbids it, or they cannot be
# opened), and a new run would refuse them again.
#
# Status 0 when no shard has to run again, 1 when some have, 2 on bad usage.
set -euo pipefail

if [[ $# -ne 3 || ! -d $1 ]]; then
  echo "usage: $0 SHARDS RESULTS PathName" >&2
  exit 2
fi
shards=$1 results=$2 folder=$3

# One shard: prints "shard <name> <files> <secured> <already> <refused>
# <failed> <skipped> <missing> <runs> <last status> <again>", then one line
# "<kind> <path as JSON> [<error>]" for each file to list. A line cut short
# by a run that was killed while it wrote it is passed over.
read -r -d '' program <<'JQ' || true
($list | if index("\u0000") then split("\u0000") else split("\n") | map(sub("\r$"; "")) end
   | map(select(. != "")
         | if startswith("/") then . elif ($folder | endswith("/")) then $folder + . else $folder + "/" + . end))
  as $files
| ($results | split("\n") | map(fromjson? // empty)) as $lines
| ($lines | map(select(type == "object" and has("run")) | .run)) as $runs
| (reduce ($lines[] | select(type == "object" and has("path"))) as $r ({};
    .[$r.path] as $seen
    | .[$r.path] = ($r
        | if .result == "already-secured" and ($seen.result? == "secured") then .result = "secured" else . end)))
  as $last
| ($files | map({path: ., result: ($last[.].result // "missing"), error: ($last[.].error // "")})) as $each
| def count($kind): [$each[] | select(.result == $kind)] | length;
  ($runs | last) as $final
| ((count("missing") + count("failed") + count("skipped")) > 0
    or $final == null or $final.status != 0 or ($final.interrupted // false)) as $again
| "shard \($name) \($files | length) \(count("secured")) \(count("already-secured")) \(count("refused"))"
  + " \(count("failed")) \(count("skipped")) \(count("missing")) \($runs | length)"
  + " \($final.status // "none") \(if $again then 1 else 0 end)",
  ($each[] | select(.result | IN("missing", "failed", "skipped", "refused"))
   | "\(.result) \(.path | tojson)\(if .error != "" then " \(.error)" else "" end)")
JQ

summary=() listed=() again=()
declare -A total=()
kinds=(files secured already-secured refused failed skipped missing)
found=0
for list in "$shards"/shard-[0-9][0-9][0-9]; do
  [[ -e $list ]] || continue
  found=1
  name=${list##*/}
  result=$results/$name.jsonl
  [[ -r $result ]] || result=/dev/null
  while IFS= read -r line; do
    if [[ $line == "shard "* ]]; then
      read -r _ shard n secured already refused failed skipped missing runs status redo <<<"$line"
      summary+=("$shard: $n files, $secured secured, $already already secured, $refused refused, $failed failed, $skipped skipped, $missing missing; $runs runs, last status $status")
      values=("$n" "$secured" "$already" "$refused" "$failed" "$skipped" "$missing")
      for i in "${!kinds[@]}"; do total[${kinds[$i]}]=$((${total[${kinds[$i]}]:-0} + values[i])); done
      [[ $redo == 1 ]] && again+=("$((10#${shard#shard-}))")
    else
      listed+=("$line")
    fi
  done < <(jq -n -r --arg name "$name" --arg folder "$folder" --rawfile list "$list" --rawfile results "$result" "$program")
done
if [[ $found == 0 ]]; then
  echo "$0: no shard-NNN in $shards" >&2
  exit 2
fi

printf '%s\n' "${summary[@]}"
echo "all: ${total[files]} files, ${total[secured]} secured, ${total[already-secured]} already secured," \
  "${total[refused]} refused, ${total[failed]} failed, ${total[skipped]} skipped, ${total[missing]} missing"
[[ ${#listed[@]} -eq 0 ]] || printf '%s\n' "${listed[@]}"
if [[ ${#again[@]} -eq 0 ]]; then
  echo "run again: none"
  exit 0
fi
echo "run again: $(IFS=,; echo "${again[*]}")"
echo "  sbatch --array=$(IFS=,; echo "${again[*]}") secure-shards.sbatch $shards $results $folder [options...]"
exit 1
