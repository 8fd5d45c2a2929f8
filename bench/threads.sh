#!/usr/bin/env bash
# threads.sh [FILES] [RUNS] [CLEAN_FILES]
# Everything the thread pool is meant to improve, in one run:
#   1. `scan --max` of a temporary home of FILES files (default 300000, on
#      $KUZO_BENCH_TMP, warm cache; cold-scan.sh covers the cold one) with the
#      default number of walkers, with
#      KUZO_THREADS=1, 2 and 4, and `du -sbl` over the same locations;
#   2. `clean --yes` against `rm -rf` on tmpfs (/dev/shm): a home whose Trash
#      holds CLEAN_FILES files (default 100000) in four entries, a fresh copy
#      for every run, with the default threads and with KUZO_THREADS=1;
#   1b. scan of a home whose Trash holds one entry of FILES/3 files, which
#      only sharing the work below a candidate can spread over threads;
#   3. peak resident memory of scan at 30000 and FILES files.
# The machine's core count and load are printed with the results.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need hyperfine du cp rm sync nproc
need_bench
[ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

files=${1:-300000}
runs=${2:-10}
clean_files=${3:-100000}
new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"
shm=$(mktemp -d /dev/shm/kuzo-bench.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT

echo "cores online: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== 1. scan --max against du -sbl ($files files, $bench_tmp) =="
home=$work/home
make_home "$home" "$files"
mapfile -t locations < <(home_locations "$home")
scan() { quote_all env "$@" HOME="$home" PATH="$stubs" "$engine" scan --max; }
hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$work/scan.md" \
  -n "scan --max (default walkers)" "$(scan)" \
  -n "scan --max, KUZO_THREADS=1" "$(scan KUZO_THREADS=1)" \
  -n "scan --max, KUZO_THREADS=2" "$(scan KUZO_THREADS=2)" \
  -n "scan --max, KUZO_THREADS=4" "$(scan KUZO_THREADS=4)" \
  -n "du -sbl (21 locations)" "$(quote_all du -sbl "${locations[@]}")"
sed -e "s|$work|\$TMP|g" "$work/scan.md"

echo "== 1b. one large folder: a home whose Trash holds a single entry of $((files / 3)) files =="
one_home=$work/one-home
mkdir -p "$one_home/.Trash"
"$kuzo_bench" make-tree "$one_home/.Trash/everything" $((files / 3)) --seed 9 --age-days 30 >/dev/null
one_scan() { quote_all env "$@" HOME="$one_home" PATH="$stubs" "$engine" scan; }
hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$work/one.md" \
  -n "scan (default threads)" "$(one_scan)" -n "scan, KUZO_THREADS=1" "$(one_scan KUZO_THREADS=1)"
sed -e "s|$work|\$TMP|g" "$work/one.md"
rm -rf "$one_home"

echo "== 2. clean --yes against rm -rf ($clean_files files, tmpfs) =="
source_home=$shm/source-home
clean_home=$shm/home
mkdir -p "$source_home/.Trash"
for part in 1 2 3 4; do
  "$kuzo_bench" make-tree "$source_home/.Trash/tree-$part" $((clean_files / 4)) --seed "$part" --age-days 30 >/dev/null
done
prepare=$(quote_all sh -c "rm -rf \"\$0\" && cp -a \"\$1\" \"\$0\" && sync" "$clean_home" "$source_home")
clean() { quote_all env "$@" HOME="$clean_home" PATH="$stubs" "$engine" clean --yes; }
hyperfine -N --runs "$runs" --prepare "$prepare" --export-markdown "$work/clean.md" \
  -n "clean --yes (default threads)" "$(clean)" \
  -n "clean --yes, KUZO_THREADS=1" "$(clean KUZO_THREADS=1)" \
  -n "rm -rf of the four entries" \
  "$(quote_all rm -rf "$clean_home/.Trash/tree-1" "$clean_home/.Trash/tree-2" "$clean_home/.Trash/tree-3" "$clean_home/.Trash/tree-4")"
sed -e "s|$shm|\$SHM|g" "$work/clean.md"

echo "== 3. peak memory (KiB) =="
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/peak"
}
printf '| files | scan --max (default threads) | scan --max, KUZO_THREADS=1 | du -sbl |\n|---:|---:|---:|---:|\n'
small_home=$work/home-30000
make_home "$small_home" 30000
for h in "$small_home" "$home"; do
  mapfile -t locations < <(home_locations "$h")
  n=$([ "$h" = "$home" ] && echo "$files" || echo 30000)
  printf '| %s | %s | %s | %s |\n' "$n" \
    "$(peak_kib env HOME="$h" PATH="$stubs" "$engine" scan --max)" \
    "$(peak_kib env KUZO_THREADS=1 HOME="$h" PATH="$stubs" "$engine" scan --max)" \
    "$(peak_kib du -sbl "${locations[@]}")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
