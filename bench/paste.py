#!/usr/bin/env python3
"""The paste benchmark: how long htm2txt takes to drain a large paste at
its prompt. It starts the program on an 80 x 25 pseudo-terminal in a folder
of one page, waits for the prompt, and writes at once, as a terminal writes
a paste: PASTE bytes of printable text (the line takes the first 255, the
rest find it full), 255 Backspaces (DEL) and the page's name with Enter.
Timed from the first byte written to the exit that the kernel reports,
beside the same run with only the name and Enter typed (the conversion of
the page and the closing screen); the drain is the difference of the
medians. Each run must convert the page; only figures are printed.

Usage: bench/paste.py --binary PATH [--rounds N] [--sizes MB,...] [--folder DIR]
"""
import argparse
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import PtyProgram  # noqa: E402

PROMPT = "Enter the HTM filename with NO HTM extension!:?"
PAGE = "page"
DEL = b"\x7f"
MB = 1000000


def paste_of(size):
    """size bytes of printable ASCII, the letters running on line by line
    as a pasted text would, but with no line end (a CR would be Enter)."""
    text = bytes(range(0x20, 0x7f))
    return (text * (size // len(text) + 1))[:size]


def one_run(binary, folder, typed):
    """Seconds from the first byte of typed written to the exit."""
    text = os.path.join(folder, PAGE + ".txt")
    if os.path.exists(text):
        os.remove(text)
    program = PtyProgram([binary], folder, name="htm2txt")
    try:
        program.wait_for_text(PROMPT, 60)
        started = []

        # The paste is written from a thread while this one reads what the
        # program draws, so that neither side waits for the other for good.
        def write():
            started.append(time.perf_counter())
            view = memoryview(typed)
            while view:
                written = os.write(program.master, view[:65536])
                view = view[written:]

        writer = threading.Thread(target=write)
        writer.start()
        status, end = program.wait_exit(600)
        writer.join()
    finally:
        program.close()
    if status != 0 or not os.path.exists(text):
        raise SystemExit("htm2txt did not convert %s.htm after the paste" % PAGE)
    return end - started[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="1,4", help="paste sizes in MB (1,000,000 bytes)")
    parser.add_argument("--folder", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "htm2txt-bench"))
    args = parser.parse_args()
    folder = os.path.join(args.folder, "paste")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, PAGE + ".htm"), "wb") as f:
        f.write(b"<p>page</p>\r\n")
    binary = os.path.abspath(args.binary)
    answer = PAGE.encode() + b"\r"
    sizes = [float(s) for s in args.sizes.split(",")]
    # The runs take turns within each round, so that a load that comes and
    # goes on the machine weighs on all of them alike.
    kinds = [("typed answer", answer)] + [
        ("%g MB paste" % size, paste_of(int(size * MB)) + DEL * 255 + answer) for size in sizes]
    times = [[] for _ in kinds]
    for _ in range(args.rounds):
        for i, (_, typed) in enumerate(kinds):
            times[i].append(one_run(binary, folder, typed))
    typed_median = statistics.median(times[0])
    print("| run | first byte to the exit, median (min, max) | drain |")
    print("|---|---|---|")
    for (what, _), taken in zip(kinds, times):
        median = statistics.median(taken)
        drain = "" if taken is times[0] else "%.3f s" % (median - typed_median)
        print("| %s | %.3f s (%.3f s, %.3f s) | %s |" % (what, median, min(taken), max(taken), drain),
              flush=True)


if __name__ == "__main__":
    main()
