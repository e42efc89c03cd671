#!/usr/bin/env bash
# Tests of tools/run.sh, run as a user would run it:
#   test_run_sh.sh refuses|relative|concurrent SOURCE_DIR PATCH_LIBRARY.dll
# refuses:    a missing game folder, a file and an unreachable DISPLAY fail at once
#             with a message and a non-zero exit;
# relative:   "." and a relative path name the folder where the user stands;
# concurrent: a second run on the same display leaves the first one's dialog alone.
# The program shows that it ran in a folder by deleting the old patch library there
# (a winmm.dll with the export "patch", here the sample patch library).
set -uo pipefail
case=${1:?case}
root=${2:?source folder}
library=${3:?patch library}
run=$root/tools/run.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-run-test.XXXXXX")
failures=0
pids=()
xvfb=

cleanup() {
    # Without its display a dialog ends, and so does its run, which stops its session.
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

make_game() {  # a game folder holding an old patch library for the program to delete
    mkdir -p "$1"
    cp "$library" "$1/winmm.dll"
}

start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" </dev/null >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(tr -d '\n' <"$tmp/display")
}

dialogs() {  # the visible program windows on DISPLAY, one id a line
    xdotool search --onlyvisible --name '^Zelbrin Patch Config$' 2>/dev/null | sort
}

wait_for_dialogs() {  # wait_for_dialogs COUNT: up to three minutes (a new prefix included)
    for _ in $(seq 900); do
        [ "$(dialogs | wc -l)" -ge "$1" ] && return 0
        sleep 0.2
    done
    return 1
}

close_program() {  # close_program LOG: post WM_CLOSE, inside the session the run's LOG names
    local env
    env=$(sed -n 's|^Wine session ready: prefix \(.*\)/prefix, display.*|\1/env|p' "$1")
    [ -f "$env" ] || return 1
    # Without /f, taskkill posts WM_CLOSE to the program's windows, as the close button does.
    (. "$env" && wine taskkill /im ZelbrinPatchConfig.exe >/dev/null 2>&1)
}

wait_for_exit() {  # wait_for_exit PID: its exit code, or 124 after ten seconds
    for _ in $(seq 100); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            return
        fi
        sleep 0.1
    done
    return 124
}

case $case in
refuses)
    touch "$tmp/a file"
    make_game "$tmp/game"
    free=6000  # far above the numbers Xvfb -displayfd hands out
    while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
    # name | DISPLAY | game folder | expected message
    while IFS='|' read -r name display folder message; do
        out=$(cd "$tmp" && DISPLAY=$display "$run" "$folder" 2>&1)
        status=$?
        check "$name: non-zero exit ($status)" test "$status" -ne 0
        check "$name: says '$message'" grep -q -- "$message" <<<"$out"
        check "$name: fails before the build" bash -c '! grep -q "Building" <<<"$1"' _ "$out"
        [ "$status" -ne 0 ] && grep -q -- "$message" <<<"$out" || printf '%s\n' "$out" >&2
    done <<CASES
missing folder||no such place|the game folder 'no such place' does not exist
a file||a file|'a file' is not a folder
unreachable display|:$free|game|cannot reach the X display ':$free'
CASES
    ;;

relative)
    make_game "$tmp/stand/game"
    make_game "$tmp/stand/game two"
    # where the user stands | what is given | the game folder meant
    while IFS='|' read -r stand given meant; do
        out=$(cd "$tmp/$stand" && env -u DISPLAY "$run" "$given" 2>&1)
        status=$?
        check "'$given' from $stand: exit code 0 ($status)" test "$status" -eq 0
        check "'$given' from $stand: the program ran in $meant" test ! -e "$tmp/$meant/winmm.dll"
        check "'$given' from $stand: it says where" grep -qF "in $tmp/$meant" <<<"$out"
        [ "$status" -eq 0 ] || printf '%s\n' "$out" >&2
    done <<CASES
stand/game|.|stand/game
stand|game two|stand/game two
CASES
    ;;

concurrent)
    start_xvfb
    make_game "$tmp/first"
    make_game "$tmp/second"
    (cd "$tmp/first" && exec "$run" .) >"$tmp/first.log" 2>&1 &
    pids+=($!)
    first=${pids[0]}
    check "the first run shows its dialog" wait_for_dialogs 1
    first_dialog=$(dialogs | head -n 1)

    (cd "$tmp/second" && exec "$run" .) >"$tmp/second.log" 2>&1 &
    pids+=($!)
    second=${pids[1]}
    check "the second run shows its dialog beside the first" wait_for_dialogs 2
    second_dialog=$(dialogs | grep -vx "$first_dialog" | head -n 1)
    check "the first program still runs after the second started" kill -0 "$first"
    check "both ran in their own folders" test ! -e "$tmp/first/winmm.dll" -a ! -e "$tmp/second/winmm.dll"

    if [ -n "$second_dialog" ]; then
        close_program "$tmp/second.log"
        wait_for_exit "$second"
        status=$?
        check "the second run ends with the program's exit code 0 ($status)" test "$status" -eq 0
    fi
    sleep 1  # what the second run's stop would have done to the first has happened by now
    check "the first run outlives the second" kill -0 "$first"
    check "the first dialog is still there" grep -qx "$first_dialog" <<<"$(dialogs)"
    close_program "$tmp/first.log"
    wait_for_exit "$first"
    status=$?
    check "the first run ends with the program's exit code 0 ($status)" test "$status" -eq 0
    [ "$failures" -eq 0 ] || cat "$tmp/first.log" "$tmp/second.log" >&2
    ;;

*)
    echo "usage: $0 refuses|relative|concurrent SOURCE_DIR PATCH_LIBRARY.dll" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
