#!/usr/bin/env python3
"""Seeds the decoder's fuzz corpus with small streams of the reference encoder."""
import argparse
import os
import random
import subprocess


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brotli", required=True)
    ap.add_argument("--ui", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rng = random.Random(1)
    inputs = {"empty": b"", "text": b"the quick brown fox jumps over the lazy dog. " * 20,
              "words": " ".join(rng.choice(["time", "Down", "LIFE", "left", "back", "code"])
                                for _ in range(300)).encode(),
              "binary": bytes(rng.getrandbits(8) for _ in range(700))}
    for name in sorted(os.listdir(a.ui)):
        with open(os.path.join(a.ui, name), "rb") as f:
            inputs[name] = f.read()[:3000]
    for name, data in inputs.items():
        for q in range(12):
            w = (10, 16, 22)[q % 3]
            r = subprocess.run([a.brotli, "-q", str(q), "-w", str(w), "-c"], input=data,
                               stdout=subprocess.PIPE, check=True)
            with open(os.path.join(a.out, "%s.q%d.br" % (name, q)), "wb") as f:
                f.write(r.stdout)
    open(os.path.join(a.out, ".made"), "w").close()


if __name__ == "__main__":
    main()
