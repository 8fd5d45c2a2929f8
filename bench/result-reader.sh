#!/usr/bin/env bash
# Latest-result reader limits, current reader against an earlier one (default: commit 85fe85f).
#   bench/result-reader.sh [OLD_COMMIT] [CATEGORIES]
# Builds both readers with g++ -O2 into a temporary folder, then on a temporary HOME:
#  - parse time of a file with CATEGORIES categories (default 131072), best of 3;
#  - a FIFO as latest-result.json (each probe is ended after 5 s);
#  - latest-result.json linked to /dev/zero (memory capped at 2 GiB with ulimit -v, ended after 60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
old_commit=${1:-85fe85f}
count=${2:-131072}
work=$(mktemp -d /tmp/kuzo-reader-XXXXXX)
trap 'rm -rf "$work"' EXIT

build_probe() {  # NAME LATEST_RESULT_CPP
  g++ -std=c++23 -O2 -DNDEBUG -Isrc bench/result_reader_probe.cpp "$2" src/history/history_db.cpp \
    src/history/paths.cpp src/common/*.cpp -lSQLiteCpp -lsqlite3 -lfmt -o "$work/$1"
}
git show "$old_commit:src/history/latest_result.cpp" > "$work/old_latest_result.cpp"
build_probe old "$work/old_latest_result.cpp" &
build_probe new src/history/latest_result.cpp
wait

python3 - "$work/big.json" "$count" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
cats = ",".join('{"bytes":%d,"category":"c%d","errors":0,"files":1}' % (i, i) for i in range(n))
head = ('{"categories":[%s],"dirs_deleted":0,"discovered_bytes":3,"disk_total":5,"duration_ms":1,"errors":0,'
        '"files_deleted":1,"finished_at":2,"free_after":1,"free_before":1,"id":1,"reclaimed_bytes":1,"skipped":0,'
        '"started_at":1,"status":"completed"}') % cats
open(path, "w").write(head)
PY
echo "file with $count categories: $(stat -c %s "$work/big.json") bytes"

for probe in old new; do
  best=""
  for _ in 1 2 3; do
    ms=$(timeout 600 "$work/$probe" parse "$work/big.json" | grep -o '[0-9.]* ms$' | cut -d' ' -f1)
    if [ -z "$best" ] || awk "BEGIN{exit !($ms < $best)}"; then best=$ms; fi
  done
  echo "$probe reader: $count categories parsed in $best ms (best of 3)"
done

export HOME="$work/home"
data="$HOME/Library/Application Support/Kuzo-Cleaner"
mkdir -p "$data"
for case in fifo devzero; do
  rm -f "$data/latest-result.json"
  if [ $case = fifo ]; then mkfifo "$data/latest-result.json"; else ln -s /dev/zero "$data/latest-result.json"; fi
  guard=5
  if [ $case = devzero ]; then guard=60; fi
  for probe in old new; do
    start=$(date +%s.%N)
    set +e
    out=$( (ulimit -v 2097152; timeout $guard "$work/$probe" read) 2>&1)
    rc=$?
    set -e
    secs=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
    case $rc in
      0) what="returned: $out" ;;
      124) what="still blocked, ended by the $guard s guard" ;;
      *) what="died with status $rc ($(echo "$out" | tail -n 1 | cut -c1-80))" ;;
    esac
    echo "$case as latest-result.json, $probe reader: $what after $secs s"
  done
done
