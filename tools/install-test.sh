#!/usr/bin/env bash
# Installs a built engine into a scratch prefix, builds the sample game against it with
# find_package(Drovane), outside the engine's build tree, runs the game in a root that holds a
# copy of the content folder and checks that its output holds a line.
#   tools/install-test.sh BUILD_DIR GAME_SOURCE_DIR CONTENT_DIR FLAGS EXPECTED [game arguments]
# FLAGS are extra compiler and linker flags for the game ("" for none).
set -euo pipefail
build=$1 game=$2 content=$3 flags=$4 expected=$5
shift 5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$game" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/build" >/dev/null
mkdir -p "$scratch/root/content"
cp "$content"/*.* "$scratch/root/content/"
cd "$scratch/root"
rc=0
"$scratch/build/sample_game" "$@" >"$scratch/output" 2>&1 || rc=$?
if [ $rc -ne 0 ]; then
  cat "$scratch/output"
  echo "The game exited with $rc."
  exit 1
fi
if ! grep -qF -- "$expected" "$scratch/output"; then
  cat "$scratch/output"
  echo "The game's output lacks: $expected"
  exit 1
fi
echo "The installed package built a game that printed: $expected"
