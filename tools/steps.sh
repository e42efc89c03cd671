# shellcheck shell=bash
# Sourced by the tools: each long step runs in a process group of its own that an
# interrupt ends by its id, and the tool exits with 128 + the signal's number.
#   run_step NAME [--quiet | --log FILE] COMMAND...   runs a step and waits for it
#   stop_step                                         ends the step running, if any
#   start_group COMMAND...                            starts a step that runs beside others
#   step_traps                                        the interrupt traps
#   kill_steps                                        ends the steps at once
# The tool's EXIT trap stops what it started, each wait bounded; a second interrupt
# while it does (or while a stop runs, once stopping is set) calls the tool's hurry
# function, which kills what is left at once, and ends the tool.
# Bash drops an interrupt that comes while it waits for a command substitution (the
# child can take it before it resets its handlers and exit 0, which bash reads as the
# child having handled it: lost in some 1 of 12 trials): what the tools do while they
# wait, they do without one.

step_pid= interrupted= stopping=
group_pids=()  # the steps start_group started, in order
hurry_vars=(step_pid group_pids)  # what hurry needs; the tools add theirs

# A process has ended once it is a zombie: an orphan's parent (init) may take
# seconds to reap it, and kill -0 still finds it until then.
running() {  # running PID
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

group_running() {  # group_running PGID: a process of the group has not ended
    pgrep -g "$1" -r R,S,D,T,t,W,P,I >/dev/null 2>&1
}

# Waits for a child of this shell and returns its exit status. It polls rather than
# blocking in bash's wait, which now and then missed both the child's end and an
# interrupt that came at that moment, and then slept as long as another child
# (Xvfb) lived. An interrupt's trap runs after the current sleep.
wait_child() {  # wait_child PID
    local pause=0.01
    while running "$1"; do
        sleep "$pause"
        case $pause in 0.01) pause=0.05 ;; 0.05) pause=0.2 ;; esac
    done
    wait "$1"
}

groups_running() {  # groups_running PGID...: a process of one of them has not ended
    local pid
    for pid; do
        if [ -n "$pid" ] && group_running "$pid"; then return 0; fi
    done
    return 1
}

# Ends process groups that setsid made, all at once: TERM first (make deletes a
# target it was writing, a test stops what it started, a tool stops its steps),
# then hurry_groups to those left after SECONDS.
end_groups() {  # end_groups SECONDS PGID...
    local tries=$(($1 * 20)) pid
    shift
    for pid; do [ -z "$pid" ] || kill -TERM -- "-$pid" 2>/dev/null || true; done
    while groups_running "$@" && [ "$tries" -gt 0 ]; do
        sleep 0.05
        tries=$((tries - 1))
    done
    hurry_groups "$@"
}

# Ends process groups at once. A KILL would end a tool that runs as a step (the
# differential run under fuzz.sh, a session's start under CTest) but none of what
# it started, which runs in sessions of its own: its steps, its Wine session, the
# prefix it was making. So SIGUSR2 first, which such a tool takes as a second
# interrupt (it kills what it started at once and ends) and which ends anything else
# at once (Wine's programs and server, Xvfb, Python and bash catch none of it);
# then KILL to what is left, once the tools have done so or after 5 s.
hurry_groups() {  # hurry_groups PGID...
    local tries=100 pid
    groups_running "$@" || return 0
    for pid; do [ -z "$pid" ] || kill -USR2 -- "-$pid" 2>/dev/null || true; done
    while groups_running "$@" && [ "$tries" -gt 0 ]; do
        sleep 0.05
        tries=$((tries - 1))
    done
    for pid; do [ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null || true; done
}

# Runs one step in the background, in a session of its own, and waits for it: bash
# runs a trap only once a foreground command has ended, and the Wine tools go on
# after an interrupt or exit 0 from it, so a step in the foreground let the tool go
# on. An interrupt reaches only the tool, whose trap ends the step (stop_step).
# The step gets none of the lock files (fds 7 to 9). Its output is redirected here,
# not around the call, which would send an interrupt's messages there too: --quiet
# drops its standard output, --log appends both outputs to FILE. ZPC_SESSION_STEPS,
# for tests, names a file that gets each step's name as it starts.
run_step() {  # run_step NAME [--quiet | --log FILE] COMMAND...
    local name=$1 log status=0
    shift
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo "$name" >>"$ZPC_SESSION_STEPS"
    case $1 in
    --quiet)
        shift
        setsid "$@" </dev/null >/dev/null 7>&- 8>&- 9>&- &
        ;;
    --log)
        log=$2
        shift 2
        setsid "$@" </dev/null >>"$log" 2>&1 7>&- 8>&- 9>&- &
        ;;
    *) setsid "$@" </dev/null 7>&- 8>&- 9>&- & ;;
    esac
    step_pid=$!
    wait_child "$step_pid" || status=$?
    step_pid=
    return "$status"
}

# Starts a step in the background, in a session of its own, without the lock files,
# and adds it to group_pids; the caller waits for each with wait_child. Redirections
# around the call apply to the step.
start_group() {  # start_group COMMAND...
    setsid "$@" 7>&- 8>&- 9>&- &
    group_pids+=($!)
}

# Ends the step running, if any, and the steps start_group started, by their
# process groups, all at once.
stop_step() {
    end_groups 2 "$step_pid" "${group_pids[@]}"
    [ -n "$step_pid" ] || return 0
    wait_child "$step_pid" 2>/dev/null || true
    step_pid=
}

# Waits for a lock on FD (a file the caller opened) as a step, so that an interrupt
# ends the wait.
wait_for_lock() {  # wait_for_lock NAME FD MESSAGE
    flock -n "$2" && return 0
    echo "$3"
    [ -z "${ZPC_SESSION_STEPS:-}" ] || echo "$1" >>"$ZPC_SESSION_STEPS"
    setsid flock "$2" &
    step_pid=$!
    wait_child "$step_pid"
    step_pid=
}

# Ends the steps at once (a tool among them ends what it started first).
kill_steps() {
    hurry_groups "$step_pid" "${group_pids[@]}"
}
hurry() {  # the tools that start more than steps add their own
    kill_steps
}

# The first interrupt ends the tool with 128 + the signal's number, and its EXIT trap
# then stops what was started. A second one while it does (or one while a stop
# runs) kills what is left at once with hurry, and ends the tool; so does SIGUSR2
# at any moment, with which a tool that runs this one as a step hurries it
# (hurry_groups). hurry runs in a new shell that this one becomes, given the
# functions and hurry_vars: in a trap that interrupted a function inside the EXIT
# trap, bash's own state was unsafe to call functions from (they failed with
# "pop_var_context" and killed nothing).
on_signal() {  # on_signal NAME CODE
    if [ -n "$stopping" ] || [ "$1" = USR2 ]; then
        local what="SIG$1 again"
        [ "$1" != USR2 ] || what="SIGUSR2 from the tool that runs it"
        echo "${0##*/}: $what: killing what is left" >&2
        exec bash -c "$(declare -f)
$(declare -p "${hurry_vars[@]}" 2>/dev/null)
hurry; exit $2"
    fi
    interrupted=SIG$1 stopping=1
    exit "$2"
}
step_traps() {
    trap 'on_signal INT 130' INT
    trap 'on_signal TERM 143' TERM
    trap 'on_signal HUP 129' HUP
    trap 'on_signal USR2 140' USR2
}
