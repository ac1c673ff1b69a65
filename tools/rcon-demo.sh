#!/usr/bin/env bash
# Two host processes share a temporary folder: one serves its console, the other sends it lines.
# With the secret the client sees the echo and the result; a wrong or missing secret runs
# nothing and exits 3; neither process prints the secret; the folder stays owner-only and holds
# no file once the server has stopped. Exits 0 when every check passes.
# Usage: tools/rcon-demo.sh [path/to/drovane]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drovane=$(realpath "${1:-$root/build/bin/drovane}")
[ -x "$drovane" ] || { echo "rcon-demo: $drovane is not built" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "rcon-demo: $1" >&2
  for f in "$work"/*.out; do echo "== $f" >&2; cat "$f" >&2; done
  exit 1
}

mkdir -p "$work/server" "$work/client"
secret="correct horse $$ battery"
(umask 077; echo "$secret" >"$work/secret"; echo "not it" >"$work/wrong")
printf '2+3\n' >"$work/client/lines.txt"
printf '6*7\n' >"$work/client/denied.txt"
folder="$work/server/Temp/RCon/File"

echo "== a secret file others can read is refused"
cp "$work/secret" "$work/open-secret"
chmod 644 "$work/open-secret"
(cd "$work/server" && timeout 60 "$drovane" --rcon-secret-file ../open-secret --rcon-serve >"$work/open.out" 2>&1)
status=$?
[ "$status" = 2 ] || fail "serving with an open secret file ended with status $status"
grep -qF "open to group or others" "$work/open.out" || fail "no reason given for the open secret file"

echo "== serving without a secret is refused"
(cd "$work/server" && timeout 60 "$drovane" --rcon-serve >"$work/nosecret.out" 2>&1)
status=$?
[ "$status" = 2 ] || fail "serving without a secret ended with status $status"

echo "== connecting to nothing exits 3"
(cd "$work/client" && timeout 60 "$drovane" --rcon-connect "file:$work/nowhere/" --script lines.txt >"$work/nothing.out" 2>&1)
status=$?
[ "$status" = 3 ] || fail "connecting to a missing root ended with status $status"
grep -qF "Can't find remote server." "$work/nothing.out" || fail "the missing root is not named"

echo "== the server"
cd "$work/server"
"$drovane" --rcon-secret-file ../secret --rcon-serve >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  [ -f "$folder/ServerActive.rcon" ] && break
  sleep 0.1
done
[ -f "$folder/ServerActive.rcon" ] || fail "the server never wrote its marker"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the folder is mode $(stat -c %a "$folder")"

echo "== with the secret: the echo and the result"
cd "$work/client"
timeout 60 "$drovane" --rcon-secret-file ../secret --rcon-connect "file:$work/server/" --script lines.txt \
  >"$work/client.out" 2>&1
status=$?
[ "$status" = 0 ] || fail "the client with the secret ended with status $status"
grep -qxF "> 2+3" "$work/client.out" || fail "the client did not get the echo"
grep -qxF " 5 " "$work/client.out" || fail "the client did not get the result"

echo "== a wrong and a missing secret: denied, nothing run"
timeout 60 "$drovane" --rcon-secret-file ../wrong --rcon-connect "file:$work/server/" --script denied.txt \
  >"$work/wrong.out" 2>&1
status=$?
[ "$status" = 3 ] || fail "the client with a wrong secret ended with status $status"
grep -qF "Access denied." "$work/wrong.out" || fail "the wrong secret was not reported as denied"
timeout 60 "$drovane" --rcon-connect "file:$work/server/" --script denied.txt >"$work/missing.out" 2>&1
status=$?
[ "$status" = 3 ] || fail "the client without a secret ended with status $status"
grep -qF "Access denied." "$work/missing.out" || fail "the missing secret was not reported as denied"

echo "== the server stops on SIGINT"
kill -INT "$server_pid"
for _ in $(seq 1 100); do
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$server_pid" 2>/dev/null && fail "the server did not stop on SIGINT"
wait "$server_pid"
status=$?
server_pid=""
[ "$status" = 0 ] || fail "the server ended with status $status"
grep -qF "> 2+3" "$work/server.out" || fail "the server did not run the admitted line"
grep -qF "6*7" "$work/server.out" && fail "a denied client's line ran"
grep -qF " 42 " "$work/server.out" && fail "a denied client's line ran"
grep -qF "was denied access." "$work/server.out" || fail "the server did not log the denial"
for f in "$work"/*.out; do
  grep -qF "$secret" "$f" && fail "$f shows the secret"
  grep -qF "not it" "$f" && fail "$f shows the wrong secret"
done
[ "$(stat -c %a "$folder")" = 700 ] || fail "the folder is mode $(stat -c %a "$folder") afterwards"
left=$(ls -A "$folder")
[ -z "$left" ] || fail "the folder still holds: $left"
echo "rcon-demo: all checks passed"
