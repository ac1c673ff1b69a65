#!/usr/bin/env bash
# Plays the sample world headless with a macro program for a fixed simulated time (10 seconds
# in steps of 0.05) and prints what the host prints: the program's "MacroN: ..." lines among
# the walkers' trace, and the program's compile errors with their lines. The program is
# content/Sample.macro, or the file given (any path; source text or a ".mac"). The world plays
# in a scratch application root, so nothing is written beside the sources. Exits with the
# host's status.
# Usage: tools/macro-demo.sh [path/to/drovane] [macro file]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drovane=$(realpath "${1:-$root/build/bin/drovane}")
macro=$(realpath "${2:-$root/content/Sample.macro}") || exit 1
[ -x "$drovane" ] || { echo "macro-demo: $drovane is not built" >&2; exit 1; }
[ -f "$macro" ] || { echo "macro-demo: $macro is not a file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/content"
for file in Sample.ssc Sample.scm Sample.wld; do
  cp "$root/content/$file" "$work/content/" || exit 1
done
cp "$drovane" "$work/bin/drovane" || exit 1
# The online module the build places beside the host's folder.
online="$(dirname "$drovane")/../Bin/Online.module"
[ -f "$online" ] && { cp "$online" "$work/bin/Online.module" || exit 1; }
# The program under its own name, so that its errors name it as the user knows it.
name=$(basename "$macro")
cp "$macro" "$work/$name" || exit 1
cd "$work" && ./bin/drovane --world content/Sample.wld --macro "$name" --run 10 --step 0.05
