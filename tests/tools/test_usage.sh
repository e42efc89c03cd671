#!/usr/bin/env bash
# The tools answer as Unix tools do: -h or --help prints the usage on standard
# output and does nothing else (exit 0); an unknown option or a wrong number of
# arguments is refused with the usage on standard error (exit 2). They run from a
# copy of tools/, in a folder of the copy, so that anything one does beyond that
# shows in the copy's tree.
# The set-up says in one line what is missing where it cannot install.
#   test_usage.sh SOURCE_DIR
set -uo pipefail
root=${1:?source folder}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-usage-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/tools/check.sh
. "$(dirname "$0")/check.sh"

tree=$tmp/tree
mkdir -p "$tree/here"
cp -a "$root/tools" "$tree/"
listing() { (cd "$tree" && find . | sort); }

# tool | arguments | exit code
while IFS='|' read -r tool arguments code; do
    read -r -a args <<<"$arguments"
    failed=$failures
    before=$(listing)
    command=("$tree/tools/$tool")
    [[ $tool == *.py ]] && command=(python3 "$tree/tools/$tool")
    (cd "$tree/here" && exec "${command[@]}" "${args[@]}") >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    what="$tool $arguments"
    check "$what: exit code $code ($status)" test "$status" -eq "$code"
    if [ "$code" -eq 0 ]; then
        check "$what: the usage on standard output" grep -q '^usage: ' "$tmp/out"
        check "$what: nothing on standard error" test ! -s "$tmp/err"
    else
        check "$what: the usage on standard error" grep -q '^usage: ' "$tmp/err"
        check "$what: nothing on standard output" test ! -s "$tmp/out"
    fi
    check "$what: nothing else done" test "$(listing)" = "$before"
    [ "$failures" -eq "$failed" ] || cat "$tmp/out" "$tmp/err" >&2
done <<CASES
test.sh|-h|0
test.sh|--help|0
test.sh|--keep-going|2
test.sh|build|2
run.sh|--help|0
run.sh|-x|2
run.sh|game other|2
release.sh|--help|0
release.sh|now|2
bench.sh|-h|0
bench.sh|--rounds=3|2
bench.sh|build many|2
bench.sh|build 3 7 more|2
fuzz.sh|--help|0
fuzz.sh|ten|2
fuzz.sh|10 nosuch|2
setup.sh|--help|0
setup.sh|wine|2
static-analysis.sh|--help|0
static-analysis.sh|app|2
wine-session.sh|--help|0
wine-session.sh|start|2
wine-session.sh|stop one two|2
wine-session.sh|restart dir|2
wine-run.sh|--help|0
wine-run.sh||2
wine-run.sh|-x program.exe|2
check_pe.py|--help|0
check_pe.py||2
make_icon.py|-h|0
make_icon.py|icon.txt|2
sample/make_sample_game.py|--help|0
sample/make_sample_game.py|game library.dll extra|2
CASES

# Where the set-up cannot install: one line that says what is missing. The machine
# as a fake bin folder on PATH: without apt at all, and with an apt that cannot find
# a package.
mkdir -p "$tmp/no-apt" "$tmp/failing-apt"
for tool in grep head; do ln -s "$(command -v "$tool")" "$tmp/failing-apt/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$tmp/failing-apt/dpkg-query"
printf '#!/bin/sh\necho i386\n' >"$tmp/failing-apt/dpkg"
printf '#!/bin/sh\necho 0\n' >"$tmp/failing-apt/id"
printf '#!/bin/sh\n[ "$1" = update ] && exit 0\necho "E: Unable to locate package wine32:i386" >&2\nexit 100\n' \
    >"$tmp/failing-apt/apt-get"
chmod +x "$tmp/failing-apt"/*
# machine | what the line must name
while IFS='|' read -r machine names; do
    failed=$failures
    env PATH="$tmp/$machine" "$BASH" "$tree/tools/setup.sh" >"$tmp/out" 2>"$tmp/err"
    status=$?
    check "set-up, $machine: exit code 1 ($status)" test "$status" -eq 1
    check "set-up, $machine: one line ($(wc -l <"$tmp/err"))" test "$(wc -l <"$tmp/err")" -eq 1
    for name in $names; do
        check "set-up, $machine: it names $name" grep -qF -- "$name" "$tmp/err"
    done
    [ "$failures" -eq "$failed" ] || cat "$tmp/out" "$tmp/err" >&2
done <<CASES
no-apt|Debian 12 wine Xvfb i686-w64-mingw32-g++-posix wine32:i386 googletest
failing-apt|Debian 12 wine32:i386 Unable to locate package
CASES

[ "$failures" -eq 0 ]
