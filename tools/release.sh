#!/usr/bin/env bash
# Builds the release from scratch in build/release/cmake (the program only) and writes
# build/release/ZelbrinPatchConfig-<version>.zip: the exe, the player read-me, the
# registry file of Wine's override for the game and SHA256SUMS. Two runs on the same commit give the same bytes.
#   tools/release.sh
set -euo pipefail

case ${1:-} in
-h | --help) echo "usage: tools/release.sh"; exit 0 ;;
esac
[ $# -eq 0 ] || { echo "usage: tools/release.sh" >&2; exit 2; }
cd "$(dirname "$0")/.."
. tools/steps.sh
trap 'status=$?; stopping=1; stop_step; exit "$status"' EXIT
step_traps

run_step setup tools/setup.sh
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
    echo "release.sh: note: the working tree has changes that are not committed" >&2
fi
rm -rf build/release
echo "Building the release in build/release/cmake..."
run_step configure --quiet cmake --preset release
run_step build cmake --build --preset release
zip=$(ls build/release/ZelbrinPatchConfig-*.zip)
python3 -m zipfile -l "$zip"
sha256sum "$zip"
