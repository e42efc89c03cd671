#!/usr/bin/env python3
# Checks what a reproducible exe must not hold: a time stamp, a wrong checksum, or
# the name of a build folder.
#   check_pe.py FOLDER... EXE...
import argparse
import struct
import sys


def pe_checksum(data, field):
    """The PE header checksum: 16-bit words summed with carry, skipping the field, plus the length."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    total -= struct.unpack_from("<H", data, field)[0] + struct.unpack_from("<H", data, field + 2)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def check(path, folders):
    with open(path, "rb") as f:
        data = f.read()
    faults = []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    if stamp != 0:
        faults.append("time stamp 0x%x" % stamp)
    field = pe + 24 + 64
    written = struct.unpack_from("<I", data, field)[0]
    if written and written != pe_checksum(data, field):
        faults.append("checksum 0x%x, computed 0x%x" % (written, pe_checksum(data, field)))
    for folder in folders:
        for form in (folder.encode(), folder.encode("utf-16-le")):
            if form in data:
                faults.append("holds the folder name %s" % folder)
    for fault in faults:
        print("%s: %s" % (path, fault), file=sys.stderr)
    return not faults


def main():
    parser = argparse.ArgumentParser(
        prog="check_pe.py", usage="%(prog)s [FOLDER...] EXE...",
        description="Checks that each EXE has no PE time stamp, a valid checksum and no FOLDER name inside.")
    parser.add_argument("names", nargs="+", metavar="FOLDER|EXE", help="build folders, then exes (*.exe)")
    names = parser.parse_args().names
    folders = [a for a in names if not a.lower().endswith(".exe")]
    exes = [a for a in names if a.lower().endswith(".exe")]
    if not exes:
        parser.error("no EXE given")
    results = [check(exe, folders) for exe in exes]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
