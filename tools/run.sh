#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it under Wine in a game
# folder: GAME_DIR (relative to where you stand), or a sample one that it makes in
# build/sample-game.
# With DISPLAY set the dialog opens on that display and the command ends when the
# program does, with the program's exit code. With no DISPLAY the program runs on a
# private Xvfb screen: a screenshot is saved to build/screenshot.png and the program
# is closed with Esc.
# Each run has its own Wine session (prefix, server, screen) in build/run-sessions/N,
# so runs at the same time do not disturb each other.
# An interrupt (Ctrl-C, INT, TERM, HUP) at any moment closes the program, stops the
# session and exits with 128 + the signal's number (130 for Ctrl-C).
#   tools/run.sh [GAME_DIR]
set -euo pipefail
trap 'echo "run.sh: failed: $BASH_COMMAND" >&2' ERR

fail() {
    echo "run.sh: $*" >&2
    exit 1
}

usage() {
    echo "usage: tools/run.sh [GAME_DIR]"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
--) shift ;;
-?*) echo "run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }
# The game folder is checked and made absolute before anything else happens.
game=
if [ $# -eq 1 ]; then
    [ -e "$1" ] || fail "the game folder '$1' does not exist"
    [ -d "$1" ] || fail "'$1' is not a folder"
    game=$(cd -- "$1" 2>/dev/null && pwd) || fail "cannot enter the game folder '$1'"
fi

cd "$(dirname "$0")/.."
root=$PWD
. tools/wine-session.sh
program=
hurry_vars+=(program)

# Closes the program as its close button would (a posted WM_CLOSE: taskkill without
# /f), and leaves it to session_stop's kill if it has not gone after three seconds.
close_program() {
    local i
    running "$program" || return 0
    run_step close --log /dev/null env DISPLAY="$display" timeout 5 wine taskkill /im ZelbrinPatchConfig.exe ||
        true
    for ((i = 0; i < 30; i++)); do
        running "$program" || return 0
        sleep 0.1
    done
}

on_exit() {
    local status=$?
    stopping=1
    [ -z "$interrupted" ] || echo "run.sh: $interrupted: stopping the run and its Wine session" >&2
    stop_step
    [ -z "$program" ] || close_program
    [ -z "$session" ] || session_stop
    exit "$status"
}
# A second interrupt: the program and everything of the session killed at once.
hurry() {
    [ -z "$program" ] || kill -KILL -- "-$program" 2>/dev/null || true
    session_stop now
}
step_traps
trap on_exit EXIT

mkdir -p build/run-sessions
# Set-up and build, one run at a time (a second run waits for the first one's).
exec 8>build/run-sessions/build.lock
wait_for_lock build-lock 8 "Waiting for another run's set-up and build..."
run_step setup tools/setup.sh
# One line of our own: xdotool's two ("Can't open display: (null)") name no display.
if [ -n "${DISPLAY:-}" ] && ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    fail "cannot reach the X display '$DISPLAY'; unset DISPLAY to run on a private Xvfb screen"
fi
if [ ! -f build/CMakeCache.txt ]; then
    echo "Configuring the build in build/..."
    run_step configure --quiet cmake --preset mingw
fi
echo "Building the program..."
run_step build --quiet cmake --build --preset mingw --target ZelbrinPatchConfig sample_patch_library
exe=$root/build/bin/ZelbrinPatchConfig.exe
if [ -z "$game" ]; then
    game=$root/build/sample-game
    python3 tools/sample/make_sample_game.py "$game" build/bin/sample_patch.dll
fi
exec 8>&-

# A session of our own: the first free one, held by a lock for as long as we run.
# Programs started from here do not inherit the lock (run_step and the program close
# fd 9).
for n in 1 2 3 4 5 6 7 8; do
    exec 9>"build/run-sessions/$n.lock"
    if flock -n 9; then
        session_init "$root/build/run-sessions/$n"
        break
    fi
    exec 9>&-
done
[ -n "$session" ] || fail "eight runs are going already"

start_program() {
    echo "$1"
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo program >>"$ZPC_SESSION_STEPS"
    # A process group of its own: an interrupt reaches the script, which closes it.
    (cd "$game" && exec setsid wine "$exe") </dev/null 7>&- 8>&- 9>&- &
    program=$!
}

if [ -n "${DISPLAY:-}" ]; then
    ZPC_USE_DISPLAY=$DISPLAY session_start
    start_program "Starting $exe in $game"
    status=0
    wait_child "$program" || status=$?
    program=
    [ "$status" -eq 0 ] || echo "run.sh: the program ended with exit code $status" >&2
    exit "$status"
fi

session_start
. "$session/env"
start_program "No DISPLAY: running on a private Xvfb screen ($DISPLAY) in $game"

# The search's answer goes through a file: an interrupt during a command substitution
# may be lost (see tools/steps.sh).
window=
for ((i = 0; i < 300; i++)); do
    xdotool search --onlyvisible --name '^Zelbrin Patch Config$' >"$session/window" 2>/dev/null || true
    read -r window <"$session/window" && [ -n "$window" ] && break
    running "$program" || break
    sleep 0.2
done
rm -f "$session/window"
[ -n "$window" ] || fail "the dialog did not appear"
sleep 1  # let it paint
shot=$root/build/screenshot.png
# Written beside and renamed, so that a run at the same time never leaves half a picture.
geometry=$(xdotool getwindowgeometry --shell "$window" | awk -F= '
    /^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2}
    END {printf "%dx%d+%d+%d", w, h, x, y}')
run_step screenshot import -window root -crop "$geometry" +repage "$session/screenshot.png"
mv "$session/screenshot.png" "$shot"
echo "Screenshot saved to $shot"

# Close it as a player would, with Esc.
run_step escape --log /dev/null timeout 10 xdotool windowfocus --sync "$window" key Escape || true
for ((i = 0; i < 100; i++)); do
    running "$program" || break
    sleep 0.1
done
running "$program" && fail "the program did not close on Esc"
status=0
wait_child "$program" || status=$?
program=
echo "The program closed with exit code $status."
exit "$status"
