#!/usr/bin/env python3
"""Measures how fast the engine copies compared with Wine's xcopy and the machine's cp -a.

Builds its own fixtures (a tree of 10,000 files of 4 KiB in 100 folders, 200 files of 1 MiB,
two files of 256 MiB), then for each fixture times several runs of:
  - the headless driver under Wine (a copy, then a copy with verification),
  - Wine's own `xcopy /E /I /Q` on the same tree,
  - native `cp -a` as the machine's reference,
checks every destination against a SHA-256 manifest of the source after every run, and prints
medians, the driver's peak memory and the ratios on the last lines.

This is a measurement that prints, not a test: it never fails on a slow figure, only when a
copy is wrong or a tool fails.

Usage: bench/run_bench.py --build build/win [--work /tmp/kc-bench] [--runs 5] [--threads N]
                          [--only small medium large]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

DRIVER = "kc_bench_driver.exe"


def log(*args):
    print(*args, flush=True)


def make_fixtures(work: Path):
    """Creates the three source trees once; content is deterministic but not compressible."""
    src = work / "src"
    fixtures = {
        "small": (src / "small", lambda root: fill_tree(root, folders=100, per_folder=100,
                                                          size=4096)),
        "medium": (src / "medium", lambda root: fill_flat(root, count=200, size=1 << 20)),
        "large": (src / "large", lambda root: fill_flat(root, count=2, size=256 << 20)),
    }
    for name, (root, fill) in fixtures.items():
        marker = root.with_suffix(".ready")
        if marker.exists():
            continue
        if root.exists():
            shutil.rmtree(root)
        root.mkdir(parents=True)
        log(f"making fixture {name} in {root}")
        fill(root)
        marker.write_text("ok")
    return {name: root for name, (root, _) in fixtures.items()}


def block(seed: int, size: int) -> bytes:
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest() * 64
        counter += 1
    return bytes(out[:size])


def fill_tree(root: Path, folders: int, per_folder: int, size: int):
    for d in range(folders):
        folder = root / f"dir{d:03}"
        folder.mkdir()
        for f in range(per_folder):
            (folder / f"file{f:03}.bin").write_bytes(block(d * per_folder + f, size))


def fill_flat(root: Path, count: int, size: int):
    chunk = 1 << 20
    for i in range(count):
        with open(root / f"file{i:03}.bin", "wb") as out:
            for j in range(size // chunk):
                out.write(block(i * 100000 + j, chunk))
            if size % chunk:
                out.write(block(i * 100000 + size // chunk, size % chunk))


def manifest(root: Path):
    """Relative path -> SHA-256 of every file below root (folders implied)."""
    result = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            p = Path(dirpath) / f
            h = hashlib.sha256()
            with open(p, "rb") as fh:
                for piece in iter(lambda: fh.read(1 << 22), b""):
                    h.update(piece)
            result[str(p.relative_to(root))] = h.hexdigest()
    return result


def check(dst: Path, expected, label: str):
    got = manifest(dst)
    if got != expected:
        missing = sorted(set(expected) - set(got))[:5]
        extra = sorted(set(got) - set(expected))[:5]
        wrong = sorted(k for k in expected if k in got and got[k] != expected[k])[:5]
        raise SystemExit(f"{label}: destination differs from the source "
                         f"(missing {missing}, extra {extra}, different {wrong})")


def winpath(p: Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


class Wine:
    def __init__(self, prefix: Path):
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        if not (prefix / "system.reg").exists():
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        # A persistent server and one finished process first, so no run pays Wine's start-up.
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def run(self, args, capture=False):
        return subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                              stderr=subprocess.PIPE if capture else subprocess.DEVNULL,
                              text=True)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/win", help="the Windows build folder")
    ap.add_argument("--work", default="/tmp/kc-bench", help="scratch folder for the trees")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", nargs="*", default=["small", "medium", "large"])
    ap.add_argument("--threads", type=int, default=0,
                    help="copy workers of the driver's job (0: the automatic choice)")
    args = ap.parse_args()

    build = Path(args.build).resolve()
    drivers = list(build.rglob(DRIVER))
    if not drivers:
        raise SystemExit(f"{DRIVER} not found below {build}: build the target kc_bench_driver")
    driver = drivers[0]
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    sources = make_fixtures(work)
    wine = Wine(work / "wineprefix")

    results = {}
    peak_memory = 0
    try:
        for name in args.only:
            src = sources[name]
            expected = manifest(src)
            dst_parent = work / "dst"
            target = dst_parent / src.name
            times = {"driver": [], "driver+verify": [], "xcopy": [], "cp -a": []}

            def fresh():
                if dst_parent.exists():
                    shutil.rmtree(dst_parent)
                dst_parent.mkdir(parents=True)

            def run_driver(verify):
                cmd = [str(driver), "--quiet", "--threads", str(args.threads)]
                if verify:
                    cmd.append("--verify")
                cmd += [winpath(src), winpath(dst_parent)]
                out = wine.run(cmd, capture=True)
                if out.returncode != 0:
                    raise SystemExit(f"driver failed ({out.returncode}): {out.stdout}{out.stderr}")
                nonlocal peak_memory
                for line in out.stdout.splitlines():
                    if line.startswith("peak_memory_bytes="):
                        peak_memory = max(peak_memory, int(line.split("=", 1)[1]))

            def run_xcopy():
                out = wine.run(["xcopy", "/E", "/I", "/Q", winpath(src), winpath(target)],
                               capture=True)
                if out.returncode != 0:
                    raise SystemExit(f"xcopy failed ({out.returncode}): {out.stdout}{out.stderr}")

            def run_cp():
                subprocess.run(["cp", "-a", str(src), str(target)], check=True)

            steps = [("driver", lambda: run_driver(False)),
                     ("driver+verify", lambda: run_driver(True)),
                     ("xcopy", run_xcopy), ("cp -a", run_cp)]
            for r in range(args.runs):
                for label, fn in steps:
                    fresh()
                    subprocess.run(["sync"])
                    t = timed(fn)
                    check(target, expected, f"{name} run {r + 1} {label}")
                    times[label].append(t)
                    log(f"{name:6} run {r + 1} {label:14} {t:8.3f} s  (checked)")
            results[name] = {k: statistics.median(v) for k, v in times.items()}
            fresh()
    finally:
        wine.stop()

    log("")
    log("medians (seconds):")
    for name, med in results.items():
        log(f"  {name:6} " + "  ".join(f"{k} {v:.3f}" for k, v in med.items()))
    log(f"driver peak memory: {peak_memory / (1 << 20):.1f} MiB")
    targets = {"small": 1.5, "medium": None, "large": 0.95}
    for name, med in results.items():
        ratio = med["xcopy"] / med["driver"]
        goal = targets.get(name)
        goal_text = f" (target >= {goal})" if goal else ""
        log(f"ratio {name}: xcopy/driver = {ratio:.2f}{goal_text}; "
            f"cp -a/driver = {med['cp -a'] / med['driver']:.2f}; "
            f"verify/copy = {med['driver+verify'] / med['driver']:.2f} (target <= 2.2)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
