#!/usr/bin/env bash
# Cuts one list of files into N shards, one for each task of a job array:
#
#   split-list.sh [-0] LIST N SHARDS
#
# LIST holds one path a line (-0: NUL-separated, as `find -print0` writes it;
# "-" reads standard input). SHARDS must not exist yet; it gets shard-000 to
# shard-<N-1>, in the form of the list. The files are dealt out in turn, so
# that the shards differ by one file at most and a folder of large files is
# spread over all of them. Make the list once and keep it: the shards, the
# result files and the collect step all stand on it.
set -euo pipefail

separator=$'\n' counted='\n'
if [[ ${1:-} == -0 ]]; then
  separator='\0' counted='\0'
  shift
fi
if [[ $# -ne 3 || ! $2 =~ ^[1-9][0-9]*$ || $2 -gt 1000 ]]; then
  echo "usage: $0 [-0] LIST N SHARDS   (N from 1 to 1000)" >&2
  exit 2
fi
list=$1 count=$2 shards=$3

if [[ -e $shards ]]; then
  echo "$0: $shards exists already; the shards of a list are cut once" >&2
  exit 1
fi
if [[ $list == - ]]; then
  list=/dev/stdin
elif [[ ! -r $list ]]; then
  echo "$0: cannot read the list $list" >&2
  exit 1
fi

mkdir -p -- "$shards"
# split -n r/N writes every shard, empty ones too, so that task i always finds shard-<i>.
split -n "r/$count" -t "$separator" -d -a 3 -- "$list" "$shards/shard-"
echo "$shards: $count shards of $(cat -- "$shards"/shard-* | tr -cd "$counted" | wc -c) files"
