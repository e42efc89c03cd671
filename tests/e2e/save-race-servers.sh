#!/usr/bin/env bash
# Two copies of the program under two Wine servers, saving into one game directory:
# as two players' sessions on Windows, they share no kernel object. A second prefix
# with its own server stands beside the test session; the race driver runs once in
# each, and the two meet through files in the game directory.
#   save-race-servers.sh start AREA MAIN_SESSION_DIR KEEPER.exe
#   save-race-servers.sh run AREA MAIN_SESSION_DIR DRIVER.exe PROGRAM.exe
#   save-race-servers.sh stop AREA
set -euo pipefail

. "$(dirname "$0")/../support/second-server.sh"

usage() {
    echo "usage: tests/e2e/save-race-servers.sh start AREA MAIN_SESSION_DIR KEEPER.exe"
    echo "       tests/e2e/save-race-servers.sh run AREA MAIN_SESSION_DIR DRIVER.exe PROGRAM.exe"
    echo "       tests/e2e/save-race-servers.sh stop AREA"
}
case ${1:-}:$# in
-h:* | --help:*) usage; exit 0 ;;
start:4 | run:5 | stop:2) ;;
*) usage >&2; exit 2 ;;
esac
action=$1
area=$2

stop() {
    second_server_stop "$area/session"
    rm -rf "$area"
}

start() {
    local main=${1:?main session} keeper=${2:?keeper program}
    stop
    mkdir -p "$area/game" "$area/session"
    second_prefix "$main" "$area/session"
    second_server_start "$area/session" "$keeper"
    echo "second Wine server ready for $area/game"
}

# One driver in each session, at once. Each must pass and must have run the case
# (a filter that matches nothing passes too); its lines carry its copy's number.
run() {
    local main=${1:?main session} driver=${2:?driver} program=${3:?program} copy status=0
    local sessions=("$main" "$area/session") pids=()
    rm -rf "$area/game" && mkdir -p "$area/game"
    for copy in 0 1; do
        (
            . "${sessions[$copy]}/env"
            ZPC_RACE_ROLE=$copy ZPC_RACE_DIR=$area/game \
                wine "$driver" --gtest_filter='SaveRaceServers.*' "$program" >"$area/copy$copy.log" 2>&1
        ) &
        pids+=($!)
    done
    for copy in 0 1; do
        wait "${pids[$copy]}" || status=1
        sed "s/^/[copy $copy] /" "$area/copy$copy.log"
        grep -q '^\[       OK \] SaveRaceServers\.' "$area/copy$copy.log" || status=1
    done
    return $status
}

case $action in
start) start "${@:3}" ;;
run) run "${@:3}" ;;
stop) stop ;;
esac
