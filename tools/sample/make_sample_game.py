#!/usr/bin/env python3
# Makes a sample game directory: stand-ins for the game's files with the version
# fingerprints the installation check looks for, a read-me and a patch.cfg.
import argparse
import os
import shutil
import struct


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(prog="make_sample_game.py", description="Makes a sample game directory.")
    parser.add_argument("game", metavar="DIR")
    parser.add_argument("library", metavar="PATCH_LIBRARY.dll", nargs="?", help="copied in as wsock32.dll")
    args = parser.parse_args()
    game = args.game
    os.makedirs(game, exist_ok=True)

    exe = bytearray(b"MZ" + bytes(315042 - 2))
    exe[224:228] = struct.pack("<I", 0x37D33DF5)
    exe[315030:315042] = b"WSOCK32.dll\0"
    write(os.path.join(game, "zelbrin.exe"), bytes(exe))

    ref_gl = bytearray(b"MZ" + bytes(1024 - 2))
    ref_gl[480:484] = struct.pack("<I", 177530)
    write(os.path.join(game, "ref_gl.dll"), bytes(ref_gl))

    if args.library:
        shutil.copyfile(args.library, os.path.join(game, "wsock32.dll"))

    readme = os.path.join(game, "patch.txt")
    if not os.path.exists(readme):
        write(readme, b"Sample read-me of the patch.\r\n")
    cfg = os.path.join(game, "patch.cfg")
    if not os.path.exists(cfg):  # keep what the user saved last time
        write(cfg, b"enable 1\r\nmaxfps 125\r\nconsolewidth 100\r\nshowgun 1\r\n")


if __name__ == "__main__":
    main()
