#!/usr/bin/env bash
# Runs a Windows program under Wine in the session that tools/wine-session.sh
# started (ZPC_SESSION_DIR names it); CTest uses this as its emulator.
#   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -eu

usage() {
    echo "usage: tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
'' | -*) usage >&2; exit 2 ;;
esac
if [ -n "${ZPC_SESSION_DIR:-}" ]; then
    if [ ! -f "$ZPC_SESSION_DIR/env" ]; then
        echo "wine-run.sh: no Wine session in $ZPC_SESSION_DIR (start it with tools/wine-session.sh start)" >&2
        exit 1
    fi
    . "$ZPC_SESSION_DIR/env"
else
    export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b"
fi
exec wine "$@"
