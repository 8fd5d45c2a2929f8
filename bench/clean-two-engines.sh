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

clean_old() { time_on_fresh_copy "$old" clean --yes; }
clean_new() { time_on_fresh_copy "$new" clean --yes; }
alternate_rounds "$rounds" old new clean_old clean_new
