#!/usr/bin/env bash
# hold-vs-delete.sh [FOLDERS] [FILES_EACH] [ROUNDS]
# `clean --yes --hold 7` (every item moved into the held folder) against `clean --yes --hold 0`
# (every item deleted) on the same temporary home: a Trash of FOLDERS folders (default 400) of
# FILES_EACH files (default 100), alternated within each round on a fresh `cp -a` copy. Prints
# both medians and the median of the per-round ratios hold / delete.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cp rm sync awk date
[ -x "$engine" ] || { echo "missing $engine" >&2; exit 1; }

folders=${1:-400}
files_each=${2:-100}
rounds=${3:-11}
new_workdir
stubs=$work/stub-bin
make_stub_path "$stubs"
source_home=$work/source-home
home=$work/home
for d in $(seq 1 "$folders"); do
  mkdir -p "$source_home/.Trash/d$d"
  for f in $(seq 1 "$files_each"); do printf 'x%.0s' $(seq 1 $((f % 7 + 1))) >"$source_home/.Trash/d$d/f$f"; done
done

clean_deleting() { time_on_fresh_copy "$engine" clean --yes --hold 0; }
clean_holding() { time_on_fresh_copy "$engine" clean --yes --hold 7; }
alternate_rounds "$rounds" delete hold clean_deleting clean_holding
