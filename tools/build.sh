#!/usr/bin/env bash
# Configures and builds the project. "--sanitize" builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/; otherwise into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

dir="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  extra+=(-DDROVANE_SANITIZE=ON)
fi

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
