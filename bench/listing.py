#!/usr/bin/env python3
"""The listing benchmark: how long htm2txt takes from its start to the
prompt, and how many bytes it writes to the terminal on the way, for a
folder of 1, 1,000 and 20,000 pages, on an 80 x 25 pseudo-terminal that
is read as fast as the program writes. Medians over the rounds; only
figures are printed.

Usage: bench/listing.py --binary PATH [--rounds N] [--folder DIR]
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import PtyProgram, shown_text  # noqa: E402

COUNTS = (1, 1000, 20000)
PROMPT = b"extension!:?"


def folder_of(base, count):
    folder = os.path.join(base, "pages-%d" % count)
    os.makedirs(folder, exist_ok=True)
    have = len([n for n in os.listdir(folder) if n.endswith(".htm")])
    for i in range(have, count):
        with open(os.path.join(folder, "p%05d.htm" % i), "wb") as f:
            f.write(b"<p>page</p>\r\n")
    return folder


def one_run(binary, folder):
    """(seconds to the prompt, bytes written until then)."""
    start = time.perf_counter()
    program = PtyProgram([binary], folder, name="htm2txt")
    try:
        seen = b""
        deadline = time.monotonic() + 120
        while PROMPT not in shown_text(seen[-8192:]):
            data = program.read(deadline)
            if data is None:
                raise SystemExit("htm2txt ended before its prompt")
            seen += data
        return time.perf_counter() - start, len(seen)
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "htm2txt-bench"))
    args = parser.parse_args()
    print("| pages | time to the prompt | bytes to the terminal |")
    print("|---|---|---|")
    for count in COUNTS:
        folder = folder_of(args.folder, count)
        # The program runs in the folder: a path relative to here would not
        # find it there.
        runs = [one_run(os.path.abspath(args.binary), folder) for _ in range(args.rounds)]
        seconds = statistics.median(r[0] for r in runs)
        written = statistics.median(r[1] for r in runs)
        print("| %s | %.3f s | %s |" % (format(count, ","), seconds, format(int(written), ",")), flush=True)


if __name__ == "__main__":
    main()
