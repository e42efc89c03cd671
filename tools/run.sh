#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it under Wine in a game
# directory: the one given, or a sample one made in build/sample-game.
# With a working X display the window opens there; without one the program runs
# on a private Xvfb screen, a screenshot is saved and the program is closed.
#   tools/run.sh [GAME_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target ZelbrinPatchConfig sample_patch_library >/dev/null
exe=$root/build/bin/ZelbrinPatchConfig.exe

if [ $# -ge 1 ]; then
    game=$(cd "$1" && pwd)
else
    game=$root/build/sample-game
    python3 tools/sample/make_sample_game.py "$game" build/bin/sample_patch.dll
fi

session=$root/build/run-session
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    ZPC_USE_DISPLAY=$DISPLAY tools/wine-session.sh start "$session" >/dev/null
    trap 'tools/wine-session.sh stop "$session"' EXIT
    echo "Starting $exe in $game"
    (cd "$game" && . "$session/env" && exec wine "$exe")
    exit 0
fi

tools/wine-session.sh start "$session" >/dev/null
trap 'tools/wine-session.sh stop "$session"' EXIT
. "$session/env"
echo "No display: running on Xvfb $DISPLAY in $game"
(cd "$game" && exec wine "$exe") &
program=$!

window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Zelbrin Patch Config$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
if [ -z "$window" ]; then
    echo "The dialog did not appear." >&2
    exit 1
fi
sleep 1  # let it paint
shot=$root/build/screenshot.png
import -window root -crop "$(xdotool getwindowgeometry --shell "$window" | awk -F= '
    /^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2}
    END {printf "%dx%d+%d+%d", w, h, x, y}')" +repage "$shot"
echo "Screenshot saved to $shot"

# Close it as a player would, with Esc; it must exit with 0.
xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
for _ in $(seq 50); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
    echo "The program did not close on Esc." >&2
    exit 1
fi
wait "$program" && echo "The program closed with exit code 0."
