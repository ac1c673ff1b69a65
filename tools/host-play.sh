#!/usr/bin/env bash
# Runs "drovane --play" on tone files made here (sox, lame) through openal-soft's wave writer
# and through the software mixer's WAV file, measures the output with sox, and checks that a
# damaged or missing file exits non-zero with an error. Exits 0 when every check passes.
# Usage: tools/host-play.sh path/to/drovane path/to/Bin (the folder of the built modules)
set -uo pipefail
drovane=$(realpath "$1")
bin=$(realpath "$2")
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "host-play: $tool is not installed (tools/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$bin" Bin

fail() {
  echo "host-play: $1" >&2
  [ -f out.txt ] && cat out.txt >&2
  exit 1
}
# The first channel's rough frequency must be 440 +- 5 Hz and its RMS near the tone's.
measure() {
  local stat freq rms
  stat=$(sox "$1" -n remix 1 trim 0.1 0.2 stat 2>&1) || fail "sox cannot read $1: $stat"
  freq=$(awk -F: '/Rough/ {print int($2)}' <<<"$stat")
  rms=$(awk -F: '/RMS     amplitude/ {print $2}' <<<"$stat")
  [ "$freq" -ge 435 ] && [ "$freq" -le 445 ] || fail "$2: frequency $freq Hz, not 440"
  awk -v r="$rms" -v lo="$3" -v hi="$4" 'BEGIN { exit !(r >= lo && r <= hi) }' || fail "$2: RMS $rms not in $3..$4"
  echo "ok: $2 ($freq Hz, RMS $rms)"
}

sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.5 sine 440 vol 0.5 || fail "sox cannot make the tone"
lame --quiet -b 192 tone.wav tone.mp3 || fail "lame cannot encode the tone"
printf 'drivers = wave\nsample-type = int16\nchannels = stereo\nhrtf = false\n[wave]\nfile = %s/al.wav\n' "$work" >al.conf

# The tone at half scale has an RMS of 0.354, played at the default effects volume of 0.85;
# openal-soft puts a centred voice -4.5 dB on each side.
for file in tone.wav tone.mp3; do
  rm -f al.wav
  ALSOFT_CONF="$work/al.conf" ALSOFT_DRIVERS=wave timeout 60 "$drovane" +sfx_iAPI 1 --play "$file" >out.txt 2>&1 ||
    fail "drovane +sfx_iAPI 1 --play $file exited with $?"
  measure al.wav "OpenAL, $file" 0.16 0.20
  rm -f Temp/mix.wav
  timeout 60 "$drovane" +sfx_iAPI 3 +swm_strWaveFile Temp/mix.wav --play "$file" >out.txt 2>&1 ||
    fail "drovane +sfx_iAPI 3 --play $file exited with $?"
  measure Temp/mix.wav "mixer, $file" 0.28 0.32
done

rc=0
timeout 60 "$drovane" --play tone.wav >out.txt 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "--play without a back-end exited with $rc, not 1"
grep -qF "no sound back-end runs" out.txt || fail "--play without a back-end gave no reason"
echo "ok: no back-end, exit status 1 with the reason"

printf 'RIFF\x10\x00\x00\x00WAVEfmt \x10\x00' >damaged.wav
for file in damaged.wav missing.wav; do
  timeout 60 "$drovane" +sfx_iAPI 3 --play "$file" >out.txt 2>&1 && fail "--play $file exited 0"
  grep -qF "Cannot play \"$file\"" out.txt || fail "--play $file printed no error"
  echo "ok: $file refused"
done
