#!/usr/bin/env bash
# many-items.sh [ITEMS] [RUNS] [--bare]
# A Trash of ITEMS (default 20000) top-level files of 100 bytes each, every one
# a candidate of its own: `clean --yes` on a temporary home against `rm -rf` of
# the same entries, each run on a fresh copy. Set KUZO_BENCH_TMP=/dev/shm to
# keep the disk out of it (the figures in README.md are on tmpfs).
# The home has the personal folders every Mac account has (Desktop, Documents,
# Library/Mail, ...), which the safety check looks at for every item; --bare
# leaves them out. On tmpfs a missing one costs a slow lookup each time, since
# tmpfs keeps no record of names it did not find.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need hyperfine cp rm sync
[ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }

items=${1:-20000}
runs=${2:-10}
bare=${3:-}
new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"

source_home=$work/source-home
home=$work/home
mkdir -p "$source_home/.Trash"
if [ "$bare" != --bare ]; then
  for folder in Desktop Documents Downloads Movies Music Pictures "Library/Mobile Documents" \
    Library/CloudStorage Library/Keychains Library/Mail Library/Messages; do
    mkdir -p "$source_home/$folder"
  done
fi
head -c 100 /dev/zero | tr '\0' x >"$work/item"
(cd "$source_home/.Trash" && for i in $(seq 1 "$items"); do cp "$work/item" "item-$i"; done)
touch -d '30 days ago' "$source_home/.Trash"/*

prepare=$(quote_all sh -c "rm -rf \"\$0\" && cp -a \"\$1\" \"\$0\" && sync" "$home" "$source_home")
hyperfine -N --runs "$runs" --prepare "$prepare" --export-markdown "$work/result.md" \
  -n "clean --yes" "$(quote_all env HOME="$home" PATH="$stubs" "$engine" clean --yes)" \
  -n "rm -rf" "$(quote_all find "$home/.Trash" -mindepth 1 -maxdepth 1 -exec rm -rf {} +)"
sed -e "s|$work|\$TMP|g" "$work/result.md"
