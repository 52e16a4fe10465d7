#!/usr/bin/env python3
"""Checks the built program file: its icon group 32512 (six 32-bit images, the bytes of
icons/icon.ico), its version resource, its common-controls manifest, the compressed page
files in its data, and that it needs no MinGW run-time DLL.

usage: check_exe.py --exe FILE --objdump PROGRAM --pages DIR --icon icons/icon.ico
"""
import argparse
import os
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def resources(pe):
    """{type: {name: bytes}} of the first language of every resource (numeric ids only)."""
    pe_off = struct.unpack_from("<I", pe, 0x3C)[0]
    assert pe[pe_off:pe_off + 4] == b"PE\0\0", "not a PE file"
    nsections = struct.unpack_from("<H", pe, pe_off + 6)[0]
    opt_size = struct.unpack_from("<H", pe, pe_off + 20)[0]
    opt = pe_off + 24
    assert struct.unpack_from("<H", pe, opt)[0] == 0x20B, "not a PE32+ file"
    rsrc_rva = struct.unpack_from("<I", pe, opt + 112 + 2 * 8)[0]
    sections = []
    for i in range(nsections):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", pe, s + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def file_off(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("rva outside the sections")

    base = file_off(rsrc_rva)

    def entries(dir_off):
        named, ids = struct.unpack_from("<HH", pe, base + dir_off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + dir_off + 16 + 8 * i)
            yield name, target

    out = {}
    for rtype, t1 in entries(0):
        for rname, t2 in entries(t1 & 0x7FFFFFFF):
            for _lang, t3 in entries(t2 & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", pe, base + t3)
                off = file_off(rva)
                out.setdefault(rtype, {}).setdefault(rname, pe[off:off + size])
                break
    return out


def version_strings(block):
    """(fixed file version tuple, {key: value}) of a VS_VERSIONINFO block."""
    strings = {}
    fixed = None

    def walk(off, end):
        nonlocal fixed
        while off + 6 <= end:
            length, vlen, vtype = struct.unpack_from("<HHH", block, off)
            if length == 0:
                break
            k = off + 6
            key_end = k
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[k:key_end].decode("utf-16-le")
            v = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO" and vlen:
                sig, _, ms, ls = struct.unpack_from("<IIII", block, v)
                if sig == 0xFEEF04BD:
                    fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                children = (v + vlen + 3) & ~3
            elif vtype == 1 and vlen:
                text = block[v:v + 2 * vlen].decode("utf-16-le").rstrip("\0")
                strings[key] = text
                children = (v + 2 * vlen + 3) & ~3
            else:
                children = (v + vlen + 3) & ~3 if vtype == 0 else v
            walk(children, off + length)
            off = (off + length + 3) & ~3

    walk(0, len(block))
    return fixed, strings


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--icon", required=True)
    a = ap.parse_args()
    with open(a.exe, "rb") as f:
        pe = f.read()
    res = resources(pe)

    # Icon group 32512 with the six images of icon.ico.
    with open(a.icon, "rb") as f:
        ico = f.read()
    group = res.get(RT_GROUP_ICON, {}).get(32512)
    check(group is not None, "icon group 32512 present")
    if group is not None:
        _, _, count = struct.unpack_from("<HHH", group, 0)
        sizes = []
        for i in range(count):
            w, h, _, _, _, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append((w or 256, h or 256, bpp))
            _, _, _, _, _, _, isize, ioff = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
            image = res.get(RT_ICON, {}).get(icon_id)
            check(image == ico[ioff:ioff + isize], "icon image %dx%d is the image of icon.ico"
                  % (w or 256, h or 256))
        check(sorted(sizes) == [(s, s, 32) for s in (16, 24, 32, 48, 64, 256)],
              "icon group holds 16, 24, 32, 48, 64 and 256 pixels at 32 bits: %r" % sizes)

    # Version resource.
    block = res.get(RT_VERSION, {}).get(1)
    check(block is not None, "version resource present")
    if block is not None:
        fixed, strings = version_strings(block)
        check(fixed == (1, 1, 1, 0), "file version 1.1.1.0: %r" % (fixed,))
        expect = {"ProductName": "KESTRIN Copier", "FileDescription": "KESTRIN Copier",
                  "FileVersion": "1.1.1", "ProductVersion": "1.1.1", "CompanyName": "Kestrin HQ"}
        for key, value in expect.items():
            check(strings.get(key) == value, "%s is %r: %r" % (key, value, strings.get(key)))
        check("Kestrin HQ" in strings.get("LegalCopyright", ""), "legal notice names the maker")

    # Manifest.
    manifest = res.get(RT_MANIFEST, {}).get(1, b"").decode("utf-8", "replace")
    check('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest,
          "manifest asks for common controls 6.0.0.0")

    # The compressed page files are in the program's data.
    names = sorted(os.listdir(a.pages))
    check(any(n.endswith("index.html.br") for n in names), "index.html was compressed")
    for n in names:
        with open(os.path.join(a.pages, n), "rb") as f:
            check(f.read() in pe, "the program carries %s" % n)

    # Static: only system DLLs.
    dump = subprocess.run([a.objdump, "-p", a.exe], stdout=subprocess.PIPE, text=True,
                          check=True).stdout
    dlls = [line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line]
    bad = [d for d in dlls if d.lower().startswith(("libstdc", "libgcc", "libwinpthread"))]
    check(not bad and dlls, "imports only system DLLs: %r" % dlls)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
