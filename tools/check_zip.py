#!/usr/bin/env python3
# Checks a release zip against what it must hold, whatever the machine that packed it:
# the files named, in that order, then SHA256SUMS of them; every entry deflated, with
# the time EPOCH in UTC (zip times start in 1980 and count two seconds), the archive
# attribute only and no extra fields, in the central directory and in the local
# headers alike. Prints the listing.
#   check_zip.py ZIP EPOCH NAME...
import argparse
import datetime
import hashlib
import struct
import sys
import zipfile


def expected_time(epoch):
    t = datetime.datetime.fromtimestamp(max(epoch, 315532800), datetime.timezone.utc)
    return (t.year, t.month, t.day, t.hour, t.minute, t.second // 2 * 2)


def dos_time(when):
    year, month, day, hour, minute, second = when
    return (hour << 11 | minute << 5 | second // 2, (year - 1980) << 9 | month << 5 | day)


def check(path, epoch, names):
    faults = []
    when = expected_time(epoch)
    with open(path, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(path) as archive:
        entries = archive.infolist()
        seen = [e.filename for e in entries]
        if seen != names + ["SHA256SUMS"]:
            faults.append("entries %s, expected %s" % (seen, names + ["SHA256SUMS"]))
        if archive.comment:
            faults.append("an archive comment")
        for e in entries:
            print("%-30s %04d-%02d-%02d %02d:%02d:%02d  system %d  attributes 0x%02x  %s  %6d bytes"
                  % ((e.filename,) + e.date_time + (e.create_system, e.external_attr,
                                                     "deflated" if e.compress_type == 8 else
                                                     "method %d" % e.compress_type, e.file_size)))
            fields = {"time": (e.date_time, when), "system": (e.create_system, 0),
                      "attributes": (e.external_attr, 0x20), "internal attributes": (e.internal_attr, 0),
                      "method": (e.compress_type, zipfile.ZIP_DEFLATED), "extra": (e.extra, b""),
                      "comment": (e.comment, b"")}
            for field, (value, wanted) in fields.items():
                if value != wanted:
                    faults.append("%s: %s %r, expected %r" % (e.filename, field, value, wanted))
            # The local header holds its own copy of the time and of the extra fields.
            sig, _, _, _, mtime, mdate = struct.unpack_from("<IHHHHH", raw, e.header_offset)
            extra_len = struct.unpack_from("<H", raw, e.header_offset + 28)[0]
            if sig != 0x04034B50 or (mtime, mdate) != dos_time(when) or extra_len:
                faults.append("%s: local header time 0x%04x 0x%04x, extra %d bytes" % (e.filename, mdate, mtime,
                                                                                       extra_len))
        if "SHA256SUMS" in seen:
            sums = "".join("%s  %s\n" % (hashlib.sha256(archive.read(n)).hexdigest(), n)
                           for n in names if n in seen)
            if archive.read("SHA256SUMS").decode("ascii", "replace") != sums:
                faults.append("SHA256SUMS does not list the files' sums in order")
    for fault in faults:
        print("%s: %s" % (path, fault), file=sys.stderr)
    return not faults


def seconds(text):
    if not text.isdigit():
        raise argparse.ArgumentTypeError("not a number of seconds: %r" % text)
    return int(text)


def main():
    parser = argparse.ArgumentParser(
        prog="check_zip.py", description="Checks a release zip: the files NAME in order, then SHA256SUMS, "
        "each entry deflated with the time EPOCH in UTC, the archive attribute only and no extra fields.")
    parser.add_argument("zip", metavar="ZIP")
    parser.add_argument("epoch", metavar="EPOCH", type=seconds, help="the entries' time, in seconds since 1970")
    parser.add_argument("names", metavar="NAME", nargs="+", help="the files the zip must hold, in order")
    args = parser.parse_args()
    sys.exit(0 if check(args.zip, args.epoch, args.names) else 1)


if __name__ == "__main__":
    main()
