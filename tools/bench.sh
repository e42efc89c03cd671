#!/usr/bin/env bash
# Installs what is needed, builds the program, the baseline (the same dialog with no
# logic) and the benchmark programs, and prints how the program compares with the
# baseline under Wine on Xvfb, together with the in-process figures.
#   tools/bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${1:-build}
rounds=${2:-81}

tools/setup.sh
cmake --preset mingw -B "$build" >/dev/null
cmake --build "$build" -j 4 --target ZelbrinPatchConfig sample_patch_library zpc_session_keeper \
    zpc_baseline zpc_bench_startup zpc_bench_inprocess >/dev/null

game=$build/bench-game
rm -rf "$game"
python3 tools/sample/make_sample_game.py "$game" "$build/bin/sample_patch.dll"

session=$build/bench-session
tools/wine-session.sh start "$session" "$build/tests/zpc_session_keeper.exe" >/dev/null
trap 'tools/wine-session.sh stop "$session"' EXIT
export ZPC_SESSION_DIR=$session
. "$session/env"
windows_path() { winepath -w "$1" 2>/dev/null; }

echo "Program and baseline, started under Wine on Xvfb in a sample game directory:"
tools/wine-run.sh "$build/tests/bench/zpc_bench_startup.exe" \
    "$(windows_path "$build/bin/ZelbrinPatchConfig.exe")" \
    "$(windows_path "$build/tests/bench/zpc_baseline.exe")" \
    "$(windows_path "$game")" "$rounds"
echo
echo "In the process, on the real dialog template:"
tools/wine-run.sh "$build/tests/bench/zpc_bench_inprocess.exe" "$(windows_path "$game")"
