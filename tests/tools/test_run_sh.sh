#!/usr/bin/env bash
# Tests of tools/run.sh, run as a user would run it:
#   test_run_sh.sh CASE SOURCE_DIR PATCH_LIBRARY.dll
#   test_run_sh.sh clean_up SOURCE_DIR AREA
# refuses:         a missing game folder, a file and an unreachable DISPLAY fail at once
#                  with a message and a non-zero exit;
# relative:        "." and a relative path name the folder where the user stands;
# concurrent:      a second run on the same display leaves the first one's dialog alone;
# interrupt_setup: an interrupt while the Wine prefix is made (in a template of the
#                  test's own) stops the run at once, and the next run makes it whole;
# interrupt_open:  an interrupt while the dialog is open, or while a session starts,
#                  closes everything, and the next run reuses the session as it was;
#                  a session prefix without its registry value is made again;
# clean_up:        (CTest's clean-up) stops the run sessions no run holds and what
#                  runs left under TMPDIR, then removes TMPDIR: also after a test that
#                  CTest ended at its timeout, nothing is left behind.
# An interrupt comes as Ctrl-C on a terminal (script), as SIGINT to the run's process
# group without a terminal, as a second SIGINT while the first one's stop runs, or as
# another signal to the run alone. After it: the exit code, no process left of the
# session's prefix (server, programs, Xvfb), the session lock free. A run killed
# outright stops nothing, but leaves its session free for the next run: nothing it
# started holds the lock.
# The program shows that it ran in a folder by deleting the old patch library there
# (a winmm.dll with the export "patch", here the sample patch library).
set -uo pipefail
case=${1:?case}
root=${2:?source folder}

if [ "$case" = clean_up ]; then
    area=${3:?area}
    for session in "$root"/build/run-sessions/[0-9]*/; do
        n=$(basename "$session")
        (exec 3>"$root/build/run-sessions/$n.lock" && flock -n 3) && "$root/tools/wine-session.sh" stop "$session"
    done
    # The Wine prefixes the tests made in the area, with their servers and programs.
    pids=$(grep -lsz "^WINEPREFIX=$area/" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ|\1|')
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
    # A test's own screen, and the socket it left if it was killed with the test.
    for file in "$area"/*/xvfb.pid; do
        [ -f "$file" ] || continue
        pid=$(cat "$file")
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) != */Xvfb ]] || kill -KILL "$pid"
        number=$(tr -d '\n' <"${file%/xvfb.pid}/display" 2>/dev/null)
        [ -z "$number" ] || rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
    done
    rm -rf "$area"
    exit 0
fi

library=${3:?patch library}
run=$root/tools/run.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-run-test.XXXXXX")
pids=()
xvfb=

cleanup() {
    # A run still going is stopped as a user would stop it, and stops its session.
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
    done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck source=tests/tools/check.sh
. "$(dirname "$0")/check.sh"

make_game() {  # a game folder holding an old patch library for the program to delete
    mkdir -p "$1"
    cp "$library" "$1/winmm.dll"
}

start_xvfb() {  # the test's own screen; the clean-up finds it by $tmp/xvfb.pid
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" </dev/null >/dev/null 2>&1 &
    xvfb=$!
    echo "$xvfb" >"$tmp/xvfb.pid"
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(tr -d '\n' <"$tmp/display")
}

dialogs() {  # the visible program windows on DISPLAY, one id a line
    xdotool search --onlyvisible --name '^Zelbrin Patch Config$' 2>/dev/null | sort
}

# wait_for_dialogs COUNT [PID]: up to three minutes (a new prefix included), or until
# the run PID has ended
wait_for_dialogs() {
    for _ in $(seq 900); do
        [ "$(dialogs | wc -l)" -ge "$1" ] && return 0
        [ -z "${2:-}" ] || kill -0 "$2" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}

close_program() {  # close_program LOG: post WM_CLOSE, inside the session the run's LOG names
    local env
    env=$(sed -n 's|^Wine session ready: prefix \(.*\)/prefix, display.*|\1/env|p' "$1")
    [ -f "$env" ] || return 1
    # Without /f, taskkill posts WM_CLOSE to the program's windows, as the close button does.
    (. "$env" && wine taskkill /im ZelbrinPatchConfig.exe >/dev/null 2>&1)
}

# A run started so that it can be interrupted in the way HOW says, with SIGINT and
# SIGQUIT as a terminal's shell leaves them (bash ignores them in what it starts with &,
# and a trap cannot undo what was ignored when this script started):
#   tty: under a terminal (script), interrupted by typing Ctrl-C;
#   group: in a process group of its own without a terminal, sent SIGINT to the group;
#   term, hup: in a process group of its own, sent SIGTERM or SIGHUP to the run alone.
start_run() {  # start_run HOW LOG COMMAND...: sets run_pid
    local how=$1 log=$2
    shift 2
    if [ "$how" = tty ]; then
        rm -f "$tmp/keys"
        mkfifo "$tmp/keys"
        (exec env --default-signal=INT,QUIT script -qfec "$(printf '%q ' "$@")" /dev/null) <"$tmp/keys" >"$log" 2>&1 &
        run_pid=$!
        exec 5>"$tmp/keys"
    else
        (exec env --default-signal=INT,QUIT setsid "$@") </dev/null >"$log" 2>&1 &
        run_pid=$!
    fi
    pids+=("$run_pid")
}

interrupt() {  # interrupt HOW LOG
    case $1 in
    tty) printf '\003' >&5 ;;
    group) kill -INT -- "-$run_pid" ;;
    twice)
        kill -INT -- "-$run_pid"
        for _ in $(seq 500); do
            grep -q 'SIGINT: stopping' "$2" && break
            sleep 0.02
        done
        kill -INT -- "-$run_pid"
        ;;
    term) kill -TERM "$run_pid" ;;
    hup) kill -HUP "$run_pid" ;;
    kill) kill -KILL "$run_pid" ;;
    esac
}

wait_for_step() {  # wait_for_step NAME: until the run's step log names it (two minutes)
    for _ in $(seq 6000); do
        grep -qx -- "$1" "$ZPC_SESSION_STEPS" 2>/dev/null && return 0
        kill -0 "$run_pid" 2>/dev/null || return 1
        sleep 0.02
    done
    return 1
}

first_free_session() {  # the number of the session the next run takes
    local n
    for n in 1 2 3 4 5 6 7 8; do
        lock_free "$n" && { echo "$n"; return; }
    done
}

leftovers() {  # leftovers PREFIX...: the processes started for those prefixes, one a line
    local p
    for p in "$@"; do
        grep -lszxF -e "WINEPREFIX=$p" /proc/[0-9]*/environ 2>/dev/null
    done | sed 's|^/proc/\([0-9]*\)/environ|\1|' | while read -r pid; do
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

managed_off() {  # managed_off PREFIX: the registry value that spares each close 2 s
    grep -A3 -F '[Software\\Wine\\X11 Driver]' "$1/user.reg" 2>/dev/null | grep -qx '"Managed"="N"'
}

lock_free() {  # lock_free SESSION
    (exec 3>"$root/build/run-sessions/$1.lock" && flock -n 3)
}

# wait_until SECONDS COMMAND...: until COMMAND succeeds, for up to SECONDS
wait_until() {
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

check_stopped() {  # check_stopped WHAT CODE STATUS SESSION PREFIX...
    local what=$1 code=$2 status=$3 n=$4 left
    shift 4
    check "$what: exit code $code ($status)" test "$status" -eq "$code"
    left=$(leftovers "$@")
    check "$what: nothing of the session left running${left:+: $left}" test -z "$left"
    check "$what: the session lock is free" lock_free "$n"
}

wait_for_exit() {  # wait_for_exit PID [SECONDS]: its exit code, or 124 after ten seconds or SECONDS
    for _ in $(seq "${2:-10}0"); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            return
        fi
        sleep 0.1
    done
    return 124
}

case $case in
refuses)
    touch "$tmp/a file"
    make_game "$tmp/game"
    free=6000  # far above the numbers Xvfb -displayfd hands out
    while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
    # name | DISPLAY | game folder | expected message
    while IFS='|' read -r name display folder message; do
        out=$(cd "$tmp" && DISPLAY=$display "$run" "$folder" 2>&1)
        status=$?
        check "$name: non-zero exit ($status)" test "$status" -ne 0
        check "$name: says '$message'" grep -q -- "$message" <<<"$out"
        check "$name: in one line" test "$(grep -vc '^Waiting for another run' <<<"$out")" -eq 1
        check "$name: fails before the build" bash -c '! grep -q "Building" <<<"$1"' _ "$out"
        [ "$status" -ne 0 ] && grep -q -- "$message" <<<"$out" || printf '%s\n' "$out" >&2
    done <<CASES
missing folder||no such place|the game folder 'no such place' does not exist
a file||a file|'a file' is not a folder
unreachable display|:$free|game|^run.sh: cannot reach the X display ':$free'; unset DISPLAY
CASES
    ;;

relative)
    make_game "$tmp/stand/game"
    make_game "$tmp/stand/game two"
    # where the user stands | what is given | the game folder meant
    while IFS='|' read -r stand given meant; do
        out=$(cd "$tmp/$stand" && env -u DISPLAY "$run" "$given" 2>&1)
        status=$?
        check "'$given' from $stand: exit code 0 ($status)" test "$status" -eq 0
        check "'$given' from $stand: the program ran in $meant" test ! -e "$tmp/$meant/winmm.dll"
        check "'$given' from $stand: it says where" grep -qF "in $tmp/$meant" <<<"$out"
        [ "$status" -eq 0 ] || printf '%s\n' "$out" >&2
    done <<CASES
stand/game|.|stand/game
stand|game two|stand/game two
CASES
    ;;

concurrent)
    start_xvfb
    make_game "$tmp/first"
    make_game "$tmp/second"
    (cd "$tmp/first" && exec "$run" .) >"$tmp/first.log" 2>&1 &
    pids+=($!)
    first=${pids[0]}
    check "the first run shows its dialog" wait_for_dialogs 1 "$first"
    first_dialog=$(dialogs | head -n 1)

    (cd "$tmp/second" && exec "$run" .) >"$tmp/second.log" 2>&1 &
    pids+=($!)
    second=${pids[1]}
    check "the second run shows its dialog beside the first" wait_for_dialogs 2 "$second"
    second_dialog=$(dialogs | grep -vx "$first_dialog" | head -n 1)
    check "the first program still runs after the second started" kill -0 "$first"
    check "both ran in their own folders" test ! -e "$tmp/first/winmm.dll" -a ! -e "$tmp/second/winmm.dll"

    if [ -n "$second_dialog" ]; then
        close_program "$tmp/second.log"
        wait_for_exit "$second"
        status=$?
        check "the second run ends with the program's exit code 0 ($status)" test "$status" -eq 0
    fi
    # The second run's stop has ended: had it stopped the first program, the first
    # run would not end with the program's exit code 0 below.
    check "the first run outlives the second" kill -0 "$first"
    check "the first dialog is still there" grep -qx "$first_dialog" <<<"$(dialogs)"
    close_program "$tmp/first.log"
    wait_for_exit "$first"
    status=$?
    check "the first run ends with the program's exit code 0 ($status)" test "$status" -eq 0
    [ "$failures" -eq 0 ] || cat "$tmp/first.log" "$tmp/second.log" >&2
    ;;

interrupt_setup)
    # A template of the test's own, made here: the one other tests use stays whole.
    export ZPC_PREFIX_TEMPLATE=$tmp/wine-prefix ZPC_SESSION_STEPS=$tmp/steps
    make_game "$tmp/game"
    # step of the set-up | how
    while IFS='|' read -r step how; do
        n=$(first_free_session)
        : >"$ZPC_SESSION_STEPS"
        start_run "$how" "$tmp/run.log" env -u DISPLAY "$run" "$tmp/game"
        if check "$step/$how: the set-up reaches the step" wait_for_step "$step"; then
            interrupt "$how" "$tmp/run.log"
        fi
        wait_for_exit "$run_pid" 30
        status=$?
        exec 5>&-
        check_stopped "$step/$how" 130 "$status" "$n" "$root/build/run-sessions/$n/prefix" \
            "$ZPC_PREFIX_TEMPLATE" "$ZPC_PREFIX_TEMPLATE.part"
        check "$step/$how: no step after it began" test "$(tail -n 1 "$ZPC_SESSION_STEPS")" = "$step"
        check "$step/$how: the program never started" test -e "$tmp/game/winmm.dll"
        check "$step/$how: the prefix does not count as made" test ! -e "$ZPC_PREFIX_TEMPLATE"
        [ "$failures" -eq 0 ] || cat "$tmp/run.log" >&2
    done <<CASES
wineboot|tty
registry|group
CASES
    n=$(first_free_session)
    out=$(env -u DISPLAY "$run" "$tmp/game" 2>&1)
    status=$?
    check "the next run: exit code 0 ($status)" test "$status" -eq 0
    check "the next run: it makes the prefix again" grep -q "Making the Wine prefix" <<<"$out"
    check "the next run: the program ran" test ! -e "$tmp/game/winmm.dll"
    check "the next run: the prefix has the registry value" managed_off "$ZPC_PREFIX_TEMPLATE"
    check "the next run: so has its session" managed_off "$root/build/run-sessions/$n/prefix"
    [ "$status" -eq 0 ] || printf '%s\n' "$out" >&2
    # Made from this test's template, the session would hold a whole prefix of its own.
    rm -rf "$root/build/run-sessions/$n/prefix"
    ;;

interrupt_open)
    export ZPC_SESSION_STEPS=$tmp/steps
    start_xvfb
    # how | exit code expected
    while IFS='|' read -r how code; do
        n=$(first_free_session)
        make_game "$tmp/game-$how"
        start_run "$how" "$tmp/run.log" "$run" "$tmp/game-$how"
        if check "dialog/$how: the dialog opens" wait_for_dialogs 1 "$run_pid"; then
            interrupt "$how" "$tmp/run.log"
        fi
        wait_for_exit "$run_pid" 30
        status=$?
        exec 5>&-
        if [ "$how" = kill ]; then
            # Nothing ran the run's stop: the program and the server are still there,
            # and none of them may hold the run's lock (a command the run was waiting
            # in, such as a sleep, may for a moment).
            check "dialog/kill: the session lock is free while the program runs" wait_until 10 lock_free "$n"
            check "dialog/kill: the program outlives the run" test -n "$(dialogs)"
            "$root/tools/wine-session.sh" stop "$root/build/run-sessions/$n"
        fi
        check_stopped "dialog/$how" "$code" "$status" "$n" "$root/build/run-sessions/$n/prefix"
        check "dialog/$how: the dialog is gone" test -z "$(dialogs)"
        [ "$failures" -eq 0 ] || cat "$tmp/run.log" >&2
    done <<CASES
tty|130
group|130
twice|130
term|143
hup|129
kill|137
CASES

    # The test session's start, as CTest calls it, cut short after Xvfb started.
    : >"$ZPC_SESSION_STEPS"
    start_run group "$tmp/session.log" "$root/tools/wine-session.sh" start "$tmp/session"
    check "session start: it reaches the server" wait_for_step server && interrupt group "$tmp/session.log"
    wait_for_exit "$run_pid" 30
    status=$?
    check "session start: exit code 130 ($status)" test "$status" -eq 130
    left=$(leftovers "$tmp/session/prefix")
    check "session start: nothing of the session left running${left:+: $left}" test -z "$left"
    "$root/tools/wine-session.sh" start "$tmp/session" >"$tmp/session.log" 2>&1
    check "session start: the next start works ($?)" test -f "$tmp/session/env"
    "$root/tools/wine-session.sh" stop "$tmp/session"
    left=$(leftovers "$tmp/session/prefix")
    check "session start: the stop leaves nothing running${left:+: $left}" test -z "$left"

    # The next run finds its session as the interrupted one left it: nothing is made
    # again. One whose prefix lost the registry value (a set-up cut short) is.
    n=$(first_free_session)
    prefix=$root/build/run-sessions/$n/prefix
    for broken in no yes; do
        if [ "$broken" = yes ]; then
            sed -i '/^"Managed"="N"$/d' "$prefix/user.reg"
        fi
        make_game "$tmp/next-$broken"
        : >"$ZPC_SESSION_STEPS"
        (cd "$tmp/next-$broken" && exec "$run" .) >"$tmp/next.log" 2>&1 &
        pids+=($!)
        check "next run ($broken): the dialog opens" wait_for_dialogs 1 "${pids[-1]}"
        close_program "$tmp/next.log"
        wait_for_exit "${pids[-1]}"
        status=$?
        check "next run ($broken): exit code 0 ($status)" test "$status" -eq 0
        check "next run ($broken): the prefix has the registry value" managed_off "$prefix"
        if [ "$broken" = no ]; then
            check "next run: it reuses the session's prefix" bash -c '! grep -qx copy "$1"' _ "$ZPC_SESSION_STEPS"
        fi
        [ "$failures" -eq 0 ] || cat "$tmp/next.log" >&2
    done
    ;;

*)
    echo "usage: $0 refuses|relative|concurrent|interrupt_setup|interrupt_open SOURCE_DIR PATCH_LIBRARY.dll" >&2
    echo "       $0 clean_up SOURCE_DIR AREA" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
