#!/usr/bin/env bash
# Drives the host's interactive console in a tmux terminal: runs commands, walks the history by
# prefix, completes a name and a member, and checks what the screen shows. Exits 0 when every
# check passes; skips (exit 0 with a note) when tmux is missing.
# Usage: tools/console-demo.sh [path/to/drovane]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drovane=$(realpath "${1:-$root/build/bin/drovane}")
if ! command -v tmux >/dev/null 2>&1; then
  echo "console-demo: tmux is not installed; skipped."
  exit 0
fi
[ -x "$drovane" ] || { echo "console-demo: $drovane is not built" >&2; exit 1; }

work=$(mktemp -d)
session="drovane-demo-$$"
# A tmux server of this run's own: sessions of other runs and their environment stay apart.
tmux() { command tmux -L "drovane-demo-$$" "$@"; }
cleanup() {
  tmux kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux capture-pane -p -t "$session"; }
# Waits until the screen shows the text (a fixed string).
wait_for() {
  for _ in $(seq 1 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "console-demo: the screen never showed: $1" >&2
  screen >&2
  exit 1
}
# The line the prompt shows last (tmux drops trailing blanks).
prompt_line() { screen | grep -F 'drovane>' | tail -n 1; }
expect_prompt() {
  local want
  want=$(printf 'drovane> %s' "$1" | sed 's/ *$//')
  for _ in $(seq 1 50); do
    if [ "$(prompt_line)" = "$want" ]; then return 0; fi
    sleep 0.1
  done
  echo "console-demo: expected the line 'drovane> $1', the screen shows '$(prompt_line)'" >&2
  screen >&2
  exit 1
}

cd "$work"
echo "== without a terminal: a +name value setting, then console lines from standard input"
rc=0
out=$(printf 'fil_iReportStats\nmthMinL(4, -2) * 3\nno_such_setting = 1\n' |
  "$drovane" +fil_iReportStats 2 --script - 2>&1) || rc=$?
# A line that failed makes the exit status 1.
[ "$rc" -eq 1 ] || { echo "console-demo: the script run exited with $rc, not 1" >&2; echo "$out" >&2; exit 1; }
for want in ' 2 ' ' -6 ' "Unknown identifier: 'no_such_setting'" 'Syntax error in command.'; do
  grep -qF -- "$want" <<<"$out" || { echo "console-demo: the script run lacks: $want" >&2; echo "$out" >&2; exit 1; }
done
sed -n '/^Disk/,$p' <<<"$out"

# The sanitizers' options reach the host through its command (a tmux server does not pass the
# environment of its client on); the host's exit status is kept for the end.
envs=""
for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  if [ -n "${!var:-}" ]; then envs+="$var='${!var}' "; fi
done
tmux new-session -d -s "$session" -x 160 -y 50 \
  "env $envs '$drovane' --settings demo.ini --console; echo \$? > exit-status; sleep 30"
wait_for "Console ready"
wait_for "drovane>"

echo "== a setting is assigned, a math function called, an expression printed"
tmux send-keys -t "$session" 'prf_tmRefreshInterval = 0.75' Enter
wait_for " 0.75"
tmux send-keys -t "$session" 'mthMaxL(12, 30) + 1' Enter
wait_for " 31"
tmux send-keys -t "$session" 'fil_iReportStats = 2' Enter
wait_for " 2"

echo "== the history: Up finds the last command that begins with the typed prefix"
tmux send-keys -t "$session" 'prf' Up
expect_prompt 'prf_tmRefreshInterval = 0.75'
tmux send-keys -t "$session" C-u Up Up
expect_prompt 'mthMaxL(12, 30) + 1'
tmux send-keys -t "$session" C-u

echo "== completion: Tab walks the console names that begin with the word, Shift-Tab goes back"
tmux send-keys -t "$session" 'x = prf_tmRef' Tab
expect_prompt 'x = prf_tmRefreshInterval'
tmux send-keys -t "$session" C-u 'md_bRe' Tab
expect_prompt 'md_bReportReadStats'
tmux send-keys -t "$session" C-u 'mmt_' Tab
expect_prompt 'mmt_bTrackStrings'
tmux send-keys -t "$session" Tab
expect_prompt 'mmt_strTrackString'
tmux send-keys -t "$session" BTab
expect_prompt 'mmt_bTrackStrings'
tmux send-keys -t "$session" C-u 'prf_tmRefreshInterval' Enter
wait_for " 0.75"

echo "== Ctrl-C stops an endless line with a message; the console goes on"
tmux send-keys -t "$session" '{ while (1) {} }' Enter
sleep 0.5
tmux send-keys -t "$session" C-c
wait_for "interrupted."
tmux send-keys -t "$session" 'mthMaxL(3, 77)' Enter
wait_for " 77"

screen
tmux send-keys -t "$session" C-d
wait_for "Saving cvars"
# Ctrl-D ends the console and the host with status 0; in the sanitizer build the leak check runs
# at that exit, and what it reports makes the status non-zero.
for _ in $(seq 1 100); do
  [ -s exit-status ] && break
  sleep 0.1
done
status=$(cat exit-status 2>/dev/null || echo "none")
if [ "$status" != 0 ]; then
  echo "console-demo: the host ended with status $status after Ctrl-D" >&2
  screen >&2
  exit 1
fi
echo "== Ctrl-D ended the host with status 0"
grep -q '^prf_tmRefreshInterval = 0.75;$' demo.ini || { echo "console-demo: demo.ini lacks the setting" >&2; cat demo.ini >&2; exit 1; }
echo "== demo.ini holds prf_tmRefreshInterval = 0.75"
echo "console-demo: all checks passed."
