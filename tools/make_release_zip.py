#!/usr/bin/env python3
# Packs the release zip from the installed files: the files in the order given, then
# SHA256SUMS of them. Same input, same bytes: every entry has one fixed time in UTC
# (SOURCE_DATE_EPOCH, else the time of the commit checked out in SOURCE_DIR), fixed
# attributes and no extra fields. A tree with neither (a source archive) is refused
# rather than given a time that no release has.
#   make_release_zip.py SOURCE_DIR STAGE_DIR ZIP FILE...
import argparse
import hashlib
import os
import subprocess
import sys
import time
import zipfile


def git(source, *args):
    try:
        return subprocess.run(["git", "-C", source] + list(args), capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def commit_time(source):
    """The time of the commit checked out, if SOURCE_DIR is the top of its own work tree."""
    top = git(source, "rev-parse", "--show-toplevel")
    if not top or os.path.realpath(top) != os.path.realpath(source):
        return ""  # no git, or the history of a repository the tree was unpacked in
    return git(source, "log", "-1", "--format=%ct")


def entry_time(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "").strip()
    if epoch and not epoch.isdigit():
        sys.exit("make_release_zip.py: SOURCE_DATE_EPOCH is %r, not a number of seconds" % epoch)
    epoch = epoch or commit_time(source)
    if not epoch:
        sys.exit("make_release_zip.py: no time for the zip's entries: %s has no git history of its own and "
                 "SOURCE_DATE_EPOCH is not set. Set it to the commit time of the release the sources "
                 "come from (git log -1 --format=%%ct in its repository) to get that release's zip, or "
                 "to any time for a zip of your own." % source)
    seconds = int(epoch)
    # Zip times start in 1980 and have a resolution of two seconds.
    t = time.gmtime(max(seconds, 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def add(archive, name, data, when):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 0  # MS-DOS: no Unix owner or mode bits
    info.external_attr = 0x20  # the archive attribute, as Windows' own packer sets
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def main():
    parser = argparse.ArgumentParser(
        prog="make_release_zip.py", description="Packs the files FILE of STAGE_DIR, in that order, and their "
        "SHA256SUMS into ZIP, every entry with the time SOURCE_DATE_EPOCH or else that of the commit of SOURCE_DIR.")
    parser.add_argument("source", metavar="SOURCE_DIR")
    parser.add_argument("stage", metavar="STAGE_DIR")
    parser.add_argument("target", metavar="ZIP")
    parser.add_argument("names", metavar="FILE", nargs="+")
    args = parser.parse_args()
    source, stage, target, names = args.source, args.stage, args.target, args.names
    when = entry_time(source)
    contents = []
    for name in names:
        with open(os.path.join(stage, name), "rb") as f:
            contents.append((name, f.read()))
    sums = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name) for name, data in contents)
    contents.append(("SHA256SUMS", sums.encode("ascii")))

    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in contents:
            add(archive, name, data, when)
    os.replace(partial, target)
    print("Wrote %s" % target)


if __name__ == "__main__":
    main()
