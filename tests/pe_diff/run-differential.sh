#!/usr/bin/env bash
# The differential test of the installation check for as long as asked, in a Wine
# session of its own, with the overrides and without them at once; tools/fuzz.sh runs
# it beside the fuzzers. Each run takes another seed, which it prints.
#   tests/pe_diff/run-differential.sh SECONDS
set -euo pipefail
usage() {
    echo "usage: tests/pe_diff/run-differential.sh SECONDS"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
esac
[ $# -eq 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
seconds=$1
cd "$(dirname "$0")/../.."
. tools/wine-session.sh

on_exit() {
    local status=$?
    stopping=1
    stop_step
    session_stop
    exit "$status"
}
hurry() {
    kill_steps
    session_stop now
}
step_traps
trap on_exit EXIT

run_step configure --quiet cmake --preset mingw
run_step build --quiet cmake --build --preset mingw --target pe_probe zpc_session_keeper
session_init build/differential-session
session_start build/tests/zpc_session_keeper.exe >/dev/null
without=build/differential-session/without-overrides
mkdir -p "$without"
{ cat "$session/env"; echo "export WINEDLLOVERRIDES='mscoree,mshtml='"; } >"$without/env"

seed=$RANDOM
echo "differential: seed $seed, $seconds s with the overrides and without"
for way in with without; do
    dir=$session own=00
    [ "$way" = with ] || dir=$without own=11
    ZPC_SESSION_DIR=$dir start_group python3 tests/pe_diff/differential.py build/tests/pe_diff/pe_probe.exe \
        "build/differential-$way" --seconds "$seconds" --seed "$seed" --own "$own" \
        </dev/null >"build/differential-$way.log" 2>&1
done
status=0
for pid in "${group_pids[@]}"; do wait_child "$pid" || status=1; done
group_pids=()  # ended: their ids may be another's now
for way in with without; do
    echo "$way the overrides:"
    grep -E '^(differential|DISAGREE)' "build/differential-$way.log" || cat "build/differential-$way.log"
done
exit $status
