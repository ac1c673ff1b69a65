#!/usr/bin/env bash
# Sets up, builds and runs the host program with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
cd "$root"
exec "$root/build/bin/drovane" "$@"
