#!/usr/bin/env bash
# scan-vs-du.sh [FILES] [RUNS]
# Measuring a temporary home of about FILES files (default 300000), with a
# warm cache and, as root, a cold one: `kuzo-cleaner-engine scan --max` and
# tree_size alone (kuzo-bench size over the locations) against `du -sbl` over
# the same locations.
# du -l measures nested locations again, as the scan does; it counts a file
# with several names under each, where the scan counts it once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need hyperfine du
need_bench

files=${1:-300000}
runs=${2:-10}
new_workdir
home=$work/home
stubs=$work/stub-bin
make_stub_path "$stubs"
echo "building a home of $files files in $home ..."
make_home "$home" "$files"

mapfile -t locations < <(home_locations "$home")
echo "tree_size total: $("$kuzo_bench" size "${locations[@]}")"
echo "du -sbl total:   $(du -sbl "${locations[@]}" | awk '{s += $1} END {print s}') (also counts folders and links)"

commands=()
if engine_scan_works "$home" "$stubs"; then
  commands+=(-n "scan --max" "$(quote_all env HOME="$home" PATH="$stubs" "$engine" scan --max)")
else
  echo "note: $engine scan --max does not work yet; measuring tree_size only" >&2
fi
commands+=(-n "tree_size" "$(quote_all "$kuzo_bench" size "${locations[@]}")")
commands+=(-n "du -sbl" "$(quote_all du -sbl "${locations[@]}")")

echo "== warm cache =="
hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$work/result.md" "${commands[@]}"
sed -e "s|$work|\$TMP|g" "$work/result.md"

# Each command's runs follow one another here; cold-scan.sh alternates them.
if can_drop_caches; then
  echo "== cold cache: the page cache is emptied before every run =="
  hyperfine -N --runs "$runs" --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" \
    --export-markdown "$work/cold.md" "${commands[@]}"
  sed -e "s|$work|\$TMP|g" "$work/cold.md"
else
  echo "== cold cache: skipped (emptying the page cache needs root: /proc/sys/vm/drop_caches) =="
fi
