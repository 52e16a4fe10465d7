#!/usr/bin/env python3
"""Writes the Brotli decoder's constant tables as a C++ source file.

The static dictionary, its per-length offsets and sizes, the word transforms and the literal
context lookup table are taken at build time from the build host's libbrotlicommon (Debian's
libbrotli1), so that no copy of them lives in the repository. The script checks what it reads:
the dictionary's shape, the layout of the context table and every transform, which it applies
itself and compares with the library's own BrotliTransformDictionaryWord.

usage: gen_brotli_tables.py OUTPUT.cpp
"""
import ctypes
import ctypes.util
import hashlib
import os
import sys

DICT_SIZE = 122784
NUM_TRANSFORMS = 121
# Types of word transforms, as the decoder's C++ code expects them.
IDENTITY, UPPERCASE_FIRST, UPPERCASE_ALL = 0, 10, 11
OMIT_LAST_MAX, OMIT_FIRST_MIN, OMIT_FIRST_MAX = 9, 12, 20


def fail(msg):
    sys.stderr.write("gen_brotli_tables: " + msg + "\n")
    sys.exit(1)


def load_library():
    names = ["libbrotlicommon.so.1", "libbrotlicommon.so"]
    found = ctypes.util.find_library("brotlicommon")
    if found:
        names.append(found)
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError:
            continue
    fail("cannot load libbrotlicommon (install Debian's libbrotli1)")


class Dictionary(ctypes.Structure):
    _fields_ = [
        ("size_bits_by_length", ctypes.c_uint8 * 32),
        ("offsets_by_length", ctypes.c_uint32 * 32),
        ("data_size", ctypes.c_size_t),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
    ]


class Transforms(ctypes.Structure):
    _fields_ = [
        ("prefix_suffix_size", ctypes.c_uint16),
        ("prefix_suffix", ctypes.POINTER(ctypes.c_uint8)),
        ("prefix_suffix_map", ctypes.POINTER(ctypes.c_uint16)),
        ("num_transforms", ctypes.c_uint32),
        ("transforms", ctypes.POINTER(ctypes.c_uint8)),
        ("params", ctypes.POINTER(ctypes.c_uint8)),
        ("cut_off_transforms", ctypes.c_int16 * 10),
    ]


def to_upper(buf, i):
    """Upper-cases the character at buf[i] the way the format defines it; returns its size."""
    c = buf[i]
    if c < 0xC0:
        if ord("a") <= c <= ord("z"):
            buf[i] ^= 32
        return 1
    if c < 0xE0:
        buf[i + 1] ^= 32
        return 2
    buf[i + 2] ^= 5
    return 3


def apply_transform(word, prefix, kind, suffix):
    if kind <= OMIT_LAST_MAX:
        body = word[: max(0, len(word) - kind)]
    elif OMIT_FIRST_MIN <= kind <= OMIT_FIRST_MAX:
        body = word[kind - OMIT_FIRST_MIN + 1 :]
    else:
        body = word
    buf = bytearray(body) + bytearray(3)  # room for an upper-casing step past the end
    if kind == UPPERCASE_FIRST and body:
        to_upper(buf, 0)
    elif kind == UPPERCASE_ALL:
        i = 0
        while i < len(body):
            i += to_upper(buf, i)
    return bytes(prefix) + bytes(buf[: len(body)]) + bytes(suffix)


def read_dictionary(lib):
    lib.BrotliGetDictionary.restype = ctypes.POINTER(Dictionary)
    d = lib.BrotliGetDictionary().contents
    if d.data_size != DICT_SIZE:
        fail("unexpected dictionary size %d" % d.data_size)
    data = ctypes.string_at(d.data, d.data_size)
    bits = list(d.size_bits_by_length)
    offsets = list(d.offsets_by_length)
    end = 0
    for length in range(32):
        if (bits[length] != 0) != (4 <= length <= 24):
            fail("word length %d has unexpected size bits %d" % (length, bits[length]))
        if bits[length]:
            if offsets[length] != end:
                fail("dictionary offsets are not contiguous at length %d" % length)
            end += length << bits[length]
    if end != DICT_SIZE:
        fail("dictionary words do not fill the dictionary")
    return data, bits, offsets


def read_transforms(lib):
    lib.BrotliGetTransforms.restype = ctypes.POINTER(Transforms)
    t = lib.BrotliGetTransforms().contents
    if t.num_transforms != NUM_TRANSFORMS:
        fail("unexpected transform count %d" % t.num_transforms)
    ps = ctypes.string_at(t.prefix_suffix, t.prefix_suffix_size)
    ps_map = [t.prefix_suffix_map[i] for i in range(256)]
    raw = ctypes.string_at(t.transforms, 3 * NUM_TRANSFORMS)

    def piece(index):
        off = ps_map[index]
        if off >= len(ps):
            fail("prefix/suffix index out of range")
        n = ps[off]
        return ps[off + 1 : off + 1 + n]

    result = []
    for i in range(NUM_TRANSFORMS):
        prefix_id, kind, suffix_id = raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]
        if kind > OMIT_FIRST_MAX:
            fail("transform %d has an unknown type %d" % (i, kind))
        result.append((piece(prefix_id), kind, piece(suffix_id)))
    return t, result


def check_transforms(lib, tptr, transforms, data, bits, offsets):
    fn = lib.BrotliTransformDictionaryWord
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    words = []
    for length in range(4, 25):
        count = 1 << bits[length]
        for index in range(0, count, max(1, count // 24)):
            off = offsets[length] + index * length
            words.append(data[off : off + length])
    # Words that begin with two- and three-byte characters exercise the upper-casing rules.
    for length in range(4, 25):
        for index in range(1 << bits[length]):
            off = offsets[length] + index * length
            w = data[off : off + length]
            if w[0] >= 0xC0 or w[-1] >= 0xC0:
                words.append(w)
    out = ctypes.create_string_buffer(64)
    for i, (prefix, kind, suffix) in enumerate(transforms):
        for w in words:
            n = fn(out, w, len(w), ctypes.addressof(tptr), i)
            if out.raw[:n] != apply_transform(w, prefix, kind, suffix):
                fail("transform %d disagrees with the library on %r" % (i, w))


def read_context_table(lib):
    table = bytes((ctypes.c_uint8 * 2048).in_dll(lib, "_kBrotliContextLookupTable"))
    # Four modes of 512 entries: the first byte's part, then the second byte's part.
    lsb6, msb6 = table[0:512], table[512:1024]
    signed = table[1536:2048]
    for p in range(256):
        if lsb6[p] != (p & 0x3F) or lsb6[256 + p] != 0:
            fail("unexpected layout of the context table (LSB6)")
        if msb6[p] != (p >> 2) or msb6[256 + p] != 0:
            fail("unexpected layout of the context table (MSB6)")
        if signed[p] != signed[256 + p] << 3:
            fail("unexpected layout of the context table (signed)")
    return table


def c_bytes(data, per_line=20):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ",".join(str(b) for b in data[i : i + per_line]) + ",")
    return "\n".join(lines)


def c_string(data):
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


def main():
    if len(sys.argv) != 2:
        fail("usage: gen_brotli_tables.py OUTPUT.cpp")
    lib = load_library()
    data, bits, offsets = read_dictionary(lib)
    tptr, transforms = read_transforms(lib)
    check_transforms(lib, tptr, transforms, data, bits, offsets)
    context = read_context_table(lib)

    out = []
    out.append("// Generated by tools/gen_brotli_tables.py from the build host's libbrotlicommon.")
    out.append("// dictionary sha256 " + hashlib.sha256(data).hexdigest())
    out.append('#include "config/brotli_tables.hpp"')
    out.append("")
    out.append("namespace kestrin::brotli_tables {")
    out.append("")
    out.append("const std::uint8_t kDictionary[kDictionarySize] = {")
    out.append(c_bytes(data))
    out.append("};")
    out.append("")
    out.append("const std::uint8_t kSizeBitsByLength[32] = {" + ",".join(map(str, bits)) + "};")
    out.append("const std::uint32_t kOffsetsByLength[32] = {" + ",".join(map(str, offsets)) + "};")
    out.append("")
    out.append("const Transform kTransforms[kTransformCount] = {")
    for prefix, kind, suffix in transforms:
        out.append("    {%d, %s, %d, %d, %s}," % (len(prefix), c_string(prefix), kind, len(suffix),
                                                 c_string(suffix)))
    out.append("};")
    out.append("")
    out.append("const std::uint8_t kContextLookup[2048] = {")
    out.append(c_bytes(context, 32))
    out.append("};")
    out.append("")
    out.append("} // namespace kestrin::brotli_tables")
    text = "\n".join(out) + "\n"

    path = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, "r", encoding="ascii") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
