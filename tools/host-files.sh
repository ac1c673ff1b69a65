#!/usr/bin/env bash
# Runs the host with the files and command lines a user gives it and checks that none of them
# loses the settings file or keeps the host running: a folder as the script, the host's own log
# as the script and as the settings file, a settings file that does not read, and a command-line
# value that tries to add a statement. Exits 0 when every check passes.
# Usage: tools/host-files.sh [path/to/drovane]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drovane=$(realpath "${1:-$root/build/bin/drovane}")
[ -x "$drovane" ] || { echo "host-files: $drovane is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "host-files: $1" >&2
  [ -f out.txt ] && cat out.txt >&2
  exit 1
}
# Runs the host (at most 60 s) with its output in out.txt; sets status.
run() {
  timeout 60 "$drovane" "$@" >out.txt 2>&1
  status=$?
  [ "$status" != 124 ] || fail "the host did not end: drovane $*"
}
expect_out() { grep -qF -- "$1" out.txt || fail "the output lacks: $1"; }

echo "== a folder as the script is an error with a non-zero exit"
mkdir folder
run --script folder
[ "$status" != 0 ] || fail "--script of a folder ended with status 0"
expect_out 'Cannot run script "folder": it is a folder'

echo "== the host's own log as the script: what it held when opened runs, then the host ends"
run --script Temp/drovane.log
# The log's lines are no console lines: they fail, and a failed line makes the status 1.
[ "$status" = 1 ] || fail "--script of the log ended with status $status, not 1"

echo "== the host's own log as the settings file is refused and left as the log"
run --settings Temp/drovane.log
[ "$status" != 0 ] || fail "--settings of the log ended with status 0"
expect_out 'The settings file "Temp/drovane.log" is the host'"'"'s log'
grep -q '^\[Core\]$' Temp/drovane.log && fail "the log was written as a settings file"

echo "== a settings file that does not read is kept; the settings go beside it"
printf 'prf_tmRefreshInterval = 0.5;\n[Core]\nfil_iReportStats = 0;\n' >bad.ini
cp bad.ini bad.ini.orig
run --settings bad.ini --script - <<<'prf_tmRefreshInterval = 0.25'
[ "$status" = 0 ] || fail "the run with an unreadable settings file ended with status $status"
expect_out 'bad.ini(1) : error : Expected '"'"'['"'"
expect_out '"bad.ini" could not be read at start and is left as it was; the settings are saved to "bad.ini.new" instead.'
cmp -s bad.ini bad.ini.orig || fail "the unreadable settings file was changed"
grep -q '^prf_tmRefreshInterval = 0.25;$' bad.ini.new || fail "bad.ini.new lacks the setting"

echo "== a command-line value is one value: a second statement in it is refused"
run +fil_iReportStats '1; fil_iWriteCacheSize = 7' --script - <<<'fil_iWriteCacheSize'
expect_out 'The command line'"'"'s value "1; fil_iWriteCacheSize = 7" for fil_iReportStats is not one value of its type'
expect_out ' 65536 '

echo "== two hosts saving one settings file at once leave one whole version"
printf '[Later]\n' >two.ini
for i in $(seq 1 3000); do echo "later_iValue$i = $i;"; done >>two.ini
for round in 1 2 3; do
  "$drovane" --settings two.ini +prf_tmRefreshInterval 0.25 >/dev/null 2>&1 &
  first=$!
  "$drovane" --settings two.ini +prf_tmRefreshInterval 0.5 >/dev/null 2>&1 &
  second=$!
  wait "$first" || fail "the first host failed"
  wait "$second" || fail "the second host failed"
  [ "$(grep -c '^prf_tmRefreshInterval = ' two.ini)" = 1 ] || fail "round $round: two.ini is not one version"
  [ "$(grep -c '^later_iValue' two.ini)" = 3000 ] || fail "round $round: two.ini lost lines of its kept section"
  ls | grep -q '\.tmp$' && fail "round $round: a temporary file stayed"
done
echo "host-files: all checks passed."
