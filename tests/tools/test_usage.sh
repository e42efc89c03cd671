#!/usr/bin/env bash
# The tools answer as Unix tools do: -h or --help prints the usage on standard
# output and does nothing else (exit 0); an unknown option or a wrong number of
# arguments is refused with the usage on standard error (exit 2). Each is started
# by its path, as the README names it (its run bit and its first line count), from
# a folder of a copy of the source tree and with the temporary folder inside the
# copy, so that any file one leaves, wherever it makes it, shows in the copy's tree.
# Every file of tools/ that starts with #! must be in the table.
# The set-up says in one line what is missing where it cannot install, and records
# what it installed where it can.
#   test_usage.sh SOURCE_DIR
set -uo pipefail
root=${1:?source folder}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-usage-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/tools/check.sh
. "$(dirname "$0")/check.sh"

tree=$tmp/tree
mkdir -p "$tree/here" "$tree/tmp"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
listing() { (cd "$tree" && find . | sort); }

# tool (its path in the tree) | arguments refused (exit 2), by ";"
cases=$(cat <<'CASES'
tools/test.sh|--keep-going;build
tools/run.sh|-x;game other
tools/release.sh|-x;now
tools/bench.sh|--rounds=3;build many;build 3 7 more
tools/fuzz.sh|-x;ten;10 nosuch
tools/setup.sh|-x;wine
tools/static-analysis.sh|-x;app
tools/wine-session.sh|-x;start;stop one two;restart dir
tools/wine-run.sh|;-x program.exe
tools/check_pe.py|-x;
tools/check_zip.py|-x;release.zip;release.zip ten a.exe
tools/make_release_zip.py|--nosuch;source stage
tools/make_icon.py|-x;icon.txt
tools/sample/make_sample_game.py|--bogus;game library.dll extra
tests/tools/interrupt_trials.sh|-x;;. ten
tests/pe_diff/run-differential.sh|-x;;ten
tests/host/host.sh|-x;;fuzz dir
tests/e2e/save-race-servers.sh|-x;;stop
CASES
)

# run CODE TOOL ARGUMENTS: one call, checked
run() {
    local code=$1 tool=$2 arguments=$3 status failed=$failures before what
    read -r -a args <<<"$arguments"
    before=$(listing)
    (cd "$tree/here" && exec env TMPDIR="$tree/tmp" "$tree/$tool" "${args[@]}") \
        >"$tmp/out" 2>"$tmp/err" </dev/null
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
    [ "$failures" -eq "$failed" ] || { diff <(echo "$before") <(listing); cat "$tmp/out" "$tmp/err"; } >&2
}

while IFS='|' read -r tool refused; do
    run 0 "$tool" -h
    run 0 "$tool" --help
    IFS=';' read -r -a wrong <<<"$refused"
    [[ $refused != *';' ]] || wrong+=('')
    for arguments in "${wrong[@]}"; do run 2 "$tool" "$arguments"; done
done <<<"$cases"

# A tool added to tools/ without a case here fails.
while read -r file; do
    tool=${file#"$tree/"}
    head -c 2 "$file" | grep -q '^#!' || continue
    check "$tool: in the table" grep -q "^$tool|" <<<"$cases"
done < <(find "$tree/tools" -type f | sort)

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
    env PATH="$tmp/$machine" ZPC_SETUP_RECORD="$tmp/record" "$BASH" "$tree/tools/setup.sh" >"$tmp/out" 2>"$tmp/err"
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
check "set-up, where it cannot install: no record" test ! -e "$tmp/record"

# Where it installs: it says that it adds the i386 architecture, and records that and
# the packages it installed, not those that were there; run again, it adds nothing.
# A fake dpkg and apt that keep the machine's state in files.
machine=$tmp/installing-apt state=$tmp/state
mkdir -p "$machine" "$state"
for tool in grep head mkdir dirname; do ln -s "$(command -v "$tool")" "$machine/$tool"; done
printf 'cmake\ngit\n' >"$state/installed"
printf '#!/bin/sh\necho 0\n' >"$machine/id"
cat >"$machine/dpkg-query" <<FAKE
#!/bin/sh
grep -qxF -- "\$3" "$state/installed" && echo 'install ok installed'
FAKE
cat >"$machine/dpkg" <<FAKE
#!/bin/sh
case \$1 in
--print-foreign-architectures) cat "$state/architectures" 2>/dev/null ;;
--add-architecture) echo "\$2" >>"$state/architectures" ;;
esac
FAKE
cat >"$machine/apt-get" <<FAKE
#!/bin/sh
[ "\$1" = install ] || exit 0
shift 3
for p; do echo "\$p" >>"$state/installed"; done
FAKE
chmod +x "$machine"/*
for run in first again; do
    failed=$failures
    env PATH="$machine" ZPC_SETUP_RECORD="$tmp/record" "$BASH" "$tree/tools/setup.sh" >"$tmp/out" 2>"$tmp/err"
    status=$?
    check "set-up, $run: exit code 0 ($status)" test "$status" -eq 0
    check "set-up, $run: nothing on standard error" test ! -s "$tmp/err"
    if [ "$run" = first ]; then
        check "set-up: it says it adds the architecture" grep -q 'Adding the i386 architecture' "$tmp/out"
    else
        check "set-up, again: it says nothing" test ! -s "$tmp/out"
    fi
    check "set-up, $run: the architecture recorded once" test "$(grep -cx 'architecture i386' "$tmp/record")" -eq 1
    check "set-up, $run: the packages installed recorded" grep -qx 'package wine32:i386' "$tmp/record"
    check "set-up, $run: each installed package recorded once" \
        test "$(grep -c '^package ' "$tmp/record")" -eq "$(($(wc -l <"$state/installed") - 2))"
    check "set-up, $run: the packages that were there not recorded" bash -c '! grep -qx "package cmake" "$1"' _ \
        "$tmp/record"
    [ "$failures" -eq "$failed" ] || cat "$tmp/out" "$tmp/err" "$tmp/record" >&2
done

[ "$failures" -eq 0 ]
