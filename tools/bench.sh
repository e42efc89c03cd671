#!/usr/bin/env bash
# Installs what is needed, builds the program, the baseline (the same dialog with no
# logic) and the benchmark programs, and prints how the program compares with the
# baseline under Wine on Xvfb, together with the in-process figures.
#   tools/bench.sh [BUILD_DIR] [ROUNDS] [CPUS]
# CPUS is a taskset list of three CPUs, by default the last three this shell may
# use. The start-up is measured twice: with the Wine session and the benchmark
# spread over the three, as a player's machine runs them, and on the last of them
# alone, where the rest of the figures are measured too. On a virtual machine a
# process that wakes another on an idle core waits until the host runs that core (a
# Wine server request took about 60 us so, against 13 us on one core), so spread
# over cores the figures are larger and scatter more; on one core they are the work
# of the program, the Wine server and the display server.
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
# The CPUs of a taskset list such as 0,4-5, one a line.
list_cpus() {  # list_cpus LIST
    local part parts
    IFS=, read -r -a parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
    done
}
if [ -n "${3:-}" ]; then
    cpus=()
    [[ ! $3 =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || mapfile -t cpus < <(list_cpus "$3" | sort -nu)
    if [ ${#cpus[@]} -ne 3 ]; then
        echo "bench.sh: CPUS is a taskset list of three CPUs, not '$3'" >&2
        usage >&2
        exit 2
    fi
else
    mapfile -t cpus < <(list_cpus "$(taskset -pc $$ | sed 's/.*: *//')" | sort -nu | tail -n 3)
fi
spread=$(IFS=,; echo "${cpus[*]}")
single=${cpus[-1]}
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${1:-build}
rounds=${2:-81}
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

program=$build/bin/ZelbrinPatchConfig.exe
baseline=$build/tests/bench/zpc_baseline.exe
size=$(stat -c %s "$program")
echo "Exe size: program $size bytes, baseline $(stat -c %s "$baseline") bytes" \
    "(ceiling 65536 bytes, 64 KiB: $([ "$size" -le 65536 ] && echo ok || echo MISSED))"

# Each run on its CPUs: this shell and all it starts from then on, the session too.
start_session_on() {  # start_session_on CPUS
    taskset -pc "$1" $$ >/dev/null
    session_init "$build/bench-session"
    session_start "$build/tests/zpc_session_keeper.exe" >/dev/null
    export ZPC_SESSION_DIR=$session
    . "$session/env"
}
windows_path() { winepath -w "$1" 2>/dev/null; }
startup() {  # startup STEP START_LIMIT [LARGE_GAME_DIR]
    local extra=()
    [ $# -lt 3 ] || extra=("$(windows_path "$3")")
    run_step "$1" tools/wine-run.sh "$build/tests/bench/zpc_bench_startup.exe" "$(windows_path "$program")" \
        "$(windows_path "$baseline")" "$(windows_path "$game")" "$rounds" "$2" "${extra[@]}"
}

if [ ${#cpus[@]} -eq 3 ]; then
    start_session_on "$spread"
    echo
    echo "Program and baseline, started under Wine on Xvfb in a sample game directory, spread over CPUs $spread:"
    startup startup-spread 1.10
else
    echo "Start-up spread over three CPUs: not measured, this shell may use only CPUs $spread"
fi

start_session_on "$single"
echo
echo "Program and baseline, started under Wine on Xvfb in a sample game directory, on CPU $single alone:"
startup startup-single 1.08 "$large"
echo
echo "In the process, on the real dialog template:"
run_step in-process tools/wine-run.sh "$build/tests/bench/zpc_bench_inprocess.exe" "$(windows_path "$game")"
