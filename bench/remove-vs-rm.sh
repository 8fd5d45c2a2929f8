#!/usr/bin/env bash
# remove-vs-rm.sh [FILES] [RUNS] [--engine]
# Removing a tree of about FILES files (default 100000): our removal against
# `rm -rf`, each run on a fresh copy made with `cp -a` (and synced) before it.
# By default our removal is kuzo::tree::remove through `kuzo-bench remove`.
# With --engine it is `kuzo-cleaner-engine clean --yes` on a temporary home
# whose Trash holds the tree; rm -rf then removes the same Trash entries, and
# when strace is there one more clean on one thread counts its status reads.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need hyperfine cp rm sync
need_bench

files=${1:-100000}
runs=${2:-10}
via=${3:-}
new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"

if [ "$via" = "--engine" ]; then
  [ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }
  source_home=$work/source-home
  home=$work/home
  mkdir -p "$source_home/.Trash"
  # A few large Trash entries, old enough for any age rule.
  for part in 1 2 3 4; do
    "$kuzo_bench" make-tree "$source_home/.Trash/tree-$part" $((files / 4)) --seed "$part" --age-days 30 >/dev/null
  done
  prepare=$(quote_all sh -c "rm -rf \"\$0\" && cp -a \"\$1\" \"\$0\" && sync" "$home" "$source_home")
  ours_name="clean --yes"
  ours=$(quote_all env HOME="$home" PATH="$stubs" "$engine" clean --yes)
  theirs=$(quote_all rm -rf "$home/.Trash/tree-1" "$home/.Trash/tree-2" "$home/.Trash/tree-3" "$home/.Trash/tree-4")
  # clean measures every candidate before deleting it; scan shows that share.
  extra=(-n "scan (measuring only)" "$(quote_all env HOME="$home" PATH="$stubs" "$engine" scan)")
else
  source_tree=$work/source
  tree=$work/tree
  "$kuzo_bench" make-tree "$source_tree" "$files" --seed 5 --age-days 30
  prepare=$(quote_all sh -c "rm -rf \"\$0\" && cp -a \"\$1\" \"\$0\" && sync" "$tree" "$source_tree")
  ours_name="kuzo::tree::remove"
  ours=$(quote_all "$kuzo_bench" remove "$tree")
  extra=()
  theirs=$(quote_all rm -rf "$tree")
fi

hyperfine -N --runs "$runs" --prepare "$prepare" --export-markdown "$work/result.md" \
  -n "$ours_name" "$ours" -n "rm -rf" "$theirs" "${extra[@]}"
sed -e "s|$work|\$TMP|g" "$work/result.md"

# Status reads per file of one clean on one thread (measuring reads each file once; removal
# should read none), with every status call strace counts.
if [ "$via" = "--engine" ] && command -v strace >/dev/null; then
  sh -c "$prepare"
  strace -f -c -o "$work/strace.txt" env HOME="$home" PATH="$stubs" KUZO_THREADS=1 "$engine" clean --yes >/dev/null 2>&1
  regular=$(find "$source_home/.Trash" -type f | wc -l)
  awk -v files="$regular" '
    $NF ~ /^(newfstatat|fstatat64|statx|stat|lstat|fstat|stat64|lstat64|fstat64)$/ && (NF == 5 || NF == 6) {
      calls[$NF] = $4; total += $4
    }
    END {
      line = ""
      for (c in calls) line = line sprintf("%s %d, ", c, calls[c])
      printf "status reads per file: %.3f (newfstatat alone %.3f; %s%d regular files)\n",
             total / files, calls["newfstatat"] / files, line, files
    }' "$work/strace.txt"
fi
