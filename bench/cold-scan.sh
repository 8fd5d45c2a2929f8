#!/usr/bin/env bash
# cold-scan.sh [FILES] [RUNS] [THREADS...]
# `scan --max` of a temporary home of FILES files (default 300000, on
# $KUZO_BENCH_TMP) against `du -sbl` over the same locations, with the page
# cache emptied before every run (cold) and then without (warm). The scan runs
# with the default number of walkers and with KUZO_THREADS set to each of
# THREADS (default 1 2 4 8 16 32).
# The commands alternate within each round, in an order that rotates from round
# to round, so that load from other work on the machine falls on all of them.
# Emptying the cache needs root; otherwise the cold case is skipped (said so).
# Prints per command the median, minimum and maximum wall time, and the median
# of its per-round ratio to du -sbl, with the load average before and after.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need du sort awk
need_bench
[ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }

files=${1:-300000}
runs=${2:-10}
shift $(($# >= 2 ? 2 : $#))
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 8 16 32)

new_workdir
home=$work/home
stubs=$work/stub-bin
make_stub_path "$stubs"
echo "building a home of $files files in $home ..."
make_home "$home" "$files"
mapfile -t locations < <(home_locations "$home")

names=("du -sbl" "scan --max (default)")
for t in "${threads[@]}"; do names+=("scan --max, KUZO_THREADS=$t"); done

# run INDEX: runs command INDEX once, output discarded.
run() {
  case $1 in
    0) du -sbl "${locations[@]}" >/dev/null ;;
    1) env HOME="$home" PATH="$stubs" "$engine" scan --max >/dev/null ;;
    *) env KUZO_THREADS="${threads[$1 - 2]}" HOME="$home" PATH="$stubs" "$engine" scan --max >/dev/null ;;
  esac
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# measure CASE: RUNS rounds; writes "round index seconds" lines to $work/CASE.
measure() {
  local case=$1 n=${#names[@]} round k i start
  : >"$work/$case"
  echo "== $case cache: $runs rounds, cores online: $(nproc), load before: $(load) =="
  if [ "$case" = warm ]; then for ((i = 0; i < n; i++)); do run "$i"; done; fi
  for ((round = 0; round < runs; round++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((k + round) % n))
      [ "$case" = cold ] && drop_caches
      start=$EPOCHREALTIME
      run "$i"
      echo "$round $i $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f", b - a}')" >>"$work/$case"
    done
  done
  echo "load after: $(load)"
  printf '| Command | median [s] | min [s] | max [s] | median ratio to du -sbl (range) |\n|:---|---:|---:|---:|---:|\n'
  for ((i = 0; i < n; i++)); do
    awk -v i="$i" -v name="${names[$i]}" '
      { t[$1, $2] = $3; if ($1 + 1 > rounds) rounds = $1 + 1 }
      function median(a, m,   s, j, x) {
        # insertion sort of a[1..m]
        for (s = 2; s <= m; s++) { x = a[s]; for (j = s - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
      }
      END {
        for (r = 0; r < rounds; r++) { s[r + 1] = t[r, i]; q[r + 1] = t[r, i] / t[r, 0] }
        ms = median(s, rounds); mq = median(q, rounds)
        printf "| %s | %.3f | %.3f | %.3f | %.2f (%.2f–%.2f) |\n", name, ms, s[1], s[rounds], mq, q[1], q[rounds]
      }' "$work/$case"
  done
}

if can_drop_caches; then
  measure cold
else
  echo "== cold cache: skipped (emptying the page cache needs root: /proc/sys/vm/drop_caches) =="
fi
measure warm
