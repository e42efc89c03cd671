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


def fingerprint_seeds():
    # Byte 0 picks the test (0 game executable, 1 game library, 2 library path).
    value = struct.pack("<I", 0x37D33DF5)
    text = b"WSOCK32.dll\0"
    ref_gl = bytes(480) + struct.pack("<I", 177530)
    return {
        # executable near 315042 bytes (byte 2 from 64 on), fingerprints laid over
        "exe-supported.bin": b"\x00\x00\x40" + value + text,
        "exe-one-byte-short.bin": b"\x00\x00\x3f" + value + text,
        "exe-other-version.bin": b"\x00\x00\x50" + value[:3] + b"\x38" + text,
        # executable of 200 to 455 bytes (odd byte 1)
        "exe-short.bin": b"\x00\x01\x1c" + value,
        "ref-gl-matching.bin": b"\x01" + ref_gl,
        "ref-gl-one-byte-short.bin": b"\x01" + ref_gl[:-1],
        "ref-gl-other.bin": b"\x01" + bytes(480) + struct.pack("<I", 177531) + bytes(16),
        # library path: buffer size from bytes 1 and 2, then directory, zero byte, name
        "path-fits.bin": b"\x02\x04\x01" + b"C:\\" + b"d" * 245 + b"\0winmm.dll",
        "path-261.bin": b"\x02\x04\x01" + b"C:\\" + b"d" * 245 + b"\0wsock32.dll",
        "path-short.bin": b"\x02\x0b\x00C:\\a\0b.dll",
        "path-empty-directory.bin": b"\x02\x04\x01\0wsock32.dll",
    }


def exports_seeds():
    # Libraries without sections, all of them in their headers: the export directory at
    # 0x100 naming "other" and "patch", the code they point at beyond the directory.
    def image(name=b"patch", function=0x1F0, names=2, ordinal=1):
        b = bytearray(0x200)
        b[0:2] = b"MZ"
        b[60:64] = struct.pack("<I", 0x40)
        b[0x40:0x44] = b"PE\0\0"
        b[0x44:0x46] = struct.pack("<H", 0x14C)
        b[0x54:0x56] = struct.pack("<H", 0xE0)  # size of the optional header
        b[0x58:0x5A] = struct.pack("<H", 0x10B)
        b[0x58 + 32:0x58 + 36] = struct.pack("<I", 0x1000)  # section alignment
        b[0x58 + 56:0x58 + 64] = struct.pack("<II", 0x1000, 0x200)  # image and header sizes
        b[0x58 + 92:0x58 + 100] = struct.pack("<II", 16, 0x100)
        b[0x58 + 100:0x58 + 104] = struct.pack("<I", 0x80)  # directory size
        b[0x100 + 12:0x100 + 40] = struct.pack("<7I", 0x140, 1, 2, names, 0x128, 0x130, 0x138)
        b[0x128:0x130] = struct.pack("<II", 0x1E0, function)
        b[0x130:0x138] = struct.pack("<II", 0x150, 0x158)
        b[0x138:0x13C] = struct.pack("<HH", 0, ordinal)
        b[0x140:0x14C] = b"library.dll\0"
        b[0x150:0x156] = b"other\0"
        b[0x158:0x158 + len(name) + 1] = name + b"\0"
        b[0x160:0x16D] = b"marker.patch\0"
        return bytes(b)
    # Library files as a linker lays them out: headers in the first 0x200 bytes, .text
    # at 0x200 (0x1000 in the image) and .edata at 0x400 (0x2000) naming "patch".
    def library_file(edata_address=0x2000):
        b = bytearray(0x600)
        b[0:2] = b"MZ"
        b[60:64] = struct.pack("<I", 0x80)
        b[0x80:0x84] = b"PE\0\0"
        b[0x84:0x98] = struct.pack("<HHIIIHH", 0x14C, 2, 0, 0, 0, 0xE0, 0x2102)
        o = 0x98
        b[o:o + 2] = struct.pack("<H", 0x10B)
        b[o + 16:o + 20] = struct.pack("<I", 0x1000)
        b[o + 32:o + 40] = struct.pack("<II", 0x1000, 0x200)
        b[o + 56:o + 64] = struct.pack("<II", 0x3000, 0x200)
        b[o + 92:o + 104] = struct.pack("<III", 16, 0x2000, 0x60)
        for i, (name, address, raw) in enumerate([(b".text", 0x1000, 0x200), (b".edata", edata_address, 0x400)]):
            t = o + 0xE0 + 40 * i
            b[t:t + len(name)] = name
            b[t + 8:t + 24] = struct.pack("<IIII", 0x200, address, 0x200, raw)
        b[0x200] = 0xC3
        b[0x400 + 20:0x400 + 40] = struct.pack("<5I", 1, 1, 0x2028, 0x202C, 0x2030)
        b[0x428:0x430] = struct.pack("<II", 0x1000, 0x2040)
        b[0x440:0x446] = b"patch\0"
        return bytes(b)
    return {
        "file-two-sections.bin": library_file(),
        "file-section-over-headers.bin": library_file(edata_address=0),
        "exports-patch.bin": image(),
        "forwarder.bin": image(function=0x160),
        "near-name.bin": image(name=b"patch@0"),
        "one-name.bin": image(names=1),
        "ordinal-out-of-range.bin": image(ordinal=7),
        "absurd-name-count.bin": image(names=0xFFFFFFFF),
        "cut.bin": image()[:0x15D],
    }


def modes_seeds():
    # Configured width and height; byte 8: for low 4 bits k from 1 to 12, 2^k + (high 4 bits) generated
    # modes, with width step byte 9;
    # byte 10: the first block's capacity less one; then 6 bytes a mode: low 16 bits of width and height,
    # one byte each for the high 16 bits (0-2: none, 3: 1, 4: 2, 5: 0x7FFF, 6: 0x8000, 7: 0xFFFF).
    def config(width, height, generated=0, step=0, capacity=255):
        return struct.pack("<iiBBB", width, height, generated, step, capacity - 1)

    def modes(*sizes):
        return b"".join(struct.pack("<HHBB", w & 0xFFFF, h & 0xFFFF, wh, hh) for w, h, wh, hh in sizes)

    display = [(w, h, 0, 0) for w, h in [(640, 480), (800, 600), (1024, 768), (1280, 720), (1920, 1080),
                                         (800, 400), (2560, 1440)] for _ in range(3)]
    return {
        "no-modes.bin": config(1920, 1080),
        "display.bin": config(1920, 1080) + modes(*display),
        "display-shuffled.bin": config(1234, 567) + modes(*random.Random(1006).sample(display, len(display))),
        "display-block-of-one.bin": config(1024, 768, capacity=1) + modes(*display),
        "all-ones-key.bin": config(-1, -1) + modes((65535, 65535, 0, 0), (640, 480, 0, 0), (65535, 65535, 7, 7)),
        "shared-keys.bin": config(66560, 768) + modes((1024, 768, 3, 0), (1024, 768, 0, 0), (1024, 768, 0, 4)),
        "top-bits.bin": config(40000, 1000) + modes((40000, 1000, 0, 0), (1, 600, 6, 0), (1024, 0, 0, 6)),
        # 1,027 distinct sizes, then sizes seen once after them
        "many-sizes.bin": config(1920, 1080, 0x3A, 1, 1) + modes((640, 480, 0, 0), (5000, 480, 0, 0)),
        "many-heights.bin": config(1920, 1080, 0xFB, 0, 64) + modes((1000, 2528, 0, 0), (1000, 2600, 0, 0)),
        # 4,111 sizes whose widths wrap past 16 bits, so that many share a key
        "many-shared-keys.bin": config(1920, 1080, 0xFC, 255) + modes((1000, 480, 0, 0), (1000, 480, 3, 0)),
    }


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TARGETS:
        sys.exit("usage: make_seeds.py %s DIR" % "|".join(TARGETS))
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, data in TARGETS[sys.argv[1]]().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


TARGETS = {"config": config_seeds, "aspect": aspect_seeds, "fingerprint": fingerprint_seeds,
           "exports": exports_seeds, "modes": modes_seeds}

if __name__ == "__main__":
    main()
