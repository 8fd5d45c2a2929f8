#!/usr/bin/env bash
# peak-memory.sh [SMALL] [LARGE]
# Peak resident memory of measuring and removing homes of SMALL and LARGE
# files (default 30000 and 300000): it must not grow with the file count.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need du cp
need_bench
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"

# Prints the peak resident set of a command in KiB.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/peak"
}

printf '| files | scan --max | tree_size (kuzo-bench size) | remove (kuzo-bench remove) | du -sbl |\n'
printf '|---:|---:|---:|---:|---:|\n'
for files in "${1:-30000}" "${2:-300000}"; do
  home=$work/home-$files
  make_home "$home" "$files"
  mapfile -t locations < <(home_locations "$home")
  scan="n/a"
  if engine_scan_works "$home" "$stubs"; then
    scan="$(peak_kib env HOME="$home" PATH="$stubs" "$engine" scan --max) KiB"
  fi
  size=$(peak_kib "$kuzo_bench" size "${locations[@]}")
  du_peak=$(peak_kib du -sbl "${locations[@]}")
  remove=$(peak_kib "$kuzo_bench" remove "$home")
  printf '| %s | %s | %s KiB | %s KiB | %s KiB |\n' "$files" "$scan" "$size" "$remove" "$du_peak"
done
