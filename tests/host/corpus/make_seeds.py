#!/usr/bin/env python3
# Writes the seed files that are bytes rather than text (other line ends, a
# byte-order mark, UTF-16, zero bytes, garbage) for one fuzz target into DIR.
# The seeds are the same on every run: garbage comes from a fixed-seed generator.
import os
import random
import struct
import sys

DEFAULTS = ["enable 1", "nativefs 1", "consolenoback 0", "consoleoverlay 4", "consolewidth 126",
            "chatlines 8", "menudarken 1", "showgun 0", "maxfps 90", "autofov 1", "dlmain 1", "dlrate 0"]


def config_seeds():
    text = "".join(line + "\n" for line in DEFAULTS)
    crlf = text.replace("\n", "\r\n").encode()
    rng = random.Random(1121)
    seeds = {
        "defaults-crlf.cfg": crlf,  # as the program writes it
        "defaults-lf.cfg": text.encode(),
        "defaults-cr.cfg": text.replace("\n", "\r").encode(),
        "defaults-no-final-line-end.cfg": crlf[:-2],
        "bom.cfg": b"\xef\xbb\xbf" + crlf,  # saved as UTF-8 by an editor
        "utf16.cfg": b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"),  # saved as "Unicode"
        "ctrl-z.cfg": crlf[:40] + b"\x1a" + crlf[40:],  # the old text end-of-file mark
        "nul-filled.cfg": bytes(512),  # what a lost write can leave on disk
        "half-written.cfg": crlf[:57] + bytes(16),
        "long-line.cfg": b"maxfps " + b"9" * 300 + b"\r\n" + b"x" * 5000 + b"\r\nconsolewidth 200\r\n",
        "tabs-and-controls.cfg": b"\tmaxfps\t60\r\n\x0b\x0cdlrate\x01 5\r\n\x7fenable 0\r\n",
        "high-bytes.cfg": bytes(range(0x80, 0x100)) + b" 1\r\nmaxfps\xa060\r\n",
        "every-byte.bin": bytes(range(256)),
        "garbage-64.bin": bytes(rng.randrange(256) for _ in range(64)),
        "garbage-512.bin": bytes(rng.randrange(256) for _ in range(512)),
        "garbage-text.bin": bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 -+\t\r\n")
                                  for _ in range(1024)),
    }
    return seeds


def aspect_seeds():
    sizes = [(640, 480), (720, 480), (720, 576), (1024, 768), (1280, 720), (1280, 768), (1280, 800),
             (1280, 1024), (1366, 768), (1600, 1024), (1680, 1050), (1920, 1080), (2560, 1080),
             (3440, 1440), (1024, 600), (5120, 1440), (1234, 567), (800, 400), (65535, 1), (1, 65535),
             (0, 0), (0, 768), (1024, 0), (-1, 768), (-2147483648, 1), (2147483647, -1), (-2147483648, -1),
             (2147483647, 2147483647), (65536, 65536)]
    return {"%d-x-%d.bin" % s: struct.pack("<ii", *s) for s in sizes}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TARGETS:
        sys.exit("usage: make_seeds.py %s DIR" % "|".join(TARGETS))
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, data in TARGETS[sys.argv[1]]().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


TARGETS = {"config": config_seeds, "aspect": aspect_seeds}

if __name__ == "__main__":
    main()
