#!/usr/bin/env bash
# Tests of tools/make_release_zip.py, the release zip's packer, on two small files:
# the entries' time is the commit's or SOURCE_DATE_EPOCH's, in UTC whatever the time
# zone (tools/check_zip.py, run in the same zone, says what the zip must hold), and a
# tree that gives no time (no git history of its own, no SOURCE_DATE_EPOCH) is
# refused. Then tools/check_zip.py itself, on zips each wrong in one respect.
#   test_release_zip.sh SOURCE_DIR
set -uo pipefail
root=${1:?source folder}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zpc-zip-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/tools/check.sh
. "$(dirname "$0")/check.sh"

mkdir -p "$tmp/stage" "$tmp/plain" "$tmp/repo/unpacked" "$tmp/own"
printf 'MZ program\r\n' >"$tmp/stage/program.exe"
printf 'read me\r\n' >"$tmp/stage/readme.txt"
git_in() {  # git_in DIR: a repository there with one commit made at 2001-09-09 01:46:40 UTC
    git -C "$1" init -q && git -C "$1" -c user.name=t -c user.email=t@t commit -q --allow-empty -m c
}
export GIT_COMMITTER_DATE=@1000000000 GIT_AUTHOR_DATE=@1000000000
git_in "$tmp/repo"
git_in "$tmp/own"

pack() {  # pack SOURCE ZIP [ENV...]: make_release_zip.py under the given environment
    local source=$1 zip=$2
    shift 2
    env -u SOURCE_DATE_EPOCH "$@" python3 "$root/tools/make_release_zip.py" "$source" "$tmp/stage" "$zip" \
        program.exe readme.txt
}

# case | source folder | environment | the time the entries must have, or "refused"
while IFS='|' read -r name source environment wanted; do
    zip=$tmp/$RANDOM.zip
    # shellcheck disable=SC2086 # the environment is a list of words
    out=$(pack "$tmp/$source" "$zip" $environment 2>&1)
    status=$?
    if [ "$wanted" = refused ]; then
        check "$name: refused ($status)" test "$status" -ne 0
        check "$name: says to set SOURCE_DATE_EPOCH" grep -q SOURCE_DATE_EPOCH <<<"$out"
        check "$name: writes no zip" test ! -e "$zip" -a ! -e "$zip.part"
    else
        check "$name: packed ($status)" test "$status" -eq 0
        # shellcheck disable=SC2086 # checked in the same time zone: it must expect UTC too
        check "$name: holds what it must, at $wanted" \
            env $environment python3 "$root/tools/check_zip.py" "$zip" "$wanted" program.exe readme.txt
        pack "$tmp/$source" "$tmp/utc.zip" TZ=UTC SOURCE_DATE_EPOCH="$wanted" >/dev/null
        check "$name: the same bytes as packed under UTC" cmp -s "$zip" "$tmp/utc.zip"
    fi
    [ "$status" -eq 0 ] || [ "$wanted" = refused ] || printf '%s\n' "$out" >&2
done <<CASES
no git history, no SOURCE_DATE_EPOCH|plain|TZ=UTC|refused
unpacked inside another repository|repo/unpacked|TZ=UTC|refused
SOURCE_DATE_EPOCH not a number|plain|SOURCE_DATE_EPOCH=yesterday|refused
SOURCE_DATE_EPOCH, east of UTC|plain|TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000001|1700000001
the commit's time, west of UTC|own|TZ=America/St_Johns|1000000000
SOURCE_DATE_EPOCH over the commit's time|own|TZ=Asia/Kathmandu SOURCE_DATE_EPOCH=1700000000|1700000000
CASES

# Zips that differ from a good one in one respect each, which tools/check_zip.py must
# refuse; the first, unchanged, it must take (so a refusal is the change's).
#   zip_with ZIP CHANGE: the two files and SHA256SUMS, at 1700000000 UTC, with CHANGE
zip_with() {
    python3 - "$1" "$2" "$tmp/stage" <<'PY'
import hashlib, struct, sys, zipfile
path, change, stage = sys.argv[1:]
names = ["program.exe", "readme.txt"]
files = [(n, open("%s/%s" % (stage, n), "rb").read()) for n in names]
files.append(("SHA256SUMS", "".join("%s  %s\n" % (hashlib.sha256(d).hexdigest(), n) for n, d in files).encode()))
if change == "order":
    files[0], files[1] = files[1], files[0]
with zipfile.ZipFile(path, "w") as archive:
    for name, data in files:
        info = zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20))
        info.create_system = 0
        info.external_attr = 0x20
        if change == "unix-mode":
            info.external_attr |= 0o100644 << 16
        if change == "local-extra":
            info.extra = struct.pack("<HHBI", 0x5455, 5, 1, 1700000000)  # a time stamp field
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)
        archive.filelist[-1].extra = b""  # the central directory's copy has none
PY
}

# change | what it is
while IFS='|' read -r change name; do
    zip=$tmp/$change.zip
    zip_with "$zip" "$change"
    python3 "$root/tools/check_zip.py" "$zip" 1700000000 program.exe readme.txt >/dev/null 2>&1
    status=$?
    if [ "$change" = none ]; then
        check "$name: taken ($status)" test "$status" -eq 0
    else
        check "$name: refused ($status)" test "$status" -ne 0
    fi
done <<CHANGES
none|a good zip
order|the two files in the other order
unix-mode|Unix mode bits in the high half of the external attributes
local-extra|an extra field in a local header only
CHANGES

[ "$failures" -eq 0 ]
