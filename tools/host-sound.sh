#!/usr/bin/env bash
# Runs the host with the sound back-ends a user can choose on its command line and checks what
# sfxInfo() reports: the do-nothing back-end by default, the software mixer with +sfx_iAPI 3,
# and an error that the host survives for a back-end this platform lacks. Exits 0 when every
# check passes.
# Usage: tools/host-sound.sh path/to/drovane path/to/SfxSoftware.module
set -uo pipefail
drovane=$(realpath "$1")
module=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir Bin && ln -s "$module" Bin/SfxSoftware.module
printf 'sfxInfo();\n' >info.txt

fail() {
  echo "host-sound: $1" >&2
  cat out.txt >&2
  exit 1
}
run() {
  timeout 60 "$drovane" "$@" --script info.txt >out.txt 2>&1
  status=$?
  [ "$status" = 0 ] || fail "drovane $* exited with $status"
}
expect_out() { grep -qF -- "$1" out.txt || fail "the output lacks: $1"; }

echo "== no back-end by default"
run
expect_out "Using dummy SfxWrapper."

echo "== the software mixer"
run +sfx_iAPI 3
expect_out "Sound API: Software mixer"
expect_out "Mixer frequency: 44100 Hz"
expect_out "Hardware voices: 32"

echo "== DirectSound does not exist here: an error, then silence"
run +sfx_iAPI 2
expect_out "SfxAPI error: "
expect_out "Using dummy SfxWrapper."

echo "== a mixer module that is missing is an error too"
# Neither in the root's Bin/ nor beside the program: a copy of the program in a folder of its
# own (its libraries come through its run path).
rm Bin/SfxSoftware.module
mkdir -p prog/bin && cp "$drovane" prog/bin/drovane
drovane=$work/prog/bin/drovane
run +sfx_iAPI 3
expect_out "SfxAPI error: "
expect_out "Using dummy SfxWrapper."
echo "host-sound: all checks passed."
