#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests, proves the build
# reproducible, and runs every test. An interrupt stops the step running and the
# tests' Wine sessions, and exits with 128 + the signal's number.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/wine-session.sh

# CTest runs the clean-up tests of its fixtures (the Wine sessions, the settings
# tests' mount) only when it finishes; after an interrupt they are run here, alone.
clean_up_fixtures() {
    local names
    names=$(ctest --preset mingw --show-only=json-v1 2>/dev/null | python3 -c '
import json, re, sys
tests = json.load(sys.stdin)["tests"]
print("|".join(re.escape(t["name"]) for t in tests
               if any(p["name"] == "FIXTURES_CLEANUP" for p in t.get("properties", []))))') || true
    [ -z "$names" ] || ctest --preset mingw -R "^($names)\$" -FS '.*' >/dev/null 2>&1 || true
    tools/wine-session.sh stop build/wine-session
}

copy= tests_started=
on_exit() {
    local status=$?
    trap '' INT TERM HUP
    [ -z "$interrupted" ] || echo "test.sh: $interrupted: stopping the tests and their Wine sessions" >&2
    stop_step
    [ -z "$interrupted" ] || [ -z "$tests_started" ] || clean_up_fixtures
    [ -z "$copy" ] || rm -rf "$copy"
    exit "$status"
}
session_traps
trap on_exit EXIT

tools/setup.sh
run_step configure cmake --preset mingw >/dev/null
run_step build cmake --build --preset mingw -j "$(nproc)"

# The same bytes from the same commit: the release (a fresh build of the program
# alone in build/release/cmake), then the same again from a copy of the sources in
# another folder, later. The exes and the zips must match, and match the exe of the
# test build.
echo "Reproducible build: the release, then a copy of the sources built elsewhere"
run_step release tools/release.sh >/dev/null
copy=$(mktemp -d "${TMPDIR:-/tmp}/zpc-repro.XXXXXX")
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
# The copy has no git history: give its zip the commit time the release used.
run_step release-elsewhere env SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || echo 0)" \
    "$copy/tools/release.sh" >/dev/null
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
copy=

# CTest starts and stops the tests' Wine sessions itself.
tests_started=1
run_step tests ctest --preset mingw -j "$(nproc)"
