#!/usr/bin/env python3
# Prints every open and close of a file in one folder as a line "<event> <name>" (events:
# open, close, close-write), after a first line "ready" once the watch is in place. Under Wine
# every attempt to open a file, a rename or delete that its sharing check then refuses
# included, opens the Unix file first, so a test can wait for a Windows program's refused
# attempt as an event. Linux inotify through the C library; ends when its standard output
# goes away or it is killed.
import ctypes
import os
import struct
import sys

IN_CLOSE_WRITE = 0x08
IN_CLOSE_NOWRITE = 0x10
IN_OPEN = 0x20
NAMES = ((IN_OPEN, "open"), (IN_CLOSE_NOWRITE, "close"), (IN_CLOSE_WRITE, "close-write"))
HEADER = struct.Struct("iIII")  # wd, mask, cookie, length of the name that follows


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: open_watch.py <folder>")
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(0)
    if fd < 0:
        sys.exit(f"inotify_init1: {os.strerror(ctypes.get_errno())}")
    mask = IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE
    if libc.inotify_add_watch(fd, os.fsencode(sys.argv[1]), mask) < 0:
        sys.exit(f"inotify_add_watch {sys.argv[1]}: {os.strerror(ctypes.get_errno())}")
    print("ready", flush=True)
    while True:
        buf = os.read(fd, 65536)
        at = 0
        while at + HEADER.size <= len(buf):
            _, got, _, length = HEADER.unpack_from(buf, at)
            start = at + HEADER.size
            if start + length > len(buf):
                break
            name = buf[start:start + length].split(b"\0", 1)[0].decode(errors="replace")
            at = start + length
            if not name:
                continue  # the folder itself
            for bit, event in NAMES:
                if got & bit:
                    print(event, name, flush=True)


if __name__ == "__main__":
    try:
        main()
    except (BrokenPipeError, KeyboardInterrupt):
        pass
