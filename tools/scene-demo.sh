#!/usr/bin/env bash
# Renders the scene world (content/Scene: a camera, a floor, a two-bone arm swinging in a loop
# and a point light, all given by the entities' scripts) for a number of frames, one 0.05 s
# step each, and saves the last frame as a 640 x 480 screenshot. The world plays in a scratch
# application root with the build's Bin/ linked, so nothing is written beside the sources. The
# graphics back-end is the software one (gfx_iAPI 3) unless another is given (1: OpenGL).
# Exits with the host's status.
# Usage: tools/scene-demo.sh [FRAMES] [OUT.tga] [GFX_API]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames="${1:-24}"
out=$(realpath -m "${2:-scene-demo.tga}")
api="${3:-3}"
drovane="$root/build/bin/drovane"
[ -x "$drovane" ] || { echo "scene-demo: $drovane is not built" >&2; exit 1; }
[ -d "$root/build/Bin" ] || { echo "scene-demo: $root/build/Bin is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/build/Bin" "$work/Bin"
mkdir -p "$work/content"
cp -r "$root/content/Scene" "$work/content/" || exit 1
cd "$work" || exit 1
"$drovane" +gfxapi "$api" --world content/Scene/Scene.wld --frames "$frames" --step 0.05 \
  --screenshot || exit $?
cp Temp/ScreenShots/Scene_0000.tga "$out" || exit 1
echo "scene-demo: $out"
