#!/usr/bin/env python3
"""The listing benchmark: how long htm2txt takes from its start to the
prompt, and how many bytes it writes to the terminal on the way, for a
folder of 1, 1,000 and 20,000 pages, on an 80 x 25 pseudo-terminal that
is read as fast as the program writes. Then 20,000 pages of 8.3 names
(p00000.htm ...) beside 20,000 of long names that share their first
8 characters in groups of 10 (page00000.htm ...), whose short names need
numeric tails: the time to the prompt, and the time from the Enter after
the last page's name as listed (p19999, pa~17759) to the exit, which is
the look-up of the page, the create of its text file, one line and the
closing screen, the two folders taking turns in every round. Medians (and
minimums) over the rounds; only figures are printed.

Usage: bench/listing.py --binary PATH [--rounds N] [--folder DIR]
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import PROMPT, PtyProgram  # noqa: E402
from screen_model import Screen  # noqa: E402

COUNTS = (1, 1000, 20000)


# The folders of 20,000 names, each with the name of its last page as the
# listing shows it: the first long name of each group of 10 keeps its short
# form, the other nine take the lowest free tails, so page19999.htm is
# pa~17759.htm.
NAMES = (("8.3 names", "pages-20000", "p%05d.htm", "p19999"),
         ("long names", "long-20000", "page%05d.htm", "pa~17759"))


def folder_of(base, count, subfolder=None, pattern="p%05d.htm"):
    folder = os.path.join(base, subfolder or "pages-%d" % count)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".txt"):
            os.remove(os.path.join(folder, name))
    have = len([n for n in os.listdir(folder) if n.endswith(".htm")])
    for i in range(have, count):
        with open(os.path.join(folder, pattern % i), "wb") as f:
            f.write(b"<p>page</p>\r\n")
    return folder


def read_to_prompt(program):
    """What the program wrote until its prompt showed."""
    seen = b""
    screen = Screen()
    deadline = time.monotonic() + 120
    while not screen.shows(PROMPT):
        data = program.read(deadline)
        if data is None:
            raise SystemExit("htm2txt ended before its prompt")
        seen += data
        screen.feed(data)
    return seen


def one_run(binary, folder):
    """(seconds to the prompt, bytes written until then)."""
    start = time.perf_counter()
    program = PtyProgram([binary], folder, name="htm2txt")
    try:
        seen = read_to_prompt(program)
        return time.perf_counter() - start, len(seen)
    finally:
        program.close()


def prompt_and_open(binary, folder, typed):
    """(seconds to the prompt, seconds from the Enter after typed to the
    exit); the text file written is removed again, untimed."""
    start = time.perf_counter()
    program = PtyProgram([binary], folder, name="htm2txt")
    try:
        read_to_prompt(program)
        to_prompt = time.perf_counter() - start
        enter = program.type(typed.encode() + b"\r")
        status, end = program.wait_exit(120)
    finally:
        program.close()
    text = os.path.join(folder, typed + ".txt")
    if status != 0 or not os.path.exists(text):
        raise SystemExit("htm2txt did not convert %s in %s" % (typed, folder))
    os.remove(text)
    return to_prompt, end - enter


def figures(values):
    return "%.3f s (%.3f s)" % (statistics.median(values), min(values))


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
    print()
    # The two folders take turns within each round, the first of them
    # changing from round to round, so that a load that comes and goes on
    # the machine weighs on both alike; the ratios are those of the
    # medians, with the lowest and highest of the rounds' own beside them.
    folders = [folder_of(args.folder, 20000, subfolder, pattern) for _, subfolder, pattern, _ in NAMES]
    runs = [[], []]
    for round_ in range(args.rounds):
        for i in (0, 1) if round_ % 2 == 0 else (1, 0):
            runs[i].append(prompt_and_open(os.path.abspath(args.binary), folders[i], NAMES[i][3]))
    print("| 20,000 pages | typed | to the prompt, median (min) | Enter to the exit, median (min) |")
    print("|---|---|---|---|")
    for (what, _, _, typed), taken in zip(NAMES, runs):
        print("| %s | %s | %s | %s |" % (what, typed, figures([r[0] for r in taken]), figures([r[1] for r in taken])))
    ratios = []
    for part in (0, 1):
        short, long_ = [r[part] for r in runs[0]], [r[part] for r in runs[1]]
        rounds = [b / a for a, b in zip(short, long_)]
        ratios.append("%.2f (%.2f to %.2f)" % (statistics.median(long_) / statistics.median(short), min(rounds), max(rounds)))
    print("| long / 8.3 | | %s | %s |" % tuple(ratios), flush=True)

if __name__ == "__main__":
    main()
