#!/usr/bin/env bash
# Runs a Windows program under Wine in the session that tools/wine-session.sh
# started (ZPC_SESSION_DIR names it); CTest uses this as its emulator.
set -eu
if [ -n "${ZPC_SESSION_DIR:-}" ] && [ -f "$ZPC_SESSION_DIR/env" ]; then
    . "$ZPC_SESSION_DIR/env"
else
    export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b"
fi
exec wine "$@"
