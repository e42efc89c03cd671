#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests, proves the build
# reproducible, and runs every test. An interrupt stops the step running and the
# tests' Wine sessions, and exits with 128 + the signal's number.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

case ${1:-} in
-h | --help) echo "usage: tools/test.sh"; exit 0 ;;
esac
[ $# -eq 0 ] || { echo "usage: tools/test.sh" >&2; exit 2; }

. tools/steps.sh

# Every process the tests start carries this in its environment, also those that
# leave CTest's process group (the sessions' servers and screens): what is still
# running when this script ends is ended by it.
run_mark=ZPC_TEST_RUN=$$.$(date +%s%N)
marked_pids() {
    local file pid
    for file in $(grep -lszxF -e "$run_mark" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        running "$pid" && echo "$pid"
    done
}
# end_marked SECONDS: TERM to each, then KILL to what is left after SECONDS.
end_marked() {
    local pids i
    pids=$(marked_pids)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    [ "$1" -eq 0 ] || echo "test.sh: left running by the tests, now ended:" \
        "$(ps -o pid=,comm= -p "$(echo $pids | tr ' ' ,)" | tr -s ' \n' ' ')" >&2
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for ((i = 0; i < $1 * 20; i++)); do
        [ -n "$(marked_pids)" ] || return 0
        sleep 0.05
    done
    pids=$(marked_pids)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
}

# CTest runs the clean-up tests of its fixtures (the Wine sessions, the settings
# tests' mount) only when it finishes; after an interrupt they are run here, alone.
clean_up_fixtures() {
    local names
    names=$(ctest --preset mingw --show-only=json-v1 2>/dev/null | python3 -c '
import json, re, sys
tests = json.load(sys.stdin)["tests"]
print("|".join(re.escape(t["name"]) for t in tests
               if any(p["name"] == "FIXTURES_CLEANUP" for p in t.get("properties", []))))') || true
    [ -z "$names" ] || run_step clean-up --log /dev/null ctest --preset mingw -R "^($names)\$" -FS '.*' || true
    run_step stop-session tools/wine-session.sh stop build/wine-session || true
}

# What the clean-up tests remove, for when they did not run (a second interrupt) or
# not to the end: mounts in the build tree, the tools tests' area, and what the
# stop of each session of the tests removes (with their processes ended, the
# servers' folders and the Windows temporary folders): the test session, the
# fixtures' second servers and the run sessions no run holds; and a prefix that
# was being made.
sweep_build() {
    local mount session
    while read -r _ mount _; do
        case $mount in
        "$root"/build/*) umount -l "$mount" 2>/dev/null && echo "test.sh: unmounted $mount" >&2 ;;
        esac
    done </proc/mounts
    rm -rf build/tests/tools/tmp
    for session in build/wine-session build/run-sessions/[0-9]* \
        $(find build/tests -path '*/session/prefix/system.reg' 2>/dev/null | sed 's|/prefix/system.reg$||'); do
        [ -d "$session" ] || continue
        if [ "${session%/*}" = build/run-sessions ]; then
            (exec 3>>"$session.lock" && flock -n 3) || continue
        fi
        tools/wine-session.sh stop "$session" >/dev/null 2>&1 || true
    done
    # The Wine prefix that a session's start was making when it was ended, once no
    # start holds its lock: its processes, its server's folder and the folder.
    local template=${ZPC_PREFIX_TEMPLATE:-build/wine-prefix}
    if [ -d "$template.part" ] && (exec 3>>"$template.lock" && flock -n 3); then
        (. tools/wine-session.sh && stop_prefix "$template.part" 0) >/dev/null 2>&1 || true
        rm -rf "$template.part"
    fi
}

copy= tests_started=
hurry_vars+=(root run_mark copy tests_started)
on_exit() {
    local status=$?
    stopping=1
    [ -z "$interrupted" ] || echo "test.sh: $interrupted: stopping the tests and their Wine sessions" >&2
    stop_step
    [ -z "$interrupted" ] || [ -z "$tests_started" ] || clean_up_fixtures
    if [ -n "$tests_started" ]; then
        end_marked 1
        sweep_build
    fi
    [ -z "$copy" ] || rm -rf "$copy"
    exit "$status"
}
# A second interrupt: the step and everything the tests started killed at once.
hurry() {
    kill_steps
    if [ -n "$tests_started" ]; then
        end_marked 0
        sweep_build
    fi
    [ -z "$copy" ] || rm -rf "$copy"
}
step_traps
trap on_exit EXIT

run_step setup tools/setup.sh
run_step configure --quiet cmake --preset mingw
run_step build cmake --build --preset mingw -j "$(nproc)"

# The same bytes from the same commit, whatever the environment: the release (a fresh
# build of the program alone in build/release/cmake), then the same again from a copy
# of the sources in another folder, later, under another time zone, umask and locale.
# The exes and the zips must match, and match the exe of the test build, and each zip
# must hold what tools/check_zip.py says: a fault that both builds share (local time
# for UTC, a folder's order for the fixed one) shows there.
echo "Reproducible build: the release, then a copy of the sources built elsewhere, otherwise set up"
# The release takes the commit's time from git; a tree without git history gets one
# fixed time for both releases.
first=()
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
if [ -z "$epoch" ]; then
    epoch=$(date +%s)
    first=(env SOURCE_DATE_EPOCH="$epoch")
    echo "  no git history: both releases get SOURCE_DATE_EPOCH=$epoch"
fi
run_step release --quiet "${first[@]}" tools/release.sh
# Another folder, on another kind of file system where there is one (each lists a
# folder in an order of its own), with a space in its name.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" != "$(stat -f -c %T "$root")" ]; then
    base=/dev/shm
fi
copy=$(mktemp -d "$base/zpc-repro.XXXXXX")
other=$copy/another\ folder
mkdir "$other"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$other" -xf -
# A locale of another language and character set, made for this check alone.
locale=C.UTF-8
if localedef -i tr_TR -f ISO-8859-9 "$copy/tr_TR.ISO-8859-9" >/dev/null 2>&1; then
    locale=tr_TR.ISO-8859-9
fi
# The copy has no git history: its zip gets the time the release used.
run_step release-elsewhere --quiet env TZ=Asia/Tokyo LOCPATH="$copy" LC_ALL=$locale LANG=$locale \
    SOURCE_DATE_EPOCH="$epoch" bash -c 'umask 077 && exec "$1/tools/release.sh"' _ "$other"
echo "  elsewhere: $other ($(stat -f -c %T "$other")), TZ=Asia/Tokyo, umask 077, LC_ALL=$locale"
exes=(build/bin/ZelbrinPatchConfig.exe build/release/cmake/bin/ZelbrinPatchConfig.exe
      "$other/build/release/cmake/bin/ZelbrinPatchConfig.exe")
zips=(build/release/ZelbrinPatchConfig-*.zip "$other"/build/release/ZelbrinPatchConfig-*.zip)
sha256sum "${exes[@]}" "${zips[@]}"
same=1
python3 tools/check_pe.py "$root" "$other" "${exes[@]}" || same=
for zip in "${zips[@]}"; do
    python3 tools/check_zip.py "$zip" "$epoch" ZelbrinPatchConfig.exe ZelbrinPatchConfig-readme.txt ZelbrinPatchConfig-wine.reg >/dev/null ||
        { echo "Reproducible build: $zip does not hold what it must" >&2; same=; }
done
cmp "${exes[0]}" "${exes[1]}" && cmp "${exes[1]}" "${exes[2]}" && cmp "${zips[0]}" "${zips[1]}" ||
    { echo "Reproducible build: the files differ" >&2; same=; }
[ -n "$same" ] || exit 1
echo "Reproducible build: the same bytes; ${zips[0]} holds:"
python3 tools/check_zip.py "${zips[0]}" "$epoch" ZelbrinPatchConfig.exe ZelbrinPatchConfig-readme.txt ZelbrinPatchConfig-wine.reg
rm -rf "$copy"
copy=

# CTest starts and stops the tests' Wine sessions itself.
tests_started=1
run_step tests env "$run_mark" ctest --preset mingw -j "$(nproc)"
