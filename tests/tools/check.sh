# shellcheck shell=bash
# Sourced by the tools' tests: check runs one case and counts it in failures; the
# test ends with [ "$failures" -eq 0 ].
failures=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}
