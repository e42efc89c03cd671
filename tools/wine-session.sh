#!/usr/bin/env bash
# Starts or stops the Wine session the tests run in: a private 32-bit prefix, an
# Xvfb screen and a persistent wineserver, described in SESSION_DIR/env.
#   wine-session.sh start SESSION_DIR [KEEPER.exe]
#   wine-session.sh stop SESSION_DIR
# With ZPC_USE_DISPLAY set (for example to $DISPLAY) that display is used instead of Xvfb.
set -euo pipefail

action=${1:?start or stop}
session=${2:?session directory}
keeper=${3:-}
mkdir -p "$session"
session=$(cd "$session" && pwd)
prefix=$session/prefix

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# Wine's own wsock32/winmm would hide the game directory's files; players set the same.
export WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b"

stop_session() {
    if [ -f "$session/xvfb.pid" ]; then
        kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
        rm -f "$session/xvfb.pid"
    fi
    wineserver -k 2>/dev/null || true
    rm -f "$session/env"
}

start_xvfb() {
    # Xvfb picks a free display and tells its number on fd 3.
    rm -f "$session/display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$session/display" </dev/null >"$session/xvfb.log" 2>&1 &
    echo $! >"$session/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$session/display" ] && break
        sleep 0.1
    done
    [ -s "$session/display" ] || { echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; exit 1; }
    display=:$(tr -d '\n' <"$session/display")
}

# Wine reads its own fonts only from the prefix's Fonts folder (and fontconfig's),
# never from its data folder, where Debian's fonts-wine puts them, and wineboot does
# not copy them: without Marlett the caption buttons show as the letters "0 1 r".
install_marlett() {
    local fonts=$prefix/drive_c/windows/Fonts dir
    [ -f "$fonts/marlett.ttf" ] && return
    for dir in /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine*/share/wine/fonts; do
        if [ -f "$dir/marlett.ttf" ]; then
            mkdir -p "$fonts"
            cp "$dir/marlett.ttf" "$fonts/marlett.ttf"
            return
        fi
    done
    echo "wine-session.sh: marlett.ttf not found (package fonts-wine); caption buttons show as letters" >&2
}

start_session() {
    stop_session
    # A prefix counts only once it is complete: one cut short (a run stopped while
    # making it) is made again.
    if [ ! -f "$prefix/.complete" ]; then
        echo "Making the Wine prefix (once, about 20 s)..."
        rm -rf "$prefix"
        # Made off-screen: a display that goes away meanwhile would cut it short.
        env -u DISPLAY wineboot -i >"$session/wineboot.log" 2>&1
        # Without a window manager every managed window waits ~2 s when it closes.
        env -u DISPLAY wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
            >>"$session/wineboot.log" 2>&1
        wineserver -w
        touch "$prefix/.complete"
    fi
    install_marlett

    if [ -n "${ZPC_USE_DISPLAY:-}" ]; then
        display=$ZPC_USE_DISPLAY
    else
        start_xvfb
    fi

    # A persistent server makes each test program start in tens of milliseconds.
    wineserver -p </dev/null >/dev/null 2>&1  # returns once the server is up
    # Wine's desktop and services outlive the program that started them; started
    # here with no inherited output, they cannot hold a test runner's pipes open.
    if [ -n "$keeper" ]; then
        DISPLAY=$display setsid wine "$keeper" </dev/null >/dev/null 2>&1 &
    fi
    DISPLAY=$display wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    cat >"$session/env" <<ENV
export WINEPREFIX='$prefix' WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export DISPLAY='$display'
ENV
    echo "Wine session ready: prefix $prefix, display $display"
}

case $action in
start) start_session ;;
stop) stop_session ;;
*) echo "usage: $0 start|stop SESSION_DIR" >&2; exit 2 ;;
esac
