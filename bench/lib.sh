# Shared by the benchmark scripts; sourced, not run.
# Every tree lives in a fresh folder under /tmp that is removed on exit; the
# real home folder is never measured or cleaned.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)
build_dir=${KUZO_BUILD:-$repo_dir/build-bench}
engine=${KUZO_ENGINE:-$build_dir/bin/kuzo-cleaner-engine}
kuzo_bench=${KUZO_BENCH:-$build_dir/bin/kuzo-bench}
# Where trees are built: /tmp, or a tmpfs such as /dev/shm to keep the disk's
# own costs (journal commits, discards) out of removal timings.
bench_tmp=${KUZO_BENCH_TMP:-/tmp}
case "$bench_tmp" in
  /tmp | /tmp/* | /dev/shm | /dev/shm/*) ;;
  *) echo "KUZO_BENCH_TMP must be under /tmp or /dev/shm" >&2; exit 1 ;;
esac

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
}

need_bench() {
  [ -x "$kuzo_bench" ] || {
    echo "missing $kuzo_bench: cmake -S $repo_dir -B $build_dir -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build_dir --target kuzo-bench kuzo-cleaner-engine" >&2
    exit 1
  }
}

# Sets $work to a new folder under $bench_tmp, removed when the script ends.
new_workdir() {
  work=$(mktemp -d "$bench_tmp/kuzo-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# True when this process may empty the kernel's page cache (root on Linux).
can_drop_caches() {
  [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]
}

# Writes dirty pages out, then empties the page, dentry and inode caches, so
# the next walk reads everything from the disk. Affects the whole machine.
drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# A folder of stand-in `which`, `brew`, `docker` and `xcrun` that all fail,
# so that no real outside tool is probed or run.
make_stub_path() {
  mkdir -p "$1"
  for tool in which brew docker xcrun; do
    printf '#!/bin/sh\nexit 1\n' >"$1/$tool"
    chmod +x "$1/$tool"
  done
}

# Catalogue locations (relative to the home folder) in catalogue order, each
# with its share of the files in per cent, plus the device-backup folder.
home_layout=(
  ".Trash:8"
  "Library/Caches:30"
  "Library/Logs:4"
  "Library/Logs/DiagnosticReports:1"
  "Library/Application Support/Caches:3"
  "Library/Application Support/coreMLCache:1"
  "Library/Developer/Xcode/DerivedData:15"
  "Library/Developer/Xcode/SourcePackages:4"
  ".cargo/registry/cache:3"
  ".cargo/registry/src:8"
  ".cargo/git/checkouts:2"
  ".npm/_cacache:8"
  ".npm/_npx:1"
  "Library/Caches/pip:2"
  "Library/Caches/uv:1"
  ".cache/uv:2"
  "Library/Caches/Yarn:2"
  "Library/Caches/pnpm:2"
  "Library/Caches/CocoaPods:1"
  ".gradle/caches:2"
  "Library/Application Support/MobileSync/Backup:1"
)

# make_home HOME FILES [SEED]: a home folder with about FILES files spread
# over the locations, every entry modified 30 days ago.
make_home() {
  local home=$1 files=$2 seed=${3:-1} entry rel share
  case "$home" in /tmp/* | /dev/shm/*) ;; *) echo "refusing to build a home outside /tmp: $home" >&2; exit 1 ;; esac
  for entry in "${home_layout[@]}"; do
    rel=${entry%:*}
    share=${entry##*:}
    mkdir -p "$(dirname "$home/$rel")"
    "$kuzo_bench" make-tree "$home/$rel" $((files * share / 100)) --seed $((seed++)) --age-days 30 >/dev/null
  done
}

# Prints the location paths of a home, one per line.
home_locations() {
  local entry
  for entry in "${home_layout[@]}"; do printf '%s\n' "$1/${entry%:*}"; done
}

# Words for a hyperfine command line: each argument quoted.
quote_all() {
  local out="" arg
  for arg in "$@"; do out+=" $(printf '%q' "$arg")"; done
  printf '%s' "${out# }"
}

# True when the engine's scan works on the given temporary home.
engine_scan_works() {
  [ -x "$engine" ] && env HOME="$1" PATH="$2" "$engine" scan --max >/dev/null 2>&1
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds "$@" takes on a fresh copy (`cp -a`, then sync) of $source_home at $home, with HOME
# there and PATH=$stubs; its output is dropped.
time_on_fresh_copy() {
  rm -rf "$home" && cp -a "$source_home" "$home" && sync
  local start end
  start=$(date +%s.%N)
  env HOME="$home" PATH="$stubs" "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

# alternate_rounds ROUNDS NAME_A NAME_B CMD_A CMD_B: ROUNDS rounds of the shell commands CMD_A
# and CMD_B (each prints seconds), in an order that swaps every round so that outside load falls
# on both; prints the load before and after, each one's median and the median per-round ratio B / A.
alternate_rounds() {
  local rounds=$1 name_a=$2 name_b=$3 cmd_a=$4 cmd_b=$5 a b round
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  : >"$work/times"
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
      a=$($cmd_a); b=$($cmd_b)
    else
      b=$($cmd_b); a=$($cmd_a)
    fi
    echo "$a $b" >>"$work/times"
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "$name_a median [s]: $(cut -d' ' -f1 "$work/times" | median)"
  echo "$name_b median [s]: $(cut -d' ' -f2 "$work/times" | median)"
  echo "median ratio $name_b/$name_a: $(awk '{ printf "%.4f\n", $2 / $1 }' "$work/times" | median)"
}
