#!/usr/bin/env bash
# Starts or stops a Wine session: a private 32-bit prefix, an Xvfb screen and a
# persistent wineserver, described in SESSION_DIR/env.
#   tools/wine-session.sh start SESSION_DIR [KEEPER.exe]
#   tools/wine-session.sh stop SESSION_DIR
# With ZPC_USE_DISPLAY set (for example to $DISPLAY) that display is used instead of Xvfb.
# The prefix is made once in build/wine-prefix; each session gets a copy of it whose
# system32 files are hard links (Wine only reads them).
# An interrupt (INT, TERM, HUP) at any step stops what the start began and exits with
# 128 + the signal's number; a second one while it does so kills what is left at once.
# tools/run.sh sources this file for the same functions.
set -euo pipefail

zpc_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$zpc_root/tools/steps.sh"
template=${ZPC_PREFIX_TEMPLATE:-$zpc_root/build/wine-prefix}
session= prefix= display= making=
hurry_vars+=(zpc_root template session prefix display making)

export WINEARCH=win32 WINEDEBUG=-all
# Wine's own wsock32/winmm would hide the game directory's files; players set the same.
export WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b"

session_init() {  # session_init SESSION_DIR
    mkdir -p "$1"
    session=$(cd "$1" && pwd)
    prefix=$session/prefix
    export WINEPREFIX=$prefix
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
    make_server_dir "$t.part"
    # Made off-screen: a display that goes away meanwhile would cut it short.
    : >"$log"
    run_step wineboot --log "$log" env -u DISPLAY WINEPREFIX="$t.part" wineboot -i
    run_step wineboot-save env WINEPREFIX="$t.part" wineserver -w
    grep -q 'has been updated' "$log" && [ -f "$t.part/system.reg" ] ||
        { cat "$log" >&2; echo "wine-session.sh: wineboot did not make the prefix" >&2; return 1; }
    # Without a window manager every managed window waits ~2 s when it closes.
    run_step registry --log "$log" env -u DISPLAY WINEPREFIX="$t.part" \
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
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
    remove_server_dir "$t.part"
    { wine --version; date +%s.%N; } >"$t.part/.complete"
    mv "$t.part" "$t"
    making=
}

# The session's own copy: its registry files, drive_c and everything Wine writes are
# its own; only the files of system32 (90 % of the size) are hard links into the
# template. Debian's Wine keeps the name of the server's folder in the prefix's
# "wineserver" file, which each copy makes anew.
copy_prefix() {
    run_step copy bash -c 'rm -rf "$2" && mkdir -p "$2" &&
        tar -C "$1" --exclude=./drive_c/windows/system32 --exclude=./wineserver \
        --exclude=./.complete -cf - . | tar -C "$2" -xf - &&
        { cp -al "$1/drive_c/windows/system32" "$2/drive_c/windows/" 2>/dev/null ||
          { rm -rf "$2/drive_c/windows/system32" && cp -a "$1/drive_c/windows/system32" "$2/drive_c/windows/"; }; }' \
        _ "$template" "$prefix"
    cp "$template/.complete" "$prefix/.complete"
}

start_xvfb() {
    # Xvfb picks a free display and tells its number on fd 3.
    local pid i number=
    rm -f "$session/display"
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo xvfb >>"$ZPC_SESSION_STEPS"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$session/display" </dev/null >"$session/xvfb.log" 2>&1 7>&- 8>&- 9>&- &
    pid=$!
    echo "$pid" >"$session/xvfb.pid"
    for ((i = 0; i < 300; i++)); do
        [ -s "$session/display" ] || ! running "$pid" && break
        sleep 0.1
    done
    read -r number <"$session/display" || true
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; return 1; }
    display=:$number
}

session_start() {  # session_start [KEEPER.exe]
    local keeper=${1:-}
    session_stop
    # One session at a time checks, makes and copies the template.
    exec 7>>"$template.lock"
    wait_for_lock prefix-lock 7 "Waiting for another session's Wine prefix..."
    prefix_ready "$template" || make_template
    prefix_ready "$prefix" "$(cat "$template/.complete")" || copy_prefix
    exec 7>&-

    if [ -n "${ZPC_USE_DISPLAY:-}" ]; then
        display=$ZPC_USE_DISPLAY
    else
        start_xvfb
    fi
    # A persistent server makes each test program start in tens of milliseconds.
    make_server_dir "$prefix"
    run_step server --log /dev/null wineserver -p  # returns once the server is up
    # Wine's desktop and services outlive the program that started them; started
    # here with no inherited output, they cannot hold a test runner's pipes open.
    if [ -n "$keeper" ]; then
        DISPLAY=$display setsid wine "$keeper" </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- &
    fi
    run_step desktop --log /dev/null env DISPLAY="$display" wine cmd /c exit || true
    cat >"$session/env" <<ENV
export WINEPREFIX='$prefix' WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export DISPLAY='$display'
ENV
    echo "Wine session ready: prefix $prefix, display $display"
}

# Debian's Wine keeps a prefix's server socket in a folder of its own under the
# temporary folder, named in PREFIX/wineserver, that outlives the server. It is made
# here, before the first Wine program of a prefix runs (Wine takes the name it
# finds), the name written down first, so that an interrupt at any moment knows
# what to remove: Wine's own, cut short before it wrote the name, was left behind.
# Removed once the server has gone; the next server makes it again, of that name.
make_server_dir() {  # make_server_dir PREFIX
    local chars=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 name= i
    [ ! -f "$1/wineserver" ] || return 0
    mkdir -p "$1"
    until [ -n "$name" ] && mkdir -m 700 "${TMPDIR:-/tmp}/$name" 2>/dev/null; do
        name=wine-
        for i in 1 2 3 4 5 6; do name+=${chars:RANDOM%62:1}; done
        rm -f "$1/wineserver"
        (umask 377 && printf '%s' "$name" >"$1/wineserver")
    done
}

remove_server_dir() {  # remove_server_dir PREFIX
    local name
    [ -f "$1/wineserver" ] || return 0
    name=$(cat "$1/wineserver" 2>/dev/null) || return 0
    case $name in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
    esac
}

# The Wine processes of a prefix, found by the WINEPREFIX they were started with:
# its servers and its programs (not the ended ones: a zombie has no file to run).
# Only those that run Wine's own files, as a shell that read the session's env
# carries the variable too.
wine_servers=() wine_programs=()
find_wine_processes() {  # find_wine_processes PREFIX
    local file pid exe
    wine_servers=() wine_programs=()
    for file in $(grep -lszxF -e "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        case ${exe##*/} in
        wineserver*) wine_servers+=("$pid") ;;
        wine | wine-preloader) wine_programs+=("$pid") ;;
        esac
    done
}

# Ends a prefix's server and every program in it, by their process ids: SIGINT to
# the server, which saves the registry and ends its programs, then KILL to what is
# left after SECONDS (0: at once). A server still reading the registry as it starts
# does not answer SIGINT for seconds, and one that is killed leaves its programs
# blocked for good, so they are killed too.
stop_prefix() {  # stop_prefix PREFIX SECONDS
    local dir=$1 pid tries=$(($2 * 20))
    find_wine_processes "$dir"
    set -- "${wine_servers[@]}" "${wine_programs[@]}"
    if [ "$tries" -gt 0 ] && [ ${#wine_servers[@]} -gt 0 ]; then
        kill -INT "${wine_servers[@]}" 2>/dev/null || true
        for pid in "$@"; do
            while running "$pid" && [ "$tries" -gt 0 ]; do
                sleep 0.05
                tries=$((tries - 1))
            done
        done
    fi
    [ $# -eq 0 ] || kill -KILL "$@" 2>/dev/null || true
    # A program may have started another (a service) just before it was killed,
    # which would wait for the server for good: looked for again until none is left.
    for _ in 1 2 3 4 5; do
        find_wine_processes "$dir"
        [ $((${#wine_servers[@]} + ${#wine_programs[@]})) -gt 0 ] || break
        kill -KILL "${wine_servers[@]}" "${wine_programs[@]}" 2>/dev/null || true
        sleep 0.05
    done
    remove_server_dir "$dir"
}

# Ends the session's Xvfb: TERM, so that it removes its socket (and lock file), and
# KILL after SECONDS (0: at once). A killed one leaves its socket, which would keep
# its display number from every later Xvfb: removed here, as no other server can
# have taken the number while the socket was there.
stop_xvfb() {  # stop_xvfb SECONDS
    local pid number= i
    [ -f "$session/xvfb.pid" ] || return 0
    pid=$(cat "$session/xvfb.pid")
    if [ "$1" -gt 0 ] && kill -TERM "$pid" 2>/dev/null; then
        for ((i = 0; i < $1 * 20; i++)); do
            running "$pid" || break
            sleep 0.05
        done
    fi
    if running "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        read -r number <"$session/display" 2>/dev/null || true
        [ -z "$number" ] || rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
    fi
    rm -f "$session/xvfb.pid"
}

# Stops what a start began, also one cut short: the step running, a prefix being
# made (its server, and the folder), the session's server with every program in it
# (the keeper too) and Xvfb, each given a second or two. With "now" (a second
# interrupt) nothing is waited for.
session_stop() {  # session_stop [now]
    local grace=1
    if [ "${1:-}" = now ]; then
        grace=0
        kill_steps
    fi
    stop_step
    if [ -n "$making" ]; then
        stop_prefix "$making" "$grace"
        rm -rf "$making"
        making=
    fi
    stop_prefix "$prefix" "$grace"
    stop_xvfb "$grace"
    # What the programs left in the Windows temporary folder (a test ended at its
    # timeout leaves its folders there).
    [ -z "$prefix" ] || rm -rf "$prefix"/drive_c/users/*/Temp/*
    rm -f "$session/env"
}
hurry() { session_stop now; }  # the tools that source this file add what they started

session_usage() {
    echo "usage: tools/wine-session.sh start SESSION_DIR [KEEPER.exe]"
    echo "       tools/wine-session.sh stop SESSION_DIR"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case ${1:-} in
    -h | --help) session_usage; exit 0 ;;
    start) [ $# -eq 2 ] || [ $# -eq 3 ] || { session_usage >&2; exit 2; } ;;
    stop) [ $# -eq 2 ] || { session_usage >&2; exit 2; } ;;
    *) session_usage >&2; exit 2 ;;
    esac
    session_init "$2"
    step_traps
    if [ "$1" = start ]; then
        trap 'status=$?; stopping=1
              [ -z "$interrupted" ] || echo "wine-session.sh: $interrupted: stopping the session" >&2
              [ "$status" -eq 0 ] || session_stop; exit "$status"' EXIT
        session_start "${3:-}"
    else
        stopping=1
        session_stop
    fi
fi
