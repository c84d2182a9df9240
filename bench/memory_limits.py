#!/usr/bin/env python3
"""The memory limits at which each end of a run is seen: htm2txt started
under `ulimit -v` limits (or data limits, with --data) in steps, on an 80 x 25 pseudo-terminal, its
standard output to a file, the page's name typed at the prompt. Each limit
ends in one of: the loader cannot load the program (status 127); "Program
too big" (status 0, nothing drawn); the report of error 7 at a call site;
the closing screen, with the page's glyph shown (a UTF-8 locale was read)
or as '?'; anything else is printed as it came. Prints, for each folder,
the ranges of limits in KB with their outcome; only figures, it never
fails on them.

The folders: "small" (page.htm of one line and a page whose name is the
byte E9h, which shows as the code page 437 glyph), "long line" (the same
with a first line of 32,000 bytes), "listing" (20,000 more pages). The
sweep starts a few steps below the least limit under which the loader
gets the program running and goes on until the closing screen came, with
the glyph where the locale is UTF-8, under `--settle` limits in a row.

Usage: bench/memory_limits.py --binary PATH [--data] [--step KB] [--only NAME]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import PROMPT, READY, PtyProgram  # noqa: E402
from screen_model import Screen  # noqa: E402

GLYPH = "\u0398".encode()  # code page 437's E9h in UTF-8
REPORT = re.compile(r"Error (\d+) at pgm-ctr: (\d+)")
SMALL = (b"<p>a page</p>\r\n", b"a page\r\n")
LONG = (b"<p>" + b"x" * 31993 + b"</p>\r\n<i>second</i>\r\n", b"x" * 31993 + b"\r\nsecond\r\n")
# name, page and its text, more pages, step in KB
FOLDERS = [("small", SMALL, 0, 4), ("long line", LONG, 0, 4), ("listing", SMALL, 20000, 64)]


def make_folder(base, name, page, pages):
    folder = os.path.join(base, name.replace(" ", "_"))
    os.makedirs(folder)
    with open(os.path.join(folder, "page.htm"), "wb") as f:
        f.write(page)
    with open(os.path.join(folder.encode(), b"\xe9.htm"), "wb") as f:
        f.write(b"x\r\n")
    for n in range(pages):
        with open(os.path.join(folder, "p%05d.htm" % n), "wb") as f:
            f.write(b"x\r\n")
    return folder


# What the program runs under: a limit in KB on its address space, or on
# its data (--data).
LIMITED = ["/bin/sh", "-c", 'ulimit -v "$0" && exec "$1" > "$2"']


def limited(limit, binary, output):
    return LIMITED + [str(limit), binary, output]


def starts(binary, folder, limit):
    """Whether the loader gets the program running, with no terminal."""
    done = subprocess.run(["setsid", "-w", *limited(limit, binary, "/dev/null")],
                          cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=30)
    return done.returncode != 127


def least_start(binary, folder):
    low, high = 0, 1 << 20
    while high - low > 1:
        middle = (low + high) // 2
        if starts(binary, folder, middle):
            high = middle
        else:
            low = middle
    return high


def outcome(binary, folder, limit, text):
    output = os.path.join(os.path.dirname(folder), "stdout")
    txt = os.path.join(folder, "page.txt")
    if os.path.exists(txt):
        os.remove(txt)
    program = PtyProgram(limited(limit, binary, output), folder, name="htm2txt")
    seen, typed = b"", False
    screen = Screen()
    try:
        deadline = time.monotonic() + 60
        while True:
            data = program.read(deadline)
            if data is None:
                break
            seen += data
            screen.feed(data)
            if not typed and screen.shows(PROMPT):
                program.type(b"page\r")
                typed = True
        status, _ = program.wait_exit(10)
    finally:
        program.close()
    code = os.waitstatus_to_exitcode(status)
    with open(output, "rb") as f:
        said = f.read()
    shown = "\n".join(screen.text(row) for row in range(screen.rows))
    report = REPORT.search(shown)
    if code == 127:
        return "the loader cannot load it"
    if code == 0 and said == b"Program too big":
        return "Program too big" + ("" if not seen else ", and the terminal was written")
    if code == 0 and report:
        return "Error %s at pgm-ctr: %s" % (report.group(1), report.group(2))
    if code == 0 and screen.shows(READY):
        with open(txt, "rb") as f:
            whole = f.read() == text
        return "closing screen, glyphs %s%s" % ("shown" if GLYPH in seen else "as '?'",
                                                "" if whole else ", page.txt NOT the whole text")
    return "status %d, standard output %r, last shown %r" % (code, said[:60], seen[-60:])


def sweep(binary, base, name, page, text, pages, step, settle, utf8):
    folder = make_folder(base, name, page, pages)
    least = least_start(binary, folder)
    limit = max(step, least - 2 * step)
    bands = []  # [first, last, outcome]
    # Where the locale is not UTF-8 the glyphs never show.
    final = "closing screen, glyphs shown" if utf8 else "closing screen, glyphs as '?'"
    settled = 0
    while settled < settle:
        seen = outcome(binary, folder, limit, text)
        if bands and bands[-1][2] == seen:
            bands[-1][1] = limit
        else:
            bands.append([limit, limit, seen])
        settled = settled + 1 if seen == final else 0
        limit += step
    print("%s (%d more pages, steps of %d KB; the program starts from %d KB):" % (name, pages, step, least))
    for first, last, seen in bands:
        print("  %6d to %6d KB  %s" % (first, last, seen))
    shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--step", type=int, help="the step in KB for every folder")
    parser.add_argument("--only", help="only the folder of this name")
    parser.add_argument("--settle", type=int, default=8)
    parser.add_argument("--data", action="store_true", help="limit the data (prlimit --data), not the address space")
    args = parser.parse_args()
    if args.data:
        LIMITED[:] = ["/bin/sh", "-c", 'exec prlimit --data=$(($0 * 1024)) "$1" > "$2"']
    binary = os.path.abspath(args.binary)
    locale = next((os.environ[v] for v in ("LC_ALL", "LC_CTYPE", "LANG") if os.environ.get(v)), "C")
    utf8 = re.search(r"utf-?8", locale, re.IGNORECASE) is not None
    print("htm2txt under %s, locale %s" % ("prlimit --data" if args.data else "ulimit -v", locale))
    base = tempfile.mkdtemp(prefix="htm2txt-memory.")
    try:
        for name, (page, text), pages, step in FOLDERS:
            if args.only in (None, name):
                sweep(binary, base, name, page, text, pages, args.step or step, args.settle, utf8)
    finally:
        shutil.rmtree(base)


if __name__ == "__main__":
    main()
