#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests, proves the build
# reproducible, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"

# The same bytes from the same commit: the release (a fresh build of the program
# alone in build/release/cmake), then the same again from a copy of the sources in
# another folder, later. The exes and the zips must match, and match the exe of the
# test build.
echo "Reproducible build: the release, then a copy of the sources built elsewhere"
tools/release.sh >/dev/null
copy=$(mktemp -d "${TMPDIR:-/tmp}/zpc-repro.XXXXXX")
trap 'rm -rf "$copy"' EXIT
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
# The copy has no git history: give its zip the commit time the release used.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0) "$copy/tools/release.sh" >/dev/null
exes=(build/bin/ZelbrinPatchConfig.exe build/release/cmake/bin/ZelbrinPatchConfig.exe
      "$copy/build/release/cmake/bin/ZelbrinPatchConfig.exe")
zips=(build/release/ZelbrinPatchConfig-*.zip "$copy"/build/release/ZelbrinPatchConfig-*.zip)
sha256sum "${exes[@]}" "${zips[@]}"
python3 tools/check_pe.py "$root" "$copy" "${exes[@]}"
cmp "${exes[0]}" "${exes[1]}" && cmp "${exes[1]}" "${exes[2]}" && cmp "${zips[0]}" "${zips[1]}" || {
    echo "Reproducible build: the files differ" >&2
    exit 1
}
echo "Reproducible build: the same bytes; ${zips[0]} holds:"
python3 -m zipfile -l "${zips[0]}"
rm -rf "$copy"

ctest --preset mingw -j "$(nproc)"
