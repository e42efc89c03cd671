#!/usr/bin/env python3
# Makes a sample game directory: stand-ins for the game's files with the version
# fingerprints the installation check looks for, a read-me and a patch.cfg.
import os
import shutil
import struct
import sys


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_sample_game.py DIR [PATCH_LIBRARY.dll]")
    game = sys.argv[1]
    os.makedirs(game, exist_ok=True)

    exe = bytearray(b"MZ" + bytes(315042 - 2))
    exe[224:228] = struct.pack("<I", 0x37D33DF5)
    exe[315030:315042] = b"WSOCK32.dll\0"
    write(os.path.join(game, "zelbrin.exe"), bytes(exe))

    ref_gl = bytearray(b"MZ" + bytes(1024 - 2))
    ref_gl[480:484] = struct.pack("<I", 177530)
    write(os.path.join(game, "ref_gl.dll"), bytes(ref_gl))

    if len(sys.argv) == 3:
        shutil.copyfile(sys.argv[2], os.path.join(game, "wsock32.dll"))

    readme = os.path.join(game, "patch.txt")
    if not os.path.exists(readme):
        write(readme, b"Sample read-me of the patch.\r\n")
    cfg = os.path.join(game, "patch.cfg")
    if not os.path.exists(cfg):  # keep what the user saved last time
        write(cfg, b"enable 1\r\nmaxfps 125\r\nconsolewidth 100\r\nshowgun 1\r\n")


if __name__ == "__main__":
    main()
