#!/usr/bin/env bash
# Makes and removes the game directories in which the settings tests' saves must
# fail, with the Wine session each one is served by (AREA/session/env).
#   save-fault-area.sh start-denied AREA MAIN_SESSION_DIR KEEPER.exe
#   save-fault-area.sh start-full_disk AREA MAIN_SESSION_DIR
#   save-fault-area.sh stop-denied|stop-full_disk AREA
# AREA/game is the game directory. Where this machine cannot make it, AREA/skipped.txt
# says why, and the test reports itself skipped with that reason.
set -euo pipefail

. "$(dirname "$0")/../support/second-server.sh"

action=${1:?action}
area=${2:?area directory}
# Root's permission override, which lets it create files in any directory.
drop_override=(setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search)

skip() {
    echo "SKIPPED: $*"
    printf '%s' "$*" >"$area/skipped.txt"
}

# The area's session is the main one (its env file copied).
use_session() {
    mkdir -p "$area/session"
    cp "$1/env" "$area/session/env"
}

stop_denied() {
    second_server_stop "$area/session"
    if [ -d "$area/game" ]; then chmod u+w "$area/game"; fi
    rm -rf "$area"
}

# Wine's file server, not the program, creates files: under root the mode bits
# deny only when the wineserver itself runs without the permission override, so
# the directory gets a wineserver of its own, started without it.
start_denied() {
    local main=${1:?main session} keeper=${2:?keeper program}
    stop_denied
    mkdir -p "$area/game"
    printf 'enable 0\r\nmaxfps 60\r\nsome free text\r\n' >"$area/game/patch.cfg"
    chmod 555 "$area/game"
    if [ "$(id -u)" != 0 ]; then
        use_session "$main"  # the mode bits already deny
        return
    fi
    if ! command -v setpriv >/dev/null; then
        skip "setpriv (util-linux) is not installed, and as root nothing denies a new file"
        use_session "$main"
        return
    fi
    # Without CAP_SETPCAP setpriv leaves the bounding set alone and still succeeds:
    # look whether the directory really refuses a new file.
    if "${drop_override[@]}" touch "$area/game/probe" 2>/dev/null; then
        rm -f "$area/game/probe"
        skip "setpriv could not drop root's CAP_DAC_OVERRIDE here (it needs CAP_SETPCAP), so nothing denies a new file"
        use_session "$main"
        return
    fi

    second_prefix "$main" "$area/session"
    second_server_start "$area/session" "$keeper" "${drop_override[@]}"
    echo "denied area ready: $area/game (mode 555), wineserver without CAP_DAC_OVERRIDE"
}

stop_full_disk() {
    if mountpoint -q "$area/game" 2>/dev/null; then
        umount "$area/game" || umount -l "$area/game"
    fi
    rm -rf "$area"
}

start_full_disk() {
    local main=${1:?main session}
    stop_full_disk
    mkdir -p "$area/game"
    use_session "$main"
    local reason
    if ! reason=$(mount -t tmpfs -o size=64k,mode=0755 zpc-full-disk "$area/game" 2>&1); then
        skip "mounting a small tmpfs was refused ($reason); a full disk needs root or CAP_SYS_ADMIN"
        return
    fi
    echo "full-disk area ready: tmpfs of 64 KiB on $area/game"
}

case $action in
start-denied) start_denied "${@:3}" ;;
stop-denied) stop_denied ;;
start-full_disk) start_full_disk "${@:3}" ;;
stop-full_disk) stop_full_disk ;;
*) echo "usage: $0 start-denied|stop-denied|start-full_disk|stop-full_disk AREA ..." >&2; exit 2 ;;
esac
