#!/usr/bin/env bash
# clean-two-engines.sh OLD_ENGINE NEW_ENGINE [FILES] [ROUNDS] [ITEMS]
# `clean --yes` of two engine builds on the same temporary home, alternated within each round
# (the order swaps every round, so outside load falls on both), each run on a fresh copy made
# with `cp -a`. The Trash holds the tree in ITEMS entries (default 4, as remove-vs-rm.sh
# --engine). Prints each build's median and the median of the per-round ratios NEW / OLD.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cp rm sync awk date
need_bench

old=${1:?OLD_ENGINE}
new=${2:?NEW_ENGINE}
files=${3:-60000}
rounds=${4:-11}
items=${5:-4}
new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"
source_home=$work/source-home
home=$work/home
mkdir -p "$source_home/.Trash"
for part in $(seq 1 "$items"); do
  "$kuzo_bench" make-tree "$source_home/.Trash/tree-$part" $((files / items)) --seed "$part" --age-days 30 >/dev/null
done

# Seconds one clean of a fresh copy takes.
time_clean() {
  rm -rf "$home" && cp -a "$source_home" "$home" && sync
  local start end
  start=$(date +%s.%N)
  env HOME="$home" PATH="$stubs" "$1" clean --yes >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/times"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    o=$(time_clean "$old"); n=$(time_clean "$new")
  else
    n=$(time_clean "$new"); o=$(time_clean "$old")
  fi
  echo "$o $n" >>"$work/times"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "old median [s]: $(cut -d' ' -f1 "$work/times" | median)"
echo "new median [s]: $(cut -d' ' -f2 "$work/times" | median)"
echo "median ratio new/old: $(awk '{ printf "%.4f\n", $2 / $1 }' "$work/times" | median)"
