#!/usr/bin/env bash
# Settings reader limits, current reader against an earlier one (default: commit f793d34).
#   bench/settings-reader.sh [OLD_COMMIT]
# Builds both readers with g++ -O2 into a temporary folder, then on a temporary HOME, each probe
# ended after GUARD seconds (default 60) and limited to 2 GiB of address space:
#  - parse time and peak memory of `[{},{},…]` of 256 KiB and 1 MiB, and of 16 MiB of `[`;
#  - load() of a FIFO, and of a link to /dev/zero, as settings.json.
set -euo pipefail
cd "$(dirname "$0")/.."
old_commit=${1:-f793d34}
work=$(mktemp -d /tmp/kuzo-settings-reader-XXXXXX)
trap 'rm -rf "$work"' EXIT

build_probe() {  # NAME SOURCE_DIR
  g++ -std=c++23 -O2 -DNDEBUG -I"$2" -Isrc bench/settings_reader_probe.cpp "$2/tray/config/config.cpp" \
    "$2/tray/config/settings.cpp" src/history/paths.cpp "$2"/common/*.cpp -lfmt -o "$work/$1"
}
mkdir -p "$work/old-tree"
git archive "$old_commit" src/tray/config src/common | tar -x -C "$work/old-tree"
build_probe old "$work/old-tree/src" &
build_probe new src
wait

python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
for name, size in (("objects-256k", 256 << 10), ("objects-1m", 1 << 20)):
    n = (size - 1) // 3
    open(f"{w}/{name}.json", "w").write("[" + ",".join(["{}"] * n) + "]")
open(f"{w}/nesting-16m.json", "w").write("[" * (16 << 20))
PY

probe() {  # PROBE ARGS... ; prints the probe's line and its peak memory, or how it ended
  set +e
  out=$( (ulimit -v 2097152; /usr/bin/time -f "peak %M KB" timeout "${GUARD:-60}" "$@") 2>&1)
  rc=$?
  set -e
  case $rc in
    0) echo "$(echo "$out" | head -n 1), $(echo "$out" | grep -o 'peak [0-9]* KB')" ;;
    124) echo "still running, ended by the ${GUARD:-60} s guard" ;;
    *) echo "died with status $rc ($(echo "$out" | grep -v '^peak' | tail -n 1 | cut -c1-80))" ;;
  esac
}

for input in objects-256k objects-1m nesting-16m; do
  for p in old new; do echo "$input, $p reader: $(probe "$work/$p" parse "$work/$input.json")"; done
done

export HOME="$work/home"
data="$HOME/Library/Application Support/Kuzo-Cleaner"
mkdir -p "$data"
for case in fifo devzero; do
  rm -f "$data/settings.json"
  if [ $case = fifo ]; then mkfifo "$data/settings.json"; else ln -s /dev/zero "$data/settings.json"; fi
  for p in old new; do echo "$case as settings.json, $p reader: $(probe "$work/$p" load)"; done
done
