#!/usr/bin/env bash
# The long fuzz run: builds the host checks (clang, ASan, UBSan) and runs every
# fuzz target at once for SECONDS (default 600), then prints each one's executions
# and findings. Its corpus is kept in the host build directory for the next run.
#   tools/fuzz.sh [SECONDS] [TARGET...]      targets: config aspect fingerprint exports modes
# ZPC_HOST_BUILD names the host build directory (default build/host-build);
# ZPC_SOURCE_DIR another tree whose sources to fuzz (a snapshot, say).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
build=${ZPC_HOST_BUILD:-build/host-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)

source_args=()
[ -n "${ZPC_SOURCE_DIR:-}" ] && source_args=(-DZPC_SOURCE_DIR="$ZPC_SOURCE_DIR")
tests/host/host.sh build "$build" "${source_args[@]}" >/dev/null
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for t in config aspect fingerprint exports modes; do
        [ -x "$build/fuzz_$t" ] && targets+=("$t")
    done
fi

echo "Fuzzing ${targets[*]} for $seconds s each, in parallel..."
pids=()
for t in "${targets[@]}"; do
    tests/host/host.sh fuzz "$build" "$t" "$seconds" "$build/long-corpus/$t" >"$build/fuzz-$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    result=passed
    wait "${pids[$i]}" || { result="FAILED (see $build/fuzz-$t.log; inputs in $build/artifacts)"; status=1; }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$build/fuzz-$t.log")
    corpus=$(find "$build/long-corpus/$t" -type f | wc -l)
    printf '%-12s %12s executions, %6s new inputs, corpus %6s files: %s\n' \
        "$t" "${runs:-?}" "${added:-?}" "$corpus" "$result"
done
exit $status
