#!/usr/bin/env python3
"""The installation check's verdict on a library against the system's own.

For each case (a PE file of this machine, a mutation of one, or a library made here),
pe_probe.exe reads the case's bytes as wsock32.dll with the program's check, then asks
the system: the same bytes as probe.dll mapped as an image, loaded with
DONT_RESOLVE_DLL_REFERENCES and asked for "patch". Both verdicts (does not load, loads
without the export, exports it) must agree. A case that makes the system's loader
crash counts as not loaded, or as loaded without the export when the crash came in
GetProcAddress; the probe then starts again after it.

    differential.py PROBE WORK [--sample N] [--mutations N] [--seconds S] [--seed N] [--own 00|11] [FOLDER...]

PROBE is pe_probe.exe, run through tools/wine-run.sh in the session ZPC_SESSION_DIR
names; WORK a folder for the cases (emptied first, removed after). With --sample N,
N files of the corpus (the smallest and a spread of the rest) and mutations of them;
with --seconds S, rounds of mutations of every file until S seconds have passed. The
corpus is the PE files in the FOLDERs, by default Wine's i386 PE files, the MinGW
runtime libraries and NSIS's plugins and stubs. Prints the counts and every
disagreement; exits 1 if there is one.
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_FOLDERS = [
    "/usr/lib/i386-linux-gnu/wine/i386-windows",
    "/usr/lib/gcc/i686-w64-mingw32",
    "/usr/i686-w64-mingw32/lib",
    "/usr/share/nsis/Plugins",
    "/usr/share/nsis/Stubs",
]
VERDICTS = ["does not load", "loads without the export", "exports patch"]
BATCH_SECONDS = 300  # a batch that runs longer has hung


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0] if at + 2 <= len(data) else 0


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0] if at + 4 <= len(data) else 0


def put(data, at, value, width=4):
    if 0 <= at and at + width <= len(data):
        data[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


class Pe:
    """The header offsets of a 32-bit image's file, where it has them."""

    def __init__(self, data):
        self.ok = len(data) >= 64 and data[:2] == b"MZ"
        self.pe = u32(data, 60) if self.ok else 0
        self.ok = self.ok and data[self.pe:self.pe + 4] == b"PE\0\0"
        self.file = self.pe + 4
        self.optional = self.file + 20
        self.ok = self.ok and u16(data, self.optional) == 0x10B
        self.count = u16(data, self.file + 2) if self.ok else 0
        self.table = self.optional + u16(data, self.file + 16)
        self.sections = [self.table + 40 * i for i in range(self.count) if self.table + 40 * i + 40 <= len(data)]
        self.data = data

    def offset(self, rva):
        """The file offset of an address, through the section table; None outside."""
        for s in self.sections:
            va, raw, size = u32(self.data, s + 12), u32(self.data, s + 20), u32(self.data, s + 16)
            if va <= rva < va + size:
                return raw + rva - va
        return rva if rva < u32(self.data, self.optional + 60) else None

    def exports(self):
        """(directory offset, name table offset, name count) or None."""
        if not self.ok or u32(self.data, self.optional + 92) < 1 or u32(self.data, self.optional + 96) == 0:
            return None
        directory = self.offset(u32(self.data, self.optional + 96))
        if directory is None or directory + 40 > len(self.data):
            return None
        names = self.offset(u32(self.data, directory + 32))
        return (directory, names, u32(self.data, directory + 24)) if names is not None else None


def make_library(names=("patch",), forwards=None, keep_order=False, pe32plus=False, sectionless=False,
                 optional_size=None):
    """A library made here: headers in the first 0x200 bytes, one section (file 0x200,
    image 0x1000) with the export table and a return instruction. forwards maps a name
    to the "library.function" it forwards to; names keep their order with keep_order.
    A sectionless library has all of it in its headers, at the address of its offset."""
    forwards = forwards or {}
    names = list(names) if keep_order else sorted(names)
    image = bytearray(0x600)
    sec = 0x200
    base_rva = 0x200 if sectionless else 0x1000
    rva = lambda at: base_rva + at - sec
    directory, functions = sec, sec + 40
    name_table = functions + 4 * len(names)
    ordinals = name_table + 4 * len(names)
    text = ordinals + 2 * len(names)
    put(image, directory + 12, rva(text))
    image[text:text + 12] = b"library.dll\0"
    text += 12
    name_at = []
    for name in names:
        name_at.append(text)
        image[text:text + len(name) + 1] = name.encode() + b"\0"
        text += len(name) + 1
    for i, name in enumerate(names):
        if name in forwards:
            image[text:text + len(forwards[name]) + 1] = forwards[name].encode() + b"\0"
            put(image, functions + 4 * i, rva(text))
            text += len(forwards[name]) + 1
    size = text - directory
    code = (text + 15) & ~15
    image[code] = 0xC3
    for i, name in enumerate(names):
        if name not in forwards:
            put(image, functions + 4 * i, rva(code))
        put(image, name_table + 4 * i, rva(name_at[i]))
        put(image, ordinals + 2 * i, i, 2)
    put(image, directory + 16, 1)
    put(image, directory + 20, len(names))
    put(image, directory + 24, len(names))
    put(image, directory + 28, rva(functions))
    put(image, directory + 32, rva(name_table))
    put(image, directory + 36, rva(ordinals))
    image[0:2] = b"MZ"
    put(image, 60, 0x80)
    image[0x80:0x84] = b"PE\0\0"
    opt_size = (0xF0 if pe32plus else 0xE0) if optional_size is None else optional_size
    put(image, 0x84, 0x8664 if pe32plus else 0x14C, 2)
    put(image, 0x86, 0 if sectionless else 1, 2)
    put(image, 0x94, opt_size, 2)
    put(image, 0x96, 0x2022 if pe32plus else 0x2102, 2)
    o = 0x98
    put(image, o, 0x20B if pe32plus else 0x10B, 2)
    if pe32plus:
        put(image, o + 24, 0x180000000, 8)
    else:
        put(image, o + 28, 0x10000000)
    put(image, o + 32, 0x1000)
    put(image, o + 36, 0x200)
    put(image, o + 40, 5, 2)
    put(image, o + 48, 5, 2)
    put(image, o + 56, 0x2000)
    put(image, o + 60, 0x600 if sectionless else 0x200)
    put(image, o + 68, 2, 2)
    dirs = o + (112 if pe32plus else 96)
    put(image, dirs - 4, 16)
    put(image, dirs, base_rva)
    put(image, dirs + 4, size)
    if sectionless:
        return bytes(image)
    s = o + opt_size
    image[s:s + 5] = b".text"
    put(image, s + 8, 0x400)
    put(image, s + 12, 0x1000)
    put(image, s + 16, 0x400)
    put(image, s + 20, 0x200)
    put(image, s + 36, 0x60000020)
    return bytes(image)


def crafted_cases():
    """Libraries made here, for what real files seldom have: forwarders and their
    chains, unsorted names, 64-bit images, files that are no images."""
    target = make_library()
    cases = [
        ("made: exports patch", make_library(), {}),
        ("made: patch among unsorted names, found by the search", make_library(["alpha", "patch", "zeta"], keep_order=True), {}),
        ("made: patch among unsorted names, missed by the search", make_library(["zeta", "yak", "patch", "alpha"], keep_order=True), {}),
        ("made: 64-bit", make_library(pe32plus=True), {}),
        ("made: text", b"MZ but no library\r\n", {}),
        ("made: empty", b"", {}),
        ("made: forwarder without a dot", make_library(forwards={"patch": "KERNEL32"}), {}),
        ("made: forwarder to a library without a name", make_library(forwards={"patch": ".patch"}), {}),
        ("made: chain of three ending in a function", make_library(forwards={"patch": "chain1.patch"}),
         {"chain1.dll": make_library(forwards={"patch": "chain2.patch"}), "chain2.dll": target}),
        ("made: chain ending in no library", make_library(forwards={"patch": "chain1.patch"}),
         {"chain1.dll": make_library(forwards={"patch": "chain2.patch"})}),
        ("made: chain ending in a library that does not load", make_library(forwards={"patch": "chain1.patch"}),
         {"chain1.dll": target[:0x300]}),
        ("made: chains that loop", make_library(forwards={"patch": "loopa.x"}),
         {"loopa.dll": make_library(["x"], forwards={"x": "loopb.y"}),
          "loopb.dll": make_library(["y"], forwards={"y": "loopa.x"})}),
        ("made: forwarder by ordinal", make_library(forwards={"patch": "target.#1"}), {"target.dll": target}),
        ("made: forwarder by an ordinal there is not", make_library(forwards={"patch": "target.#7"}), {"target.dll": target}),
    ]
    for forward in ["KERNEL32.GetTickCount", "KERNEL32.Nope", "kernel32.dll.GetTickCount", "KERNEL32  .GetTickCount",
                    "NoSuchLibrary.patch", "target.patch", "target.Patch", "KERNEL32.#1", "ntdll.RtlGetVersion",
                    "api-ms-win-core-sysinfo-l1-1-0.GetTickCount"]:
        cases.append(("made: forwarder to " + forward, make_library(forwards={"patch": forward}), {"target.dll": target}))
    # The smallest images: the NT headers over the DOS header, a file that ends inside
    # the optional header, aligned below a page.
    tiny = bytearray(97)
    tiny[0:2] = b"MZ"
    tiny[4:8] = b"PE\0\0"
    put(tiny, 8, 0x14C, 2)
    put(tiny, 8 + 16, 0, 2)
    put(tiny, 8 + 18, 0x2102, 2)
    put(tiny, 28, 0x10B, 2)
    put(tiny, 28 + 16, 0)
    put(tiny, 28 + 28, 0x400000)
    put(tiny, 60, 4)  # e_lfanew, and the section alignment
    put(tiny, 64, 4)  # the file alignment
    put(tiny, 28 + 56, 0x1000)
    put(tiny, 28 + 60, 0x60)
    cases.append(("made: a 97-byte image", bytes(tiny), {}))
    cases.append(("made: a 96-byte image", bytes(tiny[:96]), {}))
    # A section laid over the headers: from the file's own first bytes (folded), from
    # elsewhere, without raw data.
    for raw, size in ((0, 0x600), (0x200, 0x200), (0, 0)):
        folded = bytearray(make_library())
        put(folded, 0x178 + 12, 0)
        put(folded, 0x178 + 16, size)
        put(folded, 0x178 + 20, raw)
        cases.append(("made: the section at address 0, raw data %#x of %#x bytes" % (raw, size), bytes(folded), {}))
    # Exports in the headers of a library without sections, with or without the room
    # of an optional header before its (empty) section table.
    for optional_size in (0, 0x60, 0xE0):
        cases.append(("made: no sections, optional header size %#x" % optional_size,
                      make_library(sectionless=True, optional_size=optional_size), {}))
    return cases


HEADER_FIELDS = [
    # name, offset from the optional header (or None: from the file header), width, values
    ("e_lfanew", -1, 4, lambda pe, d: [pe.pe + 4, pe.pe - 4, len(d), 0x1000 - 200, 0x7FFFFFFF]),
    ("NumberOfSections", (None, 2), 2, lambda pe, d: [0, max(pe.count - 1, 0), pe.count + 1, 97, 96]),
    ("SizeOfOptionalHeader", (None, 16), 2, lambda pe, d: [0, 0x60, 0xD8, 0xE8, 0x200]),
    ("Characteristics", (None, 18), 2, lambda pe, d: [0x2103, 0x0102, 0x2000]),
    ("Machine", (None, 0), 2, lambda pe, d: [0x8664, 0x1C4, 0]),
    ("Magic", 0, 2, lambda pe, d: [0x20B, 0x107]),
    ("ImageBase", 28, 4, lambda pe, d: [0x400000, 0x10000, 0x10000800, 0x7FFE0000, 0x80000000, 0]),
    ("SectionAlignment", 32, 4, lambda pe, d: [0x200, 0x800, 0x2000, 0, 0x1200]),
    ("FileAlignment", 36, 4, lambda pe, d: [0x1000, 0x100, 0, 0x800]),
    ("SizeOfImage", 56, 4, lambda pe, d: [0, 0x1000, u32(d, pe.optional + 56) - 0x1000, 0x70000000, 0xFFFFFFFF]),
    ("SizeOfHeaders", 60, 4, lambda pe, d: [0, 0x100, len(d), 0x10000000]),
    ("NumberOfRvaAndSizes", 92, 4, lambda pe, d: [0, 1, 0xFFFFFFFF]),
    ("export directory address", 96, 4, lambda pe, d: [0, 0x7FFF0000, u32(d, pe.optional + 56) - 20]),
    ("export directory size", 100, 4, lambda pe, d: [0, 0xFFFFFFFF, 0x7FFFFFFF]),
    ("relocation directory", 136, 4, lambda pe, d: [0, 0x7FFF0000]),
    ("relocation directory size", 140, 4, lambda pe, d: [0, 4, 0xFFFFFFF0]),
    ("load configuration size", 180, 4, lambda pe, d: [0, 0x40, 0xFFFFFFFF]),
]

SECTION_FIELDS = [
    ("VirtualSize", 8, lambda s, pe, d: [0, 0xFFFFFFFF, 0x7FFFF000, u32(d, s + 8) + 0x10000, 1]),
    ("VirtualAddress", 12, lambda s, pe, d: [0, 0x10, u32(d, s + 12) + 0x10, u32(d, pe.optional + 56),
                                             u32(d, pe.optional + 56) - 0x1000, 0xFFFFF000]),
    ("SizeOfRawData", 16, lambda s, pe, d: [0, 0xFFFF0200, 0x7FFFFE00, len(d), u32(d, s + 16) + 0x200]),
    ("PointerToRawData", 20, lambda s, pe, d: [0, len(d), len(d) - 0x100, len(d) + 0x1FF, 0x401, 0xFFFFFE00]),
    ("Characteristics", 36, lambda s, pe, d: [0xD0000040, 0x00000040, 0x02000040, 0x20000020]),
]


EXPORT_FIELDS = [
    ("Base", 16, lambda e, d: [0, 2, 0xFFFFFFFF]),
    ("NumberOfFunctions", 20, lambda e, d: [0, 0xFFFFFFFF, max(u32(d, e + 20) - 1, 0)]),
    ("NumberOfNames", 24, lambda e, d: [0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, u32(d, e + 24) + 1]),
    ("AddressOfFunctions", 28, lambda e, d: [0, 0x7FFFFFF0, u32(d, e + 28) + 4]),
    ("AddressOfNames", 32, lambda e, d: [0, 0x7FFFFFF0, u32(d, e + 32) + 4]),
    ("AddressOfNameOrdinals", 36, lambda e, d: [0, 0x7FFFFFF0, u32(d, e + 36) + 2]),
]


def mutations(name, data, rng, count):
    """count mutations of one file's bytes: cut short, a header field, a section field,
    a field of the export directory, an export renamed "patch", two names swapped, a
    byte of the headers."""
    pe = Pe(bytearray(data))
    out = []
    kinds = ["cut", "header", "header", "section", "section", "export", "rename", "rename", "swap", "byte"]
    for n in range(count):
        d = bytearray(data)
        kind = rng.choice(kinds if pe.ok else ["cut", "byte"])
        if kind == "byte" and d:
            at = rng.randrange(min(len(d), 0x400))
            value = rng.randrange(256)
            d[at] = value
            out.append(("%s byte %#x=%#x" % (name, at, value), bytes(d)))
            continue
        if kind == "cut":
            share = rng.choice([50, 90, 99, rng.randint(1, 99)])
            out.append(("%s cut to %d%%" % (name, share), bytes(d[:len(d) * share // 100])))
            continue
        if kind == "header":
            field, at, width, values = rng.choice(HEADER_FIELDS)
            at = 60 if at == -1 else (pe.file + at[1] if isinstance(at, tuple) else pe.optional + at)
            value = rng.choice(values(pe, d))
            put(d, at, value, width)
            out.append(("%s %s=%#x" % (name, field, value), bytes(d)))
            continue
        if kind == "section" and pe.sections:
            index = rng.randrange(len(pe.sections))
            s = pe.sections[index]
            field, at, values = rng.choice(SECTION_FIELDS)
            value = rng.choice(values(s, pe, d)) & 0xFFFFFFFF
            put(d, s + at, value)
            out.append(("%s section %d %s=%#x" % (name, index, field, value), bytes(d)))
            continue
        exports = pe.exports()
        if not exports or exports[2] < 2:
            out.append(("%s cut to 90%%" % name, bytes(d[:len(d) * 9 // 10])))
            continue
        directory, names, total = exports
        if kind == "export":
            field, at, values = rng.choice(EXPORT_FIELDS)
            value = rng.choice(values(directory, d)) & 0xFFFFFFFF
            put(d, directory + at, value)
            out.append(("%s export directory %s=%#x" % (name, field, value), bytes(d)))
            continue
        i, j = rng.randrange(total), rng.randrange(total)
        if kind == "swap":
            a, b = u32(d, names + 4 * i), u32(d, names + 4 * j)
            put(d, names + 4 * i, b)
            put(d, names + 4 * j, a)
            out.append(("%s names %d and %d swapped" % (name, i, j), bytes(d)))
            continue
        at = pe.offset(u32(d, names + 4 * i))
        if at is None or at + 6 > len(d) or b"\0" in d[at:at + 5]:
            out.append(("%s cut to 99%%" % name, bytes(d[:len(d) * 99 // 100])))
            continue
        d[at:at + 6] = b"patch\0"
        out.append(("%s name %d of %d renamed patch" % (name, i, total), bytes(d)))
    return out


def corpus(folders):
    files = []
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        head = f.read(2)
                    if head == b"MZ" or "/nsis/" in path:  # the stubs are cut images
                        files.append(path)
    return sorted(set(files))


def sample(files, n, rng):
    """The smallest third of n, and the rest spread over the files by size."""
    by_size = sorted(files, key=os.path.getsize)
    if n >= len(by_size):
        return by_size
    small = by_size[:n // 3]
    rest = by_size[n // 3:]
    step = len(rest) / (n - len(small))
    return small + [rest[int(i * step)] for i in range(n - len(small))]


class Run:
    def __init__(self, probe, work):
        self.probe, self.work = probe, work
        self.cases = []  # (description, ours, system)
        self.own = None

    def add(self, description, data, extra, occupy=False):
        folder = os.path.join(self.work, "%06d" % len(self.cases))
        os.makedirs(folder)
        with open(os.path.join(folder, "wsock32.dll"), "wb") as f:
            f.write(data)
        os.link(os.path.join(folder, "wsock32.dll"), os.path.join(folder, "probe.dll"))
        for name, bytes_ in extra.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes_)
        # Memory at the image's base taken, so that the image is relocated.
        line = "Z:" + folder.replace("/", "\\")
        pe = Pe(data)
        if occupy and pe.ok and 0x10000 <= u32(data, pe.optional + 28) < 0x7FFF0000:
            line += "|%x|%x" % (u32(data, pe.optional + 28), max(u32(data, pe.optional + 56), 1))
            description += " (its base taken)"
        self.cases.append([description, None, None, folder, line])

    def add_file(self, path):
        folder = os.path.join(self.work, "%06d" % len(self.cases))
        os.makedirs(folder)
        shutil.copyfile(path, os.path.join(folder, "wsock32.dll"))
        os.link(os.path.join(folder, "wsock32.dll"), os.path.join(folder, "probe.dll"))
        self.cases.append([path, None, None, folder, "Z:" + folder.replace("/", "\\")])

    def probe_all(self):
        """Runs the probe over every case, again after each crash."""
        listing = os.path.join(self.work, "cases.txt")
        with open(listing, "w") as f:
            for case in self.cases:
                f.write(case[4] + "\n")
        first = 0
        while first < len(self.cases):
            state = self.probe_from(listing, first)
            done = max([i for i, c in enumerate(self.cases) if c[2] is not None] + [first - 1])
            if done >= len(self.cases) - 1:
                break
            broken = done + 1
            if self.cases[broken][1] is None:
                raise SystemExit("differential.py: the probe ended before case %d (%s): %s"
                                 % (broken, self.cases[broken][0], state))
            self.cases[broken][2] = 1 if state.get(broken) == "loaded" else 0
            self.cases[broken][0] += " (the system's loader crashed)"
            first = broken + 1

    def probe_from(self, listing, first):
        command = [os.path.join(ROOT, "tools", "wine-run.sh"), self.probe, "Z:" + listing.replace("/", "\\"),
                   str(first)]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True, text=True)
        state = {}
        deadline = time.monotonic() + BATCH_SECONDS
        try:
            for line in process.stdout:
                words = line.split()
                if len(words) == 2 and words[0] == "own" and self.own is None:
                    self.own = words[1]  # of the first case that maps, before any restart
                elif len(words) == 3:
                    index, what, value = int(words[0]), words[1], int(words[2])
                    state[index] = what
                    if what == "ours":
                        self.cases[index][1] = value
                    elif what == "system":
                        self.cases[index][2] = value
                if time.monotonic() > deadline:
                    raise SystemExit("differential.py: the probe hung after %s" % line.strip())
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        return state


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("probe")
    parser.add_argument("work")
    parser.add_argument("--sample", type=int, default=0, help="files of the corpus (default: all)")
    parser.add_argument("--mutations", type=int, default=3, help="mutations of each file in a round")
    parser.add_argument("--seconds", type=float, default=0, help="rounds of mutations for this long")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the cases of the last round in WORK")
    parser.add_argument("--only", help="only the files of this name")
    parser.add_argument("--own", help="whether the system must map its own wsock32.dll and winmm.dll: 00 or 11")
    parser.add_argument("folders", nargs="*")
    options = parser.parse_intermixed_args()
    options.work = os.path.abspath(options.work)
    rng = random.Random(options.seed)
    files = corpus(options.folders or DEFAULT_FOLDERS)
    if not files:
        raise SystemExit("differential.py: no PE files in " + " ".join(options.folders or DEFAULT_FOLDERS))
    chosen = sample(files, options.sample, rng) if options.sample else files
    if options.only:
        chosen = [path for path in chosen if os.path.basename(path) == options.only]
    started = time.monotonic()
    totals = {"files": 0, "mutations": 0, "made": 0, "cases": 0, "crashed": 0}
    answers = [0, 0, 0]
    disagreements = []
    own = None
    round_ = 0
    while True:
        shutil.rmtree(options.work, ignore_errors=True)
        os.makedirs(options.work)
        run = Run(options.probe, options.work)
        if round_ == 0:
            for description, data, extra in crafted_cases():
                run.add(description, data, extra)
                run.add(description, data, extra, occupy=True)
            totals["made"] += len(run.cases)
            for path in chosen:
                run.add_file(path)
            totals["files"] += len(chosen)
        for path in chosen:
            with open(path, "rb") as f:
                data = f.read()
            # Each file's mutations depend on the seed, the round and the file alone.
            file_rng = random.Random("%d:%d:%s" % (options.seed, round_, os.path.basename(path)))
            for description, mutated in mutations(os.path.basename(path), data, file_rng, options.mutations):
                run.add(description, mutated, {}, occupy=file_rng.random() < 0.25)
                totals["mutations"] += 1
        run.probe_all()
        own = run.own
        totals["cases"] += len(run.cases)
        for description, ours, system, folder, _ in run.cases:
            answers[system] += 1
            totals["crashed"] += "crashed" in description
            if ours != system:
                disagreements.append((description + " [%s]" % os.path.basename(folder), ours, system))
        if not options.keep:
            shutil.rmtree(options.work, ignore_errors=True)
        round_ += 1
        if time.monotonic() - started >= options.seconds:
            break
    print("differential: %(files)d files, %(mutations)d mutations, %(made)d made here: %(cases)d cases" % totals)
    print("differential: the system says %d do not load, %d load without the export, %d export patch; its loader "
          "crashed on %d" % (answers[0], answers[1], answers[2], totals["crashed"]))
    print("differential: the system maps its own wsock32.dll, winmm.dll: %s" % own)
    for description, ours, system in disagreements:
        print("DISAGREE %s: the check says %s, the system %s" % (description, VERDICTS[ours] if ours is not None else "?",
                                                                  VERDICTS[system] if system is not None else "?"))
    print("differential: %d disagreements" % len(disagreements))
    if options.own and own != options.own:
        print("differential: the system maps its own wsock32.dll, winmm.dll: %s, not %s" % (own, options.own))
        return 1
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
