#!/usr/bin/env bash
# Interrupts tools/wine-session.sh start, tools/run.sh, tools/fuzz.sh and
# tools/test.sh at each of their steps, COUNT times a step (default 20), the ways
# in turn: Ctrl-C on a terminal, SIGINT to the process group, SIGTERM, SIGHUP and
# SIGINT twice. For each step it prints how many trials ended with 128 + the signal,
# the median and slowest time from the interrupt to the end, and how many left
# something behind: a process the tool started (each carries a mark in its
# environment), a process of the session or of the prefix being made, a held lock,
# a file in the temporary folder (a server's folder), a half-made prefix. A
# measurement, not a test: CTest does not run it.
#   interrupt_trials.sh SOURCE_DIR [COUNT] [TOOL:STEP[:WAY]...]
# TOOL is session, run, fuzz (tools/fuzz.sh 60: the fuzzers and the differential
# run, whose steps are its session's, then "probe" once the probe runs) or test
# (tools/test.sh, whose steps are the tests' first prefix's); WAY, one of tty,
# group, term, hup and twice, tries that way alone. Without TOOL:STEP every step
# of the session and the run is tried, and the fuzz run's and the tests' steps
# named below. The steps of the prefix's making run in a template of the trials'
# own.
set -uo pipefail

usage() {
    echo "usage: tests/tools/interrupt_trials.sh SOURCE_DIR [COUNT] [TOOL:STEP[:WAY]...]"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
--) shift ;;
-?*) echo "interrupt_trials.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -ge 1 ] && [[ ${2:-20} =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
[ -x "$1/tools/wine-session.sh" ] || { echo "interrupt_trials.sh: '$1' is not the source folder" >&2; usage >&2; exit 2; }
root=$1
count=${2:-20}
shift 2 2>/dev/null || shift $#
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-trials.XXXXXX")
export ZPC_SESSION_STEPS=$tmp/steps
# The tools' own temporary folder (the Wine servers' folders): whatever is left in
# it after a trial was left by that trial.
export TMPDIR=$tmp/tmpdir
mkdir "$TMPDIR"
real_template=$root/build/wine-prefix

template_steps="prefix-lock wineboot wineboot-save registry registry-save fonts"
session_steps="copy xvfb server desktop"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for step in $template_steps $session_steps; do targets+=("session:$step"); done
    for step in build-lock setup build $template_steps $session_steps program screenshot escape; do
        targets+=("run:$step")
    done
    for step in host-build xvfb desktop probe; do targets+=("fuzz:$step"); done
    for step in wineboot registry fonts; do targets+=("test:$step"); done
fi
# Every process a trial's tool starts carries this mark, also those that leave its
# process group and session (the Wine servers, Xvfb, the fuzzers).
mark=ZPC_INTERRUPT_TRIAL=$$.$RANDOM
marked_pids() {
    grep -lszxF -e "$mark" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ|\1|' |
        while read -r pid; do
            [ "$(sed 's/.*) //; s/ .*//' "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
        done
}

run_pid=
cleanup() {
    # A tool still going is stopped as a user would stop it, and stops what it started.
    if [ -n "$run_pid" ]; then
        { printf '\003' >&5; } 2>/dev/null || kill -TERM "$run_pid" 2>/dev/null
        for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL -- "-$run_pid" 2>/dev/null
    fi
    "$root/tools/wine-session.sh" stop "$tmp/session" >/dev/null 2>&1
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

lock_free() { (exec 3>>"$1" && flock -n 3); }

first_free_session() {
    local n
    for n in 1 2 3 4 5 6 7 8; do
        lock_free "$root/build/run-sessions/$n.lock" && { echo "$n"; return; }
    done
}

prefix_pids() {  # the processes started with one of these WINEPREFIX values
    local p
    for p in "$@"; do
        grep -lszxF -e "WINEPREFIX=$p" /proc/[0-9]*/environ 2>/dev/null
    done | sed 's|^/proc/\([0-9]*\)/environ|\1|' | while read -r pid; do
        [ "$(sed 's/.*) //; s/ .*//' "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
    done
}

# What a trial left behind, one item a line.
leftovers() {  # leftovers LOCK PREFIX...
    local lock=$1 p name
    shift
    lock_free "$lock" || echo "lock $lock held"
    for pid in $({ prefix_pids "$@" "${@/%/.part}"; marked_pids; } | sort -u); do
        echo "process $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60)"
    done
    for p in "$@"; do
        [ ! -d "$p.part" ] || echo "half-made prefix $p.part"
    done
    for p in "$TMPDIR"/*; do
        [ ! -e "$p" ] || echo "temporary $p"
    done
}

# start HOW COMMAND...: the tool with SIGINT and SIGQUIT as a terminal's shell leaves
# them, also where this script was started with them ignored (a trap cannot undo that)
start() {
    local how=$1
    shift
    if [ "$how" = tty ]; then
        rm -f "$tmp/keys"
        mkfifo "$tmp/keys"
        (exec env --default-signal=INT,QUIT "$mark" setsid script -qfec "$(printf '%q ' "$@")" /dev/null) \
            <"$tmp/keys" >"$tmp/log" 2>&1 &
        run_pid=$!
        exec 5>"$tmp/keys"
    else
        (exec env --default-signal=INT,QUIT "$mark" setsid "$@") </dev/null >"$tmp/log" 2>&1 &
        run_pid=$!
    fi
}

interrupt() {  # interrupt HOW
    case $1 in
    tty) printf '\003' >&5 ;;
    group) kill -INT -- "-$run_pid" ;;
    term) kill -TERM "$run_pid" ;;
    hup) kill -HUP "$run_pid" ;;
    twice)
        kill -INT -- "-$run_pid"
        for _ in $(seq 1000); do
            grep -q 'SIGINT: stopping' "$tmp/log" && break
            kill -0 "$run_pid" 2>/dev/null || break
            sleep 0.005
        done
        kill -INT -- "-$run_pid" 2>/dev/null
        ;;
    esac
}

ways=(tty group term hup twice)
declare -A code_of=([tty]=130 [group]=130 [term]=143 [hup]=129 [twice]=130)

mkdir -p "$tmp/game"
# A ready template and a built program, so that only the trials' own steps run.
"$root/tools/wine-session.sh" start "$tmp/session" >/dev/null && "$root/tools/wine-session.sh" stop "$tmp/session"
env -u DISPLAY "$root/tools/run.sh" "$tmp/game" >/dev/null 2>&1

printf '%-22s %6s %8s %8s %8s %s\n' step trials "128+sig" median slowest "left something"
for target in "${targets[@]}"; do
    IFS=: read -r tool step only <<<"$target"
    times=() good=0 left=0 notes= i=0 missed=0
    while [ "$i" -lt "$count" ] && [ "$missed" -lt "$count" ]; do
        i=$((i + 1))
        how=${only:-${ways[$(((i - 1) % ${#ways[@]}))]}}
        template=$real_template
        if [[ " $template_steps " == *" $step "* ]]; then
            template=$tmp/template/prefix
            rm -rf "$tmp/template"
            mkdir -p "$tmp/template"
        fi
        export ZPC_PREFIX_TEMPLATE=$template
        lock=$template.lock
        if [ "$tool" = session ]; then
            prefix=$tmp/session/prefix
            command=("$root/tools/wine-session.sh" start "$tmp/session")
        elif [ "$tool" = fuzz ]; then
            prefix=$root/build/differential-session/prefix
            command=("$root/tools/fuzz.sh" 60)
        elif [ "$tool" = test ]; then
            prefix=$root/build/wine-session/prefix
            command=("$root/tools/test.sh")
        else
            n=$(first_free_session)
            prefix=$root/build/run-sessions/$n/prefix
            lock=$root/build/run-sessions/$n.lock
            command=(env -u DISPLAY "$root/tools/run.sh" "$tmp/game")
        fi
        [ "$step" != copy ] || rm -rf "$prefix"
        # The lock steps: this script holds the lock the tool waits for.
        case $step in
        prefix-lock) exec 6>>"$template.lock" && flock 6 ;;
        build-lock) exec 6>>"$root/build/run-sessions/build.lock" && flock 6 ;;
        esac
        : >"$ZPC_SESSION_STEPS"
        start "$how" "${command[@]}"
        reached=
        for _ in $(seq 60000); do
            if [ "$step" = probe ]; then
                for pid in $(marked_pids); do
                    grep -qF pe_probe "/proc/$pid/cmdline" 2>/dev/null && { reached=1; break; }
                done
            else
                [ "$(tail -n 1 "$ZPC_SESSION_STEPS" 2>/dev/null)" = "$step" ] && reached=1
            fi
            [ -z "$reached" ] || break
            kill -0 "$run_pid" 2>/dev/null || break
            sleep 0.005
        done
        begun=$EPOCHREALTIME
        [ -z "$reached" ] || interrupt "$how"
        status=timeout
        for _ in $(seq 3000); do
            if ! kill -0 "$run_pid" 2>/dev/null; then
                wait "$run_pid"
                status=$?
                break
            fi
            sleep 0.01
        done
        ended=$EPOCHREALTIME
        exec 5>&- 6>&-
        if [ "$status" = timeout ]; then
            kill -KILL -- "-$run_pid" 2>/dev/null
            wait "$run_pid" 2>/dev/null
        fi
        run_pid=
        ms=$(( (${ended/./} - ${begun/./}) / 1000 ))
        if [ -z "$reached" ]; then
            # The tool went past the step before it was seen: no trial, tried again.
            "$root/tools/wine-session.sh" stop "${prefix%/prefix}" >/dev/null 2>&1
            i=$((i - 1)) missed=$((missed + 1))
            continue
        fi
        found=$(leftovers "$lock" "$prefix" ${template:+"$template"})
        if [ "$status" = "${code_of[$how]}" ]; then
            good=$((good + 1))
            times+=("$ms")
        else
            notes+=" [$i $how: exit $status after $ms ms; it said: $(tail -n 3 "$tmp/log" | tr -d '\r' | tr '\n' '|')]"
        fi
        if [ -n "$found" ]; then
            left=$((left + 1))
            notes+=" [$i $how left: $(echo $found)]"
            "$root/tools/wine-session.sh" stop "${prefix%/prefix}" >/dev/null 2>&1
        fi
    done
    sorted=()
    [ ${#times[@]} -eq 0 ] || mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
    median=- slowest=-
    if [ ${#sorted[@]} -gt 0 ]; then
        median=$(printf '%.2f s' "$(bc <<<"scale=3; ${sorted[$(( ${#sorted[@]} / 2 ))]} / 1000")")
        slowest=$(printf '%.2f s' "$(bc <<<"scale=3; ${sorted[-1]} / 1000")")
    fi
    [ "$missed" -eq 0 ] || notes+=" [the step passed unseen $missed times]"
    printf '%-22s %6s %8s %8s %8s %s%s\n' "$target" "$i" "$good" "$median" "$slowest" "$left" "$notes"
done
