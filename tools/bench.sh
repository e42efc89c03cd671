#!/usr/bin/env bash
# Installs what is needed, builds the program, the baseline (the same dialog with no
# logic) and the benchmark programs, and prints how the program compares with the
# baseline under Wine on Xvfb, together with the in-process figures.
#   tools/bench.sh [BUILD_DIR] [ROUNDS] [CPUS]
# The Wine session and the benchmark run on one core, the last this shell may use,
# unless CPUS names others (a taskset list) or is "all". On a virtual machine a
# process that wakes another on an idle core waits until the host runs that core:
# spread over the cores, the baseline's start-up was mostly such waits and went
# from 210 to 780 ms with the host's load; on one core it is the work of the
# program, the Wine server and the display server (about 135 ms), and the middle
# half of the round-by-round ratios is half as wide.
set -euo pipefail

usage() {
    echo "usage: tools/bench.sh [BUILD_DIR] [ROUNDS] [CPUS]"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
--) shift ;;
-?*) echo "bench.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 3 ] || { usage >&2; exit 2; }
[[ ${2:-81} =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: ROUNDS is a number of rounds, not '$2'" >&2; usage >&2; exit 2; }
[[ ${3:-all} =~ ^(all|[0-9][-0-9,]*)$ ]] ||
    { echo "bench.sh: CPUS is a taskset list or all, not '$3'" >&2; usage >&2; exit 2; }
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${1:-build}
rounds=${2:-81}
cpus=${3:-$(taskset -pc $$ | sed 's/.*[:, -]//')}
. tools/wine-session.sh

on_exit() {
    local status=$?
    stopping=1
    [ -z "$interrupted" ] || echo "bench.sh: $interrupted: stopping the benchmark and its Wine session" >&2
    stop_step
    [ -z "$session" ] || session_stop
    exit "$status"
}
step_traps
trap on_exit EXIT

run_step setup tools/setup.sh
run_step configure --quiet cmake --preset mingw -B "$build"
run_step build --quiet cmake --build "$build" -j 4 --target ZelbrinPatchConfig sample_patch_library \
    zpc_session_keeper zpc_baseline zpc_bench_startup zpc_bench_inprocess zpc_bench_large_library

game=$build/bench-game
rm -rf "$game"
python3 tools/sample/make_sample_game.py "$game" "$build/bin/sample_patch.dll"
# The same game with a patch library of 200 MB, as wsock32.dll and (a second name of
# the same file, which the check reads too and keeps) as winmm.dll.
large=$build/bench-game-large
rm -rf "$large"
python3 tools/sample/make_sample_game.py "$large" "$build/tests/bench/large_patch.dll"
ln "$large/wsock32.dll" "$large/winmm.dll"

# From here on this shell and all it starts (the session too) run on CPUS.
[ "$cpus" = all ] || taskset -pc "$cpus" $$ >/dev/null
session_init "$build/bench-session"
session_start "$build/tests/zpc_session_keeper.exe" >/dev/null
export ZPC_SESSION_DIR=$session
. "$session/env"
windows_path() { winepath -w "$1" 2>/dev/null; }

echo "Program and baseline, started under Wine on Xvfb in a sample game directory, on CPUs $cpus:"
run_step startup tools/wine-run.sh "$build/tests/bench/zpc_bench_startup.exe" \
    "$(windows_path "$build/bin/ZelbrinPatchConfig.exe")" \
    "$(windows_path "$build/tests/bench/zpc_baseline.exe")" \
    "$(windows_path "$game")" "$rounds" "$(windows_path "$large")"
echo
echo "In the process, on the real dialog template:"
run_step in-process tools/wine-run.sh "$build/tests/bench/zpc_bench_inprocess.exe" "$(windows_path "$game")"
