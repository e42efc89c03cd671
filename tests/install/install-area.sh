#!/usr/bin/env bash
# Makes and removes what some installation check tests run in:
#   install-area.sh without-overrides SESSION_DIR MAIN_SESSION_DIR
#       a session of the main Wine session (its prefix, server and screen) whose
#       programs start without "wsock32,winmm=n,b" in WINEDLLOVERRIDES, as a player's
#       double-click or a launcher that sets the overrides for the game only starts
#       them. Wine takes WINEDLLOVERRIDES from the Unix environment at each start, also
#       for a child process given another environment block, so the tests that need it
#       run a second time in this session.
#   install-area.sh start-read-only AREA LIBRARY
#       AREA/game: a small tmpfs holding LIBRARY as winmm.dll, then made read-only, so
#       that nothing in it can be deleted (root included). Where this machine cannot
#       mount it, AREA/skipped.txt says why.
#   install-area.sh stop-read-only AREA
#   install-area.sh start-temporary AREA
#       AREA/full, a small tmpfs filled up, and AREA/read-only, one mounted read-only:
#       temporary folders where no file can be written. Where this machine cannot mount
#       them, AREA/skipped.txt says why.
#   install-area.sh stop-temporary AREA
set -euo pipefail

action=${1:?action}

case $action in
without-overrides)
    session=${2:?session directory}
    main=${3:?main session directory}
    mkdir -p "$session"
    cp "$main/env" "$session/env"
    cat >>"$session/env" <<'ENV'
export WINEDLLOVERRIDES='mscoree,mshtml='
export ZPC_WITHOUT_DLL_OVERRIDES=1
ENV
    ;;
stop-read-only)
    area=${2:?area directory}
    if mountpoint -q "$area/game" 2>/dev/null; then
        umount "$area/game" || umount -l "$area/game"
    fi
    rm -rf "$area"
    ;;
start-read-only)
    area=${2:?area directory}
    library=${3:?library}
    "$0" stop-read-only "$area"
    mkdir -p "$area/game"
    if ! reason=$(mount -t tmpfs -o size=1m,mode=0755 zpc-read-only "$area/game" 2>&1); then
        printf 'mounting a small tmpfs was refused (%s); a read-only folder needs root or CAP_SYS_ADMIN' \
            "$reason" >"$area/skipped.txt"
        cat "$area/skipped.txt"
        exit 0
    fi
    cp "$library" "$area/game/winmm.dll"
    mount -o remount,ro "$area/game"
    echo "read-only area ready: $area/game"
    ;;
stop-temporary)
    area=${2:?area directory}
    for folder in full read-only; do
        if mountpoint -q "$area/$folder" 2>/dev/null; then
            umount "$area/$folder" || umount -l "$area/$folder"
        fi
    done
    rm -rf "$area"
    ;;
start-temporary)
    area=${2:?area directory}
    "$0" stop-temporary "$area"
    mkdir -p "$area/full" "$area/read-only"
    if ! reason=$(mount -t tmpfs -o size=64k,mode=0777 zpc-full "$area/full" 2>&1 &&
        mount -t tmpfs -o ro,size=64k,mode=0777 zpc-read-only "$area/read-only" 2>&1); then
        "$0" stop-temporary "$area"
        mkdir -p "$area"
        printf 'mounting a small tmpfs was refused (%s); a full or read-only folder needs root or CAP_SYS_ADMIN' \
            "$reason" >"$area/skipped.txt"
        cat "$area/skipped.txt"
        exit 0
    fi
    cat /dev/zero >"$area/full/filler" 2>/dev/null || true
    echo "temporary folders ready: $area/full $area/read-only"
    ;;
*)
    echo "usage: $0 without-overrides|start-read-only|stop-read-only|start-temporary|stop-temporary ..." >&2
    exit 2
    ;;
esac
