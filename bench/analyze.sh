#!/usr/bin/env bash
# analyze.sh [FILES] [RUNS] [SMALL]
# The goals of `analyze`, on temporary homes (on $KUZO_BENCH_TMP):
# - `analyze --no-record` of a home of FILES files (default 300000) against `scan --max` of the
#   same home, `gdu -n -p` (non-interactive, no progress) and `du -sxb`, warm cache, RUNS rounds
#   (default 10) in which the commands alternate in an order that rotates, so that load from
#   other work falls on all of them. Prints medians, ranges and the median per-round ratios.
# - peak resident memory of `analyze --no-record` at SMALL (default 30000) and FILES files;
# - `analyze --changes` (the whole program) with 20 snapshots of 5,000 rows kept (the total cap), by hyperfine;
# - the snapshot write of 5,000 rows and the --changes reads alone (BM_SnapshotWrite, BM_Changes).
# gdu is left out, with a note, when it is not installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need du awk hyperfine
need_bench
[ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

files=${1:-300000}
runs=${2:-10}
small=${3:-30000}

new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"
home=$work/home
echo "building a home of $files files in $home ..."
make_home "$home" "$files"

names=("analyze --no-record" "scan --max" "du -sxb")
have_gdu=false
if command -v gdu >/dev/null; then
  have_gdu=true
  names+=("gdu -n -p")
else
  echo "note: gdu is not installed (Debian package gdu); comparing with du -sxb only"
fi

run() {
  case $1 in
    0) env HOME="$home" PATH="$stubs" "$engine" analyze --no-record >/dev/null ;;
    1) env HOME="$home" PATH="$stubs" "$engine" scan --max >/dev/null ;;
    2) du -sxb "$home" >/dev/null ;;
    3) gdu -n -p "$home" >/dev/null ;;
  esac
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# "analyze" must count what du counts, less folders and links.
echo "analyze total: $(env HOME="$home" PATH="$stubs" "$engine" analyze --no-record --json --top 0 --depth 0 |
  sed -n 's/.*"total_bytes":\([0-9]*\).*/\1/p'), tree_size: $("$kuzo_bench" size "$home"), du -sxb: $(du -sxb "$home" | cut -f1)"

n=${#names[@]}
: >"$work/times"
echo "== warm cache: $runs rounds, cores online: $(nproc), load before: $(load) =="
for ((i = 0; i < n; i++)); do run "$i"; done
for ((round = 0; round < runs; round++)); do
  for ((k = 0; k < n; k++)); do
    i=$(((k + round) % n))
    start=$EPOCHREALTIME
    run "$i"
    echo "$round $i $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f", b - a}')" >>"$work/times"
  done
done
echo "load after: $(load)"

# summary INDEX BASE: median, min and max of INDEX, and the median of its per-round ratio to BASE.
summary() {
  awk -v i="$1" -v base="$2" -v name="${names[$1]}" -v base_name="${names[$2]}" '
    { t[$1, $2] = $3; if ($1 + 1 > rounds) rounds = $1 + 1 }
    function median(a, m,   s, j, x) {
      for (s = 2; s <= m; s++) { x = a[s]; for (j = s - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
      return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    END {
      for (r = 0; r < rounds; r++) { s[r + 1] = t[r, i]; q[r + 1] = t[r, i] / t[r, base] }
      ms = median(s, rounds); mq = median(q, rounds)
      printf "| %s | %.3f | %.3f | %.3f | %s: %.2f (%.2f–%.2f) |\n", name, ms, s[1], s[rounds], base_name, mq, q[1], q[rounds]
    }' "$work/times"
}
printf '| Command | median [s] | min [s] | max [s] | median ratio per round (range) |\n|:---|---:|---:|---:|---:|\n'
summary 0 1
$have_gdu && summary 0 3
summary 0 2
for ((i = 1; i < n; i++)); do summary "$i" 0; done

echo "== peak resident memory of analyze --no-record =="
printf '| files | analyze --no-record | scan --max |\n|---:|---:|---:|\n'
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/peak"
}
for count in "$small" "$files"; do
  tree=$home
  if [ "$count" != "$files" ]; then
    tree=$work/home-$count
    make_home "$tree" "$count"
  fi
  printf '| %s | %s KiB | %s KiB |\n' "$count" \
    "$(peak_kib env HOME="$tree" PATH="$stubs" "$engine" analyze --no-record)" \
    "$(peak_kib env HOME="$tree" PATH="$stubs" "$engine" scan --max)"
done

echo "== analyze --changes with 20 snapshots of 5,000 rows kept =="
history_home=$work/history-home
mkdir -p "$history_home"
"$kuzo_bench" snapshot-history "$history_home" /Users/bench
hyperfine -N --warmup 3 --runs 30 "$(quote_all env HOME="$history_home" "$engine" analyze /Users/bench --changes)"

echo "== snapshot write of 5,000 rows, and --changes' reads alone =="
TMPDIR=$bench_tmp "$kuzo_bench" --benchmark_filter='BM_SnapshotWrite|BM_Changes' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
