#!/usr/bin/env bash
# Host checks of the window-free logic, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer from tests/host/project:
#   host.sh build DIR [CMAKE_ARGS...] configure and build the host project in DIR
#   host.sh unit DIR                  run the unit checks
#   host.sh fuzz DIR TARGET SECONDS [CORPUS]
#                                     run fuzz_TARGET over its seeds, then fuzz for SECONDS;
#                                     new inputs go to CORPUS (default: a fresh DIR/corpus/TARGET)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
    echo "usage: tests/host/host.sh build DIR [CMAKE_ARGS...] | unit DIR | fuzz DIR TARGET SECONDS [CORPUS]"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
build) [ $# -ge 2 ] ;;
unit) [ $# -eq 2 ] ;;
fuzz) [ $# -eq 4 ] || [ $# -eq 5 ] ;;
*) false ;;
esac || { usage >&2; exit 2; }
action=$1
build=$2

# Any report ends the program with an error; leak checks need ptrace, which some
# containers refuse, and the code under test allocates nothing. Filling each new
# block (the test's own buffers and streams) costs the fuzzers most of their time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=0:strict_string_checks=1:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

case $action in
build)
    mkdir -p "$build"
    # A toolchain file in the environment would turn this into another MinGW build.
    env -u CMAKE_TOOLCHAIN_FILE cmake -S "$here/project" -B "$build" -G "Unix Makefiles" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${@:3}" >"$build/configure.log" \
        || { cat "$build/configure.log"; exit 1; }
    cmake --build "$build" -j "$(nproc)"
    ;;
unit)
    exec "$build/host_unit_tests"
    ;;
fuzz)
    target=${3:?fuzz target}
    seconds=${4:?seconds}
    corpus=${5:-$build/corpus/$target}
    case $target in
    config) max_len=128 ;;       # room for a line past the 99 bytes the reader keeps, and lines after it
    fingerprint) max_len=1024 ;; # the game library's value lies at 480
    exports) max_len=4096 ;;     # a small library file with its export directory
    modes) max_len=1024 ;;       # 170 modes, after up to 4,111 that two bytes generate
    *) max_len=16 ;;
    esac
    seeds=$build/seeds/$target
    rm -rf "$seeds"
    mkdir -p "$seeds" "$corpus" "$build/artifacts"
    if [ -d "$here/corpus/$target" ]; then
        cp "$here/corpus/$target"/* "$seeds"/
    fi
    python3 "$here/corpus/make_seeds.py" "$target" "$seeds"
    dict=()
    [ -f "$here/corpus/$target.dict" ] && dict=(-dict="$here/corpus/$target.dict")
    # New inputs go to the first directory; the seeds are read from the second.
    exec "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" \
        "$corpus" "$seeds"
    ;;
esac
