# shellcheck shell=bash
# Sourced by the test fixtures that need a Wine server of their own beside the
# test session's: a second prefix with its own registry on the session prefix's
# drive C:, described by SESSION/env, and its server with the processes that
# keep it quick.

# second_prefix MAIN_SESSION_DIR SESSION_DIR: makes SESSION_DIR/prefix and
# SESSION_DIR/env (the main session's, with that prefix).
second_prefix() {
    local main=$1 session=$2 main_prefix
    main_prefix=$(. "$main/env" && echo "$WINEPREFIX")
    mkdir -p "$session/prefix/dosdevices"
    cp -p "$main_prefix/.update-timestamp" "$main_prefix"/*.reg "$session/prefix/"
    ln -s "$main_prefix/drive_c" "$session/prefix/dosdevices/c:"
    ln -s / "$session/prefix/dosdevices/z:"
    cp "$main/env" "$session/env"
    echo "export WINEPREFIX='$session/prefix'" >>"$session/env"
}

# second_server_start SESSION_DIR KEEPER.exe [WRAPPER...]: starts the prefix's
# persistent server (under WRAPPER, for example setpriv), the keeper process and
# Wine's services.
second_server_start() {
    local session=$1 keeper=$2
    shift 2
    (
        . "$session/env"
        "$@" wineserver -p </dev/null >/dev/null 2>&1
        # Desktop and services started here, detached, cannot hold CTest's pipes open.
        setsid wine "$keeper" </dev/null >/dev/null 2>&1 &
        wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    )
}

# second_server_stop SESSION_DIR: ends the prefix's server and every process of it
# by their process ids, and removes the server's folder, as a session's stop does.
second_server_stop() {
    local session=$1
    if [ -f "$session/prefix/system.reg" ]; then
        "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-session.sh" stop "$session"
    fi
}
