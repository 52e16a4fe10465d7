#!/usr/bin/env python3
"""Makes the decoder's test vectors with the build host's reference `brotli` program.

Writes into OUT: the inputs (inputs/<name>), their streams at every quality 0-11 and several
window sizes (streams/<name>.q<Q>w<W>.br), manifest.txt with one "<name> <stream file>" line
per stream, and app_js_csp_source.txt, the policy hash source of the page's script computed
here independently of the program. Inputs are kept small so the whole set decodes quickly.

usage: make_brotli_vectors.py --brotli PROGRAM --ui DIR --out DIR
"""
import argparse
import base64
import hashlib
import math
import os
import random
import struct
import subprocess

WINDOWS = (10, 16, 22, 24)


def inputs(ui):
    rng = random.Random(7932)
    out = {}
    for name in sorted(os.listdir(ui)):
        with open(os.path.join(ui, name), "rb") as f:
            out["page-" + name] = f.read()
    out["empty"] = b""
    out["one-byte"] = b"\x00"
    out["tiny-text"] = b"ab"
    out["random-32k"] = bytes(rng.getrandbits(8) for _ in range(32768))
    out["repeat-byte-100k"] = b"a" * 100000
    out["repeat-pattern-60k"] = b"0123456789abcdefXYZ" * 3158
    words = ("the of and to in is that for it as was with be by on not he this are or his from "
             "at which but have an they you were her she there been one all we their has would "
             "when if so no will more time people information available international "
             "government development environment Copy Move Transfer FILE Folder destination "
             "Windows copier").split()
    punct = [" ", " ", " ", ", ", ". ", "\n", "; ", " (", ") ", "\"", "='", ":"]
    text = []
    for _ in range(9000):
        w = rng.choice(words)
        r = rng.random()
        if r < 0.15:
            w = w.capitalize()
        elif r < 0.2:
            w = w.upper()
        text.append(w + rng.choice(punct))
    out["english-words"] = "".join(text).encode("utf-8")
    alphabet = "aäbcçdeéèfghiïjklmnñoöpqrsßtuüvwxyz日本語テキスト中文字符Ωπλ€🙂 "
    out["utf8-mixed"] = "".join(rng.choice(alphabet) for _ in range(30000)).encode("utf-8")
    samples = [int(12000 * math.sin(i / 9.0) + 3000 * math.sin(i / 2.3) + rng.randint(-200, 200))
               for i in range(24000)]
    out["pcm-16bit"] = struct.pack("<%dh" % len(samples), *samples)
    # Longer than a 1 KB window: references past the window must go to the dictionary.
    out["text-past-window"] = (out["english-words"][:40000])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brotli", required=True)
    ap.add_argument("--ui", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(os.path.join(a.out, "inputs"), exist_ok=True)
    os.makedirs(os.path.join(a.out, "streams"), exist_ok=True)
    manifest = []
    for index, (name, data) in enumerate(sorted(inputs(a.ui).items())):
        path = os.path.join(a.out, "inputs", name)
        with open(path, "wb") as f:
            f.write(data)
        for q in range(12):
            # Small inputs at every window size; larger ones at one window per quality.
            windows = WINDOWS if len(data) <= 16384 else (WINDOWS[(q + index) % len(WINDOWS)],)
            if name == "text-past-window":
                windows = (10,)
            for w in windows:
                stream = "%s.q%dw%d.br" % (name, q, w)
                with open(os.path.join(a.out, "streams", stream), "wb") as f:
                    subprocess.run([a.brotli, "-q", str(q), "-w", str(w), "-c", path], stdout=f,
                                   check=True)
                manifest.append("%s %s" % (name, stream))
    with open(os.path.join(a.ui, "app.js"), "rb") as f:
        digest = hashlib.sha256(f.read()).digest()
    with open(os.path.join(a.out, "app_js_csp_source.txt"), "w") as f:
        f.write("'sha256-" + base64.b64encode(digest).decode("ascii") + "'")
    with open(os.path.join(a.out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
