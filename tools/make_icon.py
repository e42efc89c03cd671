#!/usr/bin/env python3
# Turn a 32 x 32, 16-colour text pixel map into a single-image 4-bpp .ico file.
import argparse
import os
import struct
import sys

SIZE = 32
TRANSPARENT = "."


def fail(msg):
    sys.exit("make_icon: " + msg)


def parse(path):
    """Return (colours, rows): colours maps char -> (r, g, b); rows are strings."""
    colours, rows = {}, []
    with open(path, encoding="ascii") as f:
        for num, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split()
            if len(parts) == 1:  # a pixel row
                rows.append(line.strip())
                continue
            # legend line: CHAR R G B [name...]
            ch = parts[0]
            if len(ch) != 1 or ch == TRANSPARENT or ch == "#" or len(parts) < 4:
                fail("%s:%d: bad legend line: %r" % (path, num, line))
            if ch in colours:
                fail("%s:%d: colour %r defined twice" % (path, num, ch))
            try:
                rgb = tuple(int(v) for v in parts[1:4])
            except ValueError:
                fail("%s:%d: bad RGB value in %r" % (path, num, line))
            if any(not 0 <= v <= 255 for v in rgb):
                fail("%s:%d: RGB values must be 0..255" % (path, num))
            colours[ch] = rgb
    if len(colours) > 15:
        fail("%d colours defined; at most 15 plus transparent '.' (16 in total)"
             % len(colours))
    if len(rows) != SIZE:
        fail("map has %d rows; it must have %d" % (len(rows), SIZE))
    for y, row in enumerate(rows):
        if len(row) != SIZE:
            fail("row %d has %d pixels; it must have %d" % (y + 1, len(row), SIZE))
        for x, ch in enumerate(row):
            if ch != TRANSPARENT and ch not in colours:
                fail("row %d column %d: unknown character %r" % (y + 1, x + 1, ch))
    return colours, rows


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def build_ico(colours, rows):
    # Index 0 is black and used only for transparent pixels.
    index = {TRANSPARENT: 0}
    palette = bytearray(16 * 4)
    for i, (ch, (r, g, b)) in enumerate(colours.items(), 1):
        index[ch] = i
        palette[i * 4:i * 4 + 4] = bytes((b, g, r, 0))  # RGBQUAD

    xor, mask = b"", b""
    for row in reversed(rows):  # bitmaps are stored bottom-up
        idx = [index[ch] for ch in row]
        xor += padded(bytes((idx[x] << 4) | idx[x + 1] for x in range(0, SIZE, 2)))
        bits = bytearray(SIZE // 8)
        for x, ch in enumerate(row):
            if ch == TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += padded(bytes(bits))

    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + bytes(palette) + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return icondir + entry + image


def main():
    parser = argparse.ArgumentParser(prog="make_icon.py", description="Makes the icon from its text pixel map.")
    parser.add_argument("input", metavar="INPUT.txt")
    parser.add_argument("output", metavar="OUTPUT.ico")
    args = parser.parse_args()
    try:
        data = build_ico(*parse(args.input))
    except (OSError, UnicodeDecodeError) as e:
        fail("cannot read %s: %s" % (args.input, e))
    tmp = args.output + ".tmp"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, args.output)
    except OSError as e:
        fail("cannot write %s: %s" % (args.output, e))


if __name__ == "__main__":
    main()
