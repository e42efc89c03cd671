#!/usr/bin/env bash
# The long fuzz run: builds the host checks (clang, ASan, UBSan) and runs every
# fuzz target at once for SECONDS (default 600), then prints each one's executions
# and findings. Its corpus is kept in the host build directory for the next run.
# The target differential is the installation check against the system itself under
# Wine, with and without the overrides (tests/pe_diff/run-differential.sh).
#   tools/fuzz.sh [SECONDS] [TARGET...]
#       targets: config aspect fingerprint exports modes differential
# ZPC_HOST_BUILD names the host build directory (default build/host-build);
# ZPC_SOURCE_DIR another tree whose sources to fuzz (a snapshot, say).
set -euo pipefail

all_targets=(config aspect fingerprint exports modes differential)
usage() {
    echo "usage: tools/fuzz.sh [SECONDS] [TARGET...]      targets: ${all_targets[*]}"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
--) shift ;;
-?*) echo "fuzz.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[[ ${1:-600} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS is a number of seconds, not '$1'" >&2; usage >&2; exit 2; }
for t in "${@:2}"; do
    [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target '$t'" >&2; usage >&2; exit 2; }
done
cd "$(dirname "$0")/.."
. tools/steps.sh

# The fuzzers run at once, each in a process group of its own (start_group).
on_exit() {
    local status=$?
    stopping=1
    [ -z "$interrupted" ] || echo "fuzz.sh: $interrupted: stopping the fuzzers and the differential run" >&2
    stop_step
    exit "$status"
}
step_traps
trap on_exit EXIT

seconds=${1:-600}
shift || true
build=${ZPC_HOST_BUILD:-build/host-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)

source_args=()
[ -n "${ZPC_SOURCE_DIR:-}" ] && source_args=(-DZPC_SOURCE_DIR="$ZPC_SOURCE_DIR")
run_step host-build --quiet tests/host/host.sh build "$build" "${source_args[@]}"
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for t in "${all_targets[@]}"; do
        [ -x "$build/fuzz_$t" ] || [ "$t" = differential ] && targets+=("$t")
    done
fi

echo "Fuzzing ${targets[*]} for $seconds s each, in parallel..."
for t in "${targets[@]}"; do
    if [ "$t" = differential ]; then
        start_group tests/pe_diff/run-differential.sh "$seconds" </dev/null >"$build/fuzz-$t.log" 2>&1
    else
        start_group tests/host/host.sh fuzz "$build" "$t" "$seconds" "$build/long-corpus/$t" \
            </dev/null >"$build/fuzz-$t.log" 2>&1
    fi
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    result=passed
    if [ "$t" = differential ]; then
        wait_child "${group_pids[$i]}" || { result="FAILED (see $build/fuzz-$t.log)"; status=1; }
        cases=$(awk '/^differential: .* cases$/ { n += $(NF - 1) } END { if (n) print n }' "$build/fuzz-$t.log")
        printf '%-12s %12s cases with the overrides and without: %s\n' "$t" "${cases:-?}" "$result"
        continue
    fi
    wait_child "${group_pids[$i]}" || { result="FAILED (see $build/fuzz-$t.log; inputs in $build/artifacts)"; status=1; }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$build/fuzz-$t.log")
    corpus=$(find "$build/long-corpus/$t" -type f | wc -l)
    printf '%-12s %12s executions, %6s new inputs, corpus %6s files: %s\n' \
        "$t" "${runs:-?}" "${added:-?}" "$corpus" "$result"
done
group_pids=()  # ended: their ids may be another's now
exit $status
