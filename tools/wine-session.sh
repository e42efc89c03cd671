#!/usr/bin/env bash
# Starts or stops a Wine session: a private 32-bit prefix, an Xvfb screen and a
# persistent wineserver, described in SESSION_DIR/env.
#   wine-session.sh start SESSION_DIR [KEEPER.exe]
#   wine-session.sh stop SESSION_DIR
# With ZPC_USE_DISPLAY set (for example to $DISPLAY) that display is used instead of Xvfb.
# The prefix is made once in build/wine-prefix; each session gets a copy of it whose
# system32 files are hard links (Wine only reads them).
# An interrupt (INT, TERM, HUP) at any step stops what the start began and exits with
# 128 + the signal's number. tools/run.sh sources this file for the same functions.
set -euo pipefail

zpc_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
template=${ZPC_PREFIX_TEMPLATE:-$zpc_root/build/wine-prefix}
session= prefix= display= step_pid= making=

export WINEARCH=win32 WINEDEBUG=-all
# Wine's own wsock32/winmm would hide the game directory's files; players set the same.
export WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b"

session_init() {  # session_init SESSION_DIR
    mkdir -p "$1"
    session=$(cd "$1" && pwd)
    prefix=$session/prefix
    export WINEPREFIX=$prefix
}

# Runs one step in the background, in a session of its own, and waits for it: bash
# runs a trap only once a foreground command has ended, and the Wine tools go on
# after an interrupt or exit 0 from it, so a step in the foreground let the set-up
# go on. An interrupt reaches only the script, whose trap ends the step (stop_step).
# The step gets none of the lock files (fds 7 to 9). ZPC_SESSION_STEPS, for tests,
# names a file that gets each step's name as it starts.
run_step() {  # run_step NAME COMMAND...
    local name=$1 status=0
    shift
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo "$name" >>"$ZPC_SESSION_STEPS"
    setsid "$@" </dev/null 7>&- 8>&- 9>&- &
    step_pid=$!
    wait "$step_pid" || status=$?
    step_pid=
    return "$status"
}

# The value that spares every closing window a 2 s wait without a window manager.
managed_off() {  # managed_off USER.REG
    awk '/^\[/ { key = ($1 == "[Software\\\\Wine\\\\X11") && ($2 == "Driver]") }
         key && $0 == "\"Managed\"=\"N\"" { found = 1 }
         END { exit !found }' "$1" 2>/dev/null
}

# Wine reads its own fonts only from the prefix's Fonts folder (and fontconfig's),
# never from its data folder, where Debian's fonts-wine puts them, and wineboot does
# not copy them: without Marlett the caption buttons show as the letters "0 1 r".
marlett_source() {
    local dir
    for dir in /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine*/share/wine/fonts; do
        [ -f "$dir/marlett.ttf" ] && { echo "$dir/marlett.ttf"; return; }
    done
    return 0
}

# A prefix is ready when it was made through by this Wine (.complete, written last,
# names the version) and each step's result is there: wineboot's registry and
# system folder, the Managed value, the font. ID, when given, is the .complete of the
# template it must have been copied from.
prefix_ready() {  # prefix_ready PREFIX [ID]
    local p=$1 font
    [ -f "$p/.complete" ] && [ -f "$p/system.reg" ] && [ -d "$p/drive_c/windows/system32" ] || return 1
    [ "$(head -n 1 "$p/.complete")" = "$(wine --version)" ] || return 1
    [ -z "${2:-}" ] || [ "$(cat "$p/.complete")" = "$2" ] || return 1
    managed_off "$p/user.reg" || return 1
    font=$(marlett_source)
    [ -z "$font" ] || cmp -s "$font" "$p/drive_c/windows/Fonts/marlett.ttf"
}

make_template() {
    local t=$template log=$template.log font
    echo "Making the Wine prefix (once, about 20 s)..."
    rm -rf "$t" "$t.part"
    making=$t.part
    # Made off-screen: a display that goes away meanwhile would cut it short.
    run_step wineboot env -u DISPLAY WINEPREFIX="$t.part" wineboot -i >"$log" 2>&1
    run_step wineboot-save env WINEPREFIX="$t.part" wineserver -w
    grep -q 'has been updated' "$log" && [ -f "$t.part/system.reg" ] ||
        { cat "$log" >&2; echo "wine-session.sh: wineboot did not make the prefix" >&2; return 1; }
    # Without a window manager every managed window waits ~2 s when it closes.
    run_step registry env -u DISPLAY WINEPREFIX="$t.part" \
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1
    run_step registry-save env WINEPREFIX="$t.part" wineserver -w
    managed_off "$t.part/user.reg" ||
        { cat "$log" >&2; echo "wine-session.sh: the registry step did not take" >&2; return 1; }
    font=$(marlett_source)
    if [ -n "$font" ]; then
        mkdir -p "$t.part/drive_c/windows/Fonts"
        run_step fonts cp "$font" "$t.part/drive_c/windows/Fonts/marlett.ttf"
    else
        echo "wine-session.sh: marlett.ttf not found (package fonts-wine); caption buttons show as letters" >&2
    fi
    { wine --version; date +%s.%N; } >"$t.part/.complete"
    mv "$t.part" "$t"
    making=
}

# The session's own copy: its registry files, drive_c and everything Wine writes are
# its own; only the files of system32 (90 % of the size) are hard links into the
# template. Debian's Wine keeps the name of the server's folder in the prefix's
# "wineserver" file, which each copy makes anew.
copy_prefix() {
    rm -rf "$prefix"
    mkdir -p "$prefix"
    run_step copy bash -c 'tar -C "$1" --exclude=./drive_c/windows/system32 --exclude=./wineserver \
        --exclude=./.complete -cf - . | tar -C "$2" -xf - &&
        { cp -al "$1/drive_c/windows/system32" "$2/drive_c/windows/" 2>/dev/null ||
          { rm -rf "$2/drive_c/windows/system32" && cp -a "$1/drive_c/windows/system32" "$2/drive_c/windows/"; }; }' \
        _ "$template" "$prefix"
    cp "$template/.complete" "$prefix/.complete"
}

start_xvfb() {
    # Xvfb picks a free display and tells its number on fd 3.
    rm -f "$session/display"
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo xvfb >>"$ZPC_SESSION_STEPS"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$session/display" </dev/null >"$session/xvfb.log" 2>&1 7>&- 8>&- 9>&- &
    echo $! >"$session/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$session/display" ] && break
        sleep 0.1
    done
    [ -s "$session/display" ] || { echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; return 1; }
    display=:$(tr -d '\n' <"$session/display")
}

session_start() {  # session_start [KEEPER.exe]
    local keeper=${1:-}
    session_stop
    # One session at a time checks, makes and copies the template.
    exec 7>>"$template.lock"
    if ! flock -n 7; then
        echo "Waiting for another session's Wine prefix..."
        flock 7 &
        step_pid=$!
        wait "$step_pid"
        step_pid=
    fi
    prefix_ready "$template" || make_template
    prefix_ready "$prefix" "$(cat "$template/.complete")" || copy_prefix
    exec 7>&-

    if [ -n "${ZPC_USE_DISPLAY:-}" ]; then
        display=$ZPC_USE_DISPLAY
    else
        start_xvfb
    fi
    # A persistent server makes each test program start in tens of milliseconds.
    run_step server wineserver -p >/dev/null 2>&1  # returns once the server is up
    # Wine's desktop and services outlive the program that started them; started
    # here with no inherited output, they cannot hold a test runner's pipes open.
    if [ -n "$keeper" ]; then
        DISPLAY=$display setsid wine "$keeper" </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- &
    fi
    run_step desktop env DISPLAY="$display" wine cmd /c exit >/dev/null 2>&1 || true
    cat >"$session/env" <<ENV
export WINEPREFIX='$prefix' WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export DISPLAY='$display'
ENV
    echo "Wine session ready: prefix $prefix, display $display"
}

# Ends the step running, if any: TERM to its process group first, so that make
# deletes a target it was writing and a test stops what it started, then KILL to
# what is left of the group after ten seconds.
stop_step() {
    [ -n "$step_pid" ] || return 0
    kill -TERM -- "-$step_pid" 2>/dev/null || kill -TERM "$step_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 -- "-$step_pid" 2>/dev/null || kill -0 "$step_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$step_pid" 2>/dev/null || kill -KILL "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
    step_pid=
}

# Stops what a start began, also one cut short: the step running, the server of a
# prefix being made, Xvfb, and the session's server with every program in it (the
# keeper too). Returns once they are gone.
session_stop() {
    local pid
    stop_step
    if [ -n "$making" ]; then
        WINEPREFIX=$making wineserver -k 2>/dev/null || true
        making=
    fi
    wineserver -k 2>/dev/null || true
    if [ -f "$session/xvfb.pid" ]; then
        pid=$(cat "$session/xvfb.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        rm -f "$session/xvfb.pid"
    fi
    rm -f "$session/env"
}

# An interrupt ends the script with 128 + the signal's number; the caller's EXIT trap
# then stops what was started.
interrupted=
session_traps() {
    trap 'interrupted=SIGINT; exit 130' INT
    trap 'interrupted=SIGTERM; exit 143' TERM
    trap 'interrupted=SIGHUP; exit 129' HUP
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    action=${1:?start or stop}
    session_init "${2:?session directory}"
    case $action in
    start)
        session_traps
        trap 'status=$?; trap "" INT TERM HUP
              [ -z "$interrupted" ] || echo "wine-session.sh: $interrupted: stopping the session" >&2
              [ "$status" -eq 0 ] || session_stop; exit "$status"' EXIT
        session_start "${3:-}"
        ;;
    stop) session_stop ;;
    *) echo "usage: $0 start|stop SESSION_DIR [KEEPER.exe]" >&2; exit 2 ;;
    esac
fi
