#!/usr/bin/env python3
"""Cuts a release of KESTRIN Copier: builds the per-user installer around a built
kestrin_copier.exe with makensis, signs it with minisign (the version goes into the signed
trusted comment, which the updater requires), checks the signature against the public key
compiled into the program, and writes the update feed latest.json.

    python3 tools/release/make_release.py --exe build/win/kestrin_copier.exe --version 1.2.0 \
        --secret-key ~/keys/kestrin-release.key --url-base https://updates.example/download/ \
        --notes "What changed." --out-dir build/release

Upload the installer to --url-base and latest.json to the feed address ("/update/latest.json"
on the update server), the installer first. The secret key never belongs in the repository.
"""
import argparse
import base64
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NSI = os.path.join(ROOT, "tools", "release", "installer.nsi")
CONFIG = os.path.join(ROOT, "src", "config", "app_config.hpp")
PLATFORM = "windows-x86_64"
SEMVER = re.compile(
    r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
    r"(?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?"
    r"(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$")


def fail(text):
    sys.exit("make_release: " + text)


def exe_product_version(path):
    """The ProductVersion text of the executable's version resource (UTF-16 in the file)."""
    with open(path, "rb") as f:
        data = f.read()
    key = "ProductVersion".encode("utf-16-le") + b"\0\0"
    at = data.find(key)
    if at < 0:
        return None
    at += len(key)
    while at + 1 < len(data) and data[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le", "replace")


def compiled_public_key():
    """The minisign public-key file compiled into the program (Base64 in app_config.hpp)."""
    with open(CONFIG, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"kUpdatePublicKey\s*=\s*((?:\s*\"[^\"]*\")+)\s*;", text)
    if not m:
        fail("kUpdatePublicKey not found in " + CONFIG)
    joined = "".join(re.findall(r"\"([^\"]*)\"", m.group(1)))
    return base64.b64decode(joined, validate=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--exe", required=True, help="the built kestrin_copier.exe")
    p.add_argument("--version", required=True, help="the release's version, e.g. 1.2.0")
    p.add_argument("--secret-key", required=True, help="minisign secret key file (kept outside the repository)")
    p.add_argument("--url-base", required=True, help="https address the installer will be served under")
    notes = p.add_mutually_exclusive_group()
    notes.add_argument("--notes", help="release notes shown by the program")
    notes.add_argument("--notes-file", help="file with the release notes (UTF-8)")
    p.add_argument("--out-dir", required=True)
    p.add_argument("--pub-date", help="RFC 3339 UTC time, default now")
    p.add_argument("--public-key", help="minisign public key file to check the signature with "
                   "(default: the key compiled into the program)")
    p.add_argument("--skip-version-check", action="store_true",
                   help="do not require the executable's own version to equal --version "
                        "(only for tests that ship a stand-in program)")
    p.add_argument("--makensis", default="makensis")
    p.add_argument("--minisign", default="minisign")
    a = p.parse_args()

    version = a.version
    m = SEMVER.match(version)
    if not m:
        fail(f"{version!r} is not a semantic version")
    numbers = [int(m.group(i)) for i in (1, 2, 3)]
    if any(n > 65535 for n in numbers):
        fail("version numbers above 65535 do not fit the version resource")
    if not a.url_base.startswith("https://"):
        fail("--url-base must be an https address")
    if not os.path.isfile(a.exe):
        fail(f"no executable at {a.exe}")
    if not a.skip_version_check:
        # A program whose own version is older than the feed's would be offered the same
        # update again at every check.
        found = exe_product_version(a.exe)
        if found != version:
            fail(f"{a.exe} says it is version {found!r}, not {version!r}")

    os.makedirs(a.out_dir, exist_ok=True)
    name = f"kestrin-copier-{version}-setup.exe"
    setup = os.path.abspath(os.path.join(a.out_dir, name))
    subprocess.run([a.makensis, "-V2", "-NOCD",
                    f"-DVERSION={version}", f"-DVERSION4={'.'.join(map(str, numbers))}.0",
                    f"-DPAYLOAD={os.path.abspath(a.exe)}", f"-DOUTFILE={setup}", NSI],
                   check=True)

    sig = setup + ".minisig"
    if os.path.exists(sig):
        os.remove(sig)
    subprocess.run([a.minisign, "-S", "-s", a.secret_key, "-m", setup, "-x", sig,
                    "-t", f"version:{version} platform:{PLATFORM}"], check=True)

    # The release must verify with the key the program carries, or no program will take it.
    with tempfile.TemporaryDirectory() as tmp:
        pub = a.public_key
        if not pub:
            pub = os.path.join(tmp, "update-key.pub")
            with open(pub, "wb") as f:
                f.write(compiled_public_key())
        r = subprocess.run([a.minisign, "-V", "-H", "-q", "-p", pub, "-m", setup, "-x", sig],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            # Nothing that no program would accept is left behind to be uploaded by mistake.
            os.remove(sig)
            os.remove(setup)
            fail("the signature does not verify with the program's update key: "
                 + (r.stderr or r.stdout).decode(errors="replace").strip())

    if a.notes_file:
        with open(a.notes_file, encoding="utf-8") as f:
            release_notes = f.read().strip()
    else:
        release_notes = a.notes
    pub_date = a.pub_date or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    with open(sig, "rb") as f:
        signature = base64.b64encode(f.read()).decode("ascii")
    feed = {
        "version": version,
        "notes": release_notes,
        "pub_date": pub_date,
        "platforms": {PLATFORM: {"url": a.url_base.rstrip("/") + "/" + name,
                                 "signature": signature}},
    }
    latest = os.path.join(a.out_dir, "latest.json")
    with open(latest, "w", encoding="utf-8") as f:
        json.dump(feed, f, indent=2, ensure_ascii=False)
        f.write("\n")
    if len(open(latest, "rb").read()) > 64 * 1024:
        fail("latest.json is larger than the 64 KiB the program reads; shorten the notes")
    print(setup)
    print(sig)
    print(latest)


if __name__ == "__main__":
    main()
