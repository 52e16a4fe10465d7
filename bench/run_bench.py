#!/usr/bin/env python3
"""Measures how fast the engine copies compared with the bare system copy, Wine's xcopy and cp -a.

Builds its own fixtures (a tree of 10,000 files of 4 KiB in 100 folders, 200 files of 1 MiB,
two files of 256 MiB), then for each fixture times several rounds of, side by side:
  - the headless driver under Wine (a copy, then a copy with verification),
  - the floor: kc_bench_floor, a bare parallel CopyFileExW loop over the same tree, with the
    worker count the engine picks for that tree and with 1 and 4 workers,
  - Wine's own `xcopy /E /I /Q` on the same tree,
  - native `cp -a` as the machine's reference,
checks every destination against a SHA-256 manifest of the source after every run, and prints
medians, peak memory, the machine's load and the driver's ratio to each of the others.
The order of the tools turns by one place each round, so a change of load does not always fall
on the same tool.

No figure behind a ratio or a goal carries the start of Wine. The prefix is made ready before
the first timed run: a persistent wineserver, the prefix booted, and one untimed run of every
tool. The driver and the floor time their own work (seconds= in their output), and their
ratios (driver/floor, verify/copy) come from those in-process times. xcopy and cp -a have only
the time of the whole process, so the driver's ratio to them compares whole processes in the
ready prefix, each Wine process carrying only its own start (printed as "a Wine process in the
ready prefix").

This is a measurement that prints, not a test: it never fails on a slow figure, only when a
copy is wrong or a tool fails.

Usage: bench/run_bench.py --build build/win [--work /tmp/kc-bench] [--runs 5] [--threads N]
                          [--floor-threads 1 4] [--driver-threads N...]
                          [--only small medium large]
--driver-threads adds copies by the driver with those worker counts to every round, to compare
the engine's automatic choice with others under the same load.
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
FLOOR = "kc_bench_floor.exe"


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
            self.quiet(["wineboot", "-i"])
        # Then a persistent server of our own. `wineserver -p` makes no running server
        # persistent, and the making of a prefix ends the one it ran under: a server left by it
        # or by an earlier start is an ordinary one, which ends a few seconds after its last
        # process, and every later run would then pay for a new server and Wine's services
        # (about 2.5 s each on a fresh prefix). So whatever runs is stopped first.
        self.quiet(["wineserver", "-k"])
        self.quiet(["wineserver", "-w"])
        self.quiet(["wineserver", "-p"])
        self.quiet(["wine", "cmd", "/c", "exit"])

    def quiet(self, args):
        subprocess.run(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)

    def run(self, args, capture=False):
        return subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                              stderr=subprocess.PIPE if capture else subprocess.DEVNULL,
                              text=True)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def make_warmup(work: Path) -> Path:
    """A tiny tree for the untimed first run of every tool."""
    root = work / "src" / "warmup"
    if not root.exists():
        (root / "sub").mkdir(parents=True)
        for i in range(4):
            (root / "sub" / f"w{i}.bin").write_bytes(block(900000 + i, 4096))
    return root


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def figures(stdout: str):
    """The key=value figures of the driver's or the floor's output."""
    out = {}
    for line in stdout.splitlines():
        for word in line.split():
            key, eq, value = word.partition("=")
            if eq and key in ("threads", "seconds", "peak_memory_bytes", "files"):
                out[key] = float(value)
    return out


def find_exe(build: Path, name: str, target: str) -> Path:
    found = list(build.rglob(name))
    if not found:
        raise SystemExit(f"{name} not found below {build}: build the target {target}")
    return found[0]


def engine_workers(job_threads: int, src: Path) -> int:
    """Copies the engine runs at once on this tree: its small-file worker count, or 1 when the
    tree has no file below 16 MiB (the job thread then copies the large files one by one)."""
    small = sum(1 for folder, _, files in os.walk(src) for f in files
                if (Path(folder) / f).stat().st_size < SMALL_FILE_LIMIT)
    if small == 0 or job_threads == 0:
        return 1
    return min(job_threads, small, MAX_COPY_WORKERS)


def warm_up(wine: "Wine", driver: Path, floor: Path, src: Path, dst: Path) -> float:
    """Runs every tool once, untimed, so the first timed run finds Wine's files loaded, then
    answers the median time of an empty Wine process in the ready prefix."""
    runs = [[str(driver), "--quiet", winpath(src), winpath(dst)],
            [str(driver), "--quiet", "--verify", winpath(src), winpath(dst)],
            [str(floor), "--threads", "1", winpath(src), winpath(dst)],
            ["xcopy", "/E", "/I", "/Q", winpath(src), winpath(dst / src.name)]]
    for cmd in runs:
        if dst.exists():
            shutil.rmtree(dst)
        dst.mkdir(parents=True)
        out = wine.run(cmd, capture=True)
        if out.returncode != 0:
            raise SystemExit(f"warm-up {cmd[0]} failed ({out.returncode}): {out.stdout}{out.stderr}")
    shutil.rmtree(dst)
    return statistics.median(timed(lambda: wine.run(["cmd", "/c", "exit"])) for _ in range(5))


SMALL_FILE_LIMIT = 16 << 20
MAX_COPY_WORKERS = 16
# Goals per tree: peer time / driver time at least this much (None: no goal).
XCOPY_GOAL = {"small": 2.0, "medium": None, "large": 1.0}
FLOOR_GOAL = {"small": 1.15, "medium": None, "large": None}  # driver time / best floor time
VERIFY_GOAL = 2.2  # driver+verify time / driver time, in-process
TREE_TEXT = {"small": "10,000 × 4 KiB in 100 folders", "medium": "200 × 1 MiB",
             "large": "2 × 256 MiB"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/win", help="the Windows build folder")
    ap.add_argument("--work", default="/tmp/kc-bench", help="scratch folder for the trees")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", nargs="*", default=["small", "medium", "large"])
    ap.add_argument("--threads", type=int, default=0,
                    help="copy workers of the driver's job (0: the automatic choice)")
    ap.add_argument("--floor-threads", type=int, nargs="*", default=[1, 4],
                    help="worker counts of the floor besides the one the engine picks")
    ap.add_argument("--driver-threads", type=int, nargs="*", default=[],
                    help="also time the driver's copy with these worker counts, side by side")
    args = ap.parse_args()

    build = Path(args.build).resolve()
    driver = find_exe(build, DRIVER, "kc_bench_driver")
    floor = find_exe(build, FLOOR, "kc_bench_floor")
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    sources = make_fixtures(work)
    wine = Wine(work / "wineprefix")
    warmup = make_warmup(work)
    start_cost = warm_up(wine, driver, floor, warmup, work / "dst-warmup")
    log(f"a Wine process in the ready prefix: {start_cost:.3f} s "
        f"(median of 5 runs of `wine cmd /c exit`, included in whole-process figures)")

    results = {}
    inner = {}
    memory = {}
    picked = {}
    loads = [os.getloadavg()]
    try:
        for name in args.only:
            src = sources[name]
            expected = manifest(src)
            dst_parent = work / "dst"
            target = dst_parent / src.name
            times = {}
            in_process = {}
            peaks = {}

            def fresh():
                if dst_parent.exists():
                    shutil.rmtree(dst_parent)
                dst_parent.mkdir(parents=True)

            def wine_tool(label, cmd):
                out = wine.run(cmd, capture=True)
                if out.returncode != 0:
                    raise SystemExit(f"{label} failed ({out.returncode}): {out.stdout}{out.stderr}")
                got = figures(out.stdout)
                in_process.setdefault(label, []).append(got.get("seconds", 0.0))
                peaks[label] = max(peaks.get(label, 0), int(got.get("peak_memory_bytes", 0)))
                return got

            def run_driver(verify, threads=None):
                label = "driver+verify" if verify else "driver"
                if threads is not None:
                    label = f"driver {threads}"
                cmd = [str(driver), "--quiet", "--threads",
                       str(args.threads if threads is None else threads)]
                if verify:
                    cmd.append("--verify")
                got = wine_tool(label, cmd + [winpath(src), winpath(dst_parent)])
                if label == "driver" and name not in picked:
                    picked[name] = engine_workers(int(got.get("threads", 0)), src)

            def run_floor(n):
                wine_tool(f"floor {n}", [str(floor), "--threads", str(n), winpath(src),
                                         winpath(dst_parent)])

            def run_xcopy():
                out = wine.run(["xcopy", "/E", "/I", "/Q", winpath(src), winpath(target)],
                               capture=True)
                if out.returncode != 0:
                    raise SystemExit(f"xcopy failed ({out.returncode}): {out.stdout}{out.stderr}")

            def run_cp():
                subprocess.run(["cp", "-a", str(src), str(target)], check=True)

            def timed_step(r, label, fn):
                fresh()
                subprocess.run(["sync"])
                t = timed(fn)
                check(target, expected, f"{name} run {r + 1} {label}")
                times.setdefault(label, []).append(t)
                loads.append(os.getloadavg())
                log(f"{name:6} run {r + 1} {label:14} {t:8.3f} s  (checked)")

            # The engine's own worker count is known only once the driver has run; the first
            # round therefore starts with it.
            timed_step(0, "driver", lambda: run_driver(False))
            counts = sorted(set(args.floor_threads) | {picked[name]})
            steps = [("driver", lambda: run_driver(False)),
                     ("driver+verify", lambda: run_driver(True))]
            steps += [(f"driver {n}", lambda n=n: run_driver(False, n))
                      for n in args.driver_threads]
            steps += [(f"floor {n}", lambda n=n: run_floor(n)) for n in counts]
            steps += [("xcopy", run_xcopy), ("cp -a", run_cp)]
            for r in range(args.runs):
                turn = r % len(steps)
                for label, fn in steps[turn:] + steps[:turn]:
                    if r == 0 and label == "driver":
                        continue  # already timed above
                    timed_step(r, label, fn)
            results[name] = {k: statistics.median(v) for k, v in times.items()}
            inner[name] = {k: statistics.median(v) for k, v in in_process.items()}
            memory[name] = peaks
            fresh()
    finally:
        wine.stop()

    mib = 1 << 20
    log("")
    log("medians (seconds, whole process in the ready prefix, one Wine process start included):")
    for name, med in results.items():
        log(f"  {name:6} " + "  ".join(f"{k} {v:.3f}" for k, v in med.items()))
    log("medians (seconds, inside the process; the driver's and the floor's own times):")
    for name, med in inner.items():
        log(f"  {name:6} " + "  ".join(f"{k} {v:.3f}" for k, v in med.items()
                                       if k.startswith(("driver", "floor"))))
    log("peak memory (MiB, largest of all runs):")
    for name, peaks in memory.items():
        log(f"  {name:6} " + "  ".join(f"{k} {v / mib:.1f}" for k, v in peaks.items()))
    log("engine's worker count per tree: " +
        ", ".join(f"{name} {n}" for name, n in picked.items()))
    load_1m = [l[0] for l in loads]
    log(f"load average (1 min) during the run: min {min(load_1m):.1f}, "
        f"median {statistics.median(load_1m):.1f}, max {max(load_1m):.1f} on {os.cpu_count()} CPUs")

    log("")
    log("ratios (the peer's time / the driver's time; above 1 the driver is faster).")
    log("  xcopy and cp -a: whole processes in the ready prefix; floors and verify/copy: the")
    log("  in-process times of the driver and the floor")
    verdicts = []
    for name, med in results.items():
        own = inner[name]
        d_whole = med["driver"]
        d = own["driver"]
        floors = {k: v for k, v in own.items() if k.startswith("floor ")}
        best = min(floors, key=floors.get)
        parts = []
        xr = med["xcopy"] / d_whole
        goal = XCOPY_GOAL.get(name)
        parts.append(f"xcopy {xr:.2f}" + (f" (goal >= {goal})" if goal else ""))
        if goal:
            verdicts.append((f"{name}: xcopy/driver {xr:.2f} >= {goal}", xr >= goal))
        parts.append(f"cp -a {med['cp -a'] / d_whole:.2f}")
        parts += [f"{k} {v / d:.2f}" for k, v in floors.items()]
        fr = d / floors[best]
        goal = FLOOR_GOAL.get(name)
        parts.append(f"driver/best floor ({best}) {fr:.2f}" +
                     (f" (goal <= {goal})" if goal else ""))
        if goal:
            verdicts.append((f"{name}: driver/best floor {fr:.2f} <= {goal}", fr <= goal))
        for k in (k for k in own if k.startswith("driver ")):
            n = k.split()[1]
            parts.append(f"with {n} worker{'' if n == '1' else 's'}: xcopy {med['xcopy'] / med[k]:.2f}, "
                         f"driver/best floor {own[k] / floors[best]:.2f}")
        vr = own["driver+verify"] / d
        parts.append(f"verify/copy {vr:.2f} (goal <= {VERIFY_GOAL})")
        verdicts.append((f"{name}: verify/copy {vr:.2f} <= {VERIFY_GOAL}", vr <= VERIFY_GOAL))
        log(f"  {name:6} " + "; ".join(parts))
    log("goals:")
    for text, met in verdicts:
        log(f"  {'met   ' if met else 'MISSED'} {text}")

    # The README's table, ready to paste.
    def counted(prefix):
        return sorted({k for med in results.values() for k in med if k.startswith(prefix)},
                      key=lambda k: int(k.split()[1]))

    def head(k):
        tool, n = k.split()
        return f"{tool}, {n} worker" + ("" if n == "1" else "s")

    own_columns = ["driver", "driver+verify"] + counted("driver ") + counted("floor ")
    heads = ["driver", "driver + verify"] + [head(k) for k in own_columns[2:]]
    whole_columns = ["driver", "xcopy", "cp -a"]
    heads += ["driver, whole process", "Wine `xcopy`", "native `cp -a`"]
    log("")
    log("In-process times of the driver and the floor, whole processes of the last three:")
    log("| tree | " + " | ".join(heads) + " |")
    log("|---|" + "---|" * len(heads))
    for name, med in results.items():
        own = inner[name]
        cells = [f"{own[k]:.2f}" if k in own else "–" for k in own_columns]
        cells += [f"{med[k]:.2f}" if k in med else "–" for k in whole_columns]
        log(f"| {TREE_TEXT.get(name, name)} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
