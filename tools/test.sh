#!/usr/bin/env bash
# Sets up, builds and runs every test. "--sanitize" does it in the sanitizer build,
# where any sanitizer report fails the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" "$@"

dir="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  # Mesa's software rasteriser draws on the calling thread: the leak checker's tracer crashes
  # on its worker threads at exit.
  export LP_NUM_THREADS=0
fi
ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)"
