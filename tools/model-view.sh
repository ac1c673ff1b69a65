#!/usr/bin/env bash
# Imports a model file of any format the importer reads (OBJ, glTF, FBX, ...) into a model
# configuration and saves a screenshot of the host drawing it: 2 frames, or with an animation
# name 20 frames of it playing (1/30 s a frame). The import and the draw run in a scratch
# application root with the build's Bin/ linked, so nothing is written beside the source. The
# screenshot (640 x 480) goes to OUT.tga, by default model-view.tga in the current folder.
# Exits with the importer's or the host's status.
# Usage: tools/model-view.sh SOURCE [ANIM] [OUT.tga]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: tools/model-view.sh SOURCE [ANIM] [OUT.tga]" >&2; exit 2; }
source=$(realpath "$1") || exit 1
anim="${2:-}"
out=$(realpath -m "${3:-model-view.tga}")
drovane="$root/build/bin/drovane"
importer="$root/build/bin/drovane-model"
for program in "$drovane" "$importer"; do
  [ -x "$program" ] || { echo "model-view: $program is not built" >&2; exit 1; }
done
[ -f "$source" ] || { echo "model-view: $source is not a file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/build/Bin" "$work/Bin"
# The source under its own name (with what lies beside it: materials, textures, buffers).
cp -r "$(dirname "$source")/." "$work/" || exit 1
name=$(basename "$source")
cd "$work" || exit 1
"$importer" import "$name" Model.mdl || exit $?
frames=2
args=()
if [ -n "$anim" ]; then
  frames=20
  args=(--anim "$anim")
fi
"$drovane" --frames "$frames" --model Model.mdl "${args[@]}" --screenshot || exit $?
cp Temp/ScreenShots/SShot_0000.tga "$out" || exit 1
echo "model-view: $out"
