#!/usr/bin/env bash
# Builds the release from scratch in build/release/cmake (the program only) and writes
# build/release/ZelbrinPatchConfig-<version>.zip: the exe, the player read-me and
# SHA256SUMS. Two runs on the same commit give the same bytes.
#   tools/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
    echo "release.sh: note: the working tree has changes that are not committed" >&2
fi
rm -rf build/release
echo "Building the release in build/release/cmake..."
cmake --preset release >/dev/null
cmake --build --preset release
zip=$(ls build/release/ZelbrinPatchConfig-*.zip)
python3 -m zipfile -l "$zip"
sha256sum "$zip"
